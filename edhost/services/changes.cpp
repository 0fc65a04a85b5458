// SPDX-License-Identifier: Apache-2.0
#include "services/changes.h"

#include <strings.h>

#include <new>

namespace edhost {
namespace {

std::string_view nameOf(const KeptResponse &rows, std::size_t row) { return rows.value(2 * row); }
std::string_view sitinfoOf(const KeptResponse &rows, std::size_t row) {
  return rows.value(2 * row + 1);
}

}  // namespace

bool ChangeLog::noteResult(const KeptResponse &response) {
  const StatementResult &result = response.result();
  if (result.columns.size() != 2 || strcasecmp(result.columns[0].c_str(), "SITNAME") != 0 ||
      strcasecmp(result.columns[1].c_str(), "SITINFO") != 0) {
    return false;
  }
  if (situationResults_.size() >= RowAt::kNone || response.result().rows >= RowAt::kNone) {
    throw std::bad_alloc();  // beyond what a row's place holds: room has run out
  }
  situationResults_.push_back(&response);
  if (indexed_) {
    try {
      indexRows(static_cast<std::uint32_t>(situationResults_.size() - 1));
    } catch (...) {
      // Lookups start again from the first rows, as before any index.
      rowIndex_.clear();
      indexed_ = false;
      nextResult_ = 0;
      nextRow_ = 0;
      throw;
    }
  }
  return true;
}

ChangeLog::RowAt ChangeLog::findRow(std::string_view name) {
  if (!indexed_) {
    // UPDATEs come in the order in which the command examined the rows, so
    // the next rows hold the name; the first time they do not, every row is
    // indexed once instead.
    for (; nextResult_ < situationResults_.size(); ++nextResult_, nextRow_ = 0) {
      const KeptResponse &r = *situationResults_[nextResult_];
      for (; nextRow_ < r.result().rows; ++nextRow_) {
        if (nameOf(r, nextRow_) == name) {
          return {static_cast<std::uint32_t>(nextResult_), static_cast<std::uint32_t>(nextRow_++)};
        }
      }
    }
    try {
      for (std::size_t r = 0; r < situationResults_.size(); ++r) {
        indexRows(static_cast<std::uint32_t>(r));
      }
    } catch (...) {
      rowIndex_.clear();  // a part would miss rows: the next lookup starts again
      throw;
    }
    indexed_ = true;
  }
  auto found = rowIndex_.find(name);
  return found != rowIndex_.end() ? found->second : RowAt();
}

void ChangeLog::indexRows(std::uint32_t result) {
  const KeptResponse &response = *situationResults_[result];
  for (std::size_t row = 0; row < response.result().rows; ++row) {
    rowIndex_.emplace(nameOf(response, row), RowAt{result, static_cast<std::uint32_t>(row)});
  }
}

bool ChangeLog::noteAccepted(const std::string &statement, long long changed) {
  if (changed <= 0 || !readSituationUpdate(statement, &name_, &after_)) {
    return false;
  }
  const std::string &name = name_;
  const std::string &after = after_;
  // All or nothing: the three lists hold one entry for each UPDATE, at the
  // same place, also when room runs out on the way.
  const RowAt row = findRow(name);
  updates_.push_back(row);
  try {
    names_.push_back(name);
    try {
      afters_.push_back(after);
    } catch (...) {
      names_.pop_back();
      throw;
    }
  } catch (...) {
    updates_.pop_back();
    throw;
  }
  return true;
}

SituationChanges ChangeLog::take() {
  // A row gives a definition before only from a response text that is
  // still what the host built (a command may have written into the text it
  // was handed) and only for the name the UPDATE wrote.
  std::unordered_map<const KeptResponse *, bool> intact;
  for (const KeptResponse *r : situationResults_) {
    intact.emplace(r, digestOf(r->text().data(), r->text().size()) == r->digest());
  }
  // A situation written more than once is one change: its definition
  // before the first write and after the last.
  std::unordered_map<std::string_view, std::size_t> placeOf;
  placeOf.reserve(updates_.size());
  std::vector<std::size_t> firsts;
  std::vector<std::size_t> lasts;
  for (std::size_t i = 0; i < updates_.size(); ++i) {
    auto placed = placeOf.emplace(names_[i], firsts.size());
    if (placed.second) {
      firsts.push_back(i);
      lasts.push_back(i);
    } else {
      lasts[placed.first->second] = i;
    }
  }
  SituationChanges changes;
  for (std::size_t k = 0; k < firsts.size(); ++k) {
    const std::size_t i = firsts[k];
    const RowAt &u = updates_[i];
    const KeptResponse *rows = rowsOf(u);
    const bool known = rows != nullptr && intact[rows] && nameOf(*rows, u.row) == names_[i];
    changes.add(names_[i], known ? std::optional(sitinfoOf(*rows, u.row)) : std::nullopt,
                afters_[lasts[k]]);
  }
  *this = ChangeLog();
  return changes;
}

}  // namespace edhost
