// SPDX-License-Identifier: Apache-2.0
#include "store/store.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "store/backends.h"
#include "store/conninfo.h"

namespace edhost {
namespace {

// One for the whole process, set without a lock; null means that nobody can be asked.
PasswordAsker asker_ = nullptr;
// Called from the destructor of Store, which is why its type is noexcept.
ClosingReport closingReport_ = nullptr;

using Kind = StoreColumn::Kind;

// The order is a contract: the key comes first, and Staging keeps column n in vn and its given
// letter at n + 1. A column added here also needs room in Staging's kValues. A null default means
// NULL for the hosts, while for ID and SRVRNAME, which are required, there is no default.
const std::vector<StoreColumn> kDestinationColumns = {
    {"ID", Kind::integer, false, true, nullptr, 0, 0, nullptr},
    {"SRVRNAME", Kind::text, false, true, nullptr, 1, 128, nullptr},
    {"DESCRIPTION", Kind::text, false, false, "", 0, 0, nullptr},
    {"SRVRTYPE", Kind::text, false, false, "", 0, 0, nullptr},
    {"DEFAULTSRVR", Kind::text, false, false, "N", 0, 0, "Y|N"},
    {"HOST1", Kind::text, true, false, nullptr, 0, 0, nullptr},
    {"HOST2", Kind::text, true, false, nullptr, 0, 0, nullptr},
    {"HOST3", Kind::text, true, false, nullptr, 0, 0, nullptr},
    {"HOST4", Kind::text, true, false, nullptr, 0, 0, nullptr},
    {"HOST5", Kind::text, true, false, nullptr, 0, 0, nullptr},
    {"HOST6", Kind::text, true, false, nullptr, 0, 0, nullptr},
    {"HOST7", Kind::text, true, false, nullptr, 0, 0, nullptr},
    {"HOST8", Kind::text, true, false, nullptr, 0, 0, nullptr},
};

// SITINFO must stay second, because Staging::setSitinfo() writes v1 and the second letter
// directly. Defaults are texts even for an integer column, as a StoreValue holds text.
const std::vector<StoreColumn> kSituationColumns = {
    {"SITNAME", Kind::text, false, true, nullptr, 1, 31, nullptr},
    {"SITINFO", Kind::text, false, false, "", 0, 127, nullptr},
    {"DESCRIPTION", Kind::text, false, false, "", 0, 0, nullptr},
    {"CONDITION", Kind::text, false, false, "", 0, 0, nullptr},
    {"INTERVAL", Kind::integer, false, false, "900", 0, 0, nullptr},
    {"AUTOSTART", Kind::text, false, false, "Y", 0, 0, "Y|N"},
};

// A file path: any name that no other backend serves.
bool anyName(const std::string &) { return true; }
std::string asItIs(const std::string &name) { return name; }
// A path holds no secret, so the argument is left as it is.
void nothingToHide(char *) {}

// The backends, keyed by the form of the store's name: the first whose form
// the name has serves it. A connection string (it holds "://" or "=") names
// a PostgreSQL database, and only the PostgreSQL backend knows which of its
// words are secrets: hiding them needs no client library, which is loaded
// only for a PostgreSQL store. Any other name is the path of an SQLite file,
// shown as it is.
const Backend kBackends[] = {
    {"PostgreSQL", Store::isConnectionString, openPostgresStore, createPostgresStore,
     upgradePostgresStore, conninfo::shownName, conninfo::scrub},
    {"SQLite", anyName, openSqliteStore, createSqliteStore, upgradeSqliteStore, asItIs,
     nothingToHide},
};

}  // namespace

// The order of the table decides: "dbname=x" is taken by the first row, "/var/x.db" falls through
// to SQLite. As the last row serves any name, it is the fallback as well.
const Backend &backendFor(const std::string &name) {
  for (const Backend &backend : kBackends) {
    if (backend.serves(name)) {
      return backend;
    }
  }
  return kBackends[std::size(kBackends) - 1];
}

// The reference is to a constant of the program, so callers may keep it.
const std::vector<StoreColumn> &storeColumns(StoreTable table) {
  return table == StoreTable::destinations ? kDestinationColumns : kSituationColumns;
}

const char *storeTableName(StoreTable table) {
  return table == StoreTable::destinations ? "destinations" : "situations";
}

void setPasswordAsker(PasswordAsker asker) { asker_ = asker; }
PasswordAsker passwordAsker() { return asker_; }
void setClosingReport(ClosingReport report) { closingReport_ = report; }

Store::~Store() {
  // Runs after the backend's own destructor, so requests counted while it closed are included. The
  // backend's members are gone by then, and only the base's statistics may be used.
  if (closingReport_ != nullptr) {
    closingReport_(statistics_);
  }
}

bool Store::isConnectionString(const std::string &name) {
  // The form alone decides, without a look at the disk: a file path with "=" in it, such as
  // "/tmp/a=b.db", counts as a connection string.
  return name.find("://") != std::string::npos || name.find('=') != std::string::npos;
}

std::string Store::shownName(const std::string &name) { return backendFor(name).shownName(name); }

void Store::hideSecretsInPlace(char *name) {
  // Null is accepted and ignored. The backend is chosen from a temporary copy of the name, but the
  // overwriting is done on the caller's own characters.
  if (name != nullptr) {
    backendFor(name).hideSecretsInPlace(name);
  }
}

bool Store::insertRows(const std::string &table, std::size_t width,
                       const std::vector<SqlValue> &values, std::string *error) {
  // Width 0 would divide by zero below, and no values would leave VALUES without a row. Both count
  // as success with nothing sent.
  if (width == 0 || values.empty()) {
    return true;
  }
  std::string sql = "INSERT INTO " + table + " VALUES ";
  for (std::size_t p = 0; p < values.size(); ++p) {
    // Each multiple of width closes a row and opens the next: width 2 with four values gives "($1,
    // $2), ($3, $4)". The number of values must be a multiple of width, or the last row comes out
    // short.
    sql += p == 0 ? "($" : p % width == 0 ? "), ($" : ", $";
    sql += std::to_string(p + 1);
  }
  StatementResult result;
  return own(sql + ")", values, &result, error);
}

std::unique_ptr<Store> Store::open(const std::string &name, std::string *error) {
  return backendFor(name).open(name, error);
}

std::unique_ptr<Store> Store::create(const std::string &name, std::string *error) {
  return backendFor(name).create(name, error);
}

Store::Upgrade Store::upgrade(const std::string &name, bool dryRun, std::string *error) {
  return backendFor(name).upgrade(name, dryRun, error);
}

std::string untransportable(const char *text, std::size_t length) {
  // Searches the given length rather than stopping at a terminator, so a NUL in the middle is
  // found. An empty answer means that the text can be handed on.
  if (std::memchr(text, '\0', length) != nullptr) {
    return "holds a NUL byte (a command library's copy of it would end there)";
  }
  return std::string();
}

// The effective user id, not the real one, since that is what the system checks file access
// against.
std::string currentAccount() { return accountName(geteuid()); }

std::string accountName(uid_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit; the size is only a first guess, which the
  // loop below enlarges.
  if (size <= 0) {
    size = 16384;
  }
  std::string buffer(static_cast<std::size_t>(size), '\0');
  passwd entry{};
  passwd *found = nullptr;
  int rc = 0;
  // The name is written into the buffer and entry points into it, so a buffer too small is doubled
  // and the lookup run again from the start, from 16384 to 32768 and so on.
  while ((rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  // Short of memory the account cannot be told: it is not "#UID", whose
  // rights are another account's.
  if (rc == ENOMEM || (found == nullptr && errno == ENOMEM)) {
    throw std::bad_alloc();
  }
  // An unknown id is no error to getpwuid_r, which then leaves found null: id 1234 without an
  // account gives "#1234".
  if (found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0') {
    return "#" + std::to_string(uid);
  }
  // The return type makes a copy, which is needed because pw_name points into the local buffer.
  return found->pw_name;
}

bool Store::destinations(std::vector<Destination> *out, std::string *error) {
  // Rows are appended without clearing the list first, and those read before a failure stay in it.
  // The copy is needed because a row is valid only during the call.
  return eachDestination([out](const Destination &d) { out->push_back(d); }, error);
}

bool Store::situations(std::vector<Situation> *out, std::string *error) {
  return eachSituation([out](const Situation &s) { out->push_back(s); }, error);
}

bool Store::administrators(std::vector<Administrator> *out, std::string *error) {
  return eachAdministrator([out](const Administrator &a) { out->push_back(a); }, error);
}

std::string columnListSql(StoreTable table, ColumnSpelling spell) {
  std::string list;
  for (const StoreColumn &c : storeColumns(table)) {
    // Still empty means the first column, so no comma leads the list.
    list += list.empty() ? "" : ", ";
    list += spell(c);
  }
  return list;
}

std::string upsertSql(StoreTable table, const std::string &tableName, ColumnSpelling spell,
                      const char *mark) {
  const std::vector<StoreColumn> &columns = storeColumns(table);
  std::string values;
  std::string updates;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // Numbered from 1 in column order, so the caller binds a StoreRow as it stands: a situation
    // with "$" gets $1 to $6.
    values += (c > 0 ? ", " : "") + std::string(mark) + std::to_string(c + 1);
    // The key is the conflict target and already equal, so it is left out of the changes.
    if (c > 0) {
      updates += updates.empty() ? "" : ", ";
      updates += spell(columns[c]) + " = excluded." + spell(columns[c]);
    }
  }
  // "excluded" is the row the INSERT proposed, so a conflict takes over its values. Both stores
  // require a unique constraint on the key column for ON CONFLICT to name it.
  return "INSERT INTO " + tableName + " (" + columnListSql(table, spell) + ") VALUES (" + values +
         ") ON CONFLICT (" + spell(columns[0]) + ") DO UPDATE SET " + updates;
}

}  // namespace edhost
