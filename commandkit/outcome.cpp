// SPDX-License-Identifier: Apache-2.0
#include "commandkit/outcome.h"
#include "commandkit/internal/messagekey.h"

const OutcomeEntry &outcomeEntry(const OutcomeTable &table, Outcome outcome) {
  const OutcomeEntry *fallback = &table.entries[0];
  for (std::size_t i = 0; i < table.count; ++i) {
    if (table.entries[i].outcome == outcome) {
      return table.entries[i];
    }
    if (table.entries[i].outcome == Outcome::notAccepted) {
      fallback = &table.entries[i];
    }
  }
  return *fallback;
}

int writeOutcome(char *reply, const OutcomeTable &table, Outcome outcome, const char *first,
                 const char *second) {
  const OutcomeEntry &entry = outcomeEntry(table, outcome);
  if (entry.number == nullptr) {
    reply[0] = '\0';
  } else {
    const char *parameters[] = {first != nullptr ? first : "", second != nullptr ? second : ""};
    writeMessageKey(reply, entry.number, parameters, entry.parameters, entry.closingHp);
  }
  return entry.returnCode;
}

int reportOutcome(char *reply, const OutcomeTable &table, const Refusal &refusal) {
  const OutcomeEntry &entry = outcomeEntry(table, refusal.outcome);
  if (refusal.written && entry.outcome == refusal.outcome) {
    return entry.returnCode;
  }
  return writeOutcome(reply, table, refusal.outcome, refusal.first.c_str(), refusal.second.c_str());
}

int endCommand(TraceContext trace, const char *reply, int rc, char *firstIndicator,
               char *secondIndicator) {
  TRACE_THROUGH(trace);
  if (rc != 0) {
    TRACE_ERROR("returning [%s], return code %d", reply, rc);
  } else {
    TRACE_DETAIL("returning [%s], return code %d", reply, rc);
  }
  setIndicators(firstIndicator, secondIndicator);
  return rc;
}

void setIndicators(char *firstIndicator, char *secondIndicator) {
  if (firstIndicator != nullptr) {
    *firstIndicator = 'Y';
  }
  if (secondIndicator != nullptr) {
    *secondIndicator = 'N';
  }
}
