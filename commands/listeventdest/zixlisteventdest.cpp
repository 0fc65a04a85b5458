// SPDX-License-Identifier: Apache-2.0
// The listeventdest command: one line per event destination, with the
// number of situations that send their events to it.
#include "commands/listeventdest/listeventdest.h"

#include <list>
#include <map>
#include <set>
#include <string>
#include <type_traits>

#include "commandkit/options.h"
#include "commandkit/outcome.h"
#include "commandkit/requests.h"
#include "commandkit/rules.h"
#include "host/contents.h"
#include "host/trace.h"

static_assert(std::is_same_v<decltype(&listeventdest), CommandEntryFunction>,
              "the entry function has the host's entry type");

TRACE_UNIT();

namespace {

constexpr const char *kMessageFile = "zixlisteventdestErr.xml";

// Every outcome of the command, with its message and return code.
const OutcomeEntry kOutcomeEntries[] = {
    {Outcome::done, "007I", 0, 1, true},  // number of destinations, HP
    {Outcome::empty, "003I", 0, 0, true},     {Outcome::unknownOption, "009E", 6, 1, false},
    {Outcome::noMemory, "098E", 8, 0, false}, {Outcome::notAccepted, "099E", 8, 0, false},
};
const OutcomeTable kOutcomes = outcomeTable(kOutcomeEntries);

// Every situation that names a destination has TDST= in its SITINFO.
std::string situationsQuery() {
  std::string statement = "SELECT SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE ";
  rules::appendSqlLiteral(statement, "*TDST=*");
  return statement;
}

}  // namespace

int listeventdest(int argc, char **argv, char **reply, char * /*unused4*/, int /*unused5*/,
                  int *requestOutValue, char *firstIndicator, char *secondIndicator,
                  void *hostContext) {
  TRACE_ENTRY("listeventdest");
  char *buffer = *reply;
  buffer[0] = '\0';

  const auto list = [&]() -> Refusal {
    CommandLine line;
    Refusal refusal = readCommandLine(argc, argv, kTakesNoOptions, &line);
    if (refusal.outcome != Outcome::done) {
      return refusal;
    }
    std::string query = "SELECT ID,SRVRNAME,DEFAULTSRVR FROM O4SRV.EVNTSERVER ORDER BY ID";
    QueryRows destinations;
    if (!runQuery(hostContext, query, 3, requestOutValue, &destinations)) {
      return {Outcome::notAccepted};
    }
    if (destinations.rows == 0) {
      return {Outcome::empty};
    }

    // Each situation counts once for each destination that its list names,
    // by the destination-list rule, however often the list names it.
    query = situationsQuery();
    QueryRows situations;
    if (!runQuery(hostContext, query, 1, requestOutValue, &situations)) {
      return {Outcome::notAccepted};
    }
    std::map<std::string, int> naming;
    std::list<std::string> entries;
    for (int row = 0; row < situations.rows; ++row) {
      rules::readDestinationList(rowValue(situations, row, 0), &entries);
      const std::set<std::string> named(entries.begin(), entries.end());
      for (const std::string &identifier : named) {
        ++naming[identifier];
      }
    }

    for (int row = 0; row < destinations.rows; ++row) {
      const char *id = rowValue(destinations, row, 0);
      // The list names a destination by its identifier text.
      std::string identifier;
      if (!rules::readDestinationId(id, &identifier)) {
        identifier = id;
      }
      const auto found = naming.find(identifier);
      const std::string count = std::to_string(found != naming.end() ? found->second : 0);
      const bool isDefault = std::string(rowValue(destinations, row, 2)) == "Y";
      displayThreeParamMessage(id, rowValue(destinations, row, 1), count.c_str(),
                               isDefault ? "061I" : "060I", kMessageFile, false);
    }
    return {Outcome::done, std::to_string(destinations.rows)};
  };

  const int rc = runCommandBody(buffer, kOutcomes, list);
  endCommand(TRACE_CONTEXT(), buffer, rc, firstIndicator, secondIndicator);
  TRACE_EXIT(rc);
  return rc;
}
