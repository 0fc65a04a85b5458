// SPDX-License-Identifier: Apache-2.0
// export and import on both stores: a round trip gives the same rows, on
// one store kind and across the two; a bad file changes nothing.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

class Exchange : public StoreTest {
 protected:
  Outcome run(std::vector<std::string> args, const std::string &input = "") {
    std::vector<std::string> full{"--store", store().name()};
    full.insert(full.end(), args.begin(), args.end());
    return edhost(full, input);
  }
  // Rows with quotes, markup, non-ASCII and the longest values allowed.
  void hostile() {
    const std::string t = store().table("EVNTSERVER");
    const std::string s = store().table("TSITDESC");
    std::string longName;
    while (longName.size() + 2 <= 128) longName += "\xc3\xa9";  // 128 bytes of é
    store().exec(
        "INSERT INTO " + t + " (ID, SRVRNAME, DESCRIPTION, SRVRTYPE, HOST1, HOST3) VALUES (999, " +
        lit(longName) + ", " + lit("<b>\"quoted\" & 'single'</b>\n\ttab\\") + ", '', '', 'h3')");
    store().exec("INSERT INTO " + t + " (ID, SRVRNAME) VALUES (21, 'Archive')");
    store().exec("INSERT INTO " + s +
                 " (SITNAME, SITINFO, DESCRIPTION, CONDITION, INTERVAL, AUTOSTART) VALUES (" +
                 lit(std::string(31, 'N')) + ", " + lit("TDST=999,21;" + std::string(115, 'x')) +
                 ", " + lit("日本語 \xf0\x9f\x98\x80") + ", '', 2147483647, 'N')");
    store().exec("INSERT INTO " + s + " (SITNAME, SITINFO) VALUES ('O''Neil \"x\" <y>', 'TDST=0')");
    // What the text form of a bulk copy gives a meaning: its end marker,
    // its NULL, its escapes, a line of only a dot.
    store().exec("INSERT INTO " + t + " (ID, SRVRNAME, DESCRIPTION, HOST1, HOST2) VALUES (22, " +
                 lit("\\.") + ", " + lit("\\.\n\\N\n.\n\\\\N\r\\t\\") + ", " + lit("\\N") +
                 ", '')");
    store().exec("INSERT INTO " + s + " (SITNAME, SITINFO, DESCRIPTION) VALUES (" + lit("\\N") +
                 ", " + lit("TDST=22;X=\\.;") + ", " + lit("\\.") + ")");
  }
  static std::string body(const std::string &document) {
    // Everything but the store's name and its administrators.
    const std::size_t at = document.find("\"store\"");
    const std::string rest = document.substr(document.find('\n', at));
    return document.substr(0, at) + rest.substr(0, rest.find("\"administrators\""));
  }
};

TEST_P(Exchange, RoundTripGivesTheSameRowsOnEachStoreKind) {
  hostile();
  const Outcome exported = run({"export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  for (Kind target : {Kind::sqlite, Kind::postgres}) {
    SCOPED_TRACE(kindName(target));
    ScratchStore other(target, "exchange_target");
    const Outcome imported =
        edhost({"--store", other->name(), "import", "--exact", "--yes", "-"}, exported.out);
    // Standard input is the file, so nothing can be asked: --yes is needed.
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Outcome again = edhost({"--store", other->name(), "export"});
    EXPECT_EQ(body(again.out), body(exported.out));
    if (target == GetParam()) {
      EXPECT_EQ(other->dump(), store().dump());
    }
    const Outcome second =
        edhost({"--store", other->name(), "import", "--exact", "--yes", "-"}, exported.out);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(contains(second.out, "Nothing to change")) << second.out;
  }
}

TEST_P(Exchange, ModesAddReplaceAndExact) {
  store().destination(5, "Five");
  store().situation("Kept", "TDST=5");
  const std::string file =
      R"({"format": "edhost-export", "version": 1,
          "destinations": [{"ID": 5, "SRVRNAME": "Renamed"}, {"ID": 6, "SRVRNAME": "Six"}],
          "situations": [{"SITNAME": "New", "SITINFO": "SEV=1", "destinations": ["6", "5"]}]})";
  const std::string path = dir_ + "/f.json";
  FILE *f = fopen(path.c_str(), "w");
  fputs(file.c_str(), f);
  fclose(f);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *says;
    bool renamed, six, kept;
  } cases[] = {
      {{"--yes"}, 64, "exists with other values", false, false, true},
      {{"--yes", "--dry-run", "--replace"}, 0, "Dry run", false, false, true},
      {{"--no-input", "--replace"}, 64, "--no-input forbids asking", false, false, true},
      {{"--yes", "--replace"}, 0, "Imported", true, true, true},
      {{"--yes", "--exact"}, 0, "Imported", true, true, false},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args{"import", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = run(args);
    SCOPED_TRACE(o.out + o.err);
    EXPECT_EQ(o.status, c.status);
    EXPECT_TRUE(contains(o.out + o.err, c.says));
    EXPECT_EQ(store().rows("SELECT SRVRNAME FROM " + store().table("EVNTSERVER") + " WHERE ID = 5"),
              std::vector<std::string>{c.renamed ? "Renamed" : "Five"});
    EXPECT_EQ(store().hasDestination(6), c.six);
    EXPECT_EQ(store().rows("SELECT count(*) FROM " + store().table("TSITDESC") +
                           " WHERE SITNAME = 'Kept'"),
              std::vector<std::string>{c.kept ? "1" : "0"});
  }
  // The list alone became the SITINFO's destination entry; 0 was kept.
  EXPECT_EQ(store().sitinfo("New"), "SEV=1;TDST=6,5;");
  EXPECT_TRUE(store().hasDestination(0));
}

TEST_P(Exchange, BadFilesAreReportedWithTheirPlaceAndChangeNothing) {
  const std::vector<std::string> before = store().dump();
  const std::string head = R"({"format": "edhost-export", "version": 1, )";
  const struct {
    std::string document;
    const char *says;
  } cases[] = {
      {"not json", "line 1, column 1"},
      {"\xef\xbb\xbf" + head + R"("destinations": []})", "begins with a byte order mark"},
      {R"({"format": "edhost-export", "version": 2})", "format version 2"},
      {head + R"("destinations": [{"ID": 1, "SRVRNAME": "x"})", "found the end of the input"},
      {head + R"("destinations": [{"ID": 1000, "SRVRNAME": "x"}]})", "destinations[0].ID: "},
      {head + R"("destinations": [{"ID": 1}]})", "destinations[0].SRVRNAME: is missing"},
      {head + R"("destinations": [{"ID": 1, "SRVRNAME": ")" + std::string(129, 'n') + "\"}]}",
       "destinations[0].SRVRNAME: is 129 bytes"},
      {head + R"("destinations": [{"ID": 1, "SRVRNAME": "x", "DEFAULTSRVR": "y"}]})",
       "destinations[0].DEFAULTSRVR: must be Y or N"},
      {head +
           R"("destinations": [{"ID": 2, "SRVRNAME": "x"}, {"ID": 1, "SRVRNAME": "x", "HOST1": 5}]})",
       "destinations[1].HOST1: must be a string or null"},
      {head + R"("destinations": [{"ID": 1, "SRVRNAME": {"bytes": "/w=="}}]})",
       "destinations[0].SRVRNAME: is not UTF-8"},
      {head + R"("situations": [{"SITNAME": "s", "SITINFO": ")" + std::string(128, 'i') + "\"}]}",
       "situations[0].SITINFO: is 128 bytes"},
      {head + R"("situations": [{"SITNAME": "s", "INTERVAL": 0}]})", "situations[0].INTERVAL"},
      {head + R"("situations": [{"SITNAME": "s", "AUTOSTART": "maybe"}]})",
       "situations[0].AUTOSTART"},
      {head + R"("situations": [{"SITNAME": "s", "SITINFO": "TDST=1", "destinations": ["2"]}]})",
       "situations[0].destinations: does not agree"},
      {head + R"("situations": [{"SITNAME": "s", "SITINFO": "TDST=44"}]})",
       "situations[0].SITINFO: its destination list names 44"},
      {head + R"("situations": [{"SITNAME": "s", "COLOUR": "red"}]})",
       "situations[0].COLOUR: no such column"},
      {head + R"("situations": [{"SITNAME": "a", "SITINFO": "TDST=0"}], )" +
           R"("situations": [{"SITNAME": "b", "SITINFO": "TDST=0"}]})",
       "the member \"situations\" is given twice"},
      {head +
           R"("format": "edhost-export", "situations": [{"SITNAME": "a", "SITINFO": "TDST=0"}]})",
       "the member \"format\" is given twice"},
  };
  for (const auto &c : cases) {
    const Outcome o = run({"import", "--yes", "-"}, c.document);
    SCOPED_TRACE(c.document.substr(0, 120) + "\n" + o.err);
    EXPECT_EQ(o.status, 64);
    EXPECT_TRUE(contains(o.err, c.says));
    EXPECT_TRUE(contains(o.err, "othing was changed"));
  }
  EXPECT_EQ(store().dump(), before);
}

TEST_P(Exchange, PlanInEachFormat) {
  const std::string file =
      R"({"format": "edhost-export", "version": 1, "destinations": [{"ID": 4, "SRVRNAME": "Four"}]})";
  const struct {
    const char *format;
    const char *says;
  } cases[] = {{"table", "create destination 4"},
               {"json", "\"action\": \"create\", \"table\": \"destinations\", \"key\": \"4\""},
               {"csv", "create,destinations,4,,,\r\n"},
               {"tsv", "create\tdestinations\t4\t\t\t\n"}};
  for (const auto &c : cases) {
    const Outcome o = run({"--format", c.format, "--dry-run", "import", "-"}, file);
    SCOPED_TRACE(o.out + o.err);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(contains(o.out, c.says));
  }
  EXPECT_FALSE(store().hasDestination(4));
}

TEST_P(Exchange, ExportRefusesToOverwriteWithoutForce) {
  const std::string path = dir_ + "/out.json";
  ASSERT_EQ(run({"export", "--output", path}).status, 0);
  EXPECT_EQ(run({"export", "--output", path}).status, 73);
  EXPECT_EQ(run({"export", "--output", path, "--force"}).status, 0);
}

// What is not a regular file is never replaced, not even with --force:
// renaming over it would replace the pipe or the link itself.
TEST_P(Exchange, ExportReplacesOnlyARegularFile) {
  const std::string fifo = dir_ + "/pipe";
  const std::string link = dir_ + "/link.json";
  const std::string target = dir_ + "/target.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(target) << "kept";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  for (const std::string &path : {fifo, link}) {
    SCOPED_TRACE(path);
    const Outcome o = run({"export", "--output", path, "--force"});
    EXPECT_EQ(o.status, 73) << o.err;
    EXPECT_TRUE(contains(o.err, "is not a regular file")) << o.err;
  }
  struct stat info {};
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  std::string kept;
  std::getline(std::ifstream(target), kept);
  EXPECT_EQ(kept, "kept");
}

// A file that appears at the name while the export runs is not replaced
// without --force: the export is stopped once its file beside the name
// exists, the name is taken, and the export then refuses and keeps it.
TEST_P(Exchange, ExportKeepsAFileMadeWhileItRan) {
  store().exec(
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 50000) "
      "INSERT INTO " +
      store().table("TSITDESC") + " (SITNAME, SITINFO) SELECT 'R' || x, 'SEV=1;TDST=0' FROM n");
  const std::string target = dir_ + "/made.json";
  const auto besideFile = [&]() {
    DIR *dir = opendir(dir_.c_str());
    bool found = false;
    for (dirent *e = dir != nullptr ? readdir(dir) : nullptr; e != nullptr; e = readdir(dir)) {
      found = found || std::string(e->d_name).rfind(".edhost-export-", 0) == 0;
    }
    if (dir != nullptr) closedir(dir);
    return found;
  };
  Child child = spawn({"--store", store().name(), "export", "--output", target});
  bool stopped = false;
  for (int i = 0; i < 20000 && !stopped; ++i) {
    stopped = besideFile() && kill(child.pid, SIGSTOP) == 0;
    if (!stopped) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  siginfo_t info{};
  const bool running =
      waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == 0;
  std::ofstream(target) << "mine";
  kill(child.pid, SIGCONT);
  const Outcome o = finish(child, "");
  if (!stopped || !running) GTEST_SKIP() << "the export ended before it could be stopped";
  EXPECT_EQ(o.status, 73) << o.err;
  EXPECT_TRUE(contains(o.err, "was made while the store was read")) << o.err;
  std::string kept;
  std::getline(std::ifstream(target), kept);
  EXPECT_EQ(kept, "mine");
  EXPECT_FALSE(besideFile()) << "the file written beside it is left";
}

// An export that cannot be written, to a full device or to a file that
// cannot grow: one line that says why, and the file named is not left
// half written (nor is the one it was written in beside it).
TEST_P(Exchange, AnExportThatCannotBeWrittenSaysWhyOnceAndLeavesNoFile) {
  std::string insert = "INSERT INTO " + store().table("TSITDESC") + " (SITNAME, SITINFO) VALUES ";
  for (int i = 0; i < 2000; ++i) {
    insert += (i > 0 ? ", ('E" : "('E") + std::to_string(i) + "', 'SEV=1;TDST=0')";
  }
  store().exec(insert);
  const std::string fresh = dir_ + "/fresh.json";
  const std::string old = dir_ + "/old.json";
  std::ofstream(old) << "the old one";
  const struct {
    const char *what;
    std::vector<std::string> args;
    std::string stdoutFile;
    std::string said;
  } cases[] = {
      {"standard output on a full device",
       {"export"},
       "/dev/full",
       std::string("cannot write the output: ") + std::strerror(ENOSPC)},
      {"a new file",
       {"export", "--output", fresh},
       "",
       "cannot write " + fresh + ": " + std::strerror(EFBIG)},
      {"a file replaced",
       {"export", "--output", old, "--force"},
       "",
       "cannot write " + old + ": " + std::strerror(EFBIG)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"--store", store().name()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Child child;
    {
      FileSizeLimit limit(64 * 1024);
      child = spawn(args, {}, {{}, c.stdoutFile});
    }
    const Outcome o = finish(child, "");
    EXPECT_EQ(o.status, 74) << o.err;
    EXPECT_EQ(count(o.err, "\n"), 1u) << o.err;
    EXPECT_TRUE(contains(o.err, c.said)) << o.err;
  }
  EXPECT_FALSE(std::ifstream(fresh).good());
  std::string kept;
  std::getline(std::ifstream(old), kept);
  EXPECT_EQ(kept, "the old one");
  for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
    EXPECT_FALSE(contains(entry.path().filename().string(), "edhost-export")) << entry.path();
  }
}

TEST_P(Exchange, KilledMidImportLeavesTheStoreUnchanged) {
  std::string file = R"({"format": "edhost-export", "version": 1,
      "destinations": [{"ID": 7, "SRVRNAME": "Seven"}], "situations": [)";
  for (int i = 0; i < 50000; ++i) {
    file += (i > 0 ? ",\n{\"SITNAME\": \"K" : "\n{\"SITNAME\": \"K") + std::to_string(100000 + i) +
            "\", \"SITINFO\": \"SEV=1\", \"destinations\": [\"7\"]}";
  }
  file += "]}";
  const std::string path = dir_ + "/large.json";
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(file.c_str(), f);
  fclose(f);
  const std::vector<std::string> before = store().dump();
  const std::string fifo = dir_ + "/trace.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Child child = spawn({"--store", store().name(), "--trace", "detail", "--trace-file", fifo,
                       "import", "--yes", path});
  close(child.in);
  // The plan goes to standard output before any write: drain it.
  std::string seen;
  std::string said;
  auto drain = [&](bool trace) {
    pollfd p[3] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}, {reader, POLLIN, 0}};
    if (poll(p, trace ? 3 : 2, 50) <= 0) return;
    for (int i = 0; i < (trace ? 3 : 2); ++i) {
      char buffer[65536];
      const ssize_t n = (p[i].revents & POLLIN) != 0 ? read(p[i].fd, buffer, sizeof buffer) : 0;
      if (n > 0) (i == 2 ? seen : said).append(buffer, static_cast<std::size_t>(n));
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!contains(seen, "import: create situation") &&
         std::chrono::steady_clock::now() < deadline) {
    drain(true);
  }
  ASSERT_TRUE(contains(seen, "import: create situation")) << "the writes never started\n" << said;
  // Stop reading the trace; once its pipe stays full, import is blocked
  // between two writes.
  int last = -1;
  int stable = 0;
  while (stable < 10 && std::chrono::steady_clock::now() < deadline) {
    drain(false);
    int queued = 0;
    ioctl(reader, FIONREAD, &queued);
    stable = queued == last ? stable + 1 : 0;
    last = queued;
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child.pid, &wstatus, WNOHANG), 0) << "import finished before it was killed";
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
  const std::size_t written = count(seen + rest, "import: create situation");
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, 50000u) << "killed mid-import";

  EXPECT_EQ(store().dump(), before);
  // The store is whole and unlocked: the same import now goes through.
  const Outcome again = run({"import", "--yes", path});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(contains(again.out, "situations 50000 created"))
      << again.out.substr(again.out.size() - 300);
}

// A file of many situations, the entry at each place made by entry(i).
std::string manySituations(std::size_t n, const std::function<std::string(std::size_t)> &entry) {
  std::string file = R"({"format": "edhost-export", "version": 1, "situations": [)";
  for (std::size_t i = 0; i < n; ++i) {
    file += (i > 0 ? ",\n" : "\n") + entry(i);
  }
  return file + "]}";
}

std::string situation(std::size_t i, const std::string &extra = "") {
  return R"({"SITNAME": "S)" + std::to_string(i) + R"(", "SITINFO": "SEV=1;TDST=0")" + extra + "}";
}

// The default destination handed from one to another: written in file
// order, the old one gives it up before the new one takes it.
TEST_P(Exchange, TheDefaultPassesToANewDestination) {
  const std::string file = R"({"format": "edhost-export", "version": 1, "destinations": [
      {"ID": 0, "SRVRNAME": "Zero", "DEFAULTSRVR": "N"},
      {"ID": 9, "SRVRNAME": "Nine", "DEFAULTSRVR": "Y"}]})";
  const Outcome o = run({"import", "--replace", "--yes", "-"}, file);
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(
      store().rows("SELECT ID FROM " + store().table("EVNTSERVER") + " WHERE DEFAULTSRVR = 'Y'"),
      std::vector<std::string>{"9"});
}

// Faults that only the end of a large file shows: the entries before were
// read, held and checked, and still nothing is changed, and the place is
// the late entry's.
TEST_P(Exchange, ALateFaultInALargeFileChangesNothingAndNamesItsPlace) {
  constexpr std::size_t n = 30000;
  const std::string good = manySituations(n, [](std::size_t i) { return situation(i); });
  const struct {
    std::string document;
    const char *says;
  } cases[] = {
      {manySituations(
           n, [](std::size_t i) { return situation(i, i == n - 1 ? R"(, "INTERVAL": -5)" : ""); }),
       "situations[29999].INTERVAL: must be a whole number"},
      // A later entry of the same name as an earlier one.
      {manySituations(n, [](std::size_t i) { return situation(i == n - 2 ? 7 : i); }),
       "situations[29998].SITNAME: S7 is given more than once"},
      {manySituations(n,
                      [](std::size_t i) {
                        return situation(i, i == n - 1 ? R"(, "destinations": ["55"])" : "");
                      }),
       "situations[29999].destinations: does not agree"},
      {manySituations(
           n, [](std::size_t i) { return situation(i, i == n - 1 ? R"(, "SITINFO2": "x")" : ""); }),
       "situations[29999].SITINFO2: no such column"},
      // Cut short: the last entry and the end of the document are missing.
      {good.substr(0, good.size() - 40), "line 30001, column"},
      {good + "]", "more follows the end of the document"},
      // The destination list of the last entry names what nothing gives.
      {manySituations(n,
                      [](std::size_t i) {
                        return i == n - 1 ? R"({"SITNAME": "Late", "destinations": ["44"]})"
                                          : situation(i);
                      }),
       "situations[29999].destinations: its destination list names 44"},
      // Two destinations after many situations, each the default.
      {good.substr(0, good.size() - 2) +
           R"(], "destinations": [{"ID": 3, "SRVRNAME": "d", "DEFAULTSRVR": "Y"},
              {"ID": 4, "SRVRNAME": "e", "DEFAULTSRVR": "Y"}]})",
       "more than one would be the default"},
  };
  store().situation("S5", "TDST=0");
  const std::vector<std::string> before = store().dump();
  for (const auto &c : cases) {
    const std::string path = dir_ + "/late.json";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.document;
    const Outcome o = run({"import", "--replace", "--yes", path});
    SCOPED_TRACE(std::string(c.says) + "\n" + o.err.substr(0, 2000));
    EXPECT_EQ(o.status, 64);
    EXPECT_TRUE(contains(o.err, c.says));
    EXPECT_TRUE(contains(o.err, "othing was changed"));
    EXPECT_EQ(store().dump(), before);
  }
  // Every bad entry of many is listed, each with its place.
  const Outcome many = run({"import", "--yes", "-"}, manySituations(n, [](std::size_t i) {
                             return situation(i, i % 3 == 0 ? R"(, "AUTOSTART": "x")" : "");
                           }));
  EXPECT_EQ(many.status, 64);
  EXPECT_TRUE(contains(many.err, "10000 bad entries")) << many.err.substr(0, 300);
  EXPECT_EQ(count(many.err, ".AUTOSTART: must be Y or N"), 10000u);
  EXPECT_TRUE(contains(many.err, "situations[29997].AUTOSTART"));
  EXPECT_EQ(store().dump(), before);
  // The good file goes in whole; a second time it changes nothing.
  const Outcome in = run({"import", "--replace", "--yes", "-"}, good);
  ASSERT_EQ(in.status, 0) << in.err;
  EXPECT_TRUE(contains(in.out, "situations 29999 created, 1 changed")) << in.err;
  const Outcome again = run({"import", "--yes", "-"}, good);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(contains(again.out, "Nothing to change")) << again.out.substr(0, 300);
}

// Import's memory does not grow with its file: four times the entries take
// no more room (the whole document held would take about a kilobyte a
// situation more).
TEST_P(Exchange, ImportMemoryDoesNotGrowWithTheFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own memory hides the import's";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's own memory hides the import's";
#endif
#endif
  auto peakKib = [&](std::size_t n) {
    const std::string path = dir_ + "/big.json";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << manySituations(n, [](std::size_t i) {
      return situation(i, ", \"DESCRIPTION\": \"Situation " + std::to_string(i) +
                              " <watched> & \\\"quoted\\\"\", \"CONDITION\": \"value above 90\"");
    });
    // A fresh store each time, so that both imports create every row.
    ScratchStore target(GetParam(), "exchange_memory");
    Launch how;
    how.stdoutFile = "/dev/null";
    Child child = spawn({"--store", target->name(), "import", "--exact", "--yes", path}, {}, how);
    close(child.in);
    std::string err;
    for (;;) {
      char buffer[4096];
      const ssize_t got = read(child.err, buffer, sizeof buffer);
      if (got <= 0) break;
      err.append(buffer, static_cast<std::size_t>(got));
    }
    close(child.err);
    if (child.out >= 0) close(child.out);
    int wstatus = 0;
    rusage usage{};
    EXPECT_EQ(wait4(child.pid, &wstatus, 0, &usage), child.pid);
    EXPECT_EQ(statusOf(wstatus), 0) << err;
    return static_cast<long>(usage.ru_maxrss);
  };
  const long small = peakKib(25000);
  const long large = peakKib(100000);
  // The larger file is some 15 MB bigger.
  EXPECT_LT(large - small, 8 * 1024) << "peak " << small << " KiB, then " << large << " KiB";
}

// A temporary file that cannot grow, as on a full disk, while the faults,
// the warnings and the plan are kept to be shown: the import changes
// nothing and says that a temporary file failed, neither blaming the
// output nor going ahead because what it would refuse with was lost.
TEST_P(Exchange, ATemporaryFileThatCannotGrowChangesNothingAndSaysWhy) {
  constexpr std::size_t n = 2000;
  // Stored situations whose destination is not there, and a file that
  // gives them as they are, and one more.
  std::string insert = "INSERT INTO " + store().table("TSITDESC") + " (SITNAME, SITINFO) VALUES ";
  for (std::size_t i = 0; i < n; ++i) {
    insert += (i > 0 ? ", ('M" : "('M") + std::to_string(i) + "', 'SEV=1;TDST=77')";
  }
  store().exec(insert);
  const std::string unchanged = dir_ + "/unchanged.json";
  const std::string created = dir_ + "/created.json";
  std::ofstream(unchanged) << manySituations(n + 1, [](std::size_t i) {
    return i < n ? R"({"SITNAME": "M)" + std::to_string(i) + R"(", "SITINFO": "SEV=1;TDST=77"})"
                 : R"({"SITNAME": "NEW", "SITINFO": "SEV=1;TDST=0"})";
  });
  std::ofstream(created) << manySituations(4 * n, [](std::size_t i) { return situation(i); });
  const struct {
    const char *what;
    std::vector<std::string> args;
    int status;
    std::string said;
  } cases[] = {
      {"destination lists that name what is not there",
       {"import", "--yes", unchanged},
       64,
       std::to_string(n) + " destination lists name destinations that are neither"},
      {"the plan as records",
       {"import", "--yes", "--format", "json", created},
       74,
       "the plan could not be kept: a temporary file failed"},
      {"the plan as a table",
       {"import", "--yes", created},
       74,
       "the plan could not be kept: a temporary file failed"},
  };
  const std::vector<std::string> before = store().dump();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"--store", store().name()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Child child;
    {
      FileSizeLimit limit(64 * 1024);
      child = spawn(args);
    }
    const Outcome o = finish(child, "");
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_TRUE(contains(o.err, c.said)) << o.err;
    EXPECT_TRUE(contains(o.err, std::strerror(EFBIG))) << o.err;
    EXPECT_TRUE(contains(o.err, "othing was changed")) << o.err;
    EXPECT_FALSE(contains(o.err, "cannot write the output")) << o.err;
    EXPECT_EQ(store().dump(), before);
  }
}

// The server's session ended while the rows stream through bulk copies:
// an export mid-copy, an import between two copies of its entries. The
// command fails as the store's, changes nothing, claims nothing, and the
// next one works.
TEST_P(Exchange, ASessionEndedMidCopyChangesNothingAndClaimsNothing) {
  if (GetParam() != Kind::postgres) GTEST_SKIP() << "a bulk copy is PostgreSQL's";
  store().exec("INSERT INTO " + store().table("TSITDESC") +
               " (SITNAME, SITINFO) SELECT 'X' || g, 'SEV=1;TDST=0' FROM generate_series(1, "
               "100000) g");
  const std::vector<std::string> before = store().dump();
  // Waits for edhost's session, whose last statement was a copy, to be
  // in the state, then ends it.
  auto endSession = [&](const std::string &state) {
    const std::string which =
        " FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND query LIKE 'COPY %' AND state "
        "= " +
        lit(state);
    bool found = false;
    for (int i = 0; i < 400 && !found; ++i) {
      found = !store().rows("SELECT pid" + which).empty();
      if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(found) << "no copy was " << state;
    store().rows("SELECT pg_terminate_backend(pid)" + which);
  };
  const sighandler_t previous = signal(SIGPIPE, SIG_IGN);
  {
    SCOPED_TRACE("export, its output not read, so that its copy waits");
    Child child = spawn({"--store", store().name(), "export"});
    endSession("active");
    const Outcome o = finish(child, "");
    EXPECT_EQ(o.status, 69) << o.err;
    EXPECT_TRUE(contains(o.err, "cannot read store")) << o.err;
  }
  {
    SCOPED_TRACE("import, its file given in two parts");
    const std::string file = manySituations(6000, [](std::size_t i) { return situation(i); });
    const std::size_t half = file.find("\n", file.size() / 2);
    Child child = spawn({"--store", store().name(), "import", "--yes", "-"});
    const std::string first = file.substr(0, half);
    for (std::size_t written = 0; written < first.size();) {
      const ssize_t n = write(child.in, first.data() + written, first.size() - written);
      ASSERT_GT(n, 0);
      written += static_cast<std::size_t>(n);
    }
    endSession("idle in transaction");
    const Outcome o = finish(child, file.substr(half));
    EXPECT_EQ(o.status, 69) << o.err;
    EXPECT_TRUE(contains(o.err, "nothing was changed")) << o.err;
    EXPECT_FALSE(contains(o.out, "Imported")) << o.out;
  }
  signal(SIGPIPE, previous);
  EXPECT_EQ(store().dump(), before);
  const Outcome again =
      run({"import", "--yes", "-"}, manySituations(3, [](std::size_t i) { return situation(i); }));
  EXPECT_EQ(again.status, 0) << again.err;
}

// Two administrators import one file at once: one waits for the other's
// write lock and then finds nothing to change, or, after waiting as long
// as a store waits, says that the store is locked; the history holds the
// one import that changed the store.
TEST_P(Exchange, TwoImportsAtOnceMakeOneChange) {
  const std::string path = dir_ + "/both.json";
  std::ofstream(path) << manySituations(20000, [](std::size_t i) { return situation(i); });
  std::vector<Child> children;
  for (int i = 0; i < 2; ++i) {
    children.push_back(spawn({"--store", store().name(), "import", "--yes", path}));
  }
  std::size_t imported = 0;
  std::size_t other = 0;
  for (Child &child : children) {
    const Outcome o = finish(child, "");
    if (contains(o.out, "situations 20000 created")) {
      ++imported;
      EXPECT_EQ(o.status, 0) << o.err;
    } else if (o.status == 0) {
      ++other;
      EXPECT_TRUE(contains(o.out, "Nothing to change")) << o.out;
    } else {
      ++other;
      EXPECT_EQ(o.status, 69) << o.err;
      EXPECT_TRUE(contains(o.err, "locked by another command")) << o.err;
    }
  }
  EXPECT_EQ(imported, 1u);
  EXPECT_EQ(other, 1u);
  EXPECT_EQ(store().rows("SELECT COUNT(*) FROM " + store().table("TSITDESC")),
            std::vector<std::string>{"20000"});
  const Outcome history = run({"history"});
  EXPECT_EQ(count(history.out, "added 20000 situations"), 1u) << history.out;
  EXPECT_EQ(count(history.out, "import " + path), 1u) << history.out;
}

E2E_BOTH_STORES(Exchange);

}  // namespace
