// SPDX-License-Identifier: Apache-2.0
// The requests of the event-destination commands: every statement goes to
// the host's request service from here, and every text enters a statement
// only as an SQL literal. A destination's ID enters only as identifier text
// (rules::readDestinationId).
#ifndef DED_COMMANDKIT_REQUESTS_H
#define DED_COMMANDKIT_REQUESTS_H

#include <string>
#include <utility>
#include <vector>

#include "commandkit/internal/destinationlist.h"
#include "commandkit/outcome.h"
#include "commandkit/properties.h"
#include "host/commandservices.h"
#include "host/trace.h"

// The rows of a query, released with the shared release of values arrays.
struct QueryRows {
  QueryRows() = default;
  QueryRows(const QueryRows &) = delete;
  QueryRows &operator=(const QueryRows &) = delete;
  ~QueryRows();
  int rows = 0;
  int columns = 0;
  char **values = nullptr;
};

// The value at the row and column; the empty text for a null slot.
const char *rowValue(const QueryRows &rows, int row, int column);

// Sends one statement; true when the host accepted it. The statement is
// handed to the host as it stands, so that sending allocates nothing: a
// command builds every statement of its changes before it sends the first.
bool sendStatement(void *hostContext, std::string &statement, int *outValue);

// Sends a query and reads its rows of the given number of columns; false
// when the query was not accepted or its answer is not rows of that shape.
bool runQuery(void *hostContext, std::string &statement, int columns, int *outValue,
              QueryRows *rows);

// Looks the destination up by ID: its one row of every property. notFound
// (with the ID argument) when there is none, notAccepted when the store
// fails or returns more than one; the error lines go through the caller's
// record.
Refusal fetchDestination(TraceContext trace, void *hostContext, const std::string &identifier,
                         const char *idArgument, int *outValue, QueryRows *destination);

// The ID and name of every destination flagged as the default; false when
// the query was not accepted.
bool readDefaults(void *hostContext, int *outValue,
                  std::vector<std::pair<std::string, std::string>> *defaults);

// SELECT of a destination's columns (SRVRNAME, DESCRIPTION, SRVRTYPE,
// DEFAULTSRVR, HOST1 to HOST8, in the order of the property slots) by ID.
std::string destinationQuery(const std::string &identifier);

// SELECT of the name of the destination with the ID.
std::string nameQuery(const std::string &identifier);

// SELECT of the ID and name of every default destination.
std::string defaultsQuery();

// SELECT of SITNAME and SITINFO of the situations whose SITINFO may name
// the identifier: command/destinationlist.h's one statement, with the
// kit's SQL literal.
std::string situationsNamingQuery(const std::string &identifier);

// INSERT of a new destination with the given properties: an empty
// description and type, and DEFAULTSRVR 'N', where none is given, and no
// host where none is given.
std::string insertStatement(const std::string &identifier, const DestinationProperties &properties,
                            bool isDefault);

// UPDATE of the given columns of the destination; an empty host entry
// removes the host. Null when nothing is given.
std::string updateStatement(const std::string &identifier, const DestinationProperties &changes);

// The statements that make a destination the only default: the old
// defaults give way first, then it becomes the default, so that a store
// that holds the rule as a constraint never sees two.
struct DefaultSwitch {
  std::string demote;
  std::string promote;
};
DefaultSwitch defaultSwitch(const std::string &identifier);

// Sends them. done; defaultKept when the old defaults could not give way
// (the destination is then not the default); noDefault when they gave way
// but the destination could not become the default.
Outcome sendDefaultSwitch(void *hostContext, DefaultSwitch &statements, int *outValue);

// A destination taking over as the default, the one step that create and
// edit share: the destinations that are the default now, read when it is
// to become the default, each told to the user, and the switch sent after
// the destination's own statement.
class DefaultTakeOver {
 public:
  // Reads the old defaults when the destination is to become the default;
  // false when the query was not accepted.
  bool read(void *hostContext, bool wanted, int *outValue);
  // Whether there are old defaults to take over from.
  bool takesOver() const { return !oldDefaults_.empty(); }
  // Shows each old default's name and ID with the command's message. Inline,
  // so that a library that never tells imports no display service for it.
  void tell(const char *number, const char *messageFile) const {
    for (const auto &[id, name] : oldDefaults_) {
      displayTwoParamMessage(name.c_str(), id.c_str(), number, messageFile, false);
    }
  }
  // Builds the switch, before the first change is sent.
  void prepare(const std::string &identifier);
  // Sends it, once the destination's own statement was accepted: done when
  // there is nothing to take over, else as sendDefaultSwitch.
  Outcome send(void *hostContext, int *outValue);

 private:
  std::vector<std::pair<std::string, std::string>> oldDefaults_;  // ID, name
  DefaultSwitch statements_;
};

#endif
