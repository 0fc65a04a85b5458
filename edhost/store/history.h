// SPDX-License-Identifier: Apache-2.0
// The history of a store: every change of its destinations, situations
// and administrators, recorded by triggers of the store itself in the
// transaction that makes the change, read back, and undone.
//
// One record per changed row, in edhost_history: the change's number, the
// table ('D' destinations, 'S' situations, 'A' administrators), the row's
// key, and its values before and after as one text each (NULL for a row
// that was not there). A row's values are written as SQL literals joined
// by commas (the store's quote()), in the table's column order: a row
// costs one short insert of a few hundred bytes, whatever the size of the
// change, and undoing it or checking it for later changes reads only the
// rows of that change. The changes themselves are in edhost_changes: the
// number, the store's time, the account, and what edhost claims of it (the
// client machine, the command and its words, the change it undoes), or
// nothing for a change made outside edhost.
#ifndef EDHOST_STORE_HISTORY_H
#define EDHOST_STORE_HISTORY_H

#include <string>
#include <vector>

#include "store/store.h"

namespace edhost {
namespace history {

// The history's tables and triggers. SQLite: made in the attached store.
// PostgreSQL: made as the owner role; $ADMINS is the administrator role.
std::string sqliteObjects();
std::string postgresObjects();

// The claim of a change that edhost makes: the command, its words shown
// with secrets masked, this machine's name.
ChangeClaim claimOf(const std::string &command, const std::vector<std::string> &words,
                    long long undoes = 0);

struct Change {
  long long number = 0;
  std::string at;  // UTC, ISO 8601
  std::string account;
  std::string host;
  std::string command;  // empty: made outside edhost
  std::string words;
  long long undoes = 0;
  std::string summary;  // "deleted destination 10, rewrote 40 situations"
};

struct Row {
  char table = 'S';
  std::string key;
  bool hasBefore = false;
  bool hasAfter = false;
  std::vector<SqlValue> before;
  std::vector<SqlValue> after;
};

struct Filter {
  std::string since;  // UTC, as parseTime gives it; empty for all
  std::string account;
  std::string command;
  long long limit = 0;  // 0: all
};

// The changes, newest first.
bool list(Store &store, const Filter &filter, std::vector<Change> *out, std::string *error);
// One change and its rows; *found false when there is none of that number.
bool show(Store &store, long long number, Change *change, std::vector<Row> *rows, bool *found,
          std::string *error);

// A row of a change that is no longer as the change left it.
struct Conflict {
  char table = 'S';
  std::string key;
  long long later = 0;  // the later change that touched it, 0 when none is recorded
};
bool conflicts(Store &store, long long number, std::vector<Conflict> *out, std::string *error);
// Puts every row back as it was before the change.
bool restore(Store &store, const std::vector<Row> &rows, std::string *error);

// The table code of the record that a pruning leaves: its key is the time
// before which the changes were removed, its value before their number.
constexpr char kPruned = 'H';
// Removes every change made before the time (UTC, as parseTime gives it)
// but the one being made, and records the pruning in it; *removed is the
// number of changes removed. On PostgreSQL the owner role's function does
// it, which only a superuser or a role granted EXECUTE on it may call.
bool prune(Store &store, const std::string &before, long long *removed, std::string *error);
extern const char kPruneFunction[];

// The table's name as shown ("destination", "situation", "administrator")
// and its columns, in the order of a row's values.
const char *tableNoun(char table);
const std::vector<std::string> &columnsOf(char table);

// A row's values from their text (SQL literals joined by commas); false
// when the text is not one.
bool parseImage(const std::string &text, std::vector<SqlValue> *values);
// An ISO 8601 date or time (UTC unless it has a zone) as the UTC text the
// history compares ("2024-05-01T00:00:00.000Z"); false when it is not one.
bool parseTime(const std::string &text, std::string *utc);

}  // namespace history
}  // namespace edhost

#endif
