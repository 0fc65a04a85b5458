#include "store/store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "store/like.h"

namespace edhost {
namespace {

// Marks a database file as an edhost store ("EDHS").
constexpr int kApplicationId = 0x45444853;
constexpr int kSchemaVersion = 1;

const char kSchema[] = R"sql(
CREATE TABLE O4SRV.EVNTSERVER (
  ID          INTEGER PRIMARY KEY CHECK (ID BETWEEN 0 AND 999),
  SRVRNAME    TEXT NOT NULL CHECK (length(CAST(SRVRNAME AS BLOB)) BETWEEN 1 AND 128),
  DESCRIPTION TEXT NOT NULL DEFAULT '',
  SRVRTYPE    TEXT NOT NULL DEFAULT '',
  DEFAULTSRVR TEXT NOT NULL DEFAULT 'N' CHECK (DEFAULTSRVR IN ('Y', 'N')),
  HOST1 TEXT, HOST2 TEXT, HOST3 TEXT, HOST4 TEXT,
  HOST5 TEXT, HOST6 TEXT, HOST7 TEXT, HOST8 TEXT
);
CREATE UNIQUE INDEX O4SRV.EVNTSERVER_ONE_DEFAULT ON EVNTSERVER (DEFAULTSRVR)
  WHERE DEFAULTSRVR = 'Y';
CREATE TABLE O4SRV.TSITDESC (
  SITNAME     TEXT PRIMARY KEY CHECK (length(CAST(SITNAME AS BLOB)) BETWEEN 1 AND 31),
  SITINFO     TEXT NOT NULL DEFAULT '' CHECK (length(CAST(SITINFO AS BLOB)) <= 127),
  DESCRIPTION TEXT NOT NULL DEFAULT '',
  CONDITION   TEXT NOT NULL DEFAULT '',
  INTERVAL    INTEGER NOT NULL DEFAULT 900 CHECK (INTERVAL > 0),
  AUTOSTART   TEXT NOT NULL DEFAULT 'Y' CHECK (AUTOSTART IN ('Y', 'N'))
) WITHOUT ROWID;
CREATE TABLE O4SRV.EDHOST_ADMINS (
  ACCOUNT    TEXT PRIMARY KEY CHECK (length(ACCOUNT) BETWEEN 1 AND 256),
  GRANTED_BY TEXT NOT NULL,
  GRANTED_AT TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
)sql";

// A path as an SQLite file URI, so that mode=rw can refuse to create it.
std::string fileUri(const std::string &absolutePath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : absolutePath) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0f];
    }
  }
  return uri + "?mode=rw";
}

std::string absolute(const std::string &path, std::string *error) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    *error = std::strerror(errno);
    return std::string();
  }
  return resolved;
}

class Statement {
 public:
  Statement(sqlite3 *db, const char *sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      stmt_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;
  bool ok() const { return stmt_ != nullptr; }
  void bind(int index, const std::string &text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  int step() { return stmt_ == nullptr ? SQLITE_ERROR : sqlite3_step(stmt_); }
  std::string text(int column) const {
    const unsigned char *t = sqlite3_column_text(stmt_, column);
    return t == nullptr ? std::string() : reinterpret_cast<const char *>(t);
  }
  int integer(int column) const { return sqlite3_column_int(stmt_, column); }

 private:
  sqlite3_stmt *stmt_ = nullptr;
};

}  // namespace

Store::~Store() { sqlite3_close_v2(db_); }

std::string Store::lastError() const { return sqlite3_errmsg(db_); }

std::unique_ptr<Store> Store::attach(const std::string &absolutePath, std::string *error) {
  // No statistics of memory use are kept: they would take a global mutex for
  // every allocation. This is only possible before the library is first used.
  static const int unmeasured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)unmeasured;
  sqlite3 *db = nullptr;
  // The main database is private and empty; the store is attached beside it.
  // One thread uses the connection, so it needs no mutex.
  if (sqlite3_open_v2(":memory:", &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    *error = db == nullptr ? "out of memory" : sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    return nullptr;
  }
  std::unique_ptr<Store> store(new Store(db, absolutePath));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  // Store files may come from elsewhere: functions with side effects are not
  // to run from their triggers and views.
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  {
    Statement attachStore(db, "ATTACH DATABASE ?1 AS O4SRV");
    attachStore.bind(1, fileUri(absolutePath));
    if (attachStore.step() != SQLITE_DONE) {
      *error = sqlite3_errmsg(db);
      return nullptr;
    }
  }
  if (registerLike(db) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return nullptr;
  }
  return store;
}

std::unique_ptr<Store> Store::create(const std::string &path, const std::string &account,
                                     std::string *error) {
  // Created here, exclusively, so that an existing file is never taken over.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  ::close(fd);
  const std::string location = absolute(path, error);
  std::unique_ptr<Store> store = location.empty() ? nullptr : attach(location, error);
  bool ok = store != nullptr;
  if (ok) {
    const std::string pragmas = "PRAGMA O4SRV.application_id = " + std::to_string(kApplicationId) +
                                "; PRAGMA O4SRV.user_version = " + std::to_string(kSchemaVersion) +
                                "; PRAGMA O4SRV.journal_mode = WAL;";
    ok = store->exec(pragmas.c_str(), error) && store->begin(error) &&
         store->exec(kSchema, error) && store->grant(account, account, error) &&
         store->commit(error);
  }
  if (!ok) {
    store.reset();
    ::unlink(path.c_str());
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    return nullptr;
  }
  return store;
}

std::unique_ptr<Store> Store::open(const std::string &path, std::string *error) {
  const std::string location = absolute(path, error);
  if (location.empty()) {
    return nullptr;
  }
  struct stat info {};
  if (stat(location.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = "not a regular file";
    return nullptr;
  }
  std::unique_ptr<Store> store = attach(location, error);
  if (store == nullptr) {
    return nullptr;
  }
  Statement id(store->db_, "PRAGMA O4SRV.application_id");
  const int rc = id.step();
  if (rc != SQLITE_ROW) {
    *error = rc == SQLITE_DONE ? "not an edhost store" : store->lastError();
    return nullptr;
  }
  if (id.integer(0) != kApplicationId) {
    *error = "not an edhost store (create one with edhost init)";
    return nullptr;
  }
  Statement version(store->db_, "PRAGMA O4SRV.user_version");
  if (version.step() != SQLITE_ROW || version.integer(0) > kSchemaVersion) {
    *error = "made by a newer edhost";
    return nullptr;
  }
  if (!store->exec("PRAGMA O4SRV.journal_mode = WAL", error)) {
    return nullptr;
  }
  return store;
}

bool Store::exec(const char *sql, std::string *error) {
  char *message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    *error = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
  }
  return true;
}

bool Store::begin(std::string *error) { return exec("BEGIN IMMEDIATE", error); }
bool Store::commit(std::string *error) { return exec("COMMIT", error); }
bool Store::rollback(std::string *error) { return exec("ROLLBACK", error); }
bool Store::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

bool Store::isAdministrator(const std::string &account, std::string *error, bool *listed) {
  Statement query(db_, "SELECT 1 FROM O4SRV.EDHOST_ADMINS WHERE ACCOUNT = ?1");
  query.bind(1, account);
  const int rc = query.step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    *error = lastError();
    return false;
  }
  *listed = rc == SQLITE_ROW;
  return true;
}

std::vector<std::string> Store::administrators() {
  std::vector<std::string> out;
  Statement query(db_, "SELECT ACCOUNT FROM O4SRV.EDHOST_ADMINS ORDER BY ACCOUNT");
  while (query.step() == SQLITE_ROW) {
    out.push_back(query.text(0));
  }
  return out;
}

bool Store::grant(const std::string &account, const std::string &grantedBy, std::string *error) {
  Statement insert(db_,
                   "INSERT INTO O4SRV.EDHOST_ADMINS (ACCOUNT, GRANTED_BY) VALUES (?1, ?2) "
                   "ON CONFLICT (ACCOUNT) DO NOTHING");
  insert.bind(1, account);
  insert.bind(2, grantedBy);
  if (insert.step() != SQLITE_DONE) {
    *error = lastError();
    return false;
  }
  error->clear();
  return sqlite3_changes(db_) == 1;
}

Store::Revoked Store::revoke(const std::string &account, std::string *error) {
  // The check and the delete are one transaction: two administrators
  // revoking each other cannot leave the store without one.
  if (!begin(error)) {
    return Revoked::failed;
  }
  Revoked result = Revoked::removed;
  {
    Statement count(db_,
                    "SELECT count(*), count(*) FILTER (WHERE ACCOUNT = ?1) "
                    "FROM O4SRV.EDHOST_ADMINS");
    count.bind(1, account);
    if (count.step() != SQLITE_ROW) {
      result = Revoked::failed;
    } else if (count.integer(1) == 0) {
      result = Revoked::notListed;
    } else if (count.integer(0) == 1) {
      result = Revoked::lastAdministrator;
    } else {
      Statement remove(db_, "DELETE FROM O4SRV.EDHOST_ADMINS WHERE ACCOUNT = ?1");
      remove.bind(1, account);
      if (remove.step() != SQLITE_DONE) {
        result = Revoked::failed;
      }
    }
  }
  if (result == Revoked::failed) {
    *error = lastError();
  }
  std::string ignored;
  if (result == Revoked::removed ? !commit(error) : !rollback(&ignored)) {
    return result == Revoked::removed ? Revoked::failed : result;
  }
  return result;
}

std::string currentAccount() {
  const uid_t uid = geteuid();
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) {
    size = 16384;
  }
  std::string buffer(static_cast<std::size_t>(size), '\0');
  passwd entry{};
  passwd *found = nullptr;
  while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0') {
    return "#" + std::to_string(uid);
  }
  return found->pw_name;
}

}  // namespace edhost
