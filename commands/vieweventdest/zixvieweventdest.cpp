// SPDX-License-Identifier: Apache-2.0
// The vieweventdest command: shows every property of one event destination
// and the situations that send their events to it.
#include "commands/vieweventdest/vieweventdest.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "commandkit/options.h"
#include "commandkit/outcome.h"
#include "commandkit/properties.h"
#include "commandkit/requests.h"
#include "commandkit/rules.h"
#include "host/contents.h"
#include "host/trace.h"

static_assert(std::is_same_v<decltype(&vieweventdest), CommandEntryFunction>,
              "the entry function has the host's entry type");

TRACE_UNIT();

namespace {

constexpr const char *kMessageFile = "zixvieweventdestErr.xml";

// Every outcome of the command, with its message and return code.
const OutcomeEntry kOutcomeEntries[] = {
    {Outcome::done, "007I", 0, 2, false},  // ID argument, number of situations
    {Outcome::noId, "008E", 6, 0, false},
    {Outcome::invalidId, "005E", 6, 1, false},
    {Outcome::unknownOption, "009E", 6, 1, false},
    {Outcome::notFound, "002E", 6, 1, true},  // ID argument, HP
    {Outcome::noMemory, "098E", 8, 0, false},
    {Outcome::notAccepted, "099E", 8, 0, false},
};
const OutcomeTable kOutcomes = outcomeTable(kOutcomeEntries);

// The message that shows each property, in the order of the slots.
const char *const kPropertyMessages[kHost1] = {"042I", "043I", "044I", "045I"};

}  // namespace

int vieweventdest(int argc, char **argv, char **reply, char * /*unused4*/, int /*unused5*/,
                  int *requestOutValue, char *firstIndicator, char *secondIndicator,
                  void *hostContext) {
  TRACE_ENTRY("vieweventdest");
  char *buffer = *reply;
  buffer[0] = '\0';

  const auto view = [&]() -> Refusal {
    CommandLine line;
    std::string identifier;
    Refusal refusal = readCommandLineWithId(argc, argv, kTakesId, &line, &identifier);
    if (refusal.outcome != Outcome::done) {
      return refusal;
    }

    QueryRows destination;
    refusal = fetchDestination(TRACE_CONTEXT(), hostContext, identifier, line.id, requestOutValue,
                               &destination);
    if (refusal.outcome != Outcome::done) {
      return refusal;
    }

    // The query selects every situation that may name the destination; the
    // destination-list rule decides which do.
    std::string query = situationsNamingQuery(identifier);
    QueryRows situations;
    if (!runQuery(hostContext, query, 2, requestOutValue, &situations)) {
      return {Outcome::notAccepted};
    }
    std::vector<std::string> naming;
    for (int row = 0; row < situations.rows; ++row) {
      const char *name = rowValue(situations, row, 0);
      TRACE_DETAIL("Comparing Situation [%s]", name);
      if (rules::sitinfoNames(rowValue(situations, row, 1), identifier.c_str())) {
        naming.emplace_back(name);
      }
    }
    // In the order of their names' bytes, whatever order the store gives.
    std::sort(naming.begin(), naming.end());

    displayOneParamMessage(identifier.c_str(), "041I", kMessageFile, false);
    for (int slot = 0; slot < kHost1; ++slot) {
      displayOneParamMessage(rowValue(destination, 0, slot), kPropertyMessages[slot], kMessageFile,
                             false);
    }
    for (int slot = kHost1; slot < kPropertyCount; ++slot) {
      const char *host = rowValue(destination, 0, slot);
      if (*host != '\0') {
        displayTwoParamMessage(std::to_string(slot - kHost1 + 1).c_str(), host, "046I",
                               kMessageFile, false);
      }
    }
    for (const std::string &name : naming) {
      displayOneParamMessage(name.c_str(), "047I", kMessageFile, false);
    }
    return {Outcome::done, line.id, std::to_string(naming.size())};
  };

  const int rc = runCommandBody(buffer, kOutcomes, view);
  endCommand(TRACE_CONTEXT(), buffer, rc, firstIndicator, secondIndicator);
  TRACE_EXIT(rc);
  return rc;
}
