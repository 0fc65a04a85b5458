// End-to-end tests: the built edhost, run as a user runs it, on real store
// files in temporary directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
};

// The environment of the test without edhost's variables, plus extras.
std::vector<std::string> environment(const std::vector<std::string> &extra) {
  std::vector<std::string> env;
  for (char **e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "EDHOST_", 7) != 0) {
      env.emplace_back(*e);
    }
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

[[noreturn]] void execEdhost(const std::vector<std::string> &args,
                             const std::vector<std::string> &env) {
  std::vector<std::string> argvText{"edhost"};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = environment(env);
  std::vector<char *> envp;
  for (std::string &e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  execve(EDHOST_PATH, argv.data(), envp.data());
  _exit(127);
}

Child spawn(const std::vector<std::string> &args, const std::vector<std::string> &env = {}) {
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execEdhost(args, env);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  return {pid, in[1], out[0], err[0]};
}

int statusOf(int wstatus) {
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

Outcome finish(Child child, const std::string &input) {
  Outcome run;
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t n = write(child.in, input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  close(child.in);
  pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
  std::string *sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, 30000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  int wstatus = 0;
  waitpid(child.pid, &wstatus, 0);
  run.status = statusOf(wstatus);
  return run;
}

Outcome edhost(const std::vector<std::string> &args, const std::string &input = "",
               const std::vector<std::string> &env = {}) {
  return finish(spawn(args, env), input);
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

std::size_t count(const std::string &text, const std::string &part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// A store made by edhost init, read and changed directly for the tests.
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/edhost-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/store.db";
    const Outcome init = edhost({"init", path_});
    ASSERT_EQ(init.status, 0) << init.err;
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db_, 10000);
  }
  void TearDown() override {
    sqlite3_close(db_);
    std::filesystem::remove_all(dir_);
  }

  void exec(const std::string &sql) {
    char *error = nullptr;
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
  }
  void bound(const char *sql, const std::vector<std::string> &values) {
    sqlite3_stmt *stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr), SQLITE_OK);
    for (std::size_t i = 0; i < values.size(); ++i) {
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
  }
  void destination(int id, const std::string &name) {
    bound("INSERT INTO EVNTSERVER (ID, SRVRNAME) VALUES (?1, ?2)", {std::to_string(id), name});
  }
  void situation(const std::string &name, const std::string &sitinfo) {
    bound("INSERT INTO TSITDESC (SITNAME, SITINFO) VALUES (?1, ?2)", {name, sitinfo});
  }
  // Rows of a query, each row's columns joined by "|".
  std::vector<std::string> rows(const std::string &sql) {
    std::vector<std::string> out;
    sqlite3_stmt *stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const unsigned char *t = sqlite3_column_text(stmt, c);
        row += (c > 0 ? "|" : "") + std::string(t ? reinterpret_cast<const char *>(t) : "NULL");
      }
      out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
  }
  std::string sitinfo(const std::string &name) {
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db_, "SELECT SITINFO FROM TSITDESC WHERE SITNAME = ?1", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    std::string out = "(missing)";
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      out = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return out;
  }
  bool hasDestination(int id) {
    return !rows("SELECT 1 FROM EVNTSERVER WHERE ID = " + std::to_string(id)).empty();
  }
  // Every row of every table, to compare a store before and after.
  std::vector<std::string> dump() {
    std::vector<std::string> all;
    for (const char *q :
         {"SELECT * FROM EVNTSERVER ORDER BY ID", "SELECT * FROM TSITDESC ORDER BY SITNAME",
          "SELECT ACCOUNT FROM EDHOST_ADMINS ORDER BY ACCOUNT"}) {
      for (const std::string &r : rows(q)) all.push_back(r);
    }
    return all;
  }
  Outcome del(std::vector<std::string> args, const std::string &input = "",
              const std::vector<std::string> &env = {}) {
    std::vector<std::string> full{"--store", path_, "deleteeventdest"};
    full.insert(full.end(), args.begin(), args.end());
    return edhost(full, input, env);
  }

  void authorise(bool yes) {
    exec(yes ? "DELETE FROM EDHOST_ADMINS WHERE ACCOUNT = 'someone-else'"
             : "UPDATE EDHOST_ADMINS SET ACCOUNT = 'someone-else'");
    if (yes) {
      bound("INSERT OR IGNORE INTO EDHOST_ADMINS (ACCOUNT, GRANTED_BY) VALUES (?1, 'test')",
            {account()});
    }
  }
  static std::string account() {
    const passwd *pw = getpwuid(geteuid());
    return pw != nullptr ? pw->pw_name : "#" + std::to_string(geteuid());
  }

  std::string dir_;
  std::string path_;
  sqlite3 *db_ = nullptr;
};

TEST_F(Store, EveryOutcomeOfTheCommand) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    const char *input;
    bool authorised;
    int status;
    const char *shown;  // on standard output or standard error
    bool deleted;
  };
  const Case cases[] = {
      {"not authorised", {"--id", "5", "--force"}, "", false, 2, "001E You may not", false},
      {"not authorised beats a bad ID", {"--id", "5000"}, "", false, 2, "001E", false},
      {"out of range", {"--id", "1000"}, "", true, 6, "005E The ID 1000 is out of range", false},
      {"negative", {"--id", "-1"}, "", true, 6, "005E The ID -1 is out", false},
      {"default", {"--id", "0"}, "", true, 6, "003E", false},
      {"not a number", {"--id", "abc"}, "", true, 6, "003E", false},
      {"not found",
       {"--id", "42"},
       "",
       true,
       6,
       "002E There is no event destination with ID 42",
       false},
      {"no ID", {"--force"}, "", true, 6, "008E", false},
      {"declined",
       {"--id", "5"},
       "n\n",
       true,
       0,
       "Delete event destination \"Relay\" (ID 5)?",
       false},
      {"end of input declines", {"--id", "5"}, "", true, 0, "Enter y to delete it", false},
      {"rejected, then declined",
       {"--id", "5"},
       "x\nn\n",
       true,
       0,
       "\"x\" is not an answer",
       false},
      {"accepted",
       {"--id", "5"},
       "y\n",
       true,
       0,
       "007I Event destination \"Relay\" (ID 5) was",
       true},
      {"forced, leading zeros", {"-I", "005", "-F"}, "", true, 0, "(ID 005) was deleted", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    exec("DELETE FROM EVNTSERVER; DELETE FROM TSITDESC;");
    destination(5, "Relay");
    situation("Uses_5", "TDST=5,6");
    authorise(c.authorised);
    const Outcome run = del(c.args, c.input);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_TRUE(contains(run.out + run.err, c.shown)) << run.out << run.err;
    EXPECT_EQ(hasDestination(5), !c.deleted);
    EXPECT_EQ(sitinfo("Uses_5"), c.deleted ? "TDST=6;" : "TDST=5,6");
    if (c.status != 0) {
      EXPECT_TRUE(contains(run.err, c.shown)) << "errors go to standard error";
    }
  }
}

TEST_F(Store, ForcedDeleteRewritesExactlyTheSituationsThatNameIt) {
  destination(5, "Relay");
  destination(6, "Other");
  const struct {
    const char *name;
    const char *before;
    const char *after;
  } situations[] = {
      {"Twice", "TDST=5,5;A=x", "A=x;"},
      {"Messy", "A=x;;TDST=,5,,6,;B=y", "A=x;TDST=6;B=y;"},
      {"Long_Entry", "TDST=1000,5,7", "TDST=7;"},
      {"Middle", "TDST=2,5,3;A=x", "TDST=2,3;A=x;"},
      {"Only", "TDST=5", ""},
      {"Fifteen", "TDST=15;X=5", "TDST=15;X=5"},  // selected by the pattern, not named
      {"Zero_Five", "TDST=05", "TDST=05"},
      {"No_List", "X=5", "X=5"},
      {"Percent", "TDST=%5_", "TDST=%5_"},
  };
  for (const auto &s : situations) situation(s.name, s.before);

  const Outcome run = del({"--id", "5", "--force"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(hasDestination(5));
  EXPECT_TRUE(hasDestination(6));
  for (const auto &s : situations) {
    EXPECT_EQ(sitinfo(s.name), s.after) << s.name;
  }
  // The report names each rewritten situation with its lists before and after.
  EXPECT_TRUE(contains(run.out, "Rewrote 5 situations:")) << run.out;
  EXPECT_TRUE(contains(run.out, "SITUATION   DESTINATIONS BEFORE  DESTINATIONS AFTER")) << run.out;
  EXPECT_TRUE(contains(run.out, "  Messy       5, 6                 6\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "  Middle      2, 5, 3              2, 3")) << run.out;
  EXPECT_TRUE(contains(run.out, "  Only        5                    (none)")) << run.out;
  EXPECT_FALSE(contains(run.out, "Fifteen")) << run.out;
}

TEST_F(Store, DryRunShowsEverythingAndChangesNothing) {
  destination(5, "Relay");
  situation("A", "TDST=5,6");
  situation("B", "TDST=6");
  const auto before = dump();
  const Outcome run =
      edhost({"--dry-run", "--store", path_, "deleteeventdest", "--id", "5"}, "y\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "Delete event destination \"Relay\" (ID 5)?")) << run.out;
  EXPECT_TRUE(contains(run.out, "007I")) << run.out;
  EXPECT_TRUE(contains(run.out, "Would rewrite 1 situation:\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "  A          5, 6                 6\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "Dry run: the changes were undone")) << run.out;
  EXPECT_EQ(dump(), before);
}

TEST_F(Store, RefusedUpdateLeavesTheOthersRewritten) {
  destination(5, "Relay");
  situation("A_First", "TDST=5,1");
  situation("B_Locked", "TDST=5,2");
  situation("C_Last", "TDST=3,5");
  exec(
      "CREATE TRIGGER lock_b BEFORE UPDATE ON TSITDESC WHEN OLD.SITNAME = 'B_Locked' "
      "BEGIN SELECT RAISE(ABORT, 'situation B_Locked is locked'); END");
  const Outcome run = del({"--id", "5", "--force"}, "", {"EDHOST_TRACE=error"});
  EXPECT_EQ(run.status, 8) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "007I")) << run.out;
  EXPECT_FALSE(hasDestination(5));
  EXPECT_EQ(sitinfo("A_First"), "TDST=1;");
  EXPECT_EQ(sitinfo("B_Locked"), "TDST=5,2");
  EXPECT_EQ(sitinfo("C_Last"), "TDST=3;");
  EXPECT_TRUE(contains(run.out, "Rewrote 2 situations")) << run.out;
  EXPECT_TRUE(contains(run.out, "The store refused 1 statement:\n  situation B_Locked is locked"))
      << run.out;
  // The store's own message is in the trace, with the library's status line.
  EXPECT_TRUE(contains(run.err, "statement not accepted") &&
              contains(run.err, "situation B_Locked is locked"))
      << run.err;
  EXPECT_TRUE(contains(run.err, "STATUS CODE RETURNED = 19")) << run.err;
}

// A trigger that ends the whole transaction takes the command's earlier
// writes with it: edhost says so, and nothing is half done.
TEST_F(Store, TransactionEndedByTheStoreChangesNothing) {
  destination(5, "Relay");
  situation("A_First", "TDST=5,1");
  situation("B_Ends", "TDST=5,2");
  situation("C_Last", "TDST=3,5");
  exec(
      "CREATE TRIGGER end_all BEFORE UPDATE ON TSITDESC WHEN OLD.SITNAME = 'B_Ends' "
      "BEGIN SELECT RAISE(ROLLBACK, 'B_Ends may not change'); END");
  const auto before = dump();
  const Outcome run = del({"--id", "5", "--force"});
  EXPECT_EQ(run.status, 69) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "the store undid the command's changes")) << run.err;
  EXPECT_TRUE(contains(run.err, "B_Ends may not change")) << run.err;
  EXPECT_FALSE(contains(run.out, "007I")) << "no success is claimed";
  EXPECT_EQ(dump(), before);
}

TEST_F(Store, QuotesAndMarkupRoundTrip) {
  const std::string name = "O'Brien's \"night\" desk & <co>";
  destination(5, name);
  situation("It's \"x\" & <y>", "NOTE='a'&\"b\"<c>;TDST=5,6");
  situation("Plain'", "TDST=6,5;Q=''");
  const Outcome run = del({"--id", "5", "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "\"" + name + "\" (ID 5) was deleted")) << run.out;
  EXPECT_EQ(sitinfo("It's \"x\" & <y>"), "NOTE='a'&\"b\"<c>;TDST=6;");
  EXPECT_EQ(sitinfo("Plain'"), "TDST=6;Q='';");
  EXPECT_TRUE(contains(run.out, "It's \"x\" & <y>")) << run.out;
}

TEST_F(Store, TracesToAFileAtTheLevelAsked) {
  destination(5, "Relay");
  const std::string trace = dir_ + "/trace.log";
  const Outcome run = edhost({"--store", path_, "--trace", "flow,detail", "--trace-file", trace,
                              "deleteeventdest", "--id", "5", "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::stringstream text;
  text << std::ifstream(trace).rdbuf();
  const std::string log = text.str();
  EXPECT_TRUE(contains(log, "zixdeleteeventdest.cpp:")) << log;
  EXPECT_TRUE(contains(log, " deleteeventdest: entry\n")) << log;
  EXPECT_TRUE(contains(log,
                       "deleteeventdest: Issuing request [SELECT SRVRNAME FROM "
                       "O4SRV.EVNTSERVER WHERE ID=5]\n"))
      << log;
  EXPECT_TRUE(contains(log, " deleteeventdest: exit, returns 0\n")) << log;
  EXPECT_FALSE(contains(log, "no of Situation Updated")) << "error lines are off";

  // The environment variable gives the level when the option does not.
  const Outcome quiet =
      edhost({"--store", path_, "deleteeventdest", "--id", "5"}, "", {"EDHOST_TRACE=0x80"});
  EXPECT_TRUE(contains(quiet.err, "parseSoapResponseIntoArray returned 0 rows")) << quiet.err;
  EXPECT_FALSE(contains(quiet.err, ": entry")) << quiet.err;
}

// A run killed in the middle of the situation cleanup leaves the store as it
// was. The trace goes to a FIFO that the test stops reading, so the program
// blocks on a trace write between two updates, and is killed there.
TEST_F(Store, KilledMidCleanupLeavesTheStoreUnchanged) {
  destination(5, "Relay");
  exec("BEGIN");
  for (int i = 0; i < 3000; ++i) {
    situation("S" + std::to_string(10000 + i), "SEV=Warning;TDST=4,5,6");
  }
  exec("COMMIT");
  const auto before = dump();
  const std::string fifo = dir_ + "/trace.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Child child = spawn({"--store", path_, "--trace", "detail", "--trace-file", fifo,
                       "deleteeventdest", "--id", "5", "--force"});
  close(child.in);

  std::string seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!contains(seen, "Issuing request [UPDATE") &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd p{reader, POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      char buffer[4096];
      const ssize_t n = read(reader, buffer, sizeof buffer);
      if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ASSERT_TRUE(contains(seen, "Issuing request [UPDATE")) << "the cleanup never started";
  // Stop reading; once the pipe stays full, the program is blocked writing.
  int last = -1;
  int stable = 0;
  while (stable < 10 && std::chrono::steady_clock::now() < deadline) {
    int queued = 0;
    ioctl(reader, FIONREAD, &queued);
    stable = queued == last ? stable + 1 : 0;
    last = queued;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child.pid, &wstatus, WNOHANG), 0) << "edhost finished before it was killed";
  kill(child.pid, SIGKILL);
  waitpid(child.pid, &wstatus, 0);
  ASSERT_TRUE(WIFSIGNALED(wstatus));
  close(child.out);
  close(child.err);
  std::string rest;
  for (;;) {
    char buffer[65536];
    const ssize_t n = read(reader, buffer, sizeof buffer);
    if (n <= 0) break;
    rest.append(buffer, static_cast<std::size_t>(n));
  }
  close(reader);
  const std::size_t updates = count(seen + rest, "Issuing request [UPDATE");
  EXPECT_GT(updates, 0u);
  EXPECT_LT(updates, 3000u) << "killed mid-cleanup";

  EXPECT_EQ(dump(), before);
  // The store is whole and unlocked: the same delete now goes through.
  const Outcome again = del({"--id", "5", "--force"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(sitinfo("S10000"), "SEV=Warning;TDST=4,6;");
  EXPECT_TRUE(contains(again.out, "Rewrote 3000 situations"));
}

// Reads from a terminal until the text appears, or for at most 20 seconds.
bool readUntil(int fd, std::string *screen, const std::string &text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!contains(*screen, text)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return contains(*screen, text);
    screen->append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

TEST_F(Store, PromptAnsweredAtATerminal) {
  destination(5, "Relay");
  situation("A", "TDST=5,6");
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execEdhost({"--store", path_, "deleteeventdest", "--id", "5"}, {});
  }
  std::string screen;
  ASSERT_TRUE(readUntil(terminal, &screen, "Enter y to delete it or n to keep it: ")) << screen;
  ASSERT_EQ(write(terminal, "maybe\n", 6), 6);
  ASSERT_TRUE(readUntil(terminal, &screen, "keep it: ")) << screen;
  ASSERT_TRUE(readUntil(terminal, &screen, "\"m\" is not an answer")) << screen;
  ASSERT_TRUE(readUntil(terminal, &screen, "or n to keep it: ")) << screen;
  ASSERT_EQ(write(terminal, "y\n", 2), 2);
  readUntil(terminal, &screen, "Rewrote 1 situation");
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  close(terminal);
  EXPECT_EQ(statusOf(wstatus), 0) << screen;
  EXPECT_EQ(count(screen, "is not an answer"), 1u) << screen;
  EXPECT_TRUE(contains(screen, "007I")) << screen;
  EXPECT_FALSE(hasDestination(5));
  EXPECT_EQ(sitinfo("A"), "TDST=6;");
}

TEST_F(Store, CommandLibrariesThatCannotBeUsed) {
  struct Case {
    const char *what;
    std::string plugin;
    const char *record;
    int status;
    const char *reason;
  };
  const Case cases[] = {
      {"missing file", dir_ + "/absent.so", "good", 67, "cannot use command library"},
      {"not a library", path_, "good", 67, "cannot use command library"},
      {"no cnt1entd", EDHOST_TEST_NOENTRY, "good", 67, "no registration function cnt1entd"},
      {"registers nothing", EDHOST_TEST_RECORDS, "none", 68, "registered no module record"},
      {"unterminated module name", EDHOST_TEST_RECORDS, "unterminated-name", 68,
       "module name is not terminated"},
      {"empty module name", EDHOST_TEST_RECORDS, "empty-name", 68, "module name is empty"},
      {"no entries", EDHOST_TEST_RECORDS, "zero-entries", 68, "entry count (0)"},
      {"absurd entry count", EDHOST_TEST_RECORDS, "huge-count", 68, "entry count"},
      {"no entry list", EDHOST_TEST_RECORDS, "null-entries", 68, "no entry list"},
      {"unterminated entry name", EDHOST_TEST_RECORDS, "unterminated-entry", 68,
       "entry 1's name is not terminated"},
      {"no function", EDHOST_TEST_RECORDS, "null-function", 68, "has no function"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = edhost({"--store", path_, "--plugin", c.plugin, "echoargs"}, "",
                               {std::string("EDHOST_TEST_RECORD=") + c.record});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(contains(run.err, c.reason)) << run.err;
  }
}

TEST_F(Store, CallsTheEntryAsTheHostDoes) {
  const Outcome run = edhost({"--store", path_, "--plugin", EDHOST_TEST_RECORDS, "echoargs", "-x",
                              "two words", "--", "--store"});
  // The command's own return code is the exit status; its key, which no
  // message file holds, is shown as it is.
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(run.out,
            "argv[0]=edhost\nargv[1]=echoargs\nargv[2]=-x\nargv[3]=two words\n"
            "argv[4]=--store\nargv[5]=(null)\ncontext=set\n");
  EXPECT_EQ(run.err, "123E@S@1@a@b\n");

  const Outcome unknown = edhost({"--store", path_, "--plugin", EDHOST_TEST_RECORDS, "frobnicate"});
  EXPECT_EQ(unknown.status, 65);
  EXPECT_TRUE(contains(unknown.err, "unknown command frobnicate")) << unknown.err;
  EXPECT_TRUE(contains(unknown.err, "echoargs")) << unknown.err;
}

TEST_F(Store, UsageAndStoreErrorsHaveTheirOwnStatus) {
  std::ofstream(dir_ + "/notes.txt") << "not a database, just notes\n";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    const char *shown;
  };
  const Case cases[] = {
      {{}, {}, 64, "no command given"},
      {{"--bogus", "list", path_}, {}, 64, "unknown option --bogus"},
      {{"--store"}, {}, 64, "needs a value"},
      {{"--trace", "loud", "list", path_}, {}, 64, "trace level 'loud'"},
      {{"list"}, {}, 64, "no store given"},
      {{"deleteeventdest", "--id", "5"}, {}, 66, "no store given"},
      {{"--store", dir_ + "/absent.db", "deleteeventdest", "--id", "5"},
       {},
       66,
       "cannot open store"},
      {{"list", dir_ + "/notes.txt"}, {}, 66, "cannot open store"},
      {{"deleteeventdest", "--id", "42"}, {"EDHOST_STORE=" + path_}, 6, "002E"},
      {{"init", path_}, {}, 73, "cannot create store"},
  };
  for (const Case &c : cases) {
    const Outcome run = edhost(c.args, "", c.env);
    EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args) << run.err;
    EXPECT_TRUE(contains(run.err, c.shown)) << ::testing::PrintToString(c.args) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/absent.db")) << "a missing store is not created";
}

TEST_F(Store, OnlyAdministratorsGrantAndRevoke) {
  const std::string odd = "o'hara\"; DROP TABLE TSITDESC; --";
  Outcome run = edhost({"--store", path_, "grant", odd});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(rows("SELECT count(*) FROM EDHOST_ADMINS WHERE ACCOUNT = '" +
                 std::string("o''hara\"; DROP TABLE TSITDESC; --") + "'"),
            std::vector<std::string>{"1"});
  run = edhost({"--store", path_, "grant", odd});
  EXPECT_TRUE(contains(run.out, "already an administrator")) << run.out;
  run = edhost({"--store", path_, "revoke", odd});
  EXPECT_EQ(run.status, 0) << run.err;
  run = edhost({"--store", path_, "revoke", account()});
  EXPECT_EQ(run.status, 77) << "the last administrator stays";
  EXPECT_TRUE(contains(run.err, "last administrator")) << run.err;

  authorise(false);
  run = edhost({"--store", path_, "grant", account()});
  EXPECT_EQ(run.status, 77);
  EXPECT_TRUE(contains(run.err, "is not an administrator")) << run.err;
  EXPECT_EQ(rows("SELECT ACCOUNT FROM EDHOST_ADMINS"), std::vector<std::string>{"someone-else"});
}

TEST(Sample, ListShowsAlignedTables) {
  char pattern[] = "/tmp/edhost-sample-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string store = std::string(pattern) + "/sample.db";
  ASSERT_EQ(edhost({"init", store, "--sample"}).status, 0);
  const Outcome run = edhost({"list"}, "", {"EDHOST_STORE=" + store});
  std::filesystem::remove_all(pattern);
  ASSERT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  std::size_t column = std::string::npos;
  bool sawRow = false;
  while (std::getline(lines, line)) {
    if (contains(line, "NAME") && contains(line, "DESTINATIONS") && contains(line, "SITINFO")) {
      column = line.find("DESTINATIONS");
    } else if (column != std::string::npos && contains(line, "Disk_Space_Low")) {
      EXPECT_EQ(line.find("5, 10, 21"), column) << run.out;
      sawRow = true;
    }
  }
  EXPECT_TRUE(sawRow) << run.out;
  EXPECT_TRUE(contains(run.out, "O'Brien's \"night shift\" desk")) << run.out;
}

}  // namespace
