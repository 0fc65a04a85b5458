// SPDX-License-Identifier: Apache-2.0
#include "pgserver.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

using pgtest::Server;

// A failed query is recorded with EXPECT_TRUE, which lets the test go on, and the caller then gets
// "". That check alone tells a failure from a query whose proper result is empty.
std::string query(const std::string &conninfo, const std::string &sql) {
  bool ok = false;
  std::string err;
  std::string out = Server::shared().psql(conninfo, sql, &ok, &err);
  EXPECT_TRUE(ok) << sql << "\n" << err;
  return out;
}

TEST(PgServer, ListensOnItsOwnSocketOnly) {
  PGTEST_REQUIRE_SERVER();
  Server &server = Server::shared();
  const std::string dir = server.socketDir();
  const std::string socket = dir + "/.s.PGSQL." + std::to_string(server.port());
  struct stat st {};
  ASSERT_EQ(stat(socket.c_str(), &st), 0) << socket;
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // A Unix socket address on Linux has 108 bytes for the path, the closing NUL included. Here
  // "/tmp/pgt-" plus six characters is 15, "/.s.PGSQL." is 10 and the port has five digits, 30 in
  // all.
  EXPECT_LT(socket.size(), 108U);

  const std::string conninfo = server.connectionString("postgres", Server::superuser());
  // psql prints the empty setting as a bare line feed, which Server::psql() removes.
  EXPECT_EQ(query(conninfo, "SHOW listen_addresses"), "");
  EXPECT_EQ(query(conninfo, "SHOW unix_socket_directories"), dir);
  EXPECT_EQ(query(conninfo, "SELECT rolsuper FROM pg_roles WHERE rolname = current_user"), "t");
}

TEST(PgServer, RunsUnprivilegedUnderRoot) {
  PGTEST_REQUIRE_SERVER();
  if (geteuid() != 0) {
    GTEST_SKIP() << "not running as root";
  }
  const passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  const std::string pidFile = Server::shared().socketDir() + "/data/postmaster.pid";
  struct stat st {};
  ASSERT_EQ(stat(pidFile.c_str(), &st), 0) << pidFile;
  EXPECT_EQ(st.st_uid, nobody->pw_uid);

  // The server process itself, not only its files.
  std::string pid;
  // The first line of postmaster.pid is the process id of the main server process.
  std::getline(std::ifstream(pidFile), pid);
  // On Linux the owner of /proc/PID shows which user the process runs as.
  ASSERT_EQ(stat(("/proc/" + pid).c_str(), &st), 0) << pid;
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
}

TEST(PgServer, DatabasesAreSeparateAndUtf8) {
  PGTEST_REQUIRE_SERVER();
  Server &server = Server::shared();
  const std::string first = server.createDatabase("first");
  const std::string second = server.createDatabase("second");
  // createDatabase() has already recorded the reason when it returns "". Stopping here keeps the
  // queries below from running on an empty connection string.
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);

  EXPECT_EQ(query(first, "CREATE TABLE t (a text); INSERT INTO t VALUES ('x'); SELECT a FROM t"),
            "x");
  // pg_tables lists the tables of the connected database only, so a count of 0 shows that the
  // table made through the first connection is not visible here.
  EXPECT_EQ(query(second, "SELECT count(*) FROM pg_tables WHERE tablename = 't'"), "0");

  for (const std::string &conninfo : {first, second}) {
    SCOPED_TRACE(conninfo);
    EXPECT_EQ(query(conninfo,
                    "SELECT pg_encoding_to_char(encoding) FROM pg_database "
                    "WHERE datname = current_database()"),
              "UTF8");
    // Characters, not bytes: the text round-trips as UTF-8.
    EXPECT_EQ(query(conninfo, "SELECT length('Grüße ✓'), 'Grüße ✓'"), "7|Grüße ✓");
  }
}

TEST(PgServer, DatabaseNamesFollowTheCaseAndNeverRepeat) {
  PGTEST_REQUIRE_SERVER();
  Server &server = Server::shared();
  struct Case {
    const char *requested;
    const char *created;
  };
  // The order matters, because names taken stay in the server's set as long as it lives; other
  // tests must not use them either. "NAMING" becomes "naming", finds that and "naming_2" taken,
  // and ends as "naming_3". The last request is cut to its first 48 characters.
  const Case cases[] = {
      {"Suite.Case/1", "suite_case_1"},
      {"naming", "naming"},
      {"naming", "naming_2"},
      {"NAMING", "naming_3"},
      {"", "db"},
      {"0123456789012345678901234567890123456789012345678901234567890123456789",
       "012345678901234567890123456789012345678901234567"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.requested);
    const std::string conninfo = server.createDatabase(c.requested);
    ASSERT_FALSE(conninfo.empty());
    EXPECT_EQ(query(conninfo, "SELECT current_database()"), c.created);
  }
}

// Only builds the SQL; the caller runs it. Roles belong to the whole cluster, not to one database,
// hence the DROP first. ROLE goes between the double quotes unchanged, so it must contain none
// itself.
std::string createLoginRole(const std::string &role) {
  const std::string quoted = "\"" + role + "\"";
  return "DROP ROLE IF EXISTS " + quoted + "; CREATE ROLE " + quoted + " LOGIN";
}

TEST(PgServer, NewRoleConnectsThroughTheConnectionString) {
  PGTEST_REQUIRE_SERVER();
  Server &server = Server::shared();
  const std::string admin = server.createDatabase("roles");
  ASSERT_FALSE(admin.empty());
  // Plain, and one that the connection string must quote.
  for (const std::string role : {"r", "o'brien x\\y"}) {
    SCOPED_TRACE(role);
    query(admin, createLoginRole(role));
    // The role r is passed bare, while the second becomes user='o\'brien x\\y', with a backslash
    // before the quote and before the backslash.
    const std::string conninfo =
        server.connectionString(query(admin, "SELECT current_database()"), role);
    EXPECT_EQ(query(conninfo,
                    "SELECT current_user, rolsuper FROM pg_roles "
                    "WHERE rolname = current_user"),
              role + "|f");
  }
}

TEST(PgServer, PsqlStopsAtTheFirstErrorAndReportsIt) {
  PGTEST_REQUIRE_SERVER();
  Server &server = Server::shared();
  const std::string conninfo = server.createDatabase("errors");
  ASSERT_FALSE(conninfo.empty());

  // Every result, no command tags, no final line feed.
  EXPECT_EQ(query(conninfo,
                  "CREATE TABLE t (a int);\nINSERT INTO t VALUES (1), (2);\n"
                  "SELECT a FROM t ORDER BY a;\nSELECT 'last'"),
            "1\n2\nlast");

  // Starts as true, so that the check below proves that psql() set it to false.
  bool ok = true;
  std::string err;
  EXPECT_EQ(server.psql(conninfo, "INSERT INTO t VALUES (3);\nSELEC 1;\nINSERT INTO t VALUES (4)",
                        &ok, &err),
            "");
  EXPECT_FALSE(ok);
  EXPECT_NE(err.find("syntax error"), std::string::npos) << err;
  // Each statement commits by itself, so the 3 inserted before the error stays, and the 4 after it
  // is never sent.
  EXPECT_EQ(query(conninfo, "SELECT string_agg(a::text, ',' ORDER BY a) FROM t"), "1,2,3");
}

// Sets PG* variables in this process for the life of a test.
class ClientEnvironment : public ::testing::Test {
 protected:
  // The connection string names host and database, which would override the last two. It sets
  // neither application name nor options, so the first two would show up in a session if they got
  // through.
  static constexpr const char *kVariables[][2] = {
      {"PGAPPNAME", "leaked"},
      {"PGOPTIONS", "-c search_path=leaked"},
      {"PGHOST", "/nonexistent"},
      {"PGDATABASE", "nonexistent"},
  };
  void SetUp() override {
    for (const auto &v : kVariables) {
      setenv(v[0], v[1], 1);
    }
  }
  void TearDown() override {
    for (const auto &v : kVariables) {
      unsetenv(v[0]);
    }
  }
};

TEST_F(ClientEnvironment, PgVariablesNeverReachTheClients) {
  PGTEST_REQUIRE_SERVER();
  const std::vector<std::string> env = Server::cleanEnvironment();
  for (const auto &v : kVariables) {
    for (const std::string &entry : env) {
      // rfind() from position 0 can match only at the start, so this is a prefix test.
      EXPECT_NE(entry.rfind(std::string(v[0]) + "=", 0), 0U) << entry;
    }
  }
  for (const char *file : {"PGPASSFILE=", "PGSERVICEFILE=", "PGSYSCONFDIR="}) {
    int found = 0;
    for (const std::string &entry : env) {
      if (entry.rfind(file, 0) == 0) {
        ++found;
        struct stat st {};
        // The path lies below /dev/null, which is no directory, so stat() must fail.
        EXPECT_NE(stat(entry.c_str() + std::strlen(file), &st), 0) << entry;
      }
    }
    EXPECT_EQ(found, 1) << file;
  }

  Server &server = Server::shared();
  const std::string conninfo = server.connectionString("postgres", Server::superuser());
  // "psql" is the name psql gives itself when PGAPPNAME is unset, and the search path is the
  // server's default.
  EXPECT_EQ(query(conninfo,
                  "SELECT current_setting('application_name'), "
                  "current_setting('search_path')"),
            "psql|\"$user\", public");
}

// The helper mode of this program (see main): starts the server, prints its
// directory and the server's process id, then ends as told.
int endAs(const std::string &how) {
  Server &server = Server::shared();
  if (!server.available()) {
    std::cerr << server.why() << '\n';
    return 2;
  }
  std::string pid;
  std::getline(std::ifstream(server.socketDir() + "/data/postmaster.pid"), pid);
  // The flush by endl is needed: neither abort() nor SIGKILL writes out buffered output, and the
  // parent test would read nothing.
  std::cout << server.socketDir() << '\n' << pid << std::endl;
  if (how == "abort") {
    std::abort();
  }
  if (how == "kill") {
    (void)raise(SIGKILL);
  }
  // Returning through main() runs the static Server's destructor, which waits for the watcher. The
  // other two endings skip it, and only the closing of the pipe wakes the watcher.
  return 1;  // as a program whose test failed
}

bool processGone(const std::string &pid) {
  // A zombie counts as gone: nothing may reap it in a container.
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line)) {
    return true;
  }
  // The state follows the command name in parentheses, as in "4711 (postgres) Z 1". The name may
  // itself hold a parenthesis, so the search is for the last one.
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && line.compare(paren, 4, ") Z ") == 0;
}

struct Ending {
  const char *how;
  bool stoppedAtOnce;  // by the program itself, before it ends
};

void PrintTo(const Ending &ending, std::ostream *os) { *os << ending.how; }

class PgServerEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(PgServerEnding, StopsTheServerAndRemovesItsDirectory) {
  PGTEST_REQUIRE_SERVER();
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  int out[2];
  // Both ends close at exec; only the copy that dup2() makes as standard output survives in the
  // helper.
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const std::string option = std::string("--end-as=") + GetParam().how;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    execl(self, self, option.c_str(), static_cast<char *>(nullptr));
    // _exit() runs no destructors or exit handlers of the test program that was copied by fork().
    _exit(127);
  }
  // While this process holds the write end, the read loop below would never see the end of the
  // output.
  close(out[1]);
  std::string printed;
  char buffer[256];
  ssize_t n = 0;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
    printed.append(buffer, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);

  const size_t newline = printed.find('\n');
  ASSERT_NE(newline, std::string::npos) << printed;
  const std::string dir = printed.substr(0, newline);
  const std::string pid =
      printed.substr(newline + 1, printed.find('\n', newline + 1) - newline - 1);
  ASSERT_EQ(dir.rfind("/tmp/pgt-", 0), 0U) << printed;
  ASSERT_FALSE(pid.empty()) << printed;

  struct stat st {};
  if (GetParam().stoppedAtOnce) {
    EXPECT_NE(stat(dir.c_str(), &st), 0) << dir << " is still there when the program has ended";
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The watcher works on after an aborted or killed helper is gone, so both results are polled,
  // for at most 60 seconds.
  while ((stat(dir.c_str(), &st) == 0 || !processGone(pid)) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(stat(dir.c_str(), &st), 0) << dir << " is still there";
  EXPECT_TRUE(processGone(pid)) << "the server " << pid << " still runs";
}

INSTANTIATE_TEST_SUITE_P(Endings, PgServerEnding,
                         ::testing::Values(Ending{"exit", true}, Ending{"abort", false},
                                           Ending{"kill", false}),
                         [](const ::testing::TestParamInfo<Ending> &param) {
                           return std::string(param.param.how);
                         });

}  // namespace

int main(int argc, char **argv) {
  // Handled before GoogleTest starts, so a helper process runs no tests. The prefix is 9
  // characters long, and "--end-as=kill" passes on "kill".
  if (argc == 2 && std::strncmp(argv[1], "--end-as=", 9) == 0) {
    return endAs(argv[1] + 9);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
