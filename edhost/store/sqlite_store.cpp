// SPDX-License-Identifier: Apache-2.0
// The embedded store: one SQLite database file attached under the schema
// name O4SRV, so that a command library's statements run exactly as written.
// It holds the event destinations (EVNTSERVER), the situations (TSITDESC)
// and the accounts allowed to administer it (EDHOST_ADMINS).
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "common/text.h"
#include "store/backends.h"
#include "store/history.h"
#include "store/like.h"
#include "store/rewrite.h"

namespace edhost {
namespace {

// Marks a database file as an edhost store ("EDHS").
constexpr int kApplicationId = 0x45444853;
// 1: no history. 2: the history of every change, kept by triggers.
constexpr int kSchemaVersion = 2;
// How long a command waits for another command's write lock.
constexpr int kBusyMilliseconds = 5000;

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

bool named(const char *name, const char *expected) {
  return name != nullptr && strcasecmp(name, expected) == 0;
}

// A path as an SQLite file URI with its parameters: mode=rw refuses to
// create the file, immutable=1 reads it without the files kept beside it.
std::string fileUri(const std::string &absolutePath, const char *parameters) {
  std::string uri = "file:";
  for (unsigned char c : absolutePath) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHexDigits[c >> 4];
      uri += kHexDigits[c & 0x0f];
    }
  }
  return uri + "?" + parameters;
}

std::string absolute(const std::string &path, std::string *error) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) {
    *error = std::strerror(errno);
    return std::string();
  }
  return resolved;
}

std::string directoryOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool writableBy(const std::string &path) {
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool exists(const std::string &path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

bool onReadOnlyFileSystem(const std::string &path) {
  struct statvfs info {};
  return statvfs(path.c_str(), &info) == 0 && (info.f_flag & ST_RDONLY) != 0;
}

// How a store can be opened where it lies.
enum class Access { readWrite, readOnly, unreadable };

// A store in WAL mode needs its WAL and the WAL's index beside it, and on a
// read-only file system neither can be made. Without one of them, and with
// no change left in the WAL, the file alone holds the whole store (edhost
// empties the WAL after every change): it is then read as immutable, which
// nothing can change on such a file system. With changes in a WAL that has
// no index it cannot be read right.
Access accessOf(const std::string &path) {
  if (!onReadOnlyFileSystem(path) || (exists(path + "-shm") && exists(path + "-wal"))) {
    return Access::readWrite;
  }
  // Bytes 18 and 19 of the header are 2 for a file in WAL mode.
  char header[20] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool read = fd >= 0 && ::read(fd, header, sizeof header) == sizeof header;
  if (fd >= 0) {
    ::close(fd);
  }
  if (!read || header[18] != 2 || header[19] != 2) {
    return Access::readWrite;
  }
  struct stat wal {};
  return stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 0 ? Access::unreadable
                                                                     : Access::readOnly;
}

std::string readOnlyMedia(const std::string &path) {
  const bool wal = exists(path + "-wal");
  const bool index = exists(path + "-shm");
  if (wal != index) {
    return "the store is on a read-only file system and its file " + path +
           (wal ? "-shm" : "-wal") + " is missing";
  }
  return "the store is on a read-only file system and its files " + path + "-wal and " + path +
         "-shm are missing";
}

// Which file a path names: its device and inode.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;
};

FileId fileIdOf(const std::string &path) {
  FileId id;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.known = true;
  }
  return id;
}

// Whether a process runs with the user ID as its effective one: this
// process, or one that /proc shows.
bool uidInUse(uid_t uid) {
  if (geteuid() == uid) {
    return true;
  }
  DIR *processes = opendir("/proc");
  if (processes == nullptr) {
    return false;
  }
  bool found = false;
  while (!found) {
    const dirent *entry = readdir(processes);
    if (entry == nullptr) {
      break;
    }
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
      continue;
    }
    std::FILE *status =
        std::fopen(("/proc/" + std::string(entry->d_name) + "/status").c_str(), "re");
    if (status == nullptr) {
      continue;  // ended meanwhile
    }
    // "Uid:" then the real, effective, saved and file system IDs.
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::strncmp(line, "Uid:", 4) == 0) {
        char *end = nullptr;
        (void)std::strtoul(line + 4, &end, 10);
        const char *effective = end;
        const unsigned long id = std::strtoul(effective, &end, 10);
        found = end != effective && id == static_cast<unsigned long>(uid);
        break;
      }
    }
    (void)std::fclose(status);
  }
  closedir(processes);
  return found;
}

bool passwdHas(const char *name, uid_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(static_cast<std::size_t>(size > 0 ? size : 16384), '\0');
  passwd entry{};
  passwd *found = nullptr;
  while ((name != nullptr
              ? getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found)
              : getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  return found != nullptr &&
         (name != nullptr || (found->pw_name != nullptr && found->pw_name[0] != '\0'));
}

// An account is a name of the system's accounts, or "#UID" as edhost names
// the account of a user ID without a name (see currentAccount): that one
// exists only while the ID has no name and some process runs as it, since
// only then can a command be identified by it. "#0" on a system where 0 is
// root, "#007" and an ID no process uses are no accounts.
bool systemAccountExists(const std::string &account) {
  if (account.size() > 1 && account[0] == '#' &&
      account.find_first_not_of("0123456789", 1) == std::string::npos) {
    errno = 0;
    char *end = nullptr;
    const unsigned long long id = std::strtoull(account.c_str() + 1, &end, 10);
    const uid_t uid = static_cast<uid_t>(id);
    const bool canonical = account == "#" + std::to_string(id);
    if (errno != 0 || !canonical || static_cast<unsigned long long>(uid) != id ||
        uid == static_cast<uid_t>(-1)) {
      return false;
    }
    return !passwdHas(nullptr, uid) && uidInUse(uid);
  }
  return passwdHas(account.c_str(), 0);
}

// SQLite's running out of memory is edhost's: the same heap. It ends the
// run as any other allocation that fails, with the store left as it was.
void throwIfOutOfMemory(int rc) {
  if ((rc & 0xff) == SQLITE_NOMEM) {
    throw std::bad_alloc();
  }
}

// The one wrapper of a prepared statement of edhost's own: a failed prepare
// is remembered and reported by step(), never passed over.
class Statement {
 public:
  Statement(sqlite3 *db, const char *sql) : db_(db) {
    const int rc = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    if (rc != SQLITE_OK) {
      error_ = sqlite3_errmsg(db);
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
      throwIfOutOfMemory(rc);
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement &) = delete;
  Statement &operator=(const Statement &) = delete;

  // A value that could not be bound leaves its parameter NULL: the
  // statement then does not run at all (an ATTACH of NULL would attach an
  // empty database, a lookup of NULL would find no one).
  void bind(int index, const std::string &text) {
    if (stmt_ != nullptr) {
      bound(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT));
    }
  }
  void bind(int index, int value) {
    if (stmt_ != nullptr) {
      bound(sqlite3_bind_int(stmt_, index, value));
    }
  }
  void bindNull(int index) {
    if (stmt_ != nullptr) {
      bound(sqlite3_bind_null(stmt_, index));
    }
  }
  void bindOptional(int index, const std::string &text) {
    if (text.empty()) {
      if (stmt_ != nullptr) {
        bound(sqlite3_bind_null(stmt_, index));
      }
    } else {
      bind(index, text);
    }
  }
  // SQLITE_ROW, SQLITE_DONE, or an error code with error() set.
  int step() {
    if (stmt_ == nullptr) {
      return SQLITE_ERROR;
    }
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      throwIfOutOfMemory(rc);
      error_ = sqlite3_errmsg(db_);
    }
    return rc;
  }
  // Steps to the end; false with error() on failure.
  bool run() { return step() == SQLITE_DONE; }
  // Makes the statement ready to run again, its parameters bound anew.
  void reset() {
    if (stmt_ != nullptr) {
      sqlite3_reset(stmt_);
    }
  }
  std::string text(int column) const {
    std::string out;
    textInto(column, &out);
    return out;
  }
  // The same into *out, whose room is kept from one row to the next.
  void textInto(int column, std::string *out) const {
    const unsigned char *t = sqlite3_column_text(stmt_, column);
    if (t == nullptr && sqlite3_column_type(stmt_, column) != SQLITE_NULL &&
        sqlite3_errcode(db_) == SQLITE_NOMEM) {
      throw std::bad_alloc();  // not NULL: SQLite had no room to give it as text
    }
    if (t == nullptr) {
      out->clear();
    } else {
      out->assign(reinterpret_cast<const char *>(t),
                  static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }
  }
  long long integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  bool isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  // The column's value, valid until the next step.
  sqlite3_value *value(int column) const { return sqlite3_column_value(stmt_, column); }
  const std::string &error() const { return error_; }

 private:
  sqlite3 *db_;
  void bound(int rc) {
    if (rc != SQLITE_OK) {
      error_ = sqlite3_errmsg(db_);
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
      throwIfOutOfMemory(rc);
    }
  }

  sqlite3_stmt *stmt_ = nullptr;
  std::string error_;
};

// The files SQLite keeps beside a store in WAL mode: the log and its index.
// They must be writable by every administrator and readable and writable by
// every reader, so they are the store file's group and mode, and only an
// administrator's command creates them: SQLite would create them as the
// reader's own, with the reader's group, and the administrators could no
// longer change the store.
const char *const kBesideSuffixes[] = {"-wal", "-shm"};

std::string octalMode(mode_t mode) {
  const char digits[] = {'0', static_cast<char>('0' + ((mode >> 6) & 7)),
                         static_cast<char>('0' + ((mode >> 3) & 7)),
                         static_cast<char>('0' + (mode & 7)), '\0'};
  return digits;
}

// A group's name, or its number where it has none (chgrp takes either).
std::string groupName(gid_t gid) {
  long size = sysconf(_SC_GETGR_R_SIZE_MAX);
  std::string buffer(static_cast<std::size_t>(size > 0 ? size : 16384), '\0');
  group entry{};
  group *found = nullptr;
  while (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  return found != nullptr && found->gr_name != nullptr && found->gr_name[0] != '\0'
             ? std::string(found->gr_name)
             : std::to_string(gid);
}

// Gives a file beside the store the store file's group and mode (its owner
// too, under root, as SQLite does), when this account owns it.
void fitToStore(int fd, const struct stat &store) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || (geteuid() != 0 && info.st_uid != geteuid())) {
    return;
  }
  // Best effort: where it fails, SQLite's own opening says what is wrong.
  if (fchown(fd, geteuid() == 0 ? store.st_uid : static_cast<uid_t>(-1), store.st_gid) != 0) {
    return;
  }
  if (fchmod(fd, store.st_mode & 0777) != 0) {
    return;
  }
}

// The files beside the store that are missing.
std::vector<std::string> missingBeside(const std::string &location) {
  std::vector<std::string> missing;
  for (const char *suffix : kBesideSuffixes) {
    if (!exists(location + suffix)) {
      missing.push_back(location + suffix);
    }
  }
  return missing;
}

// Fits each of the files, where this command's SQLite created it, to the
// store file.
void fitCreatedToStore(const std::string &location, const std::vector<std::string> &created) {
  struct stat store {};
  if (stat(location.c_str(), &store) != 0) {
    return;
  }
  for (const std::string &path : created) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      fitToStore(fd, store);
      ::close(fd);
    }
  }
}

// Why a file beside the store keeps this account from using the store,
// naming the file's owner, group and mode and what to change; empty when
// none does, or when they are all owned, grouped and moded as the store file
// (then the store file's own rights are what count).
std::string besideFault(const std::string &location) {
  struct stat store {};
  if (stat(location.c_str(), &store) != 0) {
    return std::string();
  }
  std::string reason;
  std::string present;  // the files beside the store, each after a blank
  std::string unlike;   // those whose group or mode is not the store file's
  bool otherOwner = false;
  for (const char *suffix : kBesideSuffixes) {
    const std::string path = location + suffix;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      continue;
    }
    present += " " + path;
    otherOwner = otherOwner || info.st_uid != store.st_uid;
    if (info.st_gid != store.st_gid || (info.st_mode & 0777) != (store.st_mode & 0777)) {
      unlike += " " + path;
    }
    const bool readable = faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
    if (reason.empty() && !(readable && writableBy(path))) {
      reason = "the file " + path + " beside the store is not " +
               (readable ? "writable" : "readable or writable") + " for account " +
               currentAccount() + ": its owner is " + accountName(info.st_uid) + ", its group " +
               groupName(info.st_gid) + " and its mode " + octalMode(info.st_mode) +
               ", the store file's group " + groupName(store.st_gid) + " and mode " +
               octalMode(store.st_mode) + ". ";
    }
  }
  if (reason.empty() || (!otherOwner && unlike.empty())) {
    return std::string();
  }
  const std::string group = groupName(store.st_gid);
  const std::string mode = octalMode(store.st_mode);
  if (otherOwner) {
    // Made by another account than the store's owner: only root gives
    // them back.
    const std::string owner = accountName(store.st_uid);
    return reason + "As root, give them the store file's owner, group and mode: chown " +
           (owner[0] == '#' ? owner.substr(1) : owner) + ":" + group + present + " && chmod " +
           mode + present;
  }
  return reason + "As " + accountName(store.st_uid) +
         " or root, give them the store file's group and mode: chgrp " + group + unlike +
         " && chmod " + mode + unlike;
}

// Whether the store file lists the account as an administrator, read from
// the file alone (immutable: no lock taken and nothing created beside it).
bool listedInFile(const std::string &location, const std::string &account, bool *listed,
                  std::string *error) {
  sqlite3 *db = nullptr;
  const std::string uri = fileUri(location, "mode=ro&immutable=1");
  if (sqlite3_open_v2(uri.c_str(), &db,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    *error = db == nullptr ? "out of memory" : sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    return false;
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  bool read = false;
  {
    Statement id(db, "PRAGMA application_id");
    if (id.step() == SQLITE_ROW && id.integer(0) != kApplicationId) {
      *error = "not an edhost store (create one with edhost init)";
    } else {
      Statement query(db, "SELECT 1 FROM EDHOST_ADMINS WHERE ACCOUNT = ?1");
      query.bind(1, account);
      const int rc = query.step();
      read = rc == SQLITE_ROW || rc == SQLITE_DONE;
      *listed = rc == SQLITE_ROW;
      if (!read) {
        *error = query.error();
      }
    }
  }
  sqlite3_close_v2(db);
  return read;
}

// True when the file's header marks it as a database in WAL mode.
bool walHeader(const std::string &location) {
  unsigned char header[20] = {};
  const int fd = ::open(location.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool read = ::read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
  ::close(fd);
  return read && std::memcmp(header, "SQLite format 3", 16) == 0 &&
         (header[18] == 2 || header[19] == 2);
}

// Makes the files beside a store in WAL mode exist before SQLite opens it:
// an administrator creates the missing ones, with the store file's group and
// mode; anyone else is refused, and nothing is created.
bool prepareBeside(const std::string &location, std::string *error) {
  const std::vector<std::string> missing = missingBeside(location);
  if (missing.empty() || !walHeader(location)) {
    return true;
  }
  const std::string account = currentAccount();
  bool listed = false;
  if (!listedInFile(location, account, &listed, error)) {
    return false;
  }
  if (!listed) {
    std::string files;
    for (const std::string &path : missing) {
      files += (files.empty() ? "" : " and ") + path;
    }
    *error = "the file" + std::string(missing.size() > 1 ? "s " : " ") + files +
             " beside the store " + (missing.size() > 1 ? "are" : "is") + " missing, and account " +
             account +
             " is not an administrator, whose command creates them with the store file's group "
             "and mode (SQLite would make them this account's own, and the administrators could "
             "no longer change the store): have an administrator run edhost on the store once, "
             "such as edhost list " +
             location;
    return false;
  }
  struct stat store {};
  if (stat(location.c_str(), &store) != 0) {
    return true;
  }
  for (const std::string &path : missing) {
    // Where this fails (another command made it first, a directory this
    // account may not write), SQLite's own opening says what is wrong.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fitToStore(fd, store);
      ::close(fd);
    }
  }
  return true;
}

class SqliteStore final : public Store {
 public:
  SqliteStore(sqlite3 *db, std::string location, bool immutable)
      : db_(db), location_(std::move(location)), immutable_(immutable) {}
  ~SqliteStore() override {
    try {
      if (inTransaction()) {
        std::string ignored;
        rollback(&ignored);
      }
      // SQLite leaves the WAL as it is when the store file has moved; beside
      // the file that now has the store's name it would be applied to that
      // file at its next opening.
      if (replaced()) {
        emptyWal();
      }
    } catch (...) {
      // Out of memory: closing the connection undoes the transaction.
    }
    sqlite3_finalize(rewrite_);
    sqlite3_close_v2(db_);
  }

  // With immutable, the store is read as a file that nothing changes, and
  // every change is refused.
  static std::unique_ptr<SqliteStore> attach(const std::string &absolutePath, bool immutable,
                                             std::string *error);
  bool exec(const char *sql, std::string *error);
  bool checkStore(std::string *error);
  void switchToWal();
  bool createSchema(const std::string &account, std::string *error);
  Upgrade upgradeSchema(bool dryRun, std::string *error);

  Dialect dialect() const override { return Dialect::sqlite; }
  bool own(const std::string &sql, const std::vector<SqlValue> &params, StatementResult *result,
           std::string *error) override;
  bool insertRows(const std::string &table, std::size_t width, const std::vector<SqlValue> &values,
                  std::string *error) override;

  std::string location() const override { return location_; }
  std::string account() const override { return currentAccount(); }
  const char *accountKind() const override { return "account"; }
  bool grantsToFutureAccounts() const override { return true; }

  bool begin(bool write, StoreFault *fault) override;
  bool commit(StoreFault *fault) override;
  bool rollback(std::string *error) override {
    changeOpen_ = false;
    began_ = false;
    return exec("ROLLBACK", error);
  }
  bool inTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }
  bool transactionIntact() const override {
    return began_ && !rolledBack_ && sqlite3_get_autocommit(db_) == 0;
  }
  bool savepoint(const char *name, std::string *error) override {
    return exec(("SAVEPOINT " + std::string(name)).c_str(), error);
  }
  bool rollbackTo(const char *name, std::string *error) override {
    return exec(("ROLLBACK TO " + std::string(name)).c_str(), error);
  }
  bool release(const char *name, std::string *error) override {
    return exec(("RELEASE " + std::string(name)).c_str(), error);
  }

  bool execute(const std::string &sql, bool mayWrite, StatementResult *result,
               StoreFault *fault) override;
  bool intact(std::string *error) override;

  bool eachDestination(const Take<Destination> &take, std::string *error) override;
  bool eachSituation(const Take<Situation> &take, std::string *error) override;
  bool eachAdministrator(const Take<Administrator> &take, std::string *error) override;
  bool isAdministrator(const std::string &account, bool *listed, std::string *error) override;
  bool accountExists(const std::string &account, bool *exists, std::string *) override {
    *exists = systemAccountExists(account);
    return true;
  }
  Change grant(const std::string &account, bool dryRun, std::string *error) override;
  Change revoke(const std::string &account, bool dryRun, std::string *error) override;
  bool readRows(StoreTable table, const std::function<bool(const StoreRow &)> &take,
                std::string *error) override;
  bool readRow(StoreTable table, const std::string &key, StoreRow *row, bool *found,
               std::string *error) override;
  bool putRow(StoreTable table, const StoreRow &row, std::string *error) override;
  bool deleteRow(StoreTable table, const std::string &key, std::string *error) override;
  bool addDestination(const Destination &destination, std::string *error) override;
  bool addSituation(const Situation &situation, const std::string &description,
                    const std::string &condition, int interval, std::string *error) override;

 private:
  friend int authorize(void *, int, const char *, const char *, const char *, const char *);
  // Runs the delete command's rewrite of one situation through the one
  // prepared statement of its form, as execute() would run its text.
  bool executeRewrite(const std::string &name, const std::string &sitinfo, bool mayWrite,
                      StatementResult *result, StoreFault *fault);
  // The change of edhost's write transaction, opened as it begins and closed
  // (or dropped, when it changed no row) as it commits.
  bool openChange(StoreFault *fault);
  bool closeChange(StoreFault *fault);
  // Runs change() in a transaction with the write lock, kept when it made
  // the change and this is no dry run, undone otherwise.
  template <typename MakeChange>
  Change changeAdministrators(bool dryRun, std::string *error, MakeChange change);
  StoreFault faultOf(int rc) const;
  std::string readOnlyReason(int rc) const;
  // True when the store's path no longer names the file this connection
  // has open: it was renamed over, moved away or removed.
  bool replaced() const;
  void emptyWal();
  // The full check of the small tables, once a transaction.
  bool smallTablesIntact(std::string *error);
  // Reads the situations in key order, handing each to take, and fails
  // with the damage when a key does not rise.
  bool scanSituations(const Take<Situation> *take, std::string *error);
  // Runs a query of edhost's own on intact small tables, handing each row to
  // take; false with the store's message when it fails.
  template <typename Each>
  bool readRows(const char *sql, std::string *error, Each each);

  sqlite3 *db_;
  std::string location_;
  // Read from read-only media without the files kept beside it.
  bool immutable_ = false;
  // The file the store's path named when it was opened.
  FileId file_;
  // What this transaction has checked: the small tables, and the
  // situations' key order.
  bool smallChecked_ = false;
  bool keysChecked_ = false;
  // While a command library's statement is prepared or run: the authorizer
  // then limits it to data access.
  bool guarding_ = false;
  // Between begin() and the end edhost gives the transaction.
  bool began_ = false;
  // The prepared rewrite, made at the first rewrite of a run.
  const bool preparedRewrites_ = preparedRewritesEnabled();
  sqlite3_stmt *rewrite_ = nullptr;
  // A rewrite's two values, their room kept from one rewrite to the next.
  std::string rewriteName_;
  std::string rewriteSitinfo_;
  bool changeOpen_ = false;
  // Set by SQLite whenever it rolls a transaction back, on its own (after an
  // error: a full disk, a trigger's RAISE(ROLLBACK)) or when asked.
  bool rolledBack_ = false;
  static void noteRollback(void *store) { static_cast<SqliteStore *>(store)->rolledBack_ = true; }
  // Why a statement or a commit after the store ended the transaction is
  // refused.
  bool refuseEnded(StoreFault *fault) const;
};

// What a library's statements may do: read and write the destinations and
// situations, nothing else. The transaction, the schema, the attached files
// and the administrators are edhost's.
int authorize(void *arg, int action, const char *a1, const char *a2, const char *,
              const char *trigger) {
  const SqliteStore *store = static_cast<const SqliteStore *>(arg);
  if (!store->guarding_) {
    return SQLITE_OK;
  }
  // The history is written by the store's own triggers only.
  const bool recording = trigger != nullptr && strncasecmp(trigger, "EDHOST_REC_", 11) == 0;
  const bool history = named(a1, "EDHOST_CHANGES") || named(a1, "EDHOST_HISTORY") ||
                       named(a1, "EDHOST_OPEN") || named(a1, "sqlite_sequence");
  switch (action) {
    case SQLITE_READ:
      return named(a1, "EDHOST_ADMINS") ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
      return named(a1, "EDHOST_ADMINS") || (history && !recording) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      return named(a2, "load_extension") ? SQLITE_DENY : SQLITE_OK;
    default:
      // Transactions, savepoints, attach, detach, pragmas and every change
      // to the schema.
      return SQLITE_DENY;
  }
}

StoreFault SqliteStore::faultOf(int rc) const {
  throwIfOutOfMemory(rc);
  StoreFault fault;
  fault.code = rc;
  fault.message = sqlite3_errmsg(db_);
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      fault.kind = StoreFault::Kind::busy;
      fault.message = "the store is locked by another command (waited " +
                      std::to_string(kBusyMilliseconds / 1000) + " seconds): " + fault.message;
      break;
    case SQLITE_READONLY: {
      // SQLite says only that the database is read-only; the cause is the
      // file, its directory or the files kept beside it.
      const std::string reason = readOnlyReason(rc);
      if (!reason.empty()) {
        fault.message = reason;
        fault.notWritable = true;
      }
      fault.kind = StoreFault::Kind::store;
      break;
    }
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: {
      // What the system said names the cause: a file too large, a
      // permission, a device that failed.
      const int error = sqlite3_system_errno(db_);
      if (error != 0) {
        fault.message += " (";
        fault.message += std::strerror(error);
        fault.message += ')';
      }
      const std::string beside = besideFault(location_);
      if (!beside.empty()) {
        fault.message = beside;
      }
      fault.kind = StoreFault::Kind::store;
      break;
    }
    case SQLITE_NOMEM:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_PROTOCOL:
    case SQLITE_NOTADB:
      fault.kind = StoreFault::Kind::store;
      break;
    default:
      fault.kind = StoreFault::Kind::statement;
  }
  return fault;
}

std::string SqliteStore::readOnlyReason(int rc) const {
  if (immutable_) {
    return readOnlyMedia(location_) + ", so it can only be read";
  }
  if (onReadOnlyFileSystem(location_)) {
    return "the store is on a read-only file system";
  }
  const std::string who = " for account " + currentAccount();
  if (rc == SQLITE_READONLY_DIRECTORY) {
    return "the store's directory " + directoryOf(location_) + " is not writable" + who +
           ", so SQLite cannot create the files it keeps beside the store";
  }
  if (!writableBy(location_)) {
    return "the store file is not writable" + who;
  }
  return besideFault(location_);
}

bool SqliteStore::replaced() const {
  int moved = 0;
  (void)sqlite3_file_control(db_, "O4SRV", SQLITE_FCNTL_HAS_MOVED, &moved);
  // SQLite compares the inode only; the device counts too.
  const FileId now = fileIdOf(location_);
  return moved != 0 || !now.known || now.device != file_.device || now.inode != file_.inode;
}

void SqliteStore::emptyWal() {
  // Every committed frame goes into the file this connection has open, and
  // the WAL is cut to nothing, without waiting for readers: a WAL with
  // frames in it must never outlive the command beside a file that has
  // since taken the store's name. A store in another journal mode has none.
  sqlite3_busy_timeout(db_, 0);
  (void)sqlite3_wal_checkpoint_v2(db_, "O4SRV", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(db_, kBusyMilliseconds);
}

// A key of one column as SQLite orders them under the BINARY collation:
// NULL, then numbers by value, then texts, then blobs, these two by their
// bytes.
struct Key {
  int rank = 0;
  bool integral = false;
  sqlite3_int64 integer = 0;
  double real = 0;
  std::string bytes;

  // Takes the value; the room of the bytes is kept from one key to the next.
  void take(sqlite3_value *value) {
    const int type = sqlite3_value_type(value);
    rank = type == SQLITE_NULL ? 0 : type == SQLITE_TEXT ? 2 : type == SQLITE_BLOB ? 3 : 1;
    integral = type == SQLITE_INTEGER;
    integer = integral ? sqlite3_value_int64(value) : 0;
    real = type == SQLITE_FLOAT ? sqlite3_value_double(value) : static_cast<double>(integer);
    const void *data = type == SQLITE_TEXT   ? static_cast<const void *>(sqlite3_value_text(value))
                       : type == SQLITE_BLOB ? sqlite3_value_blob(value)
                                             : nullptr;
    bytes.assign(static_cast<const char *>(data),
                 data != nullptr ? static_cast<std::size_t>(sqlite3_value_bytes(value)) : 0);
  }
  bool before(const Key &other) const {
    if (rank != other.rank) {
      return rank < other.rank;
    }
    if (rank == 1) {
      return integral && other.integral ? integer < other.integer : real < other.real;
    }
    return bytes < other.bytes;  // NULLs are all equal, so none is before another
  }
};

bool SqliteStore::intact(std::string *error) {
  // A page overwritten with another page's content reads without an error.
  // The small tables get SQLite's full check of their pages, rows and
  // index. The situations, which may be millions, get the cheapest check
  // that sees such a page: their keys read in the b-tree's own order must
  // rise strictly, and a page copied over another brings keys back that
  // were read before. Every page of the tree is read on the way, so a page
  // that is no b-tree page at all fails too.
  return smallTablesIntact(error) && (keysChecked_ || scanSituations(nullptr, error));
}

bool SqliteStore::smallTablesIntact(std::string *error) {
  if (smallChecked_) {
    return true;
  }
  for (const char *table : {"EVNTSERVER", "EDHOST_ADMINS"}) {
    Statement check(db_, ("PRAGMA O4SRV.integrity_check(" + std::string(table) + ")").c_str());
    const int rc = check.step();
    if (rc != SQLITE_ROW) {
      *error = rc == SQLITE_DONE ? "the store's integrity check gave no result" : check.error();
      return false;
    }
    std::string result = check.text(0);
    if (result != "ok") {
      const std::string header = "*** in database O4SRV ***\n";
      if (result.compare(0, header.size(), header) == 0) {
        result.erase(0, header.size());
      }
      *error = "the store is damaged: " + result;
      return false;
    }
  }
  smallChecked_ = true;
  return true;
}

bool SqliteStore::scanSituations(const Take<Situation> *take, std::string *error) {
  // In key order: the table's own b-tree, or the index of its key where
  // another schema keeps the rows in a b-tree of row IDs; neither is sorted.
  Statement rows(db_, take != nullptr
                          ? "SELECT SITNAME, SITINFO FROM O4SRV.TSITDESC ORDER BY SITNAME"
                          : "SELECT SITNAME FROM O4SRV.TSITDESC ORDER BY SITNAME");
  Key previous;
  Key key;
  Situation situation;
  bool first = true;
  int rc = 0;
  while ((rc = rows.step()) == SQLITE_ROW) {
    key.take(rows.value(0));
    if (!first && !previous.before(key)) {
      *error = "the store is damaged: its situations (TSITDESC) are not in key order";
      return false;
    }
    std::swap(previous, key);
    first = false;
    if (take != nullptr) {
      rows.textInto(0, &situation.name);
      rows.textInto(1, &situation.sitinfo);
      (*take)(situation);
    }
  }
  if (rc != SQLITE_DONE) {
    const StoreFault fault = faultOf(rc);
    *error =
        (rc & 0xff) == SQLITE_CORRUPT ? "the store is damaged: " + fault.message : fault.message;
    return false;
  }
  // Outside a transaction the next read may see other rows.
  keysChecked_ = began_;
  return true;
}

std::unique_ptr<SqliteStore> SqliteStore::attach(const std::string &absolutePath, bool immutable,
                                                 std::string *error) {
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
    const int rc = db == nullptr ? SQLITE_NOMEM : sqlite3_errcode(db);
    *error = db == nullptr ? "out of memory" : sqlite3_errmsg(db);
    sqlite3_close_v2(db);
    throwIfOutOfMemory(rc);
    return nullptr;
  }
  std::unique_ptr<SqliteStore> store(new SqliteStore(db, absolutePath, immutable));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyMilliseconds);
  // Store files may come from elsewhere: functions with side effects are not
  // to run from their triggers and views.
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  {
    Statement attachStore(db, "ATTACH DATABASE ?1 AS O4SRV");
    attachStore.bind(1, fileUri(absolutePath, immutable ? "mode=ro&immutable=1" : "mode=rw"));
    const int rc = attachStore.step();
    if (rc != SQLITE_DONE) {
      *error = store->faultOf(rc).message;
      return nullptr;
    }
  }
  store->file_ = fileIdOf(absolutePath);
  // The WAL and its index stay beside the store when the last connection
  // closes, so that an account that may read the store but not write its
  // directory can still read it; the size limit cuts the WAL to nothing
  // then, so that the file alone holds the whole store.
  int persist = 1;
  sqlite3_file_control(db, "O4SRV", SQLITE_FCNTL_PERSIST_WAL, &persist);
  const int rc = sqlite3_exec(db, "PRAGMA O4SRV.journal_size_limit = 0", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    *error = store->faultOf(rc).message;
    return nullptr;
  }
  const int registered = registerLike(db);
  if (registered != SQLITE_OK) {
    throwIfOutOfMemory(registered);
    *error = sqlite3_errmsg(db);
    return nullptr;
  }
  sqlite3_set_authorizer(db, authorize, store.get());
  sqlite3_rollback_hook(db, noteRollback, store.get());
  return store;
}

bool SqliteStore::exec(const char *sql, std::string *error) {
  char *message = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    *error = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throwIfOutOfMemory(rc);
    return false;
  }
  return true;
}

bool SqliteStore::checkStore(std::string *error) {
  long long id = 0;
  long long version = 0;
  {
    // Each read ends before the journal mode is set: an open statement
    // would hold a read transaction, in which the mode cannot change.
    Statement applicationId(db_, "PRAGMA O4SRV.application_id");
    const int rc = applicationId.step();
    if (rc != SQLITE_ROW) {
      *error = rc == SQLITE_DONE ? "not an edhost store" : faultOf(rc).message;
      return false;
    }
    id = applicationId.integer(0);
  }
  if (id != kApplicationId) {
    *error = "not an edhost store (create one with edhost init)";
    return false;
  }
  {
    Statement userVersion(db_, "PRAGMA O4SRV.user_version");
    if (userVersion.step() != SQLITE_ROW) {
      *error = userVersion.error();
      return false;
    }
    version = userVersion.integer(0);
  }
  if (version > kSchemaVersion) {
    *error = "made by a newer edhost";
    return false;
  }
  if (version < kSchemaVersion) {
    *error =
        "made by an earlier edhost, without the history of its changes; add it with: edhost "
        "upgrade STORE (nothing of the store is lost)";
    return false;
  }
  // Without one of its tables the store is damaged; without the
  // administrators' every account would look like no administrator.
  for (const char *table : {"EVNTSERVER", "TSITDESC", "EDHOST_ADMINS", "EDHOST_CHANGES",
                            "EDHOST_HISTORY", "EDHOST_OPEN"}) {
    Statement present(db_,
                      "SELECT 1 FROM O4SRV.sqlite_schema WHERE type = 'table' AND name = ?1 "
                      "COLLATE NOCASE");
    present.bind(1, std::string(table));
    const int rc = present.step();
    if (rc != SQLITE_ROW) {
      *error = rc == SQLITE_DONE
                   ? "the store is damaged: its table " + std::string(table) + " is missing"
                   : present.error();
      return false;
    }
  }
  switchToWal();
  return true;
}

void SqliteStore::switchToWal() {
  std::string mode;
  {
    Statement current(db_, "PRAGMA O4SRV.journal_mode");
    if (current.step() == SQLITE_ROW) {
      mode = current.text(0);
    }
  }
  // A store in another journal mode (a backup made by VACUUM INTO, or one
  // switched by hand) works as it is. It is switched when this account may
  // write it and no other connection has it open; the switch is not waited
  // for, and a store that cannot be switched is used in its own mode.
  if (strcasecmp(mode.c_str(), "wal") == 0 || sqlite3_db_readonly(db_, "O4SRV") != 0) {
    return;
  }
  // Only an administrator's command creates the files beside the store.
  bool listed = false;
  std::string ignored;
  if (!isAdministrator(currentAccount(), &listed, &ignored) || !listed) {
    return;
  }
  const std::vector<std::string> missing = missingBeside(location_);
  sqlite3_busy_timeout(db_, 0);
  (void)exec("PRAGMA O4SRV.journal_mode = WAL", &ignored);
  sqlite3_busy_timeout(db_, kBusyMilliseconds);
  // A read opens the log and its index, which the switch left for later.
  (void)exec("PRAGMA O4SRV.user_version", &ignored);
  fitCreatedToStore(location_, missing);
}

bool SqliteStore::createSchema(const std::string &account, std::string *error) {
  const std::string pragmas = "PRAGMA O4SRV.application_id = " + std::to_string(kApplicationId) +
                              "; PRAGMA O4SRV.user_version = " + std::to_string(kSchemaVersion) +
                              "; PRAGMA O4SRV.journal_mode = WAL;";
  if (!exec(pragmas.c_str(), error) || !exec("BEGIN IMMEDIATE", error) || !exec(kSchema, error) ||
      !exec(history::sqliteObjects().c_str(), error)) {
    return false;
  }
  // The first administrator is init's change.
  claim_ = history::claimOf("init", {});
  StoreFault fault;
  if (!openChange(&fault)) {
    *error = fault.message;
    return false;
  }
  Statement insert(db_, "INSERT INTO O4SRV.EDHOST_ADMINS (ACCOUNT, GRANTED_BY) VALUES (?1, ?1)");
  insert.bind(1, account);
  if (!insert.run()) {
    *error = insert.error();
    return false;
  }
  if (!closeChange(&fault)) {
    *error = fault.message;
    return false;
  }
  changeOpen_ = false;
  return exec("COMMIT", error);
}

bool SqliteStore::begin(bool write, StoreFault *fault) {
  began_ = false;
  rolledBack_ = false;
  if (write && immutable_) {
    fault->kind = StoreFault::Kind::store;
    fault->code = SQLITE_READONLY;
    fault->message = readOnlyReason(SQLITE_READONLY);
    return false;
  }
  const int rc = sqlite3_exec(db_, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    *fault = faultOf(rc);
    return false;
  }
  began_ = true;
  // What this transaction reads is checked anew.
  smallChecked_ = false;
  keysChecked_ = false;
  return !write || openChange(fault);
}

bool SqliteStore::openChange(StoreFault *fault) {
  Statement open(db_,
                 "INSERT INTO O4SRV.EDHOST_CHANGES (MADE_AT, ACCOUNT, HOST, COMMAND, WORDS, "
                 "UNDOES) VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?1, ?2, ?3, ?4, ?5)");
  open.bind(1, currentAccount());
  open.bindOptional(2, claim_.host);
  open.bind(3, claim_.command.empty() ? std::string("edhost") : claim_.command);
  open.bind(4, claim_.words.empty() ? std::string("edhost") : claim_.words);
  open.bindOptional(5, claim_.undoes > 0 ? std::to_string(claim_.undoes) : std::string());
  int rc = open.step();
  if (rc == SQLITE_DONE) {
    // Where the triggers find the change's number.
    Statement mark(db_, "INSERT INTO O4SRV.EDHOST_OPEN (rowid, N) VALUES (1, ?1)");
    mark.bind(1, std::to_string(sqlite3_last_insert_rowid(db_)));
    rc = mark.step();
  }
  if (rc != SQLITE_DONE) {
    *fault = faultOf(rc);
    fault->kind = StoreFault::Kind::store;
    std::string ignored;
    rollback(&ignored);
    return false;
  }
  changeOpen_ = true;
  return true;
}

bool SqliteStore::closeChange(StoreFault *fault) {
  // A transaction that changed no row records nothing.
  char *message = nullptr;
  const int rc =
      sqlite3_exec(db_,
                   "DELETE FROM O4SRV.EDHOST_CHANGES WHERE CHANGE_NO = (SELECT N FROM "
                   "O4SRV.EDHOST_OPEN WHERE rowid = 1) AND NOT EXISTS (SELECT 1 FROM "
                   "O4SRV.EDHOST_HISTORY h WHERE h.CHANGE_NO = EDHOST_CHANGES.CHANGE_NO); "
                   "DELETE FROM O4SRV.EDHOST_OPEN",
                   nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc != SQLITE_OK) {
    *fault = faultOf(rc);
    fault->kind = StoreFault::Kind::store;
    return false;
  }
  return true;
}

bool SqliteStore::refuseEnded(StoreFault *fault) const {
  fault->kind = StoreFault::Kind::store;
  fault->code = SQLITE_ABORT;
  fault->message =
      "the store rolled the command's transaction back before it ended, undoing its changes";
  return false;
}

bool SqliteStore::commit(StoreFault *fault) {
  // Only the transaction begin() started, whole, is committed: after the
  // store rolled it back, COMMIT would keep at most what ran on its own
  // since.
  if (!transactionIntact()) {
    std::string ignored;
    if (inTransaction()) {
      rollback(&ignored);
    }
    began_ = false;
    return refuseEnded(fault);
  }
  // A store file renamed over, moved away or removed while the command ran
  // would take the changes into a file that no longer has the store's
  // name, and leave its WAL beside the file that now has it.
  if (replaced()) {
    std::string ignored;
    rollback(&ignored);
    emptyWal();
    fault->kind = StoreFault::Kind::store;
    fault->code = SQLITE_ERROR;
    fault->message =
        "the store was replaced while the command ran (its path names another file now, or none)";
    return false;
  }
  const bool closed = !changeOpen_ || closeChange(fault);
  changeOpen_ = false;
  const int rc = closed ? sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) : SQLITE_ERROR;
  if (rc != SQLITE_OK) {
    if (closed) {
      *fault = faultOf(rc);
    }
    fault->kind = StoreFault::Kind::store;
    std::string ignored;
    if (inTransaction()) {
      rollback(&ignored);
    }
    began_ = false;
    return false;
  }
  began_ = false;
  // The committed frames go into the store file at once, so that the WAL
  // holds none of them if the file is replaced before edhost ends.
  emptyWal();
  return true;
}

bool SqliteStore::execute(const std::string &sql, bool mayWrite, StatementResult *result,
                          StoreFault *fault) {
  *result = StatementResult();
  if (began_ && !transactionIntact()) {
    // Outside the command's transaction a statement would be kept at once.
    return refuseEnded(fault);
  }
  if (preparedRewrites_ && readSituationUpdate(sql, &rewriteName_, &rewriteSitinfo_)) {
    return executeRewrite(rewriteName_, rewriteSitinfo_, mayWrite, result, fault);
  }
  sqlite3_stmt *stmt = nullptr;
  // Whatever way this ends, an exception too (running out of memory), the
  // statement is finalized and the guard lifted: a statement left open
  // would hold the store's lock after the run.
  struct Ending {
    sqlite3_stmt *&stmt;
    bool &guarding;
    ~Ending() {
      guarding = false;
      sqlite3_finalize(stmt);
      stmt = nullptr;
    }
  } ending{stmt, guarding_};
  const char *tail = nullptr;
  guarding_ = true;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  guarding_ = false;
  auto refuse = [&](const std::string &message) {
    fault->kind = StoreFault::Kind::statement;
    fault->code = SQLITE_MISUSE;
    fault->message = message;
    return false;
  };
  if (rc != SQLITE_OK) {
    *fault = faultOf(rc);
    return false;
  }
  if (stmt == nullptr) {
    return refuse("the request holds no statement");
  }
  if (tail != nullptr && tail[std::strspn(tail, " \t\r\n;")] != '\0') {
    return refuse("a request holds one statement only");
  }
  const bool writes = sqlite3_stmt_readonly(stmt) == 0;
  if (writes && !mayWrite) {
    return refuse(
        "statements that change the store are refused: the command only reads, or the account "
        "is not an administrator");
  }
  const int columns = sqlite3_column_count(stmt);
  for (int c = 0; c < columns; ++c) {
    const char *name = sqlite3_column_name(stmt, c);
    if (name == nullptr) {
      throw std::bad_alloc();  // SQLite gives no name only when short of memory
    }
    result->columns.emplace_back(name);
  }
  guarding_ = true;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      const int type = sqlite3_column_type(stmt, c);
      const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
      const std::size_t length = static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
      if (text == nullptr && type != SQLITE_NULL && sqlite3_errcode(db_) == SQLITE_NOMEM) {
        // A value SQLite could not turn into text for want of memory: it is
        // not NULL, and must not be passed on as one.
        throw std::bad_alloc();
      }
      std::string why = type == SQLITE_BLOB ? "is a BLOB, not text"
                        : text == nullptr   ? std::string()
                                            : untransportable(text, length);
      if (!why.empty()) {
        guarding_ = false;
        // Named by the row's first value, where that one could be read.
        std::string where = "row " + std::to_string(result->rows + 1);
        if (c > 0) {
          where += " (" + result->columns[0] + " '" +
                   std::string(result->values[result->rows * static_cast<std::size_t>(columns)]) +
                   "')";
        }
        where += ", column " + result->columns[static_cast<std::size_t>(c)];
        *result = StatementResult();
        where += ": the stored value ";
        where += why;
        where += " and cannot be passed on exactly";
        return refuse(where);
      }
      result->values.emplace_back(text != nullptr ? text : "", text != nullptr ? length : 0);
    }
    ++result->rows;
  }
  guarding_ = false;
  if (rc != SQLITE_DONE) {
    *fault = faultOf(rc);
    *result = StatementResult();
    if (began_ && !transactionIntact()) {
      // The store ended the command's transaction: its earlier writes are gone.
      fault->kind = StoreFault::Kind::store;
    }
    return false;
  }
  result->wrote = writes;
  result->changed = writes ? sqlite3_changes64(db_) : 0;
  return true;
}

bool SqliteStore::executeRewrite(const std::string &name, const std::string &sitinfo, bool mayWrite,
                                 StatementResult *result, StoreFault *fault) {
  // The text's own form with the two literals as parameters: the same
  // authorizer sees it prepared and (after a change of the schema) prepared
  // again, the same triggers and checks run, and SQLite gives the same
  // results and messages.
  static const char kRewrite[] = "UPDATE O4SRV.TSITDESC SET SITINFO=?1  WHERE SITNAME =?2";
  struct Ending {
    sqlite3_stmt *stmt;
    bool &guarding;
    ~Ending() {
      guarding = false;
      if (stmt != nullptr) {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
      }
    }
  };
  if (rewrite_ == nullptr) {
    guarding_ = true;
    const int rc =
        sqlite3_prepare_v3(db_, kRewrite, -1, SQLITE_PREPARE_PERSISTENT, &rewrite_, nullptr);
    guarding_ = false;
    if (rc != SQLITE_OK) {
      sqlite3_finalize(rewrite_);
      rewrite_ = nullptr;
      *fault = faultOf(rc);
      return false;
    }
  }
  Ending ending{rewrite_, guarding_};
  if (!mayWrite) {
    fault->kind = StoreFault::Kind::statement;
    fault->code = SQLITE_MISUSE;
    fault->message =
        "statements that change the store are refused: the account is not an administrator";
    return false;
  }
  int rc = sqlite3_bind_text(rewrite_, 1, sitinfo.data(), static_cast<int>(sitinfo.size()),
                             SQLITE_STATIC);
  if (rc == SQLITE_OK) {
    rc = sqlite3_bind_text(rewrite_, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
  }
  if (rc != SQLITE_OK) {
    *fault = faultOf(rc);
    return false;
  }
  ++statistics_.preparedRewrites;
  guarding_ = true;
  rc = sqlite3_step(rewrite_);
  guarding_ = false;
  if (rc != SQLITE_DONE) {
    *fault = faultOf(rc);
    if (began_ && !transactionIntact()) {
      // The store ended the command's transaction: its earlier writes are gone.
      fault->kind = StoreFault::Kind::store;
    }
    return false;
  }
  result->wrote = true;
  result->changed = sqlite3_changes64(db_);
  return true;
}

bool SqliteStore::own(const std::string &sql, const std::vector<SqlValue> &params,
                      StatementResult *result, std::string *error) {
  *result = StatementResult();
  sqlite3_stmt *stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  struct Finalize {
    sqlite3_stmt *stmt;
    ~Finalize() { sqlite3_finalize(stmt); }
  } finalize{stmt};
  if (rc != SQLITE_OK) {
    *error = faultOf(rc).message;
    return false;
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int index = sqlite3_bind_parameter_index(stmt, ("$" + std::to_string(i + 1)).c_str());
    if (index == 0) {
      continue;
    }
    const SqlValue &p = params[i];
    rc = p.null ? sqlite3_bind_null(stmt, index)
                : sqlite3_bind_text(stmt, index, p.text.data(), static_cast<int>(p.text.size()),
                                    SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
      *error = faultOf(rc).message;
      return false;
    }
  }
  const int columns = sqlite3_column_count(stmt);
  for (int c = 0; c < columns; ++c) {
    result->columns.emplace_back(sqlite3_column_name(stmt, c));
  }
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
      result->values.emplace_back(
          text != nullptr ? text : "",
          text != nullptr ? static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)) : 0);
    }
    ++result->rows;
  }
  if (rc != SQLITE_DONE) {
    *error = faultOf(rc).message;
    return false;
  }
  result->changed = sqlite3_changes64(db_);
  return true;
}

// One prepared statement, stepped once a row: SQLite finds a parameter of
// a long statement by its name in a list, which many rows make slow.
bool SqliteStore::insertRows(const std::string &table, std::size_t width,
                             const std::vector<SqlValue> &values, std::string *error) {
  if (width == 0 || values.empty()) {
    return true;
  }
  std::string sql = "INSERT INTO " + table + " VALUES (";
  for (std::size_t c = 0; c < width; ++c) {
    sql += c > 0 ? ", ?" : "?";
  }
  Statement statement(db_, (sql + ")").c_str());
  for (std::size_t at = 0; at + width <= values.size(); at += width) {
    for (std::size_t c = 0; c < width; ++c) {
      const SqlValue &v = values[at + c];
      if (v.null) {
        statement.bindNull(static_cast<int>(c + 1));
      } else {
        statement.bind(static_cast<int>(c + 1), v.text);
      }
    }
    if (!statement.run()) {
      *error = statement.error();
      return false;
    }
    statement.reset();
  }
  return true;
}

template <typename Each>
bool SqliteStore::readRows(const char *sql, std::string *error, Each each) {
  if (!smallTablesIntact(error)) {
    return false;
  }
  Statement query(db_, sql);
  int rc = 0;
  while ((rc = query.step()) == SQLITE_ROW) {
    each(query);
  }
  if (rc != SQLITE_DONE) {
    *error = query.error();
    return false;
  }
  return true;
}

bool SqliteStore::eachDestination(const Take<Destination> &take, std::string *error) {
  Destination d;
  return readRows(
      "SELECT ID, SRVRNAME, DESCRIPTION, SRVRTYPE, DEFAULTSRVR, HOST1, HOST2, HOST3, HOST4, "
      "HOST5, HOST6, HOST7, HOST8 FROM O4SRV.EVNTSERVER ORDER BY ID",
      error, [&](const Statement &query) {
        query.textInto(0, &d.id);
        query.textInto(1, &d.name);
        query.textInto(3, &d.type);
        query.textInto(4, &d.isDefault);
        query.textInto(2, &d.description);
        d.hosts.clear();
        for (int h = 5; h < 13; ++h) {
          std::string host = query.text(h);
          if (!host.empty()) {
            d.hosts.push_back(std::move(host));
          }
        }
        take(d);
      });
}

bool SqliteStore::eachSituation(const Take<Situation> &take, std::string *error) {
  return smallTablesIntact(error) && scanSituations(&take, error);
}

bool SqliteStore::eachAdministrator(const Take<Administrator> &take, std::string *error) {
  Administrator a;
  return readRows(
      "SELECT ACCOUNT, GRANTED_BY, GRANTED_AT FROM O4SRV.EDHOST_ADMINS ORDER BY ACCOUNT", error,
      [&](const Statement &query) {
        query.textInto(0, &a.account);
        query.textInto(1, &a.grantedBy);
        query.textInto(2, &a.grantedAt);
        take(a);
      });
}

namespace {

const char *tableSql(StoreTable table) {
  return table == StoreTable::destinations ? "O4SRV.EVNTSERVER" : "O4SRV.TSITDESC";
}

// SQLite takes the columns' names as they are.
std::string plainName(const StoreColumn &column) { return column.name; }

std::string columnList(StoreTable table) { return columnListSql(table, plainName); }

std::string selectSql(StoreTable table) {
  return "SELECT " + columnList(table) + " FROM " + tableSql(table);
}

StoreRow rowOf(const Statement &query, StoreTable table) {
  const std::size_t n = storeColumns(table).size();
  StoreRow row(n);
  for (std::size_t c = 0; c < n; ++c) {
    row[c].null = query.isNull(static_cast<int>(c));
    row[c].text = query.text(static_cast<int>(c));
  }
  return row;
}

}  // namespace

bool SqliteStore::readRows(StoreTable table, const std::function<bool(const StoreRow &)> &take,
                           std::string *error) {
  const std::string sql = selectSql(table) + " ORDER BY " + storeColumns(table)[0].name;
  bool stopped = false;
  const bool read = readRows(sql.c_str(), error, [&](const Statement &query) {
    if (!stopped && !take(rowOf(query, table))) {
      stopped = true;
    }
  });
  if (stopped) {
    error->clear();
  }
  return read && !stopped;
}

bool SqliteStore::readRow(StoreTable table, const std::string &key, StoreRow *row, bool *found,
                          std::string *error) {
  const std::string sql = selectSql(table) + " WHERE " + storeColumns(table)[0].name + " = ?1";
  Statement query(db_, sql.c_str());
  query.bind(1, key);
  const int rc = query.step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    *error = query.error();
    return false;
  }
  *found = rc == SQLITE_ROW;
  if (*found) {
    *row = rowOf(query, table);
  }
  return true;
}

bool SqliteStore::putRow(StoreTable table, const StoreRow &row, std::string *error) {
  const std::vector<StoreColumn> &columns = storeColumns(table);
  const std::string sql = upsertSql(table, tableSql(table), plainName, "?");
  Statement insert(db_, sql.c_str());
  for (std::size_t c = 0; c < columns.size() && c < row.size(); ++c) {
    if (row[c].null) {
      insert.bindNull(static_cast<int>(c + 1));
    } else {
      insert.bind(static_cast<int>(c + 1), row[c].text);
    }
  }
  if (!insert.run()) {
    *error = insert.error();
    return false;
  }
  return true;
}

bool SqliteStore::deleteRow(StoreTable table, const std::string &key, std::string *error) {
  const std::string sql = "DELETE FROM " + std::string(tableSql(table)) + " WHERE " +
                          storeColumns(table)[0].name + " = ?1";
  Statement remove(db_, sql.c_str());
  remove.bind(1, key);
  if (!remove.run()) {
    *error = remove.error();
    return false;
  }
  return true;
}

bool SqliteStore::isAdministrator(const std::string &account, bool *listed, std::string *error) {
  Statement query(db_, "SELECT 1 FROM O4SRV.EDHOST_ADMINS WHERE ACCOUNT = ?1");
  query.bind(1, account);
  const int rc = query.step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    *error = query.error();
    return false;
  }
  *listed = rc == SQLITE_ROW;
  return true;
}

template <typename MakeChange>
Store::Change SqliteStore::changeAdministrators(bool dryRun, std::string *error,
                                                MakeChange change) {
  // The check and the change are one transaction: two administrators
  // revoking each other cannot leave the store without one.
  StoreFault fault;
  if (!begin(true, &fault)) {
    *error = fault.message;
    return Change::failed;
  }
  if (!intact(error)) {
    std::string ignored;
    rollback(&ignored);
    return Change::failed;
  }
  const Change result = change();
  if (result == Change::done && !dryRun) {
    if (!commit(&fault)) {
      *error = fault.message;
      return Change::failed;
    }
  } else {
    std::string ignored;
    rollback(&ignored);
  }
  return result;
}

Store::Change SqliteStore::grant(const std::string &account, bool dryRun, std::string *error) {
  return changeAdministrators(dryRun, error, [&]() {
    Statement insert(db_,
                     "INSERT INTO O4SRV.EDHOST_ADMINS (ACCOUNT, GRANTED_BY) VALUES (?1, ?2) "
                     "ON CONFLICT (ACCOUNT) DO NOTHING");
    insert.bind(1, account);
    insert.bind(2, currentAccount());
    const int rc = insert.step();
    if (rc != SQLITE_DONE) {
      *error = faultOf(rc).message;
      return Change::failed;
    }
    return sqlite3_changes(db_) == 1 ? Change::done : Change::unchanged;
  });
}

Store::Change SqliteStore::revoke(const std::string &account, bool dryRun, std::string *error) {
  return changeAdministrators(dryRun, error, [&]() {
    std::vector<Administrator> admins;
    if (!administrators(&admins, error)) {
      return Change::failed;
    }
    bool listed = false;
    bool otherExists = false;
    for (const Administrator &a : admins) {
      if (a.account == account) {
        listed = true;
      } else if (systemAccountExists(a.account)) {
        otherExists = true;
      }
    }
    if (!listed) {
      return Change::unchanged;
    }
    if (!otherExists && systemAccountExists(account)) {
      return Change::lastAdministrator;
    }
    Statement remove(db_, "DELETE FROM O4SRV.EDHOST_ADMINS WHERE ACCOUNT = ?1");
    remove.bind(1, account);
    const int rc = remove.step();
    if (rc != SQLITE_DONE) {
      *error = faultOf(rc).message;
      return Change::failed;
    }
    return Change::done;
  });
}

bool SqliteStore::addDestination(const Destination &d, std::string *error) {
  Statement insert(db_,
                   "INSERT INTO O4SRV.EVNTSERVER (ID, SRVRNAME, DESCRIPTION, SRVRTYPE, "
                   "DEFAULTSRVR, HOST1, HOST2, HOST3, HOST4, HOST5, HOST6, HOST7, HOST8) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  insert.bind(1, d.id);
  insert.bind(2, d.name);
  insert.bind(3, d.description);
  insert.bind(4, d.type);
  insert.bind(5, d.isDefault.empty() ? std::string("N") : d.isDefault);
  for (std::size_t h = 0; h < 8; ++h) {
    insert.bindOptional(6 + static_cast<int>(h), h < d.hosts.size() ? d.hosts[h] : "");
  }
  if (!insert.run()) {
    *error = insert.error();
    return false;
  }
  return true;
}

bool SqliteStore::addSituation(const Situation &s, const std::string &description,
                               const std::string &condition, int interval, std::string *error) {
  Statement insert(
      db_,
      "INSERT INTO O4SRV.TSITDESC (SITNAME, SITINFO, DESCRIPTION, CONDITION, INTERVAL) "
      "VALUES (?1, ?2, ?3, ?4, ?5)");
  insert.bind(1, s.name);
  insert.bind(2, s.sitinfo);
  insert.bind(3, description);
  insert.bind(4, condition);
  insert.bind(5, interval);
  if (!insert.run()) {
    *error = insert.error();
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Store> openSqliteStore(const std::string &path, std::string *error) {
  const std::string location = absolute(path, error);
  if (location.empty()) {
    return nullptr;
  }
  struct stat info {};
  if (stat(location.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = "not a regular file";
    return nullptr;
  }
  const Access access = accessOf(location);
  if (access == Access::unreadable) {
    *error = "the store is on a read-only file system and its file " + location +
             "-shm is missing while its file " + location + "-wal holds changes";
    return nullptr;
  }
  if (access == Access::readWrite && !prepareBeside(location, error)) {
    return nullptr;
  }
  std::unique_ptr<SqliteStore> store =
      SqliteStore::attach(location, access == Access::readOnly, error);
  if (store == nullptr || !store->checkStore(error)) {
    return nullptr;
  }
  return store;
}

Store::Upgrade SqliteStore::upgradeSchema(bool dryRun, std::string *error) {
  long long version = 0;
  {
    Statement id(db_, "PRAGMA O4SRV.application_id");
    Statement userVersion(db_, "PRAGMA O4SRV.user_version");
    if (id.step() != SQLITE_ROW || id.integer(0) != kApplicationId) {
      *error = "not an edhost store (create one with edhost init)";
      return Upgrade::failed;
    }
    if (userVersion.step() != SQLITE_ROW) {
      *error = userVersion.error();
      return Upgrade::failed;
    }
    version = userVersion.integer(0);
  }
  if (version > kSchemaVersion) {
    *error = "made by a newer edhost";
    return Upgrade::failed;
  }
  if (version == kSchemaVersion) {
    return Upgrade::current;
  }
  const std::string pragma = "PRAGMA O4SRV.user_version = " + std::to_string(kSchemaVersion);
  std::string ignored;
  if (!exec("BEGIN IMMEDIATE", error) || !exec(history::sqliteObjects().c_str(), error) ||
      !exec(pragma.c_str(), error) || !exec(dryRun ? "ROLLBACK" : "COMMIT", error)) {
    (void)exec("ROLLBACK", &ignored);
    return Upgrade::failed;
  }
  return Upgrade::done;
}

Store::Upgrade upgradeSqliteStore(const std::string &path, bool dryRun, std::string *error) {
  const std::string location = absolute(path, error);
  if (location.empty()) {
    return Store::Upgrade::failed;
  }
  std::unique_ptr<SqliteStore> store = SqliteStore::attach(location, false, error);
  return store == nullptr ? Store::Upgrade::failed : store->upgradeSchema(dryRun, error);
}

std::unique_ptr<Store> createSqliteStore(const std::string &path, std::string *error) {
  // Created here, exclusively, so that an existing file is never taken over.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  ::close(fd);
  const std::string location = absolute(path, error);
  std::unique_ptr<SqliteStore> store =
      location.empty() ? nullptr : SqliteStore::attach(location, false, error);
  if (store == nullptr || !store->createSchema(currentAccount(), error)) {
    store.reset();
    ::unlink(path.c_str());
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    return nullptr;
  }
  return store;
}

}  // namespace edhost
