// SPDX-License-Identifier: Apache-2.0
#include "e2e_support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "pgserver.h"

// Runs the built edhost as a child process, gathers its exit status, output and trace, and makes
// and inspects the stores it works on. A run goes through spawn, whose child calls execEdhost, and
// then finish, which feeds the input, drains both outputs and reaps the child; edhost joins the
// two. Making a Backend runs edhost init first, and after that the tests' own SQL goes to the
// tables without edhost, so that its work is checked from outside. The fixtures make a directory,
// then the store in it, and give them up in the reverse order.
extern char **environ;

namespace e2e {

// The extras are added after the filter, so a variable such as EDHOST_TRACE=all gets through when
// a test asks for it, while the same variable inherited from the shell does not.
std::vector<std::string> environment(const std::vector<std::string> &extra) {
  std::vector<std::string> env;
  for (const std::string &e : pgtest::Server::cleanEnvironment()) {
    if (e.compare(0, 7, "EDHOST_") != 0) {
      env.push_back(e);
    }
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// With no words in before, the arguments {"init", "x"} become the argv edhost, init, x. Otherwise
// the first word of before is the program itself, and since execve does not search PATH, it has to
// be a path.
void execEdhost(const std::vector<std::string> &args, const std::vector<std::string> &env,
                const std::vector<std::string> &before) {
  std::vector<std::string> argvText = before.empty() ? std::vector<std::string>{"edhost"} : before;
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // Pointers are taken only once argvText is complete: adding a string later could move the others
  // and leave these dangling. The same holds for envText below.
  for (std::string &a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText = environment(env);
  std::vector<char *> envp;
  for (std::string &e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  execve(before.empty() ? EDHOST_PATH : argv[0], argv.data(), envp.data());
  // Reached only when execve failed. _exit skips the exit handlers and the buffered output that
  // the child copied from the test process; 127 is what a shell reports for a command it cannot
  // run.
  _exit(127);
}

Child spawn(const std::vector<std::string> &args, const std::vector<std::string> &env,
            const Launch &how) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of edhost, while the copies dup2 makes do not
  // carry the flag. Without it the child would hold the writing end of its own input and never see
  // that input end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    // The file is opened without O_CREAT or O_TRUNC, so it must exist already and is written over
    // from its start.
    dup2(how.stdoutFile.empty() ? out[1] : open(how.stdoutFile.c_str(), O_WRONLY), STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execEdhost(args, env, how.before);
  }
  // The parent gives up the child's ends; while it held a writing end of the output pipes itself,
  // finish would not see them end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  return {pid, in[1], out[0], err[0]};
}

// Takes a status as waitpid fills it in. A signal is reported as a shell does it: a child ended by
// SIGKILL, signal 9, gives 137.
int statusOf(int wstatus) {
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// Takes over what spawn returned: the input descriptor is closed here, the outputs as they end,
// and the child is reaped, so a Child can be finished once only.
Outcome finish(Child child, const std::string &input) {
  Outcome run;
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t n = write(child.in, input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // Ends the child's input, so that a read beyond the given text meets end of file instead of
  // waiting.
  close(child.in);
  pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
  std::string *sinks[2] = {&run.out, &run.err};
  int open = 2;
  // Both outputs are watched together, because a child blocked on a full error pipe would not go
  // on to finish its standard output. Sixty seconds without anything from either gives up reading.
  while (open > 0) {
    if (poll(fds, 2, 60000) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not only POLLIN: a closed pipe may report just a hang-up, and the read
      // then returns 0 and retires it.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        // poll passes over a negative descriptor, so the entry can stay in place and the index
        // still matches its sink.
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

Outcome edhost(const std::vector<std::string> &args, const std::string &input,
               const std::vector<std::string> &env) {
  return finish(spawn(args, env), input);
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Closing lines are appended to what *closing already holds, starting at "store closed: " and
// without whatever stood before it. A file that cannot be opened gives an empty text.
std::string traceOf(const std::string &path, std::string *closing) {
  static const char kClosingLine[] = "store closed: ";
  std::ifstream in(path);
  std::string text;
  std::string line;
  while (std::getline(in, line)) {
    // "YYYY-MM-DD HH:MM:SS.ffffff " opens each line.
    const std::string rest = line.size() > 27 ? line.substr(27) : line;
    if (contains(rest, kClosingLine)) {
      *closing += rest.substr(rest.find(kClosingLine)) + "\n";
      continue;
    }
    text += rest + "\n";
  }
  return text;
}

// The search resumes one character further on, so overlapping matches count: "aa" occurs twice in
// "aaa".
std::size_t count(const std::string &text, const std::string &part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

// The child's standard input, output and error are all the terminal, so its errors arrive mixed
// with its output. The caller has to close *terminal and wait for the child.
pid_t atTerminal(const std::vector<std::string> &args, int *terminal,
                 const std::vector<std::string> &env) {
  const pid_t pid = forkpty(terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execEdhost(args, env);
  }
  return pid;
}

// Counts over the whole of *seen, including what earlier calls read: to wait for a second prompt
// when one is already there, pass 2, not 1. The short polls let the deadline be checked while
// nothing arrives.
bool readUntil(int fd, std::string *seen, const std::string &text, std::size_t times) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (count(*seen, text) < times) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[1024];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // When the child's side of a terminal closes, Linux reports a read error rather than end of
    // file, so both end the wait.
    if (n <= 0) return count(*seen, text) >= times;
    seen->append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// The text it's becomes 'it''s'. Backslashes are left as they are, which suits standard SQL
// literals.
std::string lit(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Goes by the effective user; one without a password entry, say 1000, gives "#1000".
// SqliteBackend::authorise stores this text as the administrator's ACCOUNT.
std::string account() {
  const passwd *pw = getpwuid(geteuid());
  return pw != nullptr ? pw->pw_name : "#" + std::to_string(geteuid());
}

std::string kindName(Kind kind) { return kind == Kind::sqlite ? "SQLite" : "PostgreSQL"; }

// GoogleTest allows only letters, digits and underscores in these names, so kindName has to keep
// to them.
std::string kindParamName(const ::testing::TestParamInfo<Kind> &info) {
  return kindName(info.param);
}

namespace {

class SqliteBackend final : public Backend {
 public:
  SqliteBackend(const std::string &path) : Backend(Kind::sqlite, path) {
    // Has to come before the open, which lacks SQLITE_OPEN_CREATE and so fails when init has left
    // no file.
    const Outcome init = edhost({"init", path});
    EXPECT_EQ(init.status, 0) << init.err;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The connection stays open while edhost runs, so a lock held by the other process is waited
    // for, up to ten seconds, instead of failing at once.
    sqlite3_busy_timeout(db_, 10000);
  }
  ~SqliteBackend() override { sqlite3_close(db_); }

  std::string nameFor(const std::string &) const override { return name(); }
  // sqlite3_exec runs several statements separated by semicolons, which clear relies on.
  void exec(const std::string &sql) override {
    char *error = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << "\n"
        << sql;
    sqlite3_free(error);
  }
  std::vector<std::string> rows(const std::string &sql) override {
    std::vector<std::string> out;
    sqlite3_stmt *stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const unsigned char *t = sqlite3_column_text(stmt, c);
        // A NULL column reads as an empty text, so the two look the same in rows and in dump.
        row += (c > 0 ? "|" : "") + std::string(t ? reinterpret_cast<const char *>(t) : "");
      }
      out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
  }
  std::string table(const std::string &name) const override { return name; }
  // The counter gives each trigger a name of its own, so several situations can be refused in one
  // store. ABORT undoes the failing statement but leaves its transaction open.
  void refuseUpdateOf(const std::string &situation, const std::string &message) override {
    exec("CREATE TRIGGER refuse_" + std::to_string(++triggers_) +
         " BEFORE UPDATE ON TSITDESC WHEN OLD.SITNAME = " + lit(situation) +
         " BEGIN SELECT RAISE(ABORT, " + lit(message) + "); END");
  }
  // Taking away hands the existing entries to another account instead of deleting them; giving
  // back removes that account and enters the test's own.
  void authorise(bool yes) override {
    exec(yes ? "DELETE FROM EDHOST_ADMINS WHERE ACCOUNT = 'someone-else'"
             : "UPDATE EDHOST_ADMINS SET ACCOUNT = 'someone-else'");
    if (yes) {
      exec("INSERT OR IGNORE INTO EDHOST_ADMINS (ACCOUNT, GRANTED_BY) VALUES (" + lit(account()) +
           ", 'test')");
    }
  }

 private:
  sqlite3 *db_ = nullptr;
  int triggers_ = 0;
};

// The store's database belongs to a role that may create roles, as a
// database administrator would set it up; edhost connects as that role.
class PostgresBackend final : public Backend {
 public:
  // The base is given the owner's connection string, so edhost works as the owner, while exec and
  // rows connect through super_ and are not held back by the owner's rights.
  PostgresBackend(pgtest::Server &server, const std::string &super, const std::string &db,
                  const std::string &owner)
      : Backend(Kind::postgres, server.connectionString(db, owner)),
        server_(server),
        super_(super),
        db_(db),
        owner_(owner) {
    const Outcome init = edhost({"init", name()});
    EXPECT_EQ(init.status, 0) << init.out << init.err;
  }

  std::string nameFor(const std::string &role) const override {
    return server_.connectionString(db_, role);
  }
  void exec(const std::string &sql) override {
    bool ok = true;
    std::string err;
    server_.psql(super_, sql, &ok, &err);
    EXPECT_TRUE(ok) << err << "\n" << sql;
  }
  std::vector<std::string> rows(const std::string &sql) override {
    bool ok = true;
    std::string err;
    const std::string text = server_.psql(super_, sql, &ok, &err);
    EXPECT_TRUE(ok) << err << "\n" << sql;
    std::vector<std::string> out;
    std::size_t start = 0;
    // Cuts the text at newlines: "a|b\nc|d" gives two rows. An empty text gives none, so a single
    // row with one empty column cannot be told from no row, and a value with a newline in it would
    // be split.
    while (ok && !text.empty() && start <= text.size()) {
      const std::size_t end = text.find('\n', start);
      out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }
  std::string table(const std::string &name) const override { return "o4srv." + name; }
  // The message is passed as the argument of '%', so a percent sign in it is not taken for a
  // placeholder. RETURN NEW lets updates of other situations through; a BEFORE trigger returning
  // NULL would silently skip them.
  void refuseUpdateOf(const std::string &situation, const std::string &message) override {
    const std::string n = std::to_string(++triggers_);
    exec("CREATE FUNCTION o4srv.refuse_" + n +
         "() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN IF OLD.sitname = " + lit(situation) +
         " THEN RAISE EXCEPTION '%', " + lit(message) +
         "; END IF; RETURN NEW; END $f$; CREATE TRIGGER refuse_" + n +
         " BEFORE UPDATE ON o4srv.tsitdesc FOR EACH ROW EXECUTE FUNCTION o4srv.refuse_" + n + "()");
  }
  // The role's name is read from the store itself, and quoted so that its case and any special
  // characters are kept.
  void authorise(bool yes) override {
    bool ok = true;
    const std::string role = server_.psql(super_, "SELECT admin_role FROM o4srv.edhost_store", &ok);
    exec(std::string(yes ? "GRANT " : "REVOKE ") + "\"" + role + "\"" + (yes ? " TO " : " FROM ") +
         owner_);
  }

 private:
  pgtest::Server &server_;
  std::string super_;
  std::string db_;
  std::string owner_;
  int triggers_ = 0;
};

}  // namespace

std::unique_ptr<Backend> Backend::make(Kind kind, const std::string &dir, const std::string &tag) {
  if (kind == Kind::sqlite) {
    return std::make_unique<SqliteBackend>(dir + "/store.db");
  }
  pgtest::Server &server = pgtest::Server::shared();
  const std::string super = server.createDatabase(tag);
  bool ok = true;
  std::string err;
  const std::string db = server.psql(super, "SELECT current_database()", &ok, &err);
  EXPECT_TRUE(ok) << err;
  // Roles are shared by the whole server, so the name is derived from the database's to keep
  // stores apart. The role must exist before the backend is constructed, as init connects with it.
  const std::string owner = "owner_" + db;
  server.psql(super,
              "CREATE ROLE " + owner + " LOGIN CREATEROLE; ALTER DATABASE " + db + " OWNER TO " +
                  owner + "; GRANT CREATE ON DATABASE " + db + " TO " + owner,
              &ok, &err);
  EXPECT_TRUE(ok) << err;
  return std::make_unique<PostgresBackend>(server, super, db, owner);
}

// The ORDER BY makes two dumps comparable whatever order the rows are stored in.
std::vector<std::string> Backend::dump() {
  std::vector<std::string> all;
  for (const std::string &q : {"SELECT * FROM " + table("EVNTSERVER") + " ORDER BY ID",
                               "SELECT * FROM " + table("TSITDESC") + " ORDER BY SITNAME"}) {
    for (const std::string &r : rows(q)) all.push_back(r);
  }
  return all;
}

void Backend::destination(int id, const std::string &name) {
  exec("INSERT INTO " + table("EVNTSERVER") + " (ID, SRVRNAME) VALUES (" + std::to_string(id) +
       ", " + lit(name) + ")");
}

void Backend::situation(const std::string &name, const std::string &sitinfo) {
  exec("INSERT INTO " + table("TSITDESC") + " (SITNAME, SITINFO) VALUES (" + lit(name) + ", " +
       lit(sitinfo) + ")");
}

std::string Backend::sitinfo(const std::string &name) {
  // Marked, so that an empty text is told from no row.
  const std::vector<std::string> r = rows("SELECT '<' || SITINFO || '>' FROM " + table("TSITDESC") +
                                          " WHERE SITNAME = " + lit(name));
  // Strips the two marks: "<TDST=5>" has 8 characters, and the 6 after the first are "TDST=5";
  // "<>" gives an empty text.
  return r.empty() ? "(missing)" : r[0].substr(1, r[0].size() - 2);
}

bool Backend::hasDestination(int id) {
  return !rows("SELECT 1 FROM " + table("EVNTSERVER") + " WHERE ID = " + std::to_string(id))
              .empty();
}

void Backend::clear() {
  exec("DELETE FROM " + table("EVNTSERVER") + "; DELETE FROM " + table("TSITDESC"));
}

ScratchStore::ScratchStore(Kind kind, const std::string &tag) {
  char pattern[] = "/tmp/edhost-e2e-XXXXXX";
  // mkdtemp writes the directory's name over the X's, so pattern must be a writable array and is
  // read only afterwards.
  EXPECT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
  store_ = Backend::make(kind, dir_, tag);
}

ScratchStore::~ScratchStore() {
  // The store goes first, so that the SQLite connection is closed before its file is removed.
  store_.reset();
  std::filesystem::remove_all(dir_);
}

void StoreTest::SetUp() {
  if (GetParam() == Kind::postgres) {
    PGTEST_REQUIRE_SERVER();
  }
  char pattern[] = "/tmp/edhost-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  dir_ = pattern;
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  store_ = Backend::make(GetParam(), dir_, info->name());
  // The backends report trouble with EXPECT, which does not stop a test; this makes it fatal, so
  // that the body does not run on a half-made store.
  ASSERT_FALSE(HasFailure());
}

void StoreTest::TearDown() {
  store_.reset();
  // GoogleTest calls TearDown even when SetUp stopped early, and dir_ is then still empty.
  if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

Outcome StoreTest::del(std::vector<std::string> args, const std::string &input,
                       const std::vector<std::string> &env) {
  std::vector<std::string> full{"--store", store().name(), "deleteeventdest"};
  full.insert(full.end(), args.begin(), args.end());
  return edhost(full, input, env);
}

// Unlike del, args must begin with the command word. The rows are read after edhost has ended, so
// they show its final effect.
Observed observe(Backend &store, const std::string &trace, const std::vector<std::string> &args,
                 const std::string &input, std::vector<std::string> env) {
  env.push_back("EDHOST_TRACE=all");
  std::vector<std::string> all{"--trace-file", trace, "--store", store.name()};
  all.insert(all.end(), args.begin(), args.end());
  Observed run;
  run.outcome = edhost(all, input, env);
  run.trace = traceOf(trace, &run.closing);
  run.dump = store.dump();
  // Removed once read, so that a later run given the same path starts without these lines.
  unlink(trace.c_str());
  return run;
}

}  // namespace e2e
