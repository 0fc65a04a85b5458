// SPDX-License-Identifier: Apache-2.0
// What the end-to-end tests share: running the built edhost as a user runs
// it, and the two stores it runs on, each read and changed directly by the
// tests (the SQLite file through the library, PostgreSQL through psql as its
// superuser).
#ifndef EDHOST_E2E_SUPPORT_H
#define EDHOST_E2E_SUPPORT_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace e2e {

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

// The environment of the test without edhost's and the PostgreSQL client's
// variables, plus the extras.
std::vector<std::string> environment(const std::vector<std::string> &extra);
// How a run is started, where the built edhost with pipes will not do:
// through other words before edhost's arguments (setpriv and the built
// edhost, or a copy of edhost), or with its standard output sent to a file.
struct Launch {
  std::vector<std::string> before;  // empty: the built edhost itself
  std::string stdoutFile;           // empty: a pipe
};
[[noreturn]] void execEdhost(const std::vector<std::string> &args,
                             const std::vector<std::string> &env,
                             const std::vector<std::string> &before = {});
Child spawn(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
            const Launch &how = {});
Outcome finish(Child child, const std::string &input);
Outcome edhost(const std::vector<std::string> &args, const std::string &input = "",
               const std::vector<std::string> &env = {});
int statusOf(int wstatus);
bool contains(const std::string &text, const std::string &part);
std::size_t count(const std::string &text, const std::string &part);
// A trace file without its timestamps; the closing line, which counts the
// store's requests, is taken out and added to *closing.
std::string traceOf(const std::string &path, std::string *closing);
// Starts edhost with a terminal of its own, whose other end is *terminal;
// the child's pid, or -1. The extras join the test's environment.
pid_t atTerminal(const std::vector<std::string> &args, int *terminal,
                 const std::vector<std::string> &env = {});
// Reads from a descriptor until the text has appeared the given number of
// times, or for at most 20 seconds.
bool readUntil(int fd, std::string *seen, const std::string &text, std::size_t times = 1);
// The text as an SQL string literal, quotes doubled.
std::string lit(const std::string &text);
// The operating-system account of the test.
std::string account();

enum class Kind { sqlite, postgres };
std::string kindName(Kind kind);

// One store made with edhost init, read and changed directly.
class Backend {
 public:
  virtual ~Backend() = default;
  static std::unique_ptr<Backend> make(Kind kind, const std::string &dir, const std::string &tag);

  Kind kind() const { return kind_; }
  // The store as edhost is given it.
  const std::string &name() const { return name_; }
  // The store as edhost would be given it by another account: on
  // PostgreSQL the role, on SQLite the same file.
  virtual std::string nameFor(const std::string &role) const = 0;
  // Runs SQL of the test's own as the store's owner; fails the test on error.
  virtual void exec(const std::string &sql) = 0;
  // Rows of a query, each row's columns joined by "|".
  virtual std::vector<std::string> rows(const std::string &sql) = 0;
  // A table of the store as the tests' own SQL names it.
  virtual std::string table(const std::string &name) const = 0;
  // Makes the statement that rewrites the situation fail with the message.
  virtual void refuseUpdateOf(const std::string &situation, const std::string &message) = 0;
  // Takes administration away from the account edhost runs as, or gives it.
  virtual void authorise(bool yes) = 0;
  // Every row of the destinations and situations, to compare before and after.
  std::vector<std::string> dump();

  void destination(int id, const std::string &name);
  void situation(const std::string &name, const std::string &sitinfo);
  std::string sitinfo(const std::string &name);
  bool hasDestination(int id);
  // Removes every destination and situation.
  void clear();

 protected:
  Backend(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

 private:
  Kind kind_;
  std::string name_;
};

// What one traced run of edhost left: its outcome, its trace (as traceOf
// reads it, the closing line apart) and the store's rows after it.
struct Observed {
  Outcome outcome;
  std::string trace;
  std::string closing;
  std::vector<std::string> dump;
};
// Runs edhost on the store with the words, tracing everything into the
// file trace (removed after), with the extras in its environment.
Observed observe(Backend &store, const std::string &trace, const std::vector<std::string> &args,
                 const std::string &input, std::vector<std::string> env);

// A store of the kind in a fresh directory of its own, both removed when
// it goes.
class ScratchStore {
 public:
  ScratchStore(Kind kind, const std::string &tag);
  ~ScratchStore();
  ScratchStore(const ScratchStore &) = delete;
  ScratchStore &operator=(const ScratchStore &) = delete;
  Backend *operator->() { return store_.get(); }
  Backend &operator*() { return *store_; }
  const std::string &dir() const { return dir_; }

 private:
  std::string dir_;
  std::unique_ptr<Backend> store_;
};

// A test run on each store from one table of cases.
class StoreTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override;
  void TearDown() override;

  Backend &store() { return *store_; }
  // edhost deleteeventdest on this store.
  Outcome del(std::vector<std::string> args, const std::string &input = "",
              const std::vector<std::string> &env = {});

  std::string dir_;
  std::unique_ptr<Backend> store_;
};

std::string kindParamName(const ::testing::TestParamInfo<Kind> &info);

// The size beyond which this process and the children it starts meanwhile
// cannot extend a file, as on a full disk; the signal that would end them
// there is ignored, so that the write fails instead.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

}  // namespace e2e

#define E2E_BOTH_STORES(suite)                                                            \
  INSTANTIATE_TEST_SUITE_P(Stores, suite,                                                 \
                           ::testing::Values(::e2e::Kind::sqlite, ::e2e::Kind::postgres), \
                           ::e2e::kindParamName)

#endif
