// SPDX-License-Identifier: Apache-2.0
// deleteeventdest: its entry, the cleanup of the situations naming the destination, their updates.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>
#include <string>
#include <utility>

#include "commandkit/internal/destinationlist.h"
#include "commandkit/internal/number.h"
#include "commandkit/internal/sqlliteral.h"
#include "commandkit/internal/tokenize.h"
#include "commandkit/options.h"
#include "commandkit/outcome.h"
#include "deleteeventdest.h"
#include "host/commandservices.h"
#include "host/trace.h"
#include "util/stringarray.h"

TRACE_UNIT();

namespace {

// Decides whether the SITINFO's destination list names the identifier; if
// it does, builds the new destination list and the new SITINFO. The texts
// are taken whole, whatever their length: cutting one would corrupt the
// stored definition.
bool rewriteSitinfo(const char *sitinfo, const std::string &identifier, std::string &newList,
                    std::string &newSitinfo) {
  std::list<std::string> entries;
  if (!readDestinationList(sitinfo, &entries)) {
    return false;
  }
  bool named = false;
  for (const std::string &destination : entries) {
    named = named || destination == identifier;
  }
  if (!named) {
    return false;
  }

  newList.clear();
  for (const std::string &destination : entries) {
    // An entry of more than three characters is dropped as well: no
    // destination ID has more than three digits, so it names none.
    if (destination != identifier && destination.size() <= 3) {
      if (!newList.empty()) {
        newList += ',';
      }
      newList += destination;
    }
  }

  // The first destination entry is replaced and every later one dropped, so
  // that none of them becomes the list readers take once the first is gone.
  newSitinfo.clear();
  std::string work(sitinfo);
  char *cursor = &work[0];
  bool replaced = false;
  while (char *entry = nextToken(&cursor, ';')) {
    if (isDestinationEntry(entry)) {
      const bool later = std::exchange(replaced, true);
      if (later || newList.empty()) {
        continue;
      }
      newSitinfo += "TDST=";
      newSitinfo += newList;
    } else {
      newSitinfo += entry;
    }
    newSitinfo += ';';
  }
  return true;
}

}  // namespace

int issueUpdaterequest(void *hostContext, std::list<std::string> updates, int count) {
  TRACE_ENTRY("issueUpdaterequest");
  int result = 0;
  try {
    if (count > 0) {
      std::string statement;
      for (auto it = updates.begin(); it != updates.end();) {
        const std::string &name = *it++;
        if (it == updates.end()) {
          break;  // a name without its SITINFO
        }
        const std::string &sitinfo = *it++;
        statement.assign("UPDATE O4SRV.TSITDESC SET SITINFO=");
        appendSqlLiteral(statement, sitinfo);
        statement += "  WHERE SITNAME =";
        appendSqlLiteral(statement, name);
        TRACE_DETAIL("Issuing request [%s]", statement.c_str());
        char *response = nullptr;
        int outValue = 0;
        const int status =
            issueSoapRequest(hostContext, statement.data(), nullptr, &response, &outValue);
        if (status != 0) {
          TRACE_ERROR("STATUS CODE RETURNED = %d", status);
          result = 8;
        }
      }
    }
  } catch (const std::bad_alloc &) {
    result = 8;  // a statement could not be built: not every situation was written
  }
  TRACE_EXIT(result);
  return result;
}

int updateSit(void *hostContext, const char *identifier) {
  TRACE_ENTRY("updateSit");
  int result = 0;
  int rows = 0;
  char **values = nullptr;
  try {
    const std::string id = identifier != nullptr ? identifier : "";
    std::list<std::string> updates;
    // Every situation that may name the destination, as the view selects them.
    std::string query = situationsNamingQuery(id, appendSqlLiteral);
    char *response = nullptr;
    int outValue = 0;
    const int status = issueSoapRequest(hostContext, query.data(), nullptr, &response, &outValue);
    if (status != 0) {
      TRACE_ERROR("STATUS CODE RETURNED = %d", status);
      result = 8;
    } else {
      TRACE_DETAIL("Issuing request [%s]", query.c_str());
      // The parser's result is not examined: the rows it reports decide.
      (void)parseSoapResponseIntoArray(response, &rows, 2, &values);
      std::string newList;
      std::string newSitinfo;
      const int examined = values != nullptr ? rows : 0;
      for (int row = 0; row < examined; ++row) {
        const char *name = values[2 * static_cast<std::size_t>(row)];
        const char *sitinfo = values[2 * static_cast<std::size_t>(row) + 1];
        name = name != nullptr ? name : "";
        TRACE_DETAIL("Comparing Situation [%s]", name);
        if (!rewriteSitinfo(sitinfo != nullptr ? sitinfo : "", id, newList, newSitinfo)) {
          continue;
        }
        updates.emplace_back(name);
        TRACE_DETAIL("Updated Situation [%s]", name);
        TRACE_DETAIL("Updating TDST value: [%s]", newList.c_str());
        updates.push_back(newSitinfo);
        TRACE_DETAIL("Updated Sitinfo [%s]", newSitinfo.c_str());
      }
    }
    TRACE_ERROR("no of Situation Updated = %d", rows);
    // The list is handed over, not copied: it is not used again here.
    const int updated = issueUpdaterequest(hostContext, std::move(updates), rows);
    if (result == 0) {
      result = updated;
    }
  } catch (const std::bad_alloc &) {
    result = 8;  // the situations could not all be examined or written
  }
  // Released as deleteValuesArray releases it, without its trace lines.
  releaseStrings(values, 2 * static_cast<long long>(rows));
  std::free(values);
  TRACE_EXIT(result);
  return result;
}

// The delete command, step by step. Each step returns the outcome that ends
// the command, or done to go on; the entry function writes that outcome's
// key and returns its code. The steps have no trace records of their own:
// their lines go through the command's, under the level it took at entry.
namespace {

// Every outcome of the command: its message number, its return code and
// the form of its key. A key with one parameter carries the ID argument;
// one with two carries the destination's name and then the ID argument.
const OutcomeEntry kOutcomeEntries[] = {
    {Outcome::done, "007I", 0, 2, true},           // deleted: name, ID argument, HP
    {Outcome::cleanupFailed, "007I", 8, 2, true},  // deleted, but a situation kept the ID
    {Outcome::declined, nullptr, 0, 0, false},     // no key: the reply is left empty
    {Outcome::notAuthorized, "001E", 2, 0, false},
    {Outcome::noId, "008E", 6, 0, false},
    {Outcome::invalidId, "005E", 6, 1, false},  // below 0 or above 999: the ID argument
    {Outcome::defaultId, "003E", 6, 0, false},
    {Outcome::notFound, "002E", 6, 1, true},  // ID argument, HP
    {Outcome::noMemory, "099E", 8, 0, false},
    {Outcome::notAccepted, "099E", 8, 0, false},
};
const OutcomeTable kOutcomes = outcomeTable(kOutcomeEntries);

constexpr std::size_t kReplyCapacity = DELETEEVENTDEST_REPLY_CAPACITY;
constexpr const char *kMessageFile = "zixdeleteeventdestErr.xml";

// Reads the number as atoi does, except that digits beyond the range of an
// int read as the nearer limit instead of wrapping round to some value that
// might name a real destination.
int readIdValue(const char *text) {
  long long value = 0;
  readDecimal(text, &value);  // beyond 64 bits it gives the nearer limit too
  if (value > INT_MAX) {
    return INT_MAX;
  }
  if (value < INT_MIN) {
    return INT_MIN;
  }
  return static_cast<int>(value);
}

// What one run of the command works with.
struct DeleteRun {
  TraceContext trace;  // the command's own record and the level it took at entry
  char *reply;         // the host's buffer: the key, and each statement while it is sent
  int *requestOutValue;
  void *hostContext;
  bool force = false;
  const char *idArgument = nullptr;  // the entry after the last ID option, as given
  int id = 0;                        // the ID argument read as a number
  char identifier[12] = {};          // the ID in plain digits, as statements use it
  int rows = 0;                      // the lookup's row count and values
  char **values = nullptr;
  char *name = nullptr;  // the library's copy of the destination's name
};

// Leaves the outcome's key in the reply and returns its return code, both
// from the table: the one place where the command writes a key.
int report(const DeleteRun &run, Outcome outcome) {
  if (outcomeEntry(kOutcomes, outcome).parameters == 2) {
    return writeOutcome(run.reply, kOutcomes, outcome, run.name, run.idArgument);
  }
  return writeOutcome(run.reply, kOutcomes, outcome, run.idArgument);
}

// Options start at the third entry: the host puts its own name and the
// command's first. Every entry is examined, the value of an ID option too,
// so a value that reads as an option acts as one; the last ID option wins.
void readOptions(DeleteRun &run, int argc, char **argv) {
  for (int i = 2; i < argc; ++i) {
    if (argv[i] == nullptr) {
      continue;
    }
    if (isForceOption(argv[i])) {
      run.force = true;
    } else if (isIdOption(argv[i])) {
      run.idArgument = i + 1 < argc ? argv[i + 1] : nullptr;
    }
  }
}

// The user must be authorised before the ID is even looked at; the ID must
// then read as a destination other than the default.
Outcome checkAuthorizationAndId(DeleteRun &run) {
  TRACE_THROUGH(run.trace);
  if (!getUserAuthorization()) {
    return Outcome::notAuthorized;
  }
  if (run.idArgument == nullptr) {
    return Outcome::noId;
  }
  run.id = readIdValue(run.idArgument);
  if (run.id < 0 || run.id > 999) {
    TRACE_ERROR("SERVER ID VALUE [%d] OUT OF RANGE, MUST BE BETWEEN 1 AND 999", run.id);
    return Outcome::invalidId;
  }
  if (run.id == 0) {
    TRACE_ERROR("DEFAULT EVENT DESTINATION CANNOT BE DELETED.");
    return Outcome::defaultId;
  }
  (void)std::snprintf(run.identifier, sizeof run.identifier, "%d", run.id);
  return Outcome::done;
}

// Looks the destination's name up and keeps a copy of it. The statement is
// built in the reply buffer, which it always fits. A response that cannot
// be parsed counts as no such destination; more than one row as a failure.
Outcome lookUpDestination(DeleteRun &run) {
  TRACE_THROUGH(run.trace);
  (void)std::snprintf(run.reply, kReplyCapacity,
                      "SELECT SRVRNAME FROM O4SRV.EVNTSERVER WHERE ID=%s", run.identifier);
  TRACE_DETAIL("Issuing request [%s]", run.reply);
  char *response = nullptr;
  const int status =
      issueSoapRequest(run.hostContext, run.reply, nullptr, &response, run.requestOutValue);
  if (status != 0) {
    TRACE_ERROR("STATUS CODE RETURNED = %d", status);
    return Outcome::notAccepted;
  }
  const int parsed = parseSoapResponseIntoArray(response, &run.rows, 1, &run.values);
  if (parsed != 0) {
    TRACE_DETAIL("parseSoapResponseIntoArray failed, retCode = [%d]", parsed);
    return Outcome::notFound;
  }
  if (run.rows == 0) {
    TRACE_ERROR("parseSoapResponseIntoArray returned 0 rows");
    return Outcome::notFound;
  }
  if (run.rows != 1) {
    TRACE_ERROR("ERROR - serverId query returned %d rows.", run.rows);
    return Outcome::notAccepted;
  }
  if (run.values == nullptr || run.values[0] == nullptr) {
    return Outcome::notAccepted;  // a row reported without its value
  }
  run.name = strdup(run.values[0]);
  return run.name != nullptr ? Outcome::done : Outcome::noMemory;
}

// Asks the user with the name and the ID argument as given.
Outcome confirmDelete(const DeleteRun &run) {
  displayTwoParamMessage(run.name, run.idArgument, "004I", kMessageFile, false);
  // Exported as confirmCommandExection, the name that hosts bind; it traces
  // as confirmCommandExecution.
  return confirmCommandExection("006E", kMessageFile) ? Outcome::done : Outcome::declined;
}

// Deletes the destination, then has every situation that names it
// rewritten. The success key is in the reply before the cleanup runs and
// stays there: the cleanup's result decides only the return code.
Outcome deleteAndCleanUp(DeleteRun &run) {
  TRACE_THROUGH(run.trace);
  (void)std::snprintf(run.reply, kReplyCapacity, "DELETE FROM O4SRV.EVNTSERVER WHERE ID=%s",
                      run.identifier);
  TRACE_DETAIL("Issuing request [%s]", run.reply);
  char *response = nullptr;
  const int status =
      issueSoapRequest(run.hostContext, run.reply, nullptr, &response, run.requestOutValue);
  if (status != 0) {
    TRACE_ERROR("Delete request failed with status [%d]", status);
    return Outcome::notAccepted;
  }
  TRACE_DETAIL("Event destination definition [%s] (Id=%d) was deleted successfully.", run.name,
               run.id);
  (void)report(run, Outcome::done);
  return updateSit(run.hostContext, run.identifier) == 0 ? Outcome::done : Outcome::cleanupFailed;
}

// Releases the name and the lookup's values array, which deleteValuesArray
// is given only with a positive row count.
void releaseLookup(DeleteRun &run) {
  std::free(run.name);
  if (run.rows > 0) {
    deleteValuesArray(run.values, run.rows);
  }
}

}  // namespace

int deleteeventdest(int argc, char **argv, char **reply, char * /*unused4*/, int /*unused5*/,
                    int *requestOutValue, char *firstIndicator, char *secondIndicator,
                    void *hostContext) {
  TRACE_ENTRY("deleteeventdest");
  DeleteRun run{TRACE_CONTEXT(), *reply, requestOutValue, hostContext};
  run.reply[0] = '\0';

  readOptions(run, argc, argv);
  Outcome outcome = checkAuthorizationAndId(run);
  if (outcome == Outcome::done) {
    outcome = lookUpDestination(run);
  }
  if (outcome == Outcome::done && !run.force) {
    outcome = confirmDelete(run);
  }
  if (outcome == Outcome::done) {
    outcome = deleteAndCleanUp(run);
  }
  const int rc = report(run, outcome);
  releaseLookup(run);

  // The two indicator characters, "Y" and "N", are stored on every path:
  // the host reads them after every command.
  setIndicators(firstIndicator, secondIndicator);
  TRACE_EXIT(rc);
  return rc;
}
