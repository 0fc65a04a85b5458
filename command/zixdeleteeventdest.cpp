// The deleteeventdest command: its entry function, the cleanup of the
// situations that name the deleted destination, and their update request.
#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <new>
#include <string>

#include "command/destinationlist.h"
#include "command/sqlliteral.h"
#include "deleteeventdest.h"
#include "host/commandservices.h"
#include "host/trace.h"
#include "util/messagekey.h"
#include "util/number.h"
#include "util/stringarray.h"
#include "util/tokenize.h"

TRACE_UNIT();

namespace {

constexpr std::size_t kReplyCapacity = DELETEEVENTDEST_REPLY_CAPACITY;
constexpr const char *kMessageFile = "zixdeleteeventdestErr.xml";

bool isForceOption(const char *entry) {
  return strcasecmp(entry, "-f") == 0 || strcasecmp(entry, "--force") == 0;
}

bool isIdOption(const char *entry) {
  return strcasecmp(entry, "-i") == 0 || strcasecmp(entry, "--id") == 0 ||
         strcasecmp(entry, "--serverId") == 0;
}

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
    if (destination != identifier && destination.size() <= 3) {
      if (!newList.empty()) {
        newList += ',';
      }
      newList += destination;
    }
  }

  // Only the first destination entry is rewritten; later entries of the
  // same name are copied like any other.
  newSitinfo.clear();
  std::string work(sitinfo);
  char *cursor = &work[0];
  bool replaced = false;
  while (char *entry = nextToken(&cursor, ';')) {
    if (!replaced && isDestinationEntry(entry)) {
      replaced = true;
      if (newList.empty()) {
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
    std::string query = "SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE ";
    appendSqlLiteral(query, "*TDST=*" + id + "*");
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
    const int updated = issueUpdaterequest(hostContext, updates, rows);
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

int deleteeventdest(int argc, char **argv, char **reply, char * /*unused4*/, int /*unused5*/,
                    int *requestOutValue, char *firstIndicator, char *secondIndicator,
                    void *hostContext) {
  TRACE_ENTRY("deleteeventdest");
  char *buffer = *reply;
  buffer[0] = '\0';

  bool force = false;
  const char *idArgument = nullptr;
  for (int i = 2; i < argc; ++i) {
    if (argv[i] == nullptr) {
      continue;
    }
    if (isForceOption(argv[i])) {
      force = true;
    } else if (isIdOption(argv[i])) {
      idArgument = i + 1 < argc ? argv[i + 1] : nullptr;
    }
  }

  int rows = 0;
  char **values = nullptr;

  // Looks the destination up, asks for confirmation and deletes it; returns
  // the return code, with the key written.
  const auto lookUpAndDelete = [&](int id) -> int {
    // The identifier (1 to 999) and both statements always fit.
    char identifier[12];
    (void)std::snprintf(identifier, sizeof identifier, "%d", id);
    (void)std::snprintf(buffer, kReplyCapacity, "SELECT SRVRNAME FROM O4SRV.EVNTSERVER WHERE ID=%s",
                        identifier);
    TRACE_DETAIL("Issuing request [%s]", buffer);
    char *response = nullptr;
    int status = issueSoapRequest(hostContext, buffer, nullptr, &response, requestOutValue);
    if (status != 0) {
      TRACE_ERROR("STATUS CODE RETURNED = %d", status);
      writeMessageKey(buffer, "099E");
      return 8;
    }

    const int parsed = parseSoapResponseIntoArray(response, &rows, 1, &values);
    const char *found = nullptr;
    if (parsed != 0) {
      TRACE_DETAIL("parseSoapResponseIntoArray failed, retCode = [%d]", parsed);
    } else if (rows == 1) {
      found = values != nullptr ? values[0] : nullptr;
      if (found == nullptr) {
        writeMessageKey(buffer, "099E");  // a row reported without its value
        return 8;
      }
    } else if (rows == 0) {
      TRACE_ERROR("parseSoapResponseIntoArray returned 0 rows");
    } else {
      TRACE_ERROR("ERROR - serverId query returned %d rows.", rows);
      writeMessageKey(buffer, "099E");
      return 8;
    }
    if (found == nullptr) {
      const char *parameters[] = {idArgument};
      writeMessageKey(buffer, "002E", parameters, 1, true);
      return 6;
    }

    char *name = strdup(found);
    if (name == nullptr) {
      writeMessageKey(buffer, "099E");
      return 8;
    }
    if (!force) {
      displayTwoParamMessage(name, idArgument, "004I", kMessageFile, false);
      if (!confirmCommandExection("006E", kMessageFile)) {
        buffer[0] = '\0';  // it held the lookup statement
        std::free(name);
        return 0;
      }
    }

    int result = 0;
    (void)std::snprintf(buffer, kReplyCapacity, "DELETE FROM O4SRV.EVNTSERVER WHERE ID=%s",
                        identifier);
    TRACE_DETAIL("Issuing request [%s]", buffer);
    status = issueSoapRequest(hostContext, buffer, nullptr, &response, requestOutValue);
    if (status != 0) {
      TRACE_ERROR("Delete request failed with status [%d]", status);
      writeMessageKey(buffer, "099E");
      result = 8;
    } else {
      TRACE_DETAIL("Event destination definition [%s] (Id=%d) was deleted successfully.", name, id);
      const char *parameters[] = {name, idArgument};
      writeMessageKey(buffer, "007I", parameters, 2, true);
      // The key stays whatever the cleanup returns.
      result = updateSit(hostContext, identifier);
    }
    std::free(name);
    return result;
  };

  int rc = 0;
  if (!getUserAuthorization()) {
    writeMessageKey(buffer, "001E");
    rc = 2;
  } else if (idArgument == nullptr) {
    writeMessageKey(buffer, "008E");
    rc = 6;
  } else {
    const int id = readIdValue(idArgument);
    if (id < 0 || id > 999) {
      TRACE_ERROR("SERVER ID VALUE [%d] OUT OF RANGE, MUST BE BETWEEN 1 AND 999", id);
      const char *parameters[] = {idArgument};
      writeMessageKey(buffer, "005E", parameters, 1, false);
      rc = 6;
    } else if (id == 0) {
      TRACE_ERROR("DEFAULT EVENT DESTINATION CANNOT BE DELETED.");
      writeMessageKey(buffer, "003E");
      rc = 6;
    } else {
      rc = lookUpAndDelete(id);
    }
  }

  if (rows > 0) {
    deleteValuesArray(values, rows);
  }
  if (firstIndicator != nullptr) {
    *firstIndicator = 'Y';
  }
  if (secondIndicator != nullptr) {
    *secondIndicator = 'N';
  }
  TRACE_EXIT(rc);
  return rc;
}
