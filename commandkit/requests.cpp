// SPDX-License-Identifier: Apache-2.0
#include "commandkit/requests.h"
#include "commandkit/rules.h"
#include "deleteeventdest.h"
#include "host/commandservices.h"
#include "host/trace.h"

// Builds the SQL for event destinations as text and sends it to the host's request service, either
// as a change through sendStatement or as a query whose rows land in a QueryRows through runQuery.
// The builders contact no host, so a command can have its changes ready before it sends the first.
// fetchDestination and readDefaults join a builder to runQuery. DefaultTakeOver carries the old
// defaults from its read to the two updates that move the flag, and is used in the order read,
// prepare, send.
TRACE_UNIT();

namespace {

const char *const kTable = "O4SRV.EVNTSERVER";

// The columns come out in slot order, so a column index in destinationQuery's rows is also a
// PropertySlot, and insertStatement can list its values with a matching loop.
void appendColumns(std::string &statement) {
  for (int slot = 0; slot < kPropertyCount; ++slot) {
    statement += slot == 0 ? "" : ",";
    statement += kPropertyColumns[slot].column;
  }
}

// A host entry, or NULL for none.
void appendHost(std::string &statement, const GivenProperty &host) {
  // An entry given as empty text becomes NULL too; in an UPDATE this is what clears the host's
  // column.
  if (!host.given || host.value.empty()) {
    statement += "NULL";
  } else {
    rules::appendSqlLiteral(statement, host.value);
  }
}

}  // namespace

// The product of rows and columns is the count handed to the release, 36 for 3 rows of 12 columns,
// so neither may be altered while the array is held.
QueryRows::~QueryRows() {
  if (values != nullptr) {
    deleteValuesArray(values, rows * columns);
  }
}

// The values lie row after row: with 12 columns, row 2 and column 3 is element 2 * 12 + 3 = 27.
// The indexes are not checked, so callers test the row count first.
const char *rowValue(const QueryRows &rows, int row, int column) {
  const char *value = rows.values[static_cast<std::size_t>(row) * rows.columns + column];
  return value != nullptr ? value : "";
}

bool sendStatement(void *hostContext, std::string &statement, int *outValue) {
  TRACE_ENTRY("sendStatement");
  TRACE_DETAIL("Issuing request [%s]", statement.c_str());
  char *response = nullptr;
  const int status = issueSoapRequest(hostContext, &statement[0], nullptr, &response, outValue);
  if (status != 0) {
    TRACE_ERROR("STATUS CODE RETURNED = %d", status);
  }
  TRACE_EXIT(status == 0 ? 1 : 0);
  return status == 0;
}

// Pass a fresh QueryRows, since an array it already holds is not released here. No rows at all
// still counts as success; callers tell that case by rows being 0.
bool runQuery(void *hostContext, std::string &statement, int columns, int *outValue,
              QueryRows *rows) {
  TRACE_ENTRY("runQuery");
  TRACE_DETAIL("Issuing request [%s]", statement.c_str());
  char *response = nullptr;
  bool understood = false;
  const int status = issueSoapRequest(hostContext, &statement[0], nullptr, &response, outValue);
  if (status != 0) {
    TRACE_ERROR("STATUS CODE RETURNED = %d", status);
  } else {
    // Set before parsing, so that the destructor has its column count even if the answer is
    // rejected below.
    rows->columns = columns;
    const int parsed = parseSoapResponseIntoArray(response, &rows->rows, columns, &rows->values);
    if (parsed != 0) {
      TRACE_ERROR("parseSoapResponseIntoArray failed, retCode = [%d]", parsed);
    } else if (rows->rows < 0 || (rows->rows > 0 && rows->values == nullptr)) {
      TRACE_ERROR("parseSoapResponseIntoArray returned %d rows without their values", rows->rows);
    } else {
      TRACE_DETAIL("%d rows", rows->rows);
      understood = true;
    }
    // A negative count would otherwise reach the destructor's multiplication and make the released
    // count negative.
    if (rows->rows < 0) {
      rows->rows = 0;  // nothing to release but the array
    }
  }
  TRACE_EXIT(understood ? 1 : 0);
  return understood;
}

// Asks for all 12 property columns. After done there is exactly one row, so callers may read row 0
// at any slot without a further check.
Refusal fetchDestination(TraceContext trace, void *hostContext, const std::string &identifier,
                         const char *idArgument, int *outValue, QueryRows *destination) {
  TRACE_THROUGH(trace);
  std::string query = destinationQuery(identifier);
  if (!runQuery(hostContext, query, kPropertyCount, outValue, destination)) {
    return {Outcome::notAccepted};
  }
  if (destination->rows == 0) {
    TRACE_ERROR("no destination has the ID %s", identifier.c_str());
    return {Outcome::notFound, idArgument};
  }
  if (destination->rows != 1) {
    TRACE_ERROR("ERROR - serverId query returned %d rows.", destination->rows);
    return {Outcome::notAccepted};
  }
  return {Outcome::done};
}

// Appends to *defaults without clearing it. The texts are copied into strings because the rows are
// released on return.
bool readDefaults(void *hostContext, int *outValue,
                  std::vector<std::pair<std::string, std::string>> *defaults) {
  std::string query = defaultsQuery();
  QueryRows rows;
  if (!runQuery(hostContext, query, 2, outValue, &rows)) {
    return false;
  }
  for (int row = 0; row < rows.rows; ++row) {
    defaults->emplace_back(rowValue(rows, row, 0), rowValue(rows, row, 1));
  }
  return true;
}

std::string destinationQuery(const std::string &identifier) {
  std::string statement = "SELECT ";
  appendColumns(statement);
  return statement + " FROM " + kTable + " WHERE ID=" + identifier;
}

std::string nameQuery(const std::string &identifier) {
  return std::string("SELECT SRVRNAME FROM ") + kTable + " WHERE ID=" + identifier;
}

std::string defaultsQuery() {
  return std::string("SELECT ID,SRVRNAME FROM ") + kTable + " WHERE DEFAULTSRVR='Y' ORDER BY ID";
}

// The call with two arguments picks the shared builder's overload, so this function does not call
// itself.
std::string situationsNamingQuery(const std::string &identifier) {
  // The delete command's own statement, from the one builder: both examine
  // the same situations.
  return situationsNamingQuery(identifier, rules::appendSqlLiteral);
}

// isDefault decides the DEFAULTSRVR value, not the DEFAULT slot: a destination that takes over
// from old defaults is first inserted with 'N' although the user gave Y. The values must follow
// the order of appendColumns, after the ID.
std::string insertStatement(const std::string &identifier, const DestinationProperties &properties,
                            bool isDefault) {
  std::string statement = std::string("INSERT INTO ") + kTable + " (ID,";
  appendColumns(statement);
  statement += ") VALUES (" + identifier;
  for (int slot = 0; slot < kPropertyCount; ++slot) {
    statement += ',';
    const GivenProperty &property = properties.slots[slot];
    if (slot >= kHost1) {
      appendHost(statement, property);
    } else if (slot == kDefault) {
      rules::appendSqlLiteral(statement, isDefault ? "Y" : "N");
    } else {
      rules::appendSqlLiteral(statement, property.value);
    }
  }
  return statement + ")";
}

// With an empty DESC and an empty HOST2 given, the text sets DESCRIPTION to an empty literal and
// HOST2 to NULL, and leaves the other columns out.
std::string updateStatement(const std::string &identifier, const DestinationProperties &changes) {
  std::string statement = std::string("UPDATE ") + kTable + " SET ";
  bool any = false;
  for (int slot = 0; slot < kPropertyCount; ++slot) {
    const GivenProperty &change = changes.slots[slot];
    if (!change.given) {
      continue;
    }
    statement += any ? "," : "";
    statement += kPropertyColumns[slot].column;
    statement += '=';
    if (slot >= kHost1) {
      appendHost(statement, change);
    } else {
      rules::appendSqlLiteral(statement, change.value);
    }
    any = true;
  }
  // With no column set there is no valid UPDATE, so callers must test for the empty text before
  // sending.
  return any ? statement + " WHERE ID=" + identifier : std::string();
}

// The first statement clears the flag wherever it is set, not just on the destinations read
// earlier.
DefaultSwitch defaultSwitch(const std::string &identifier) {
  return {std::string("UPDATE ") + kTable + " SET DEFAULTSRVR='N' WHERE DEFAULTSRVR='Y'",
          std::string("UPDATE ") + kTable + " SET DEFAULTSRVR='Y' WHERE ID=" + identifier};
}

Outcome sendDefaultSwitch(void *hostContext, DefaultSwitch &statements, int *outValue) {
  TRACE_ENTRY("sendDefaultSwitch");
  Outcome outcome = Outcome::done;
  // The promotion is sent only after the demotion was accepted. If the promotion then fails, the
  // old defaults have already lost the flag, which is why that case has its own outcome.
  if (!sendStatement(hostContext, statements.demote, outValue)) {
    TRACE_ERROR("the old default destinations could not give way");
    outcome = Outcome::defaultKept;
  } else if (!sendStatement(hostContext, statements.promote, outValue)) {
    TRACE_ERROR("the destination could not become the default");
    outcome = Outcome::noDefault;
  }
  TRACE_EXIT(static_cast<int>(outcome));
  return outcome;
}

// When the default is not wanted, no query is sent and the list stays empty, which turns prepare
// and send into steps that do nothing.
bool DefaultTakeOver::read(void *hostContext, bool wanted, int *outValue) {
  return !wanted || readDefaults(hostContext, outValue, &oldDefaults_);
}

void DefaultTakeOver::prepare(const std::string &identifier) {
  if (takesOver()) {
    statements_ = defaultSwitch(identifier);
  }
}

// Needs prepare to have run first, or the statements would be empty texts.
Outcome DefaultTakeOver::send(void *hostContext, int *outValue) {
  return takesOver() ? sendDefaultSwitch(hostContext, statements_, outValue) : Outcome::done;
}
