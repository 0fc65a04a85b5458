// SPDX-License-Identifier: Apache-2.0
#include "services/session.h"

#include <cstring>

#include "services/tracing.h"

namespace edhost {
namespace {

Session *currentSession = nullptr;

// Statements of a savepoint of the host's own around each of the command's
// statements, where a refused one would end the whole transaction.
constexpr const char *kStatementSavepoint = "edhost_statement";

}  // namespace

Session::Session(Store &store, MessageCatalog &catalog, const RunRules &rules)
    : store_(store), catalog_(catalog), rules_(rules), previous_(currentSession) {
  currentSession = this;
}

Session::~Session() { currentSession = previous_; }

Session *Session::current() { return currentSession; }

void Session::fail(std::string_view what) noexcept {
  if (hostFailed_) {
    return;  // the first failure is the one reported
  }
  hostFailed_ = true;
  try {
    hostFailure_.assign(what.data(), what.size());
    EDHOST_TRACE(tracing::kError, "host service failed: %s", hostFailure_.c_str());
  } catch (...) {
    if (hostFailure_.empty()) {
      outOfMemoryDuring_ = "while reporting a failure of a host service";
    }
  }
}

void Session::failOutOfMemory(const char *during) noexcept {
  if (!hostFailed_) {
    hostFailed_ = true;
    outOfMemoryDuring_ = during;
  }
}

std::string Session::hostFailure() const {
  if (!hostFailed_) {
    return std::string();
  }
  return outOfMemoryDuring_ != nullptr ? std::string("out of memory ") + outOfMemoryDuring_
                                       : hostFailure_;
}

const KeptResponse &Session::keep(KeptResponse response) {
  responses_.push_back(std::move(response));
  const KeptResponse &kept = responses_.back();
  byText_.emplace(kept.text().c_str(), &kept);
  return kept;
}

const KeptResponse *Session::kept(const char *text) const {
  auto found = byText_.find(text);
  if (found == byText_.end()) {
    return nullptr;
  }
  const KeptResponse *response = found->second;
  if (digestOf(text, std::strlen(text)) != response->digest()) {
    return nullptr;  // changed since it was handed out: read it for real
  }
  return response;
}

const KeptResponse &Session::request(const std::string &statement, bool *accepted) {
  StatementResult result;
  StoreFault fault;
  bool ok = false;
  if (hostFailed_) {
    // After a failure of the host's own nothing more is run: the run is
    // undone, and the failure is what the user is told.
    fault.kind = StoreFault::Kind::store;
    fault.message = "not run after a failure of the host";
  } else if (storeFailed_) {
    // Once the store has failed nothing more is run, and the one failure is
    // what the user is told.
    fault = storeFault_;
  } else {
    const bool guarded = rules_.keepGoing && store_.inTransaction();
    std::string error;
    if (guarded && !store_.savepoint(kStatementSavepoint, &error)) {
      fault.kind = StoreFault::Kind::store;
      fault.message = error;
    } else {
      ok = store_.execute(statement, rules_.administrator && !rules_.onlyReads, &result, &fault);
      if (ok && rules_.writesMustChange && result.wrote && result.changed == 0) {
        ok = false;
        fault.kind = StoreFault::Kind::statement;
        fault.message = "the store accepted the statement but it changed no row";
      }
      if (guarded && fault.kind != StoreFault::Kind::store) {
        const bool ended = ok ? store_.release(kStatementSavepoint, &error)
                              : store_.rollbackTo(kStatementSavepoint, &error);
        if (!ended) {
          ok = false;
          fault.kind = StoreFault::Kind::store;
          fault.message = error;
        }
      }
    }
    if (!ok && fault.kind != StoreFault::Kind::statement) {
      storeFailed_ = true;
      storeFault_ = fault;
    }
  }
  if (ok) {
    EDHOST_TRACE(tracing::kDetail, "statement run: %zu rows, %lld changed [%s]", result.rows,
                 result.changed, statement.c_str());
  } else {
    EDHOST_TRACE(tracing::kError, "statement not accepted: %s [%s]", fault.message.c_str(),
                 statement.c_str());
    if (fault.kind == StoreFault::Kind::statement) {
      RefusedStatement refusal{statement, std::string(), fault.message, fault.skipped};
      std::string sitinfo;
      readSituationUpdate(statement, &refusal.situation, &sitinfo);
      refusals_.push_back(std::move(refusal));
    }
  }
  // A response without columns says only how many rows changed: one text
  // of each kind serves every such statement, instead of one kept for each
  // of thousands of UPDATEs.
  const bool countOnly = ok && result.columns.empty();
  const std::pair<long long, bool> countKey{result.changed, result.wrote};
  auto shared = countOnly ? countOnlyResponses_.find(countKey) : countOnlyResponses_.end();
  const KeptResponse *kept = shared != countOnlyResponses_.end() ? shared->second : nullptr;
  if (kept == nullptr) {
    kept = &keep(ok ? KeptResponse::of(std::move(result))
                    : KeptResponse::ofFault(fault.message, fault.code));
    if (countOnly) {
      countOnlyResponses_.emplace(countKey, kept);
    }
  }
  std::size_t examined = 0;
  bool rewrote = false;
  if (ok) {
    if (kept->result().wrote) {
      ++acceptedWrites_;
      rewrote = changes_.noteAccepted(statement, kept->result().changed);
    } else if (changes_.noteResult(*kept)) {
      examined = kept->result().rows;
    }
  }
  if (progress_ != nullptr) {
    progress_->request(examined, rewrote);
  }
  *accepted = ok;
  return *kept;
}

}  // namespace edhost
