// SPDX-License-Identifier: Apache-2.0
// A PostgreSQL server of the test program's own, for tests that need one.
//
// The first call of Server::shared() creates a cluster in a fresh directory
// under /tmp and starts it, listening on a Unix socket in that directory only
// (no TCP), with trust authentication for a superuser of the harness. It is
// stopped and its directory removed when the program exits, and also when the
// program dies some other way: a watcher process started beside it stops it
// as soon as the program is gone. Under root the server runs as "nobody".
#ifndef PGSERVER_H
#define PGSERVER_H

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace pgtest {

class Server {
 public:
  // The program's one server, started on the first call.
  static Server &shared();

  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;
  ~Server();

  // False when the server programs are missing or the server did not start;
  // why() then tells the reason.
  bool available() const { return available_; }
  const std::string &why() const { return why_; }

  std::string socketDir() const { return dir_; }
  int port() const { return port_; }
  // The superuser that every database belongs to.
  static const char *superuser();

  // Creates a new UTF8 database named after NAME (letters, digits and '_'
  // kept, lower-cased, made unique within the program) and returns the
  // connection string for it as the superuser.
  std::string createDatabase(const std::string &name);
  // "host=DIR port=P dbname=DB user=USER": for libpq and psql.
  std::string connectionString(const std::string &db, const std::string &user) const;

  // Makes the server ask ROLE for its password (scram-sha-256) on its
  // socket, ahead of the trust that every other role has, and waits until
  // the server does; false, with the reason in *err, when it cannot.
  bool requirePassword(const std::string &role, std::string *err);

  // Runs SQL through psql (-X -v ON_ERROR_STOP=1 -At) on CONNINFO and returns
  // what it printed, without the final line feed. On failure returns "" and
  // sets *ok to false and, when given, *err to psql's messages.
  std::string psql(const std::string &conninfo, const std::string &sql, bool *ok,
                   std::string *err = nullptr) const;

  // The environment for a client program: this process's, less every PG*
  // variable, with PGPASSFILE, PGSERVICEFILE and PGSYSCONFDIR naming paths
  // that cannot exist, so that no password or service file is ever read.
  static std::vector<std::string> cleanEnvironment();

  // True when a missing server fails a test instead of skipping it: under CI.
  static bool required();

 private:
  Server();
  void start();
  void stop();

  bool available_ = false;
  std::string why_;
  std::string bindir_;
  std::string dir_;
  int port_ = 0;
  bool unprivileged_ = false;  // initdb and pg_ctl run as nobody
  unsigned uid_ = 0;
  unsigned gid_ = 0;
  int watcherPipe_ = -1;
  int watcherPid_ = -1;
  int ownerPid_ = -1;
  std::mutex mutex_;
  std::set<std::string> databases_;
};

}  // namespace pgtest

// In a test body or SetUp(): skips the test when there is no server, or fails
// it under CI, where the server must be there.
#define PGTEST_REQUIRE_SERVER()                                              \
  do {                                                                       \
    ::pgtest::Server &pgtest_server_ = ::pgtest::Server::shared();           \
    if (!pgtest_server_.available()) {                                       \
      if (::pgtest::Server::required()) {                                    \
        FAIL() << "no PostgreSQL test server: " << pgtest_server_.why();     \
      }                                                                      \
      GTEST_SKIP() << "no PostgreSQL test server: " << pgtest_server_.why(); \
    }                                                                        \
  } while (false)

#endif  // PGSERVER_H
