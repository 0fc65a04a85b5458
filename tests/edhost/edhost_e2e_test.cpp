// SPDX-License-Identifier: Apache-2.0
// End-to-end tests: the built edhost, run as a user runs it, on real stores
// of both kinds, from one table of cases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "pgserver.h"

namespace {

using namespace e2e;

TEST_P(StoreTest, EveryOutcomeOfTheCommand) {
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
      {"negative", {"--id", "-1"}, "", true, 64, "not a destination ID: '-1'", false},
      {"default", {"--id", "0"}, "", true, 6, "003E", false},
      {"not a number", {"--id", "abc"}, "", true, 64, "not a destination ID: 'abc'", false},
      // Words that the library would read loosely, and act on, are refused
      // before it runs.
      {"exponent", {"--id", "5e0", "-f"}, "", true, 64, "not a destination ID: '5e0'", false},
      {"letter O", {"--id", "5O", "-f"}, "", true, 64, "not a destination ID: '5O'", false},
      {"plus", {"--id", "+5", "-f"}, "", true, 64, "not a destination ID: '+5'", false},
      {"blank", {"--id", " 5", "-f"}, "", true, 64, "not a destination ID: ' 5'", false},
      {"list", {"--id", "5,6", "-f"}, "", true, 64, "not a destination ID: '5,6'", false},
      {"typo", {"--id", "5", "-f", "--dryrun"}, "", true, 64, "did you mean --dry-run?", false},
      {"unknown short", {"--id", "5", "-f", "-n"}, "", true, 64, "unknown option -n", false},
      {"after --", {"--id", "5", "-f", "--", "--dry-run"}, "", true, 64, "--dry-run", false},
      {"stray operand", {"--id", "5", "-f", "now"}, "", true, 64, "now", false},
      {"two IDs",
       {"--id", "5", "-i", "6", "-f"},
       "",
       true,
       64,
       "edhost deleteeventdest: two different destination IDs: '5' and '6'\nUsage: ",
       false},
      {"same ID twice", {"--id", "5", "--id=05", "-f"}, "", true, 0, "was deleted", true},
      {"joined", {"-i5", "-F"}, "", true, 0, "was deleted", true},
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
       79,
       "Delete event destination \"Relay\" (ID 5)?",
       false},
      {"end of input without a terminal",
       {"--id", "5"},
       "",
       true,
       64,
       "ended before an answer; nothing was changed. Give --yes",
       false},
      {"rejected, then declined",
       {"--id", "5"},
       "x\nn\n",
       true,
       79,
       "\"x\" is not y or n; enter y to delete destination 5 or n to keep it\n",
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
    store().clear();
    store().destination(5, "Relay");
    store().situation("Uses_5", "TDST=5,6");
    store().authorise(c.authorised);
    const Outcome run = del(c.args, c.input);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_TRUE(contains(run.out + run.err, c.shown)) << run.out << run.err;
    EXPECT_EQ(store().hasDestination(5), !c.deleted);
    EXPECT_EQ(store().sitinfo("Uses_5"), c.deleted ? "TDST=6;" : "TDST=5,6");
    if (c.status != 0) {
      EXPECT_TRUE(contains(run.err, c.shown)) << "errors go to standard error";
    }
  }
}

TEST_P(StoreTest, ForcedDeleteRewritesExactlyTheSituationsThatNameIt) {
  store().destination(5, "Relay");
  store().destination(6, "Other");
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
  for (const auto &s : situations) store().situation(s.name, s.before);

  const Outcome run = del({"--id", "5", "--force"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(store().hasDestination(5));
  EXPECT_TRUE(store().hasDestination(6));
  for (const auto &s : situations) {
    EXPECT_EQ(store().sitinfo(s.name), s.after) << s.name;
  }
  // The report names each rewritten situation with its lists before and after.
  EXPECT_TRUE(contains(run.out, "Rewrote 5 situations:")) << run.out;
  EXPECT_TRUE(contains(run.out, "SITUATION   DESTINATIONS BEFORE  DESTINATIONS AFTER")) << run.out;
  EXPECT_TRUE(contains(run.out, "  Messy       5, 6                 6\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "  Middle      2, 5, 3              2, 3")) << run.out;
  EXPECT_TRUE(contains(run.out, "  Only        5                    (none)")) << run.out;
  EXPECT_FALSE(contains(run.out, "Fifteen")) << run.out;
}

// A situation with more than one TDST entry: the first decides and is
// rewritten, every later one goes with the rewrite, so that no hidden entry
// becomes the list. The preview and the report show what readers then take.
TEST_P(StoreTest, LaterDestinationEntriesGoWithTheRewrite) {
  store().destination(5, "Relay");
  const struct {
    const char *name;
    const char *before;
    const char *after;
  } situations[] = {
      {"Twice", "TDST=5;TDST=5,7", ""},
      {"Hidden", "TDST=5,6;A=x;TDST=5,7", "TDST=6;A=x;"},
      {"Later_Only", "TDST=6;TDST=5", "TDST=6;TDST=5"},  // the first entry decides
  };
  for (const auto &s : situations) store().situation(s.name, s.before);
  const Outcome run = del({"--id", "5"}, "y\n");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const auto &s : situations) {
    EXPECT_EQ(store().sitinfo(s.name), s.after) << s.name;
  }
  EXPECT_TRUE(contains(run.err, "Deleting destination 5 rewrites 2 situations:")) << run.err;
  EXPECT_TRUE(
      contains(run.err, "  Twice      5                    (none)  <- no destination left\n"))
      << run.err;
  EXPECT_TRUE(contains(run.err, "  Hidden     5, 6                 6\n")) << run.err;
  EXPECT_TRUE(contains(run.err, "1 situation is left with no destination at all.")) << run.err;
  EXPECT_TRUE(contains(run.out, "Rewrote 2 situations:")) << run.out;
  EXPECT_TRUE(contains(run.out, "  Twice      5                    (none)\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "  Hidden     5, 6                 6\n")) << run.out;
  EXPECT_FALSE(contains(run.out + run.err, "Later_Only")) << run.out << run.err;
}

// A dry run never asks, words its outcome as what would happen and changes
// nothing.
TEST_P(StoreTest, DryRunShowsEverythingAndChangesNothing) {
  store().destination(5, "Relay");
  store().situation("A", "TDST=5,6");
  store().situation("B", "TDST=6");
  const auto before = store().dump();
  const Outcome run =
      edhost({"--dry-run", "--store", store().name(), "deleteeventdest", "--id", "5"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(contains(run.out + run.err, "Enter y to delete it")) << "a dry run never asks";
  EXPECT_TRUE(
      contains(run.out, "007I Dry run: event destination \"Relay\" (ID 5) would be deleted"))
      << run.out;
  EXPECT_FALSE(contains(run.out + run.err, "was deleted")) << run.out;
  EXPECT_TRUE(contains(run.out, "Would rewrite 1 situation:\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "  A          5, 6                 6\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "Dry run: nothing was changed")) << run.out;
  EXPECT_EQ(store().dump(), before);
}

// Before the question: the store, each situation that will be rewritten
// with its destinations before and after, those left with none, and the
// default flag. The question goes to standard error, so a redirected run
// still shows it; a "no" keeps the destination and says so.
TEST_P(StoreTest, QuestionShowsWhatWillChange) {
  store().exec("UPDATE " + store().table("EVNTSERVER") + " SET DEFAULTSRVR = 'N'");
  store().exec("INSERT INTO " + store().table("EVNTSERVER") +
               " (ID, SRVRNAME, DEFAULTSRVR) VALUES (5, 'Relay', 'Y')");
  store().situation("Shared", "TDST=5,6");
  store().situation("Only_Five", "TDST=5");
  store().situation("Other", "TDST=6");
  const auto before = store().dump();
  const Outcome run = del({"--id", "5"}, "n\n");
  EXPECT_EQ(run.status, 79) << run.err;
  EXPECT_TRUE(contains(run.err, "Store ")) << run.err;
  EXPECT_TRUE(contains(run.err, "Deleting destination 5 rewrites 2 situations:")) << run.err;
  EXPECT_TRUE(contains(run.err, "Only_Five  5                    (none)  <- no destination left"))
      << run.err;
  EXPECT_TRUE(contains(run.err, "Shared     5, 6                 6")) << run.err;
  EXPECT_FALSE(contains(run.err, "Other")) << run.err;
  EXPECT_TRUE(contains(run.err, "Once it is deleted, no destination is the default")) << run.err;
  EXPECT_FALSE(contains(run.err, "DEFAULTSRVR")) << run.err;
  EXPECT_LT(run.err.find("Deleting destination 5"), run.err.find("Enter y to delete it"))
      << "the preview comes before the question";
  EXPECT_FALSE(contains(run.out, "Enter y")) << "the question is not among the results";
  EXPECT_TRUE(contains(run.out, "Event destination 5 was not deleted; nothing was changed."))
      << run.out;
  EXPECT_EQ(store().dump(), before);
  // A rehearsal that deletes nothing is the outcome: no question at all.
  const Outcome missing = del({"--id", "42"}, "y\n");
  EXPECT_EQ(missing.status, 6);
  EXPECT_FALSE(contains(missing.err, "Enter y")) << missing.err;
}

// All or nothing: one refused update undoes the delete and every other
// update, and the user is told which situation's statement was refused.
TEST_P(StoreTest, RefusedUpdateUndoesTheWholeCommand) {
  store().destination(5, "Relay");
  store().situation("A_First", "TDST=5,1");
  store().situation("B_Locked", "TDST=5,2");
  store().situation("C_Last", "TDST=3,5");
  store().refuseUpdateOf("B_Locked", "situation B_Locked is locked");
  const auto before = store().dump();
  const Outcome run = del({"--id", "5", "--force"}, "", {"EDHOST_TRACE=error"});
  EXPECT_EQ(run.status, 8) << run.out << run.err;
  EXPECT_FALSE(contains(run.out, "was deleted")) << "no success is claimed: " << run.out;
  EXPECT_TRUE(contains(run.err, "the update of situation B_Locked: ")) << run.err;
  EXPECT_TRUE(contains(run.err, "situation B_Locked is locked")) << run.err;
  EXPECT_TRUE(contains(run.err, "its changes were undone")) << run.err;
  EXPECT_EQ(store().dump(), before);
}

// --keep-going keeps what the store accepted, with the same report.
TEST_P(StoreTest, KeepGoingKeepsWhatTheStoreAccepted) {
  store().destination(5, "Relay");
  store().situation("A_First", "TDST=5,1");
  store().situation("B_Locked", "TDST=5,2");
  store().situation("C_Last", "TDST=3,5");
  store().refuseUpdateOf("B_Locked", "situation B_Locked is locked");
  const Outcome run =
      edhost({"--keep-going", "--store", store().name(), "deleteeventdest", "--id", "5", "-f"});
  EXPECT_EQ(run.status, 8) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "007I")) << run.out;
  EXPECT_FALSE(store().hasDestination(5));
  EXPECT_EQ(store().sitinfo("A_First"), "TDST=1;");
  EXPECT_EQ(store().sitinfo("B_Locked"), "TDST=5,2");
  EXPECT_EQ(store().sitinfo("C_Last"), "TDST=3;");
  EXPECT_TRUE(contains(run.out, "Rewrote 2 situations")) << run.out;
  EXPECT_TRUE(contains(run.err, "the update of situation B_Locked: situation B_Locked is locked"))
      << run.err;
}

// --keep-going without --force: the rehearsal before the question meets
// the refusal too, but what it did is only shown, never kept nor reported
// as done. The question is asked, with the refusal beside it; "no" changes
// nothing, and "yes" keeps and reports exactly what the store accepted.
TEST_P(StoreTest, KeepGoingAsksAndReportsOnlyWhatWasKept) {
  store().destination(5, "Relay");
  store().situation("A_First", "TDST=5,1");
  store().situation("B_Locked", "TDST=5,2");
  store().situation("C_Last", "TDST=3,5");
  store().refuseUpdateOf("B_Locked", "frozen");
  const auto before = store().dump();
  const std::vector<std::string> args{"--keep-going",    "--store", store().name(),
                                      "deleteeventdest", "--id",    "5"};

  const Outcome no = edhost(args, "n\n");
  EXPECT_EQ(no.status, 79) << no.out << no.err;
  EXPECT_TRUE(contains(no.err, "Enter y to delete it")) << no.err;
  EXPECT_TRUE(contains(no.err, "Deleting destination 5 rewrites 2 situations:")) << no.err;
  EXPECT_TRUE(contains(no.err,
                       "The store would refuse, and with --keep-going this is left "
                       "undone:\n  the update of situation B_Locked: frozen"))
      << no.err;
  EXPECT_LT(no.err.find("would refuse"), no.err.find("Enter y to delete it")) << no.err;
  EXPECT_FALSE(contains(no.out, "was deleted")) << no.out;
  EXPECT_FALSE(contains(no.out, "Rewrote")) << no.out;
  EXPECT_TRUE(contains(no.out, "Event destination 5 was not deleted; nothing was changed."))
      << no.out;
  EXPECT_EQ(store().dump(), before);

  const Outcome yes = edhost(args, "y\n");
  EXPECT_EQ(yes.status, 8) << yes.out << yes.err;
  EXPECT_TRUE(contains(yes.err, "Enter y to delete it")) << yes.err;
  EXPECT_EQ(count(yes.out, "007I"), 1u) << yes.out;
  EXPECT_EQ(count(yes.out, "Rewrote 2 situations:\n"), 1u) << yes.out;
  EXPECT_EQ(count(yes.err, "the update of situation B_Locked: frozen"), 2u)
      << "beside the question and after the run: " << yes.err;
  EXPECT_FALSE(store().hasDestination(5));
  EXPECT_EQ(store().sitinfo("A_First"), "TDST=1;");
  EXPECT_EQ(store().sitinfo("B_Locked"), "TDST=5,2");
  EXPECT_EQ(store().sitinfo("C_Last"), "TDST=3;");
}

// A trigger that ends the whole transaction takes the command's earlier
// writes with it: edhost says so, and nothing is half done.
TEST(SqliteStore, TransactionEndedByTheStoreChangesNothing) {
  ScratchStore store(Kind::sqlite, "ended");
  store->destination(5, "Relay");
  store->situation("A_First", "TDST=5,1");
  store->situation("B_Ends", "TDST=5,2");
  store->situation("C_Last", "TDST=3,5");
  store->exec(
      "CREATE TRIGGER end_all BEFORE UPDATE ON TSITDESC WHEN OLD.SITNAME = 'B_Ends' "
      "BEGIN SELECT RAISE(ROLLBACK, 'B_Ends may not change'); END");
  const auto before = store->dump();
  const Outcome run = edhost({"--store", store->name(), "deleteeventdest", "--id", "5", "--force"});
  EXPECT_EQ(run.status, 69) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "B_Ends may not change")) << run.err;
  EXPECT_FALSE(contains(run.out, "007I")) << "no success is claimed";
  EXPECT_EQ(store->dump(), before);
}

TEST_P(StoreTest, QuotesAndMarkupRoundTrip) {
  const std::string name = "O'Brien's \"night\" desk & <co>";
  store().destination(5, name);
  store().situation("It's \"x\" & <y>", "NOTE='a'&\"b\"<c>;TDST=5,6");
  store().situation("Plain'", "TDST=6,5;Q=''");
  const Outcome run = del({"--id", "5", "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "\"" + name + "\" (ID 5) was deleted")) << run.out;
  EXPECT_EQ(store().sitinfo("It's \"x\" & <y>"), "NOTE='a'&\"b\"<c>;TDST=6;");
  EXPECT_EQ(store().sitinfo("Plain'"), "TDST=6;Q='';");
  EXPECT_TRUE(contains(run.out, "It's \"x\" & <y>")) << run.out;
}

TEST_P(StoreTest, TracesToAFileAtTheLevelAsked) {
  store().destination(5, "Relay");
  const std::string trace = dir_ + "/trace.log";
  const Outcome run = edhost({"--store", store().name(), "--trace", "flow,detail", "--trace-file",
                              trace, "deleteeventdest", "--id", "5", "--force"});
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
  const Outcome quiet = edhost({"--store", store().name(), "deleteeventdest", "--id", "5", "-f"},
                               "", {"EDHOST_TRACE=0x80"});
  EXPECT_TRUE(contains(quiet.err, "parseSoapResponseIntoArray returned 0 rows")) << quiet.err;
  EXPECT_FALSE(contains(quiet.err, ": entry")) << quiet.err;
}

// A run killed in the middle of the situation cleanup leaves the store as it
// was. The trace goes to a FIFO that the test stops reading, so the program
// blocks on a trace write between two updates, and is killed there.
TEST_P(StoreTest, KilledMidCleanupLeavesTheStoreUnchanged) {
  store().destination(5, "Relay");
  std::string insert = "INSERT INTO " + store().table("TSITDESC") + " (SITNAME, SITINFO) VALUES ";
  for (int i = 0; i < 3000; ++i) {
    insert +=
        (i > 0 ? ", ('S" : "('S") + std::to_string(10000 + i) + "', 'SEV=Warning;TDST=4,5,6')";
  }
  store().exec(insert);
  const auto before = store().dump();
  const std::string fifo = dir_ + "/trace.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Child child = spawn({"--store", store().name(), "--trace", "detail", "--trace-file", fifo,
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

  EXPECT_EQ(store().dump(), before);
  // The store is whole and unlocked: the same delete now goes through.
  const Outcome again = del({"--id", "5", "--force"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(store().sitinfo("S10000"), "SEV=Warning;TDST=4,6;");
  EXPECT_TRUE(contains(again.out, "Rewrote 3000 situations"));
}

TEST_P(StoreTest, PromptAnsweredAtATerminal) {
  store().destination(5, "Relay");
  store().situation("A", "TDST=5,6");
  int terminal = -1;
  const pid_t pid =
      atTerminal({"--store", store().name(), "deleteeventdest", "--id", "5"}, &terminal);
  ASSERT_GE(pid, 0);
  std::string screen;
  ASSERT_TRUE(readUntil(terminal, &screen, "Enter y to delete it or n to keep it: ")) << screen;
  ASSERT_EQ(write(terminal, "maybe\n", 6), 6);
  ASSERT_TRUE(readUntil(terminal, &screen, "\"maybe\" is not y or n")) << screen;
  ASSERT_TRUE(readUntil(terminal, &screen, "or n to keep it: ", 2)) << screen;
  ASSERT_EQ(write(terminal, "y\n", 2), 2);
  readUntil(terminal, &screen, "Rewrote 1 situation");
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  close(terminal);
  EXPECT_EQ(statusOf(wstatus), 0) << screen;
  EXPECT_EQ(count(screen, "is not y or n"), 1u) << screen;
  EXPECT_TRUE(contains(screen, "007I")) << screen;
  EXPECT_FALSE(store().hasDestination(5));
  EXPECT_EQ(store().sitinfo("A"), "TDST=6;");
}

TEST_P(StoreTest, CommandLibrariesThatCannotBeUsed) {
  struct Case {
    const char *what;
    std::string plugin;
    const char *record;
    int status;
    const char *reason;
  };
  std::ofstream(dir_ + "/notes.txt") << "not a library\n";
  const Case cases[] = {
      {"missing file", dir_ + "/absent.so", "good", 67, "cannot use command library"},
      {"not a library", dir_ + "/notes.txt", "good", 67, "cannot use command library"},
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
    const Outcome run = edhost({"--store", store().name(), "--plugin", c.plugin, "echoargs"}, "",
                               {std::string("EDHOST_TEST_RECORD=") + c.record});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(contains(run.err, c.reason)) << run.err;
  }
}

TEST_P(StoreTest, CallsTheEntryAsTheHostDoes) {
  const Outcome run = edhost({"--store", store().name(), "--plugin", EDHOST_TEST_RECORDS,
                              "echoargs", "-x", "two words", "--", "--store"});
  // The command's own return code is the exit status; its key, which no
  // message file holds, is shown as it is.
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(run.out,
            "argv[0]=edhost\nargv[1]=echoargs\nargv[2]=-x\nargv[3]=two words\n"
            "argv[4]=--store\nargv[5]=(null)\ncontext=set\n");
  EXPECT_EQ(run.err,
            "edhost: no message file is command echoargs's own (zixechoargsErr.xml, or one that "
            "describes it); its reply is shown as its key.\n123E@S@1@a@b\n");

  const Outcome unknown =
      edhost({"--store", store().name(), "--plugin", EDHOST_TEST_RECORDS, "frobnicate"});
  EXPECT_EQ(unknown.status, 65);
  EXPECT_TRUE(contains(unknown.err, "unknown command frobnicate")) << unknown.err;
  EXPECT_TRUE(contains(unknown.err, "echoargs")) << unknown.err;
}

TEST_P(StoreTest, UsageAndStoreErrorsHaveTheirOwnStatus) {
  std::ofstream(dir_ + "/notes.txt") << "not a database, just notes\n";
  const std::string name = store().name();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    const char *shown;
  };
  const Case cases[] = {
      {{}, {}, 64, "no command given"},
      {{"--bogus", "list", name}, {}, 64, "unknown option --bogus"},
      {{"--store"}, {}, 64, "needs a value"},
      {{"--trace", "loud", "list", name}, {}, 64, "trace level 'loud'"},
      {{"list"}, {}, 66, "no store given"},
      {{"deleteeventdest", "--id", "5"}, {}, 66, "no store given"},
      {{"grant", "someone"}, {}, 66, "no store given"},
      {{"--store", dir_ + "/absent.db", "deleteeventdest", "--id", "5"},
       {},
       66,
       "cannot open store"},
      {{"list", dir_ + "/notes.txt"}, {}, 66, "cannot open store"},
      {{"list", name, "--store", name}, {}, 64, "give the store once"},
      {{"deleteeventdest", "--id", "42"}, {"EDHOST_STORE=" + name}, 6, "002E"},
      // The operand comes before the environment's store.
      {{"list", dir_ + "/notes.txt"}, {"EDHOST_STORE=" + name}, 66, "cannot open store"},
      {{"init", name}, {}, 73, "cannot create store"},
  };
  for (const Case &c : cases) {
    const Outcome run = edhost(c.args, "", c.env);
    EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args) << run.err;
    EXPECT_TRUE(contains(run.err, c.shown)) << ::testing::PrintToString(c.args) << run.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/absent.db")) << "a missing store is not created";
}

// With two stores, one named by --store or the operand and the other by
// EDHOST_STORE, the command acts on the first only.
TEST_P(StoreTest, StoreGivenOnTheCommandLineWinsOverTheEnvironment) {
  ScratchStore other(GetParam(), "environment");
  for (Backend *s : {&store(), &*other}) {
    s->destination(5, "Relay");
    s->situation("A", "TDST=5,6");
  }
  const std::vector<std::string> env = {"EDHOST_STORE=" + other->name()};
  const Outcome listed = edhost({"list", "destinations", store().name()}, "", env);
  EXPECT_EQ(listed.status, 0) << listed.err;
  const Outcome listedOther = edhost({"list", "destinations"}, "", env);
  EXPECT_EQ(listedOther.status, 0) << listedOther.err;
  const std::string firstLine = listed.out.substr(0, listed.out.find('\n'));
  EXPECT_NE(firstLine, listedOther.out.substr(0, listedOther.out.find('\n'))) << listed.out;
  const Outcome run =
      edhost({"--store", store().name(), "deleteeventdest", "--id", "5", "--force"}, "", env);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(store().hasDestination(5));
  EXPECT_EQ(store().sitinfo("A"), "TDST=6;");
  EXPECT_TRUE(other->hasDestination(5));
  EXPECT_EQ(other->sitinfo("A"), "TDST=5,6");
}

// A user ID without a name, from the one given on.
uid_t unusedId(uid_t from) {
  for (uid_t uid = from;; ++uid) {
    if (getpwuid(uid) == nullptr) return uid;
  }
}

// The effective user ID of a process, as /proc shows it; -1 if unknown.
long effectiveId(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    long real = -1;
    long effective = -1;
    if (std::sscanf(line.c_str(), "Uid: %ld %ld", &real, &effective) == 2) return effective;
  }
  return -1;
}

// "#UID" names the account of a user ID without a name, as edhost names the
// account it runs as then. Such a name is an account only while the ID has
// no name and a process runs as it: any other is granted only with --force
// and never counts as the administrator that keeps the store administered.
TEST(SqliteStore, HashNamesAreAccountsOnlyForAnIdInUseWithoutAName) {
  ScratchStore store(Kind::sqlite, "hash");
  const std::string name = store->name();
  const std::string self = account();
  const uid_t idle = unusedId(61000);
  const std::string idleName = "#" + std::to_string(idle);
  for (const std::string &nobody : {std::string("#0"), idleName, std::string("#")}) {
    SCOPED_TRACE(nobody);
    const Outcome run = edhost({"--store", name, "grant", nobody});
    EXPECT_EQ(run.status, 64) << run.out << run.err;
    EXPECT_TRUE(contains(run.err, "there is no account " + nobody + ";")) << run.err;
    EXPECT_EQ(edhost({"--store", name, "grant", nobody, "--force"}).status, 0);
  }
  Outcome run = edhost({"--store", name, "revoke", self});
  EXPECT_EQ(run.status, 77) << "no #UID name keeps the store administered: " << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "is the last administrator")) << run.err;

  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "the rest runs as root only, with setpriv: it starts a process as an ID "
                    "without a name";
  }
  const uid_t used = unusedId(idle + 1);
  const std::string usedName = "#" + std::to_string(used);
  const pid_t sleeper = fork();
  ASSERT_GE(sleeper, 0);
  if (sleeper == 0) {
    const std::string id = std::to_string(used);
    execl("/usr/bin/setpriv", "setpriv", ("--reuid=" + id).c_str(), ("--regid=" + id).c_str(),
          "--clear-groups", "sleep", "60", static_cast<char *>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 500 && effectiveId(sleeper) != static_cast<long>(used); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(effectiveId(sleeper), static_cast<long>(used));
  run = edhost({"--store", name, "grant", "#0" + std::to_string(used)});
  EXPECT_EQ(run.status, 64) << "only the form edhost gives names the account: " << run.err;
  run = edhost({"--store", name, "grant", usedName});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  run = edhost({"--store", name, "revoke", self});
  EXPECT_EQ(run.status, 0) << usedName << " keeps the store administered: " << run.err;
  kill(sleeper, SIGKILL);
  waitpid(sleeper, nullptr, 0);
}

TEST_P(StoreTest, OnlyAdministratorsGrantAndRevoke) {
  const std::string odd = "o'hara\"; DROP TABLE TSITDESC; --";
  const std::string name = store().name();
  // An account that does not exist is refused.
  Outcome run = edhost({"--store", name, "grant", odd});
  EXPECT_EQ(run.status, 64) << run.err;
  EXPECT_TRUE(contains(run.err, "there is no")) << run.err;
  if (store().kind() == Kind::postgres) {
    store().exec("CREATE ROLE \"" + std::string("o'hara\"\"; DROP TABLE TSITDESC; --") +
                 "\" LOGIN");
  }
  run = edhost({"--store", name, "grant", odd, "--force"});
  EXPECT_EQ(run.status, 0) << run.err;
  run = edhost({"--store", name, "grant", odd});
  EXPECT_TRUE(contains(run.out, "already an administrator")) << run.out << run.err;
  run = edhost({"--store", name, "--dry-run", "revoke", odd});
  EXPECT_TRUE(contains(run.out, "would no longer be")) << run.out << run.err;
  run = edhost({"--store", name, "grant", odd});
  EXPECT_TRUE(contains(run.out, "already an administrator")) << "the dry run changed nothing";
  run = edhost({"--store", name, "revoke", odd});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string self = store().kind() == Kind::sqlite ? account() : "";
  if (!self.empty()) {
    run = edhost({"--store", name, "revoke", self});
    EXPECT_EQ(run.status, 77) << "the last administrator stays";
    EXPECT_TRUE(contains(run.err, "last administrator")) << run.err;
  }
  store().authorise(false);
  run = edhost({"--store", name, "grant", odd});
  EXPECT_EQ(run.status, 77) << run.err;
  EXPECT_TRUE(contains(run.err, "is not an administrator")) << run.err;
}

// Names that differ only in blanks, or hold controls, quotes or invisible
// characters, are told apart wherever edhost shows them; the script formats
// carry them exactly.
TEST_P(StoreTest, AccountNamesWithBlanksAreShownQuoted) {
  const std::string name = store().name();
  const struct {
    std::string account;
    std::string shown;
  } cases[] = {
      {" root", "\" root\""},
      {"root ", "\"root \""},
      {"ro ot", "\"ro ot\""},
      {"tab\there", "\"tab\\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"nb\u00a0sp", "\"nb\\u00a0sp\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.account);
    if (store().kind() == Kind::postgres) {
      std::string quoted;
      for (char ch : c.account) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      store().exec("CREATE ROLE \"" + quoted + "\" LOGIN");
    }
    const Outcome granted = edhost({"--store", name, "grant", c.account, "--force"});
    EXPECT_EQ(granted.status, 0) << granted.err;
    EXPECT_TRUE(contains(granted.out, c.shown + " is now an administrator")) << granted.out;
  }
  const Outcome listed = edhost({"list", "admins", name});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const Outcome json = edhost({"list", "--format", "json", "admins", name});
  const Outcome csv = edhost({"list", "--format", "csv", "admins", name});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.account);
    EXPECT_TRUE(contains(listed.out, "\n  " + c.shown + " ")) << listed.out;
    std::string jsonText;
    for (char ch : c.account) {
      jsonText += ch == '"'    ? std::string("\\\"")
                  : ch == '\t' ? std::string("\\t")
                               : std::string(1, ch);
    }
    EXPECT_TRUE(contains(json.out, "{\"account\": \"" + jsonText + "\"")) << json.out;
  }
  EXPECT_TRUE(contains(csv.out, "\r\n root,")) << csv.out;
  EXPECT_TRUE(contains(csv.out, "\r\nroot ,")) << csv.out;
  const std::string self = store().kind() == Kind::sqlite ? account() : "";
  if (!self.empty()) {
    EXPECT_TRUE(contains(listed.out, "\n  " + self + " ")) << "a plain name as it is";
  }
}

// A store filled by another host may hold a default flag that is neither Y
// nor N: lower case, empty, or none at all (NULL) where its schema lets it.
// list shows each as stored, and only Y draws the default's warning.
TEST_P(StoreTest, ListShowsADefaultFlagOfAnotherHostAsStored) {
  const std::string evntserver = store().table("EVNTSERVER");
  store().destination(5, "Lower");
  store().destination(6, "Empty");
  store().destination(7, "Null");
  if (store().kind() == Kind::sqlite) {
    // A schema of another host's, without edhost's NOT NULL and CHECK on
    // the flag (so that the store is not damaged, as a row that broke them
    // would make it), and the schema's version moved on as SQLite wants
    // after such a change.
    const int version = std::stoi(store().rows("PRAGMA schema_version").at(0));
    store().exec(
        "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, "
        "'DEFAULTSRVR TEXT NOT NULL DEFAULT ''N'' CHECK (DEFAULTSRVR IN (''Y'', ''N''))', "
        "'DEFAULTSRVR TEXT') WHERE name = 'EVNTSERVER'; PRAGMA writable_schema = OFF; "
        "PRAGMA schema_version = " +
        std::to_string(version + 1));
  } else {
    store().exec("ALTER TABLE " + evntserver +
                 " DROP CONSTRAINT evntserver_defaultsrvr_check, ALTER COLUMN defaultsrvr DROP "
                 "NOT NULL");
  }
  store().exec(
      "UPDATE " + evntserver +
      " SET DEFAULTSRVR = CASE ID WHEN 5 THEN 'y' WHEN 6 THEN '' END WHERE ID IN (5, 6, 7)");
  ASSERT_EQ(store().rows("SELECT count(*) FROM " + evntserver + " WHERE DEFAULTSRVR IS NULL"),
            std::vector<std::string>{"1"});
  const Outcome csv = edhost({"list", "--format", "csv", "destinations", store().name()});
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_TRUE(contains(csv.out, "\r\n5,Lower,,y,,\r\n6,Empty,,,,\r\n7,Null,,,,\r\n")) << csv.out;
  const Outcome json = edhost({"list", "--format", "json", "destinations", store().name()});
  EXPECT_TRUE(contains(json.out, "\"name\": \"Lower\", \"type\": \"\", \"default\": \"y\""))
      << json.out;
  EXPECT_TRUE(contains(json.out, "\"name\": \"Null\", \"type\": \"\", \"default\": \"\""))
      << json.out;
  const Outcome table = edhost({"list", "destinations", store().name()});
  EXPECT_TRUE(contains(table.out, "\n  6   Empty\n")) << table.out;
  EXPECT_TRUE(contains(table.out, "\n  7   Null\n")) << table.out;
  const std::size_t lower = table.out.find("\n  5   Lower ");
  ASSERT_NE(lower, std::string::npos) << table.out;
  EXPECT_EQ(table.out.substr(table.out.find('\n', lower + 1) - 3, 3), "  y") << table.out;
  const Outcome asked = del({"--id", "5"}, "n\n");
  EXPECT_EQ(asked.status, 79) << asked.err;
  EXPECT_FALSE(contains(asked.err, "flagged as the default destination")) << asked.err;
}

// list --uses N alone shows the situations that name N and nothing else:
// no destinations, no administrators.
TEST_P(StoreTest, ListUsesShowsOnlyTheSituationsSection) {
  store().destination(5, "Relay");
  store().situation("Names_5", "TDST=6,5");
  store().situation("Names_55", "TDST=55");
  store().situation("No_List", "SEV=1");
  const Outcome table = edhost({"list", "--uses", "5", store().name()});
  EXPECT_EQ(table.status, 0) << table.err;
  // The store's line first, as the store is shown; then the one section.
  EXPECT_EQ(table.out.compare(0, 6, "Store "), 0) << table.out;
  EXPECT_EQ(table.out.substr(table.out.find('\n')),
            "\n"
            "\n"
            "Situations (1):\n"
            "  NAME     DESTINATIONS    SITINFO\n"
            "  Names_5  6 (missing), 5  TDST=6,5\n")
      << table.out;
  const Outcome csv = edhost({"list", "--format", "csv", "--uses", "5", store().name()});
  EXPECT_EQ(csv.out, "name,destinations,missing,sitinfo\r\nNames_5,\"6,5\",6,\"TDST=6,5\"\r\n")
      << csv.out;
}

// Two administrators deleting one destination at once: the second waits
// for the first's write lock, then finds the destination gone; it is never
// told that it deleted it too.
TEST_P(StoreTest, ConcurrentDeletesOfOneDestination) {
  store().destination(5, "Relay");
  store().situation("A", "TDST=5,6");
  Child first = spawn({"--store", store().name(), "deleteeventdest", "--id", "5"});
  std::string seen;
  ASSERT_TRUE(readUntil(first.err, &seen, "Enter y to delete it")) << seen;
  // The first holds the lock at its question; the second waits for it.
  Child second = spawn({"--store", store().name(), "deleteeventdest", "--id", "5", "--force"});
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  int wstatus = 0;
  EXPECT_EQ(waitpid(second.pid, &wstatus, WNOHANG), 0) << "the second did not wait";
  const Outcome a = finish(first, "y\n");
  const Outcome b = finish(second, "");
  EXPECT_EQ(a.status, 0) << a.out << a.err;
  EXPECT_EQ(b.status, 6) << b.out << b.err;
  EXPECT_TRUE(contains(b.err, "002E")) << b.err;
  EXPECT_EQ(count(a.out + b.out, "was deleted"), 1u) << a.out << b.out;
  EXPECT_EQ(store().sitinfo("A"), "TDST=6;");

  // Forced deletes started together: exactly one reports the delete.
  store().destination(7, "Other");
  Child x = spawn({"--store", store().name(), "deleteeventdest", "--id", "7", "-f"});
  Child y = spawn({"--store", store().name(), "deleteeventdest", "--id", "7", "-f"});
  const Outcome rx = finish(x, "");
  const Outcome ry = finish(y, "");
  EXPECT_EQ(count(rx.out + ry.out, "was deleted"), 1u) << rx.out << ry.out << rx.err << ry.err;
  EXPECT_EQ((rx.status == 0) + (ry.status == 0), 1) << rx.err << ry.err;
}

// A store held by another command for longer than the bounded wait: a
// clear message that names the cause, status 69, and nothing changed.
TEST_P(StoreTest, BusyStoreIsReportedAndNothingChanges) {
  store().destination(5, "Relay");
  store().destination(6, "Other");
  Child holder = spawn({"--store", store().name(), "deleteeventdest", "--id", "5"});
  std::string seen;
  ASSERT_TRUE(readUntil(holder.err, &seen, "Enter y to delete it")) << seen;
  const Outcome waiting = del({"--id", "6", "--force"});
  EXPECT_EQ(waiting.status, 69) << waiting.out << waiting.err;
  EXPECT_TRUE(contains(waiting.err, "locked by another command")) << waiting.err;
  EXPECT_TRUE(contains(waiting.err, "nothing was changed")) << waiting.err;
  finish(holder, "n\n");
  EXPECT_TRUE(store().hasDestination(5));
  EXPECT_TRUE(store().hasDestination(6));
}

// What an administrator is told: who is not an administrator and of which
// store; a new store starts with its default destination; a bad level from
// the environment says where it came from; init honours --dry-run.
TEST_P(StoreTest, MessagesNameTheAccountTheStoreAndTheSource) {
  EXPECT_EQ(
      store().rows("SELECT DEFAULTSRVR FROM " + store().table("EVNTSERVER") + " WHERE ID = 0"),
      std::vector<std::string>{"Y"})
      << "init creates the default destination 0";
  store().destination(5, "Relay");
  store().authorise(false);
  const Outcome refused = del({"--id", "5", "--force"});
  EXPECT_EQ(refused.status, 2) << refused.err;
  // The account by its name (on PostgreSQL the role, whose name starts so).
  const std::string who = store().kind() == Kind::sqlite ? account() + " " : "owner_";
  EXPECT_TRUE(contains(refused.err, "event destinations: " + who)) << refused.err;
  EXPECT_TRUE(contains(refused.err, " is not an administrator of the store ")) << refused.err;
  EXPECT_TRUE(contains(refused.err, "run \"edhost grant " +
                                        (store().kind() == Kind::sqlite ? account() + "\"" : who)))
      << refused.err;
  EXPECT_TRUE(store().hasDestination(5));

  const Outcome trace = edhost({"list", store().name()}, "", {"EDHOST_TRACE=loud"});
  EXPECT_EQ(trace.status, 64);
  EXPECT_TRUE(contains(trace.err, "environment variable EDHOST_TRACE")) << trace.err;

  const std::string fresh = dir_ + "/fresh.db";
  const Outcome dry = edhost({"--dry-run", "init", fresh, "--sample"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(contains(dry.out, "would create")) << dry.out;
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

// At a terminal a long preview is shortened, its count kept in view.
TEST_P(StoreTest, LongPreviewIsShortenedAtATerminal) {
  store().destination(5, "Relay");
  std::string insert = "INSERT INTO " + store().table("TSITDESC") + " (SITNAME, SITINFO) VALUES ";
  for (int i = 0; i < 30; ++i) {
    insert += (i > 0 ? ", ('S" : "('S") + std::to_string(100 + i) + "', 'TDST=5,6')";
  }
  store().exec(insert);
  int terminal = -1;
  const pid_t pid =
      atTerminal({"--store", store().name(), "deleteeventdest", "--id", "5"}, &terminal);
  ASSERT_GE(pid, 0);
  std::string screen;
  ASSERT_TRUE(readUntil(terminal, &screen, "or n to keep it: ")) << screen;
  ASSERT_EQ(write(terminal, "n\n", 2), 2);
  readUntil(terminal, &screen, "nothing was changed");
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  close(terminal);
  EXPECT_EQ(statusOf(wstatus), 79) << screen;
  EXPECT_TRUE(contains(screen, "rewrites 30 situations")) << screen;
  EXPECT_TRUE(contains(screen, "... and 10 more (30 situations in all)")) << screen;
  EXPECT_FALSE(contains(screen, "S129")) << "shortened: " << screen;
  EXPECT_TRUE(store().hasDestination(5));
}

E2E_BOTH_STORES(StoreTest);

// On PostgreSQL the database's roles are the boundary: a role that is not
// an administrator is refused by edhost, and refused again by the server
// when it sends the same statements itself.
TEST(PostgresStore, NonAdministratorRoleIsRefusedByEdhostAndByTheServer) {
  PGTEST_REQUIRE_SERVER();
  ScratchStore store(Kind::postgres, "roles");
  store->destination(5, "Relay");
  store->situation("A", "TDST=5,6");
  store->exec("CREATE ROLE reader_roles LOGIN");
  const auto before = store->dump();
  const std::string reader = store->nameFor("reader_roles");

  const Outcome run = edhost({"--store", reader, "deleteeventdest", "--id", "5", "--force"});
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "001E")) << run.err;
  const Outcome listed = edhost({"list", reader});
  EXPECT_EQ(listed.status, 0) << "anyone who may connect may read: " << listed.err;
  EXPECT_TRUE(contains(listed.out, "Relay")) << listed.out;

  pgtest::Server &server = pgtest::Server::shared();
  for (const char *sql : {"DELETE FROM O4SRV.EVNTSERVER WHERE ID=5",
                          "UPDATE O4SRV.TSITDESC SET SITINFO='TDST=6;'  WHERE SITNAME ='A'",
                          "INSERT INTO O4SRV.EVNTSERVER (ID, SRVRNAME) VALUES (9, 'Mine')"}) {
    bool ok = true;
    std::string err;
    server.psql(reader, sql, &ok, &err);
    EXPECT_FALSE(ok) << sql;
    EXPECT_TRUE(contains(err, "permission denied")) << err;
  }
  EXPECT_EQ(store->dump(), before);
}

// A connection lost while the COMMIT waits for its answer: the server may
// have kept the change, so edhost asks it again on a new connection, by
// the transaction's ID, and reports what it says. The commit is made to
// wait for a standby that does not exist, and the test ends edhost's
// server process while it waits; the change is then committed on the
// server, and edhost says so.
TEST(PostgresStore, ConnectionLostDuringCommitIsAskedAgainAndAnswered) {
  PGTEST_REQUIRE_SERVER();
  ScratchStore store(Kind::postgres, "commitlost");
  store->destination(5, "Relay");
  store->situation("A", "TDST=5,6");
  const std::string standby = "edhost_no_such_standby";
  store->exec("ALTER SYSTEM SET synchronous_standby_names = " + lit(standby));
  store->exec("SELECT pg_reload_conf()");
  struct Restore {
    Backend &store;
    ~Restore() {
      store.exec("ALTER SYSTEM RESET synchronous_standby_names");
      store.exec("SELECT pg_reload_conf()");
    }
  } restore{*store};
  // A new connection takes the setting once the server has read it again.
  for (int i = 0; i < 200 && store->rows("SHOW synchronous_standby_names") !=
                                 std::vector<std::string>{standby};
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  Child child = spawn({"--store", store->name(), "deleteeventdest", "--id", "5", "--force"});
  std::vector<std::string> waiting;
  for (int i = 0; i < 400 && waiting.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waiting = store->rows("SELECT pid FROM pg_stat_activity WHERE wait_event = 'SyncRep'");
  }
  ASSERT_EQ(waiting.size(), 1u) << "edhost never waited in its COMMIT";
  EXPECT_EQ(store->rows("SELECT pg_terminate_backend(" + waiting[0] + ")"),
            std::vector<std::string>{"t"});
  const Outcome run = finish(child, "");

  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(contains(run.out + run.err, "unchanged")) << run.out << run.err;
  EXPECT_FALSE(contains(run.err, "is unknown")) << run.err;
  // What the server did: the change was committed locally.
  EXPECT_FALSE(store->hasDestination(5));
  EXPECT_EQ(store->sitinfo("A"), "TDST=6;");
}

// The dialect must be in force: without it the situation query would
// select nothing and the destination would be deleted with every situation
// still naming it.
TEST(PostgresStore, StoreWithoutTheDialectIsRefused) {
  PGTEST_REQUIRE_SERVER();
  ScratchStore store(Kind::postgres, "dialect");
  store->destination(5, "Relay");
  store->exec("DROP OPERATOR edhost_dialect.~~ (text, text)");
  const Outcome run = edhost({"--store", store->name(), "deleteeventdest", "--id", "5", "--force"});
  EXPECT_EQ(run.status, 66) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "the operator edhost_dialect.~~ is missing")) << run.err;
  EXPECT_TRUE(store->hasDestination(5));
}

// The secrets that the hostile connection strings below hold, in pieces.
const char *const kSecretPieces[] = {"S3cret", "KeyPass99", "PW@"};

bool showsASecret(const std::string &text) {
  for (const char *piece : kSecretPieces) {
    if (contains(text, piece)) {
      return true;
    }
  }
  return false;
}

// A password in the connection string never shows in a message or a trace,
// however the string is written: each of these fails to open (no such
// database or role, or a string the client library refuses), and the
// message and the trace show the string exactly as masked.
TEST(PostgresStore, PasswordsAreNeverShown) {
  PGTEST_REQUIRE_SERVER();
  pgtest::Server &server = pgtest::Server::shared();
  const std::string at = "host=" + server.socketDir() + " port=" + std::to_string(server.port()) +
                         " dbname=no_such_db";
  const std::string query =
      "/no_such_db?host=" + server.socketDir() + "&port=" + std::to_string(server.port());
  struct Case {
    std::string given;
    std::string shown;
  };
  const Case cases[] = {
      {at + " password = S3cretPW", at + " password = ***"},
      {at + "\tpassword=S3cretPW", at + "\tpassword=***"},
      {at + " password='S3cretPW x'", at + " password=***"},
      {"password='S3cret\\' x\\\\' " + at, "password=*** " + at},
      {at + " sslpassword=KeyPass99", at + " sslpassword=***"},
      {at + " password=", at + " password=***"},
      {at + " password= user=S3cretPW", at + " password= ***"},
      {at + " PASSWORD=S3cretPW", at + " PASSWORD=***"},
      {at + " password='S3cret", at + " password=***"},
      {"postgresql://" + query + "&sslpassword=KeyPass99&password=S3cretPW",
       "postgresql://" + query + "&sslpassword=***&password=***"},
      {"postgresql://" + query + "&pass%77ord=S3cretPW",
       "postgresql://" + query + "&pass%77ord=***"},
      {"postgresql://u:S3cret@PW@" + query, "postgresql://u:***@" + query},
      {"postgresql://u:S3cret%40PW@" + query, "postgresql://u:***@" + query},
      {"postgresql://u:S3%zzPW@" + query, "postgresql://u:***@" + query},
      {"postgresql://" + query + "&password=S3cret&PW@", "postgresql://" + query + "&password=***"},
      {"POSTGRESQL://u:S3cret@PW@" + query, "POSTGRESQL://u:***@" + query},
  };
  for (const Case &c : cases) {
    const Outcome run =
        edhost({"--store", c.given, "deleteeventdest", "--id", "5"}, "", {"EDHOST_TRACE=all"});
    EXPECT_EQ(run.status, 66) << c.given << "\n" << run.err;
    // Messages and traces show a tab as \t.
    std::string visible = c.shown;
    for (std::size_t tab = visible.find('\t'); tab != std::string::npos; tab = visible.find('\t')) {
      visible.replace(tab, 1, "\\t");
    }
    EXPECT_TRUE(contains(run.err, "\nedhost: cannot open store " + visible + ": "))
        << c.given << "\n"
        << run.err;
    EXPECT_TRUE(contains(run.err, " openStore: opening store " + visible + "\n")) << c.given << "\n"
                                                                                  << run.err;
    EXPECT_TRUE(contains(run.err, " openStore: cannot open store " + visible + ": "))
        << c.given << "\n"
        << run.err;
    EXPECT_FALSE(showsASecret(run.out + run.err)) << c.given << "\n" << run.out << run.err;
  }

  // A store that opens shows its location, and its trace, without them.
  ScratchStore store(Kind::postgres, "secret");
  const Outcome listed = edhost(
      {"--trace", "all", "list", store->name() + " password=S3cretPW sslpassword=KeyPass99"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(
      contains(listed.err, "opening store " + store->name() + " password=*** sslpassword=***\n"))
      << listed.err;
  EXPECT_FALSE(showsASecret(listed.out + listed.err)) << listed.out << listed.err;
  const Outcome init = edhost({"init", "--dry-run", at + " password='S3cretPW x'"});
  EXPECT_EQ(init.status, 0) << init.err;
  EXPECT_TRUE(contains(init.out, "would create the store " + at + " password=***,")) << init.out;
  const Outcome created = edhost({"init", at + " password='S3cretPW x'"});
  EXPECT_EQ(created.status, 73) << created.err;
  EXPECT_TRUE(contains(created.err, "cannot create store " + at + " password=***: "))
      << created.err;
  EXPECT_FALSE(showsASecret(created.out + created.err)) << created.err;
}

// While edhost waits at its question, the process list does not show the
// password, whether it came in an argument or in EDHOST_STORE.
TEST(PostgresStore, PasswordsAreNotInTheProcessList) {
  PGTEST_REQUIRE_SERVER();
  ScratchStore store(Kind::postgres, "cmdline");
  store->destination(5, "Relay");
  const std::string secret = " password='S3cretPW x' sslpassword=KeyPass99";
  const auto procFile = [](pid_t pid, const char *name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {{"--store", store->name() + secret, "deleteeventdest", "--id", "5"}, {}},
      {{"--store=" + store->name() + secret, "deleteeventdest", "--id", "5"}, {}},
      {{"deleteeventdest", "--id", "5"}, {"EDHOST_STORE=" + store->name() + secret}},
  };
  for (const Case &c : cases) {
    Child child = spawn(c.args, c.env);
    std::string seen;
    ASSERT_TRUE(readUntil(child.err, &seen, "Enter y to delete it")) << seen;
    const std::string cmdline = procFile(child.pid, "cmdline");
    const std::string environ = procFile(child.pid, "environ");
    // Under memcheck the process list shows valgrind's own copy of the
    // command line, which no program can overwrite.
    if (cmdline.compare(0, 8, "valgrind") == 0) {
      finish(child, "n\n");
      GTEST_SKIP() << "the process list of a program under valgrind is valgrind's";
    }
    const Outcome run = finish(child, "n\n");
    EXPECT_EQ(run.status, 79) << run.err;
    EXPECT_TRUE(contains(cmdline, "deleteeventdest")) << cmdline;
    EXPECT_FALSE(showsASecret(cmdline)) << cmdline;
    EXPECT_FALSE(showsASecret(environ)) << environ;
    if (!c.env.empty()) {
      EXPECT_TRUE(contains(environ, "EDHOST_STORE=" + store->name() + " password=")) << environ;
    }
  }
  EXPECT_TRUE(store->hasDestination(5));
}

// A password that the server asks for and nothing gave is asked for at a
// terminal, once and without echo, as psql asks, and reaches the server
// only; without a terminal the message says where to give it.
TEST(PostgresStore, PasswordTheServerAsksForIsAskedAtATerminalOnly) {
  PGTEST_REQUIRE_SERVER();
  pgtest::Server &server = pgtest::Server::shared();
  ScratchStore store(Kind::postgres, "asked");
  store->destination(5, "Relay");
  const std::string password = "Typed-S3cret-PW";
  store->exec("DROP ROLE IF EXISTS asked_pw; CREATE ROLE asked_pw LOGIN PASSWORD " + lit(password));
  std::string why;
  ASSERT_TRUE(server.requirePassword("asked_pw", &why)) << why;
  const std::string name = store->nameFor("asked_pw");
  const std::string prompt = "Password for user asked_pw: ";

  const struct {
    const char *what;
    std::string typed;
    int status;
    std::string shown;
  } typing[] = {
      {"the right password", password + "\n", 0, "Relay"},
      {"a wrong one", "wrong-pw-77\n", 66, "password authentication failed for user \"asked_pw\""},
  };
  for (const auto &c : typing) {
    SCOPED_TRACE(c.what);
    int terminal = -1;
    const pid_t pid = atTerminal({"list", "destinations", name}, &terminal);
    ASSERT_GE(pid, 0);
    std::string screen;
    ASSERT_TRUE(readUntil(terminal, &screen, prompt)) << screen;
    ASSERT_EQ(write(terminal, c.typed.data(), c.typed.size()),
              static_cast<ssize_t>(c.typed.size()));
    readUntil(terminal, &screen, "until the end");  // to the end of the output
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    close(terminal);
    EXPECT_EQ(statusOf(wstatus), c.status) << screen;
    EXPECT_TRUE(contains(screen, c.shown)) << screen;
    EXPECT_EQ(count(screen, "Password for user"), 1u) << screen;
    EXPECT_FALSE(contains(screen, "S3cret") || contains(screen, "wrong-pw")) << screen;
  }

  // Interrupted at the question, edhost ends and the terminal echoes again.
  {
    int terminal = -1;
    const pid_t pid = atTerminal({"list", "destinations", name}, &terminal);
    ASSERT_GE(pid, 0);
    std::string screen;
    ASSERT_TRUE(readUntil(terminal, &screen, prompt)) << screen;
    ASSERT_EQ(write(terminal, "\x03", 1), 1);  // Ctrl-C
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    termios after{};
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    close(terminal);
    EXPECT_EQ(statusOf(wstatus), 128 + SIGINT) << screen;
    EXPECT_NE(after.c_lflag & ECHO, 0u) << "the terminal was left without echo";
  }

  // Without a terminal nothing is asked; the password comes from the
  // environment or a password file.
  const Outcome piped = edhost({"list", "destinations", name});
  EXPECT_EQ(piped.status, 66) << piped.err;
  EXPECT_FALSE(contains(piped.out + piped.err, "Password for user")) << piped.err;
  EXPECT_TRUE(contains(piped.err,
                       "no password supplied\n  The server asks for the password of "
                       "role asked_pw"))
      << piped.err;
  EXPECT_TRUE(contains(piped.err, "PGPASSWORD")) << piped.err;
  EXPECT_TRUE(contains(piped.err, "password file (~/.pgpass")) << piped.err;
  const Outcome given = edhost({"list", "destinations", name}, "", {"PGPASSWORD=" + password});
  EXPECT_EQ(given.status, 0) << given.err;
  EXPECT_TRUE(contains(given.out, "Relay")) << given.out;
}

// The client library's messages of several lines keep their line breaks,
// each further line indented under edhost's, rather than showing \n and \t.
TEST(PostgresStore, MessagesOfSeveralLinesKeepTheirLines) {
  const Outcome run = edhost({"list", "host=/nonexistent-edhost-a,/nonexistent-edhost-b dbname=x"});
  EXPECT_EQ(run.status, 66) << run.err;
  EXPECT_EQ(count(run.err, "\n    Is the server running locally"), 2u) << run.err;
  EXPECT_EQ(count(run.err, "\n  connection to server on socket \"/nonexistent-edhost-b"), 1u)
      << run.err;
  EXPECT_FALSE(contains(run.err, "\\n") || contains(run.err, "\\t")) << run.err;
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
