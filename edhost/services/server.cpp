/*
 * Runs the SQL statement of one SOAP request against SQLite and turns the outcome into a response
 * or fault envelope. Two callbacks registered on the connection take part while a statement is
 * prepared and stepped: the authorizer refuses what a library may not do, and the pre-update hook
 * notes rewritten situations. The guarding_ flag is raised only around those two steps, so
 * edhost's own SQL passes. The first write opens a transaction that spans later calls until
 * finish() ends it or the destructor rolls it back.
 */
#include "services/server.h"

// The pre-update hook is built into the system's SQLite; its declaration is
// only visible with this defined.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <strings.h>
#include <cstring>
#include <unordered_map>

#include "services/tracing.h"

namespace edhost {

namespace {

// SQLite passes null for arguments an action does not have, and its identifiers ignore case, so
// null never matches while edhost_admins matches EDHOST_ADMINS.
bool named(const char *name, const char *expected) {
  return name != nullptr && strcasecmp(name, expected) == 0;
}

// Errors of the store itself rather than of the statement.
bool isServerError(int code) {
  // Extended result codes keep the primary code in the low byte: SQLITE_IOERR_READ is 266, and 266
  // & 0xff is 10, SQLITE_IOERR.
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOTADB:
    case SQLITE_READONLY:
      return true;
    default:
      return false;
  }
}

}  // namespace

// What a library's statements may do: read and write the destinations and
// situations, nothing else. The transaction, the schema, the attached files
// and the administrators are edhost's.
int authorize(void *arg, int action, const char *a1, const char *a2, const char *, const char *) {
  const Server *server = static_cast<const Server *>(arg);
  // The authorizer sees everything compiled on the connection, so without this test the default
  // branch would also deny edhost's own BEGIN and COMMIT.
  if (!server->guarding_) {
    return SQLITE_OK;
  }
  switch (action) {
    case SQLITE_READ:
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      if (named(a1, "EDHOST_ADMINS")) {
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      // For this action the function's name comes in the second argument, not the first.
      return named(a2, "load_extension") ? SQLITE_DENY : SQLITE_OK;
    default:
      // Transactions, savepoints, attach, detach, pragmas and every change
      // to the schema.
      return SQLITE_DENY;
  }
}

// Sees every row a statement changes, before the change: the rewrites of
// situations are noted for the statement, and kept once it succeeds.
void watchChanges(void *arg, sqlite3 *db, int op, const char *database, const char *table,
                  sqlite3_int64, sqlite3_int64) {
  Server *server = static_cast<Server *>(arg);
  // Only an update has both an old and a new row to read.
  if (op != SQLITE_UPDATE || !named(database, "O4SRV") || !named(table, "TSITDESC") ||
      server->nameColumn_ < 0 || server->infoColumn_ < 0) {
    return;
  }
  // The values last only as long as the callback, so they are copied; SQL NULL becomes an empty
  // text.
  auto text = [](sqlite3_value *v) {
    const unsigned char *t = v == nullptr ? nullptr : sqlite3_value_text(v);
    return t == nullptr ? std::string() : std::string(reinterpret_cast<const char *>(t));
  };
  sqlite3_value *name = nullptr;
  sqlite3_value *before = nullptr;
  sqlite3_value *after = nullptr;
  // The name comes from the old row, so an update that also renames the situation is noted under
  // its former name.
  if (sqlite3_preupdate_old(db, server->nameColumn_, &name) != SQLITE_OK ||
      sqlite3_preupdate_old(db, server->infoColumn_, &before) != SQLITE_OK ||
      sqlite3_preupdate_new(db, server->infoColumn_, &after) != SQLITE_OK) {
    return;
  }
  server->pending_.push_back({text(name), text(before), text(after)});
}

Server::Server(Store &store) : store_(store) {
  sqlite3 *db = store_.db();
  sqlite3_stmt *stmt = nullptr;
  // The cid is the zero-based column position, which is the index the pre-update functions take.
  // If the query fails, both positions stay -1 and setup is reported as failed below.
  if (sqlite3_prepare_v2(db, "SELECT cid, name FROM pragma_table_info('TSITDESC', 'O4SRV')", -1,
                         &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const char *column = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1));
      if (named(column, "SITNAME")) {
        nameColumn_ = sqlite3_column_int(stmt, 0);
      }
      if (named(column, "SITINFO")) {
        infoColumn_ = sqlite3_column_int(stmt, 0);
      }
    }
  }
  sqlite3_finalize(stmt);
  if (nameColumn_ < 0 || infoColumn_ < 0) {
    setupError_ = "the store has no situation table";
    return;
  }
  sqlite3_set_authorizer(db, authorize, this);
  sqlite3_preupdate_hook(db, watchChanges, this);
}

Server::~Server() {
  // Both callbacks hold a pointer to this object, while the connection belongs to the store and
  // outlives it.
  sqlite3_preupdate_hook(store_.db(), nullptr, nullptr);
  sqlite3_set_authorizer(store_.db(), nullptr, nullptr);
  std::string ignored;
  if (store_.inTransaction()) {
    store_.rollback(&ignored);
  }
}

bool Server::ready(std::string *error) const {
  if (!setupError_.empty()) {
    *error = setupError_;
    return false;
  }
  return true;
}

soap::Result Server::run(const std::string &statement, soap::Fault *fault, bool *failed) {
  sqlite3 *db = store_.db();
  soap::Result result;
  *failed = true;
  fault->code = "Client";
  // began_ stays set after a loss, so a later write would not open a new transaction and would be
  // committed by itself at once.
  if (lost_) {
    fault->message =
        "the store ended this command's transaction after an earlier error; "
        "no further statement is run";
    fault->storeCode = SQLITE_ABORT;
    return result;
  }
  sqlite3_stmt *stmt = nullptr;
  const char *tail = nullptr;
  guarding_ = true;
  int rc =
      sqlite3_prepare_v2(db, statement.data(), static_cast<int>(statement.size()), &stmt, &tail);
  guarding_ = false;
  // Blank text or a lone comment compiles without error but yields no statement.
  if (rc != SQLITE_OK || stmt == nullptr) {
    fault->message = rc != SQLITE_OK ? sqlite3_errmsg(db) : "the request holds no statement";
    fault->storeCode = rc != SQLITE_OK ? rc : SQLITE_MISUSE;
    sqlite3_finalize(stmt);
    return result;
  }
  // This runs before the first step, so nothing has executed yet. "SELECT 1; " leaves only a blank
  // and passes; "SELECT 1; SELECT 2" leaves text that starts with S after the blank and is
  // refused.
  if (tail != nullptr && tail[std::strspn(tail, " \t\r\n;")] != '\0') {
    fault->message = "a request holds one statement only";
    fault->storeCode = SQLITE_MISUSE;
    sqlite3_finalize(stmt);
    return result;
  }
  // This goes by the kind of statement, so an UPDATE that matches no row still opens the
  // transaction.
  const bool writes = sqlite3_stmt_readonly(stmt) == 0;
  if (writes && !began_) {
    std::string error;
    if (!store_.begin(&error)) {
      fault->code = "Server";
      fault->message = "cannot begin the command's transaction: " + error;
      fault->storeCode = sqlite3_extended_errcode(db);
      sqlite3_finalize(stmt);
      return result;
    }
    began_ = true;
  }
  const int columns = sqlite3_column_count(stmt);
  for (int c = 0; c < columns; ++c) {
    const char *name = sqlite3_column_name(stmt, c);
    result.columns.emplace_back(name != nullptr ? name : "");
  }
  // A statement that failed midway returns without emptying this list, and its rewrites must not
  // be credited to the next one.
  pending_.clear();
  // Stepping can recompile the statement after a schema change, which consults the authorizer
  // again.
  guarding_ = true;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      const unsigned char *text = sqlite3_column_text(stmt, c);
      // Values lie row after row: with 2 columns, row 1 starts at index 2. NULL and empty text
      // look the same here.
      result.values.emplace_back(text != nullptr ? reinterpret_cast<const char *>(text) : "");
    }
    ++result.rows;
  }
  guarding_ = false;
  if (rc != SQLITE_DONE) {
    fault->message = sqlite3_errmsg(db);
    fault->storeCode = rc;
    fault->code = isServerError(rc) ? "Server" : "Client";
    sqlite3_finalize(stmt);
    // Some errors, such as a full disk, can make SQLite roll back the whole transaction, not just
    // the statement.
    if (began_ && !store_.inTransaction()) {
      lost_ = true;
    }
    return soap::Result();
  }
  // SQLite keeps the count of the last write, so a SELECT would otherwise report an earlier
  // statement's rows.
  result.changes = writes ? sqlite3_changes64(db) : 0;
  sqlite3_finalize(stmt);
  // A refused statement changed nothing, so only now are its rewrites kept:
  // the first value before and the last value after, per situation.
  for (SituationChange &change : pending_) {
    // Rewrites from A to B and then from B to C leave one entry, from A to C.
    auto found = changeIndex_.find(change.name);
    if (found == changeIndex_.end()) {
      // The size is the index the next push_back fills, so it is taken first; an index stays valid
      // when the vector reallocates.
      changeIndex_.emplace(change.name, changes_.size());
      changes_.push_back(std::move(change));
    } else {
      changes_[found->second].after = std::move(change.after);
    }
  }
  pending_.clear();
  *failed = false;
  return result;
}

std::string Server::handle(const std::string &envelope) {
  std::string statement;
  std::string error;
  if (!soap::parseRequest(envelope.data(), envelope.size(), &statement, &error)) {
    EDHOST_TRACE(tracing::kError, "request refused: %s", error.c_str());
    return soap::buildFault({"Client", "malformed request: " + error, 0});
  }
  soap::Fault fault;
  bool failed = false;
  const soap::Result result = run(statement, &fault, &failed);
  if (failed) {
    EDHOST_TRACE(tracing::kError, "statement not accepted (store code %d): %s [%s]",
                 fault.storeCode, fault.message.c_str(), statement.c_str());
    return soap::buildFault(fault);
  }
  EDHOST_TRACE(tracing::kDetail, "statement run: %zu rows, %lld changed [%s]", result.rows,
               result.changes, statement.c_str());
  return soap::buildResponse(result);
}

bool Server::finish(bool keep, std::string *error) {
  // A lost transaction also gives true, since nothing is left to end; transactionLost() tells that
  // case apart.
  if (!began_ || !store_.inTransaction()) {
    return true;
  }
  return keep ? store_.commit(error) : store_.rollback(error);
}

}  // namespace edhost
