// The store: one SQLite database file attached under the schema name O4SRV,
// so that a command library's statements run exactly as written. It holds
// the event destinations (EVNTSERVER), the situations (TSITDESC) and the
// accounts allowed to administer it (EDHOST_ADMINS).
#ifndef EDHOST_STORE_H
#define EDHOST_STORE_H

#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace edhost {

class Store {
 public:
  ~Store();
  Store(const Store &) = delete;
  Store &operator=(const Store &) = delete;

  // Creates a new store file with the schema and lists the account as its
  // first administrator. Fails if the file exists.
  static std::unique_ptr<Store> create(const std::string &path, const std::string &account,
                                       std::string *error);
  // Opens an existing store for reading and writing.
  static std::unique_ptr<Store> open(const std::string &path, std::string *error);

  sqlite3 *db() const { return db_; }
  // The absolute path of the store file.
  const std::string &location() const { return location_; }
  // The last error of the connection.
  std::string lastError() const;

  // Runs SQL of edhost's own that has no parameters.
  bool exec(const char *sql, std::string *error);

  bool begin(std::string *error);  // takes the write lock at once
  bool commit(std::string *error);
  bool rollback(std::string *error);
  bool inTransaction() const;

  bool isAdministrator(const std::string &account, std::string *error, bool *listed);
  std::vector<std::string> administrators();
  // False when the account was listed already (error left empty) or on failure.
  bool grant(const std::string &account, const std::string &grantedBy, std::string *error);
  enum class Revoked { removed, notListed, lastAdministrator, failed };
  Revoked revoke(const std::string &account, std::string *error);

 private:
  Store(sqlite3 *db, std::string location) : db_(db), location_(std::move(location)) {}
  static std::unique_ptr<Store> attach(const std::string &absolutePath, std::string *error);

  sqlite3 *db_;
  std::string location_;
};

// The operating-system account that runs the program, by its effective user
// id: its name, or "#UID" when the account has no name.
std::string currentAccount();

}  // namespace edhost

#endif
