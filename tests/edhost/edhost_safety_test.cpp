// SPDX-License-Identifier: Apache-2.0
// edhost when the store or what surrounds it goes wrong: a store file
// replaced while a command runs, a store in another journal mode, a damaged
// store, a store its account may not write, a full disk, trace files and
// message files that are not what they should be, and output that cannot
// be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

Outcome launch(const Launch &how, const std::vector<std::string> &args,
               const std::string &input = "") {
  return finish(spawn(args, {}, how), input);
}

std::string readFile(const std::string &path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Rows of a query on an SQLite file, through a connection of the test's own
// that is closed again at once; each row's columns joined by "|".
std::vector<std::string> fileRows(const std::string &path, const std::string &sql) {
  sqlite3 *db = nullptr;
  std::vector<std::string> out;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK) << path;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    out.push_back(std::string("error: ") + sqlite3_errmsg(db));
  }
  int rc = SQLITE_ROW;
  while (stmt != nullptr && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const unsigned char *t = sqlite3_column_text(stmt, c);
      row += (c > 0 ? "|" : "") + std::string(t ? reinterpret_cast<const char *>(t) : "");
    }
    out.push_back(row);
  }
  if (stmt != nullptr && rc != SQLITE_DONE)
    out.push_back(std::string("error: ") + sqlite3_errmsg(db));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

bool intact(const std::string &path) {
  return fileRows(path, "PRAGMA integrity_check") == std::vector<std::string>{"ok"};
}

// Every destination and situation of a store file, as Backend::dump() has
// them.
std::vector<std::string> dumpFile(const std::string &path) {
  std::vector<std::string> all = fileRows(path, "SELECT * FROM EVNTSERVER ORDER BY ID");
  for (const std::string &r : fileRows(path, "SELECT * FROM TSITDESC ORDER BY SITNAME")) {
    all.push_back(r);
  }
  return all;
}

// An INSERT of situations S10000, S10001, ... with the same SITINFO.
std::string manySituations(const Backend &store, int count, const std::string &sitinfo) {
  std::string insert = "INSERT INTO " + store.table("TSITDESC") + " (SITNAME, SITINFO) VALUES ";
  for (int i = 0; i < count; ++i) {
    insert += (i > 0 ? ", ('S" : "('S") + std::to_string(10000 + i) + "', " + lit(sitinfo) + ")";
  }
  return insert;
}

// The run as the unprivileged account nobody, or a reason why it cannot be.
const char *whyNotAsNobody() {
  if (geteuid() != 0) return "runs as root only: it takes another account through setpriv";
  if (access("/usr/bin/setpriv", X_OK) != 0) return "setpriv is not installed";
  return nullptr;
}

const Launch kAsNobody{
    {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", EDHOST_PATH}, ""};

// Faults that can happen on either store.
class Safety : public StoreTest {};

// A write error on standard output fails every command with 74, said once;
// a command whose changes were kept still does not exit as a success.
TEST_P(Safety, OutputThatCannotBeWrittenFailsTheRun) {
  store().destination(5, "Relay");
  store().situation("A", "TDST=5,6");
  const std::string name = store().name();
  const std::vector<std::vector<std::string>> runs = {
      {"list", name},
      {"list", "--format", "json", name},
      {"help"},
      {"help", "deleteeventdest"},
      {"--version"},
      {"--store", name, "revoke", "nosuchaccount"},
      {"--dry-run", "--store", name, "deleteeventdest", "--id", "5", "--force"},
      {"--store", name, "deleteeventdest", "--id", "5", "--force"},
  };
  for (const auto &args : runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Outcome run = launch({{}, "/dev/full"}, args);
    EXPECT_EQ(run.status, 74) << run.err;
    EXPECT_EQ(count(run.err, "cannot write the output: " + std::string(std::strerror(ENOSPC))), 1u)
        << run.err;
  }
  EXPECT_FALSE(store().hasDestination(5)) << "the delete was kept; only its report was lost";
}

// A store without the table that names its administrators is damaged:
// nobody is told that they are not an administrator of it.
TEST_P(Safety, StoreWithoutItsAdministratorTableIsDamaged) {
  store().destination(5, "Relay");
  store().exec(store().kind() == Kind::sqlite ? "DROP TABLE EDHOST_ADMINS"
                                              : "DROP TABLE o4srv.edhost_store");
  const auto before = store().dump();
  const std::string name = store().name();
  const std::vector<std::vector<std::string>> runs = {
      {"list", name},
      {"--store", name, "deleteeventdest", "--id", "5", "--force"},
      {"--store", name, "grant", "someone", "--force"},
      {"--store", name, "revoke", "someone"},
  };
  for (const auto &args : runs) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Outcome run = edhost(args);
    EXPECT_EQ(run.status, 66) << run.out << run.err;
    EXPECT_TRUE(contains(run.err, "damaged") || contains(run.err, "not an edhost store"))
        << run.err;
    EXPECT_FALSE(contains(run.err, "ERROR:") || contains(run.err, "LINE 1")) << run.err;
    EXPECT_FALSE(contains(run.out + run.err, "not an administrator")) << run.out << run.err;
    EXPECT_FALSE(contains(run.out + run.err, "001E")) << run.out << run.err;
  }
  EXPECT_EQ(store().dump(), before);
}

// A file of the message file's name that is not one, in the directory given
// first, does not hide the installed file: edhost warns once and uses it.
TEST_P(Safety, BrokenMessageFileGivesWayToTheInstalledOne) {
  const std::string dir = dir_ + "/messages";
  std::filesystem::create_directory(dir);
  const struct {
    const char *what;
    const char *content;
  } files[] = {
      {"cut short", "<messages><message number=\"002E\">Gone"},
      {"another kind of document", "<html><body>002E</body></html>"},
      {"with a document type",
       "<!DOCTYPE messages [<!ENTITY e \"x\">]><messages><message number=\"002E\">&e;</message>"
       "</messages>"},
      {"not XML", "002E=There is nothing\n"},
      {"empty", ""},
  };
  for (const auto &f : files) {
    SCOPED_TRACE(f.what);
    std::ofstream(dir + "/zixdeleteeventdestErr.xml") << f.content;
    const Outcome run =
        edhost({"--messages", dir, "--store", store().name(), "deleteeventdest", "--id", "42"});
    EXPECT_EQ(run.status, 6) << run.err;
    EXPECT_TRUE(contains(run.err, "002E There is no event destination with ID 42")) << run.err;
    EXPECT_EQ(count(run.err, "is not a message file"), 1u) << run.err;
    EXPECT_TRUE(contains(run.err, dir + "/zixdeleteeventdestErr.xml is not a message file; using "))
        << run.err;
  }
}

// Without any message file every message is shown as its key, and edhost
// says so once, whatever the run shows.
TEST_P(Safety, MissingMessageFilesAreSaidOnce) {
  if (std::filesystem::exists(EDHOST_FULL_MESSAGE_DIR)) {
    GTEST_SKIP() << "a message file is installed in " << EDHOST_FULL_MESSAGE_DIR;
  }
  // A copy of the program away from the build tree finds no message file.
  std::filesystem::create_directory(dir_ + "/bin");
  const std::string copy = dir_ + "/bin/edhost";
  std::filesystem::copy_file(EDHOST_PATH, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  store().destination(5, "Relay");
  const struct {
    const char *what;
    std::vector<std::string> words;
    const char *input;
    const char *key;
  } runs[] = {
      {"the command's reply only", {"--id", "42"}, "", "002E@S@2@42@"},
      {"a question, then the reply", {"--id", "5"}, "n\n", "@S@2@Relay@5"},
  };
  for (const auto &r : runs) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> args{"--plugin", EDHOST_DEFAULT_PLUGIN, "--store", store().name(),
                                  "deleteeventdest"};
    args.insert(args.end(), r.words.begin(), r.words.end());
    const Outcome run = launch({{copy}, ""}, args, r.input);
    EXPECT_TRUE(contains(run.out + run.err, r.key)) << run.out << run.err;
    EXPECT_EQ(count(run.err, "showing message keys instead"), 1u) << run.err;
  }
  EXPECT_TRUE(store().hasDestination(5));
}

// The trace file is opened as itself: never through a symbolic link, at the
// end of its path or in a directory of it, and only a regular file or a
// FIFO.
TEST_P(Safety, TraceFileIsNeverAFileOfSomeoneElsesChoosing) {
  const std::string target = dir_ + "/target.log";
  std::ofstream(target) << "";
  ASSERT_EQ(symlink(target.c_str(), (dir_ + "/link.log").c_str()), 0);
  ASSERT_EQ(symlink((dir_ + "/nowhere.log").c_str(), (dir_ + "/dangling.log").c_str()), 0);
  std::filesystem::create_directory(dir_ + "/logs");
  std::filesystem::create_directory(dir_ + "/logs/deeper");
  ASSERT_EQ(symlink((dir_ + "/logs").c_str(), (dir_ + "/linked").c_str()), 0);
  const struct {
    const char *what;
    std::string path;
    std::string reason;
  } refused[] = {
      {"a link to a file", dir_ + "/link.log", "it is a symbolic link"},
      {"a link to a file not there", dir_ + "/dangling.log", "it is a symbolic link"},
      {"a directory", dir_ + "/logs", "Is a directory"},
      {"a directory named with a slash", dir_ + "/logs/", "Is a directory"},
      {"a device", "/dev/null", "not a regular file or a FIFO"},
      {"a file in a linked directory", dir_ + "/linked/trace.log",
       "its directory " + dir_ + "/linked is a symbolic link"},
      {"a linked directory deeper in", dir_ + "/linked/deeper/trace.log",
       "its directory " + dir_ + "/linked is a symbolic link"},
      {"a linked directory, doubled slashes", dir_ + "//linked//trace.log",
       "its directory " + dir_ + "/linked is a symbolic link"},
      {"a linked directory after ..", dir_ + "/logs/../linked/trace.log",
       "its directory " + dir_ + "/logs/../linked is a symbolic link"},
      {"a linked directory, named with a slash", dir_ + "/linked/",
       "its directory " + dir_ + "/linked is a symbolic link"},
      {"a directory not there", dir_ + "/missing/trace.log",
       dir_ + "/missing: No such file or directory"},
      {"a file as a directory", target + "/trace.log", target + ": Not a directory"},
  };
  // A command of a library, which traces.
  const std::vector<std::string> command{"--store", store().name(), "deleteeventdest", "--id",
                                         "42"};
  for (const auto &r : refused) {
    SCOPED_TRACE(r.what);
    std::vector<std::string> args{"--trace", "all", "--trace-file", r.path};
    args.insert(args.end(), command.begin(), command.end());
    const Outcome run = edhost(args);
    EXPECT_EQ(run.status, 64) << run.err;
    EXPECT_TRUE(contains(run.err, "cannot open trace file " + r.path + ": ")) << run.err;
    EXPECT_TRUE(contains(run.err, r.reason)) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(readFile(target), "");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/nowhere.log"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/logs/trace.log"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/logs/deeper/trace.log"));

  // Plain paths, with directories of their own and doubled slashes, work.
  for (const std::string &path :
       {dir_ + "/plain.log", dir_ + "/logs/deeper/plain.log", dir_ + "//logs/./deeper//../x.log"}) {
    SCOPED_TRACE(path);
    std::vector<std::string> args{"--trace", "all", "--trace-file", path};
    args.insert(args.end(), command.begin(), command.end());
    const Outcome plain = edhost(args);
    EXPECT_EQ(plain.status, 6) << plain.err;
    EXPECT_TRUE(contains(readFile(path), "module deleteeventdest registered"));
  }
}

// A FIFO that nobody reads is refused at once: the open does not wait for a
// reader, which would hold edhost at its start for ever. One with a reader
// takes the lines.
TEST_P(Safety, TraceFifoThatNobodyReadsIsRefusedAtOnce) {
  const std::string fifo = dir_ + "/trace.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::vector<std::string> args{"--trace", "all",          "--trace-file",    fifo,
                                      "--store", store().name(), "deleteeventdest", "--id",
                                      "42"};
  Child child = spawn(args);
  close(child.in);
  // Bounded: without the fix the child waits in its open for ever.
  int wstatus = 0;
  pid_t done = 0;
  for (int i = 0; i < 200 && done == 0; ++i) {
    done = waitpid(child.pid, &wstatus, WNOHANG);
    if (done == 0) {
      usleep(50 * 1000);
    }
  }
  if (done == 0) {
    kill(child.pid, SIGKILL);
    waitpid(child.pid, &wstatus, 0);
    close(child.out);
    close(child.err);
    FAIL() << "edhost still waits at its start after 10 seconds";
  }
  std::string err;
  for (char buffer[4096];;) {
    const ssize_t n = read(child.err, buffer, sizeof buffer);
    if (n <= 0) break;
    err.append(buffer, static_cast<std::size_t>(n));
  }
  close(child.out);
  close(child.err);
  EXPECT_EQ(statusOf(wstatus), 64) << err;
  EXPECT_TRUE(contains(err, "cannot open trace file " + fifo + ": it is a FIFO that nobody reads"))
      << err;

  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const Outcome withReader = edhost(args);
  EXPECT_EQ(withReader.status, 6) << withReader.err;
  std::string seen;
  EXPECT_TRUE(readUntil(reader, &seen, "module deleteeventdest registered")) << seen;
  close(reader);
}

// A text from the store that holds a line end and a trace line's shape is
// traced on its own line, escaped, by the library's lines and edhost's.
TEST_P(Safety, StoreTextsCannotForgeTraceLines) {
  const std::string forged = "2026-01-01 00:00:00.000000 forged.cpp:1 forged: entry";
  store().destination(5, "Relay");
  store().situation("Forger", "TDST=5,6;NOTE=x\n" + forged + "\r\x1b[2K");
  const std::string trace = dir_ + "/trace.log";
  const Outcome run = edhost({"--store", store().name(), "--trace", "all", "--trace-file", trace,
                              "deleteeventdest", "--id", "5", "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string log = readFile(trace);
  for (const std::string &line : lines(log)) {
    EXPECT_NE(line.rfind(forged, 0), 0u) << log;
  }
  EXPECT_EQ(log.find_first_of("\r\x1b"), std::string::npos) << log;
  const std::string escaped = "NOTE=x\\n" + forged + "\\r\\x1b[2K";
  EXPECT_TRUE(contains(log, "Updated Sitinfo [TDST=6;" + escaped)) << "the library's line\n" << log;
  EXPECT_GE(count(log, escaped), 2u) << "edhost's line too\n" << log;
}

E2E_BOTH_STORES(Safety);

// Faults of the store file itself, which only the embedded store has.
class SqliteSafety : public StoreTest {};

// The store file replaced while a delete runs: at its question (renamed
// over, or moved away first), or after its commit while it writes its
// report. Neither file is changed by the command or by the WAL it leaves,
// even with another connection of the old file open: the file at the path
// stays whole after edhost ends and after another edhost opens it.
TEST_P(SqliteSafety, StoreReplacedWhileTheCommandRunsChangesNeitherFile) {
  enum class When { atQuestion, afterCommit };
  const struct {
    const char *what;
    When when;
    bool movedAway;
  } cases[] = {
      {"renamed over at the question", When::atQuestion, false},
      {"moved away and replaced at the question", When::atQuestion, true},
      {"renamed over after the commit", When::afterCommit, false},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = dir_ + "/case" + std::to_string(++n);
    std::filesystem::create_directories(dir + "/other");
    store_ = Backend::make(Kind::sqlite, dir, "replaced");
    const std::string path = store().name();
    store().destination(5, "Relay");
    // Enough rewritten situations that the report after the commit does not
    // fit the pipe, so that edhost is still running when the file goes.
    store().exec(manySituations(store(), 4000, "SEV=Warning;TDST=4,5,6"));
    const auto before = store().dump();
    auto other = Backend::make(Kind::sqlite, dir + "/other", "other");
    other->destination(7, "Elsewhere");
    other->situation("Elsewhere_Only", "TDST=7");
    const auto otherBefore = other->dump();
    const std::string otherPath = other->name();
    other.reset();

    const bool ask = c.when == When::atQuestion;
    std::vector<std::string> args{"--store", path, "deleteeventdest", "--id", "5"};
    if (!ask) args.push_back("--force");
    Child child = spawn(args);
    std::string seen;
    ASSERT_TRUE(ask ? readUntil(child.err, &seen, "Enter y to delete it")
                    : readUntil(child.out, &seen, "Rewrote 4000 situations"))
        << seen;
    if (c.movedAway) {
      ASSERT_EQ(rename(path.c_str(), (dir + "/old.db").c_str()), 0);
    }
    ASSERT_EQ(rename(otherPath.c_str(), path.c_str()), 0);
    const Outcome run = finish(child, ask ? "y\n" : "");
    // The test's own connection, of the old file, closes last.
    store_.reset();
    if (ask) {
      EXPECT_EQ(run.status, 69) << run.err;
      EXPECT_TRUE(contains(run.err, "the store was replaced while the command ran")) << run.err;
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
    }
    EXPECT_TRUE(intact(path));
    EXPECT_EQ(dumpFile(path), otherBefore);
    if (c.movedAway) {
      EXPECT_TRUE(intact(dir + "/old.db"));
      EXPECT_EQ(dumpFile(dir + "/old.db"), before);
    }
    const Outcome listed = edhost({"list", "--format", "tsv", path});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(contains(listed.out, "Elsewhere_Only")) << listed.out;
    EXPECT_TRUE(intact(path));
    EXPECT_EQ(dumpFile(path), otherBefore);
  }
}

// A store in another journal mode opens and works, even while another
// connection reads it, which keeps it from being switched to WAL; the next
// command with the store to itself switches it.
TEST_P(SqliteSafety, StoreInAnotherJournalModeOpensAndWorks) {
  store().destination(5, "Relay");
  store().situation("A", "TDST=5,6");
  const std::string backup = dir_ + "/backup.db";
  store().exec("VACUUM INTO " + lit(backup));
  store().exec("PRAGMA journal_mode = DELETE");
  for (const std::string &path : {backup, store().name()}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(fileRows(path, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
    {
      // A read transaction held open by a connection of the test's own.
      sqlite3 *reader = nullptr;
      ASSERT_EQ(sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      ASSERT_EQ(
          sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM TSITDESC", nullptr, nullptr, nullptr),
          SQLITE_OK);
      const Outcome listed = edhost({"list", path});
      EXPECT_EQ(listed.status, 0) << listed.err;
      EXPECT_TRUE(contains(listed.out, "Relay")) << listed.out;
      sqlite3_close(reader);
    }
    const Outcome run = edhost({"--store", path, "deleteeventdest", "--id", "5", "--force"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fileRows(path, "SELECT SITINFO FROM TSITDESC"), std::vector<std::string>{"TDST=6;"});
    EXPECT_EQ(fileRows(path, "SELECT count(*) FROM EVNTSERVER WHERE ID = 5"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(fileRows(path, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_TRUE(intact(path));
  }
}

// A store that spans many pages, damaged in the middle: list reports the
// damage with a failure status and shows no row, whatever the damage looks
// like, a page that reads as a valid one included.
TEST_P(SqliteSafety, DamagedStoreIsReportedNeverPartlyListed) {
  std::string destinations = "INSERT INTO EVNTSERVER (ID, SRVRNAME) VALUES ";
  for (int id = 1; id <= 300; ++id) {
    destinations +=
        (id > 1 ? ", (" : "(") + std::to_string(id) + ", 'Destination " + std::to_string(id) + "')";
  }
  store().exec(destinations);
  store().exec(
      manySituations(store(), 3000, "SEV=Warning;TDST=4,5,6;NOTE=" + std::string(60, 'n')));
  // The middle page is to be one of the tables the check covers, not the
  // history that these inserts made.
  store().exec("DELETE FROM EDHOST_HISTORY; DELETE FROM EDHOST_CHANGES; VACUUM");
  const std::string pristine = store().name();
  store_.reset();
  const std::size_t size = std::filesystem::file_size(pristine);
  const std::size_t page = 4096;
  ASSERT_GT(size / page, 40u) << "the store spans many pages";
  const std::size_t middle = (size / page / 2) * page;

  const struct {
    const char *what;
    std::string content;  // written over the middle page; empty: the file cut there
    int status;           // 66 where the damage keeps the store from opening
  } damages[] = {
      {"a page of zeros", std::string(page, '\0'), 69},
      {"a copy of the next page", "next", 69},
      {"the file cut short", "", 66},
  };
  int n = 0;
  for (const auto &d : damages) {
    SCOPED_TRACE(d.what);
    const std::string path = dir_ + "/damaged" + std::to_string(++n) + ".db";
    std::filesystem::copy_file(pristine, path);
    std::string content = d.content;
    if (content == "next") {
      content.assign(page, '\0');
      std::ifstream in(path, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(middle + page));
      in.read(&content[0], static_cast<std::streamsize>(page));
    }
    if (content.empty()) {
      std::filesystem::resize_file(path, middle);
    } else {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(middle));
      file.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"list", path}, {"list", "--format", "tsv", path}, {"list", "situations", path}}) {
      const Outcome run = edhost(args);
      EXPECT_EQ(run.status, d.status) << ::testing::PrintToString(args) << run.err;
      EXPECT_TRUE(contains(run.err, "damaged") || contains(run.err, "malformed")) << run.err;
      EXPECT_EQ(run.out, "") << "no row of a damaged store is shown";
    }
  }
}

// The page numbers of the children of an interior b-tree page, read from
// the file: the left child of each cell, in key order.
std::vector<std::uint32_t> childPages(const std::string &path, std::uint32_t page,
                                      std::size_t pageSize) {
  std::string bytes(pageSize, '\0');
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>((page - 1) * pageSize));
  in.read(&bytes[0], static_cast<std::streamsize>(pageSize));
  auto at = [&bytes](std::size_t pos, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
      value = (value << 8) | static_cast<unsigned char>(bytes[pos + i]);
    return value;
  };
  std::vector<std::uint32_t> children;
  if (bytes[0] != '\x02' && bytes[0] != '\x05') return children;  // not an interior page
  for (std::uint32_t cell = 0; cell < at(3, 2); ++cell) {
    children.push_back(at(at(12 + 2 * cell, 2), 4));
  }
  return children;
}

// One page of the situations' b-tree copied over another, as a faulty disk
// or a bad restore leaves it: every page still reads as a valid one, so
// only a check of the keys' order sees it. Every command refuses the store
// with the same message, shows nothing of it and changes nothing; a delete
// whose rewrite would otherwise have reported success included.
TEST_P(SqliteSafety, PageCopiedOverAnotherIsRefusedByEveryCommand) {
  store().destination(5, "Relay");
  store().exec(manySituations(store(), 20000, "SEV=Warning;TDST=5;"));
  store().exec("PRAGMA wal_checkpoint(TRUNCATE)");
  const std::string path = store().name();
  store_.reset();
  const std::size_t pageSize =
      static_cast<std::size_t>(std::stoul(fileRows(path, "PRAGMA page_size").at(0)));
  const std::uint32_t root = static_cast<std::uint32_t>(std::stoul(
      fileRows(path, "SELECT rootpage FROM sqlite_schema WHERE name = 'TSITDESC'").at(0)));
  // The leaves under the first interior page above leaves.
  std::vector<std::uint32_t> leaves = childPages(path, root, pageSize);
  while (!leaves.empty() && !childPages(path, leaves[0], pageSize).empty()) {
    leaves = childPages(path, leaves[0], pageSize);
  }
  ASSERT_GT(leaves.size(), 4u) << "the situations span many pages";
  {
    std::string copy(pageSize, '\0');
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(static_cast<std::streamoff>((leaves[1] - 1) * pageSize));
    file.read(&copy[0], static_cast<std::streamsize>(pageSize));
    file.seekp(static_cast<std::streamoff>((leaves[3] - 1) * pageSize));
    file.write(copy.data(), static_cast<std::streamsize>(pageSize));
  }
  ASSERT_EQ(fileRows(path, "PRAGMA integrity_check"),
            std::vector<std::string>{"row not in PRIMARY KEY order for TSITDESC"});
  const std::string damaged = readFile(path);

  const std::string refused =
      "the store is damaged: its situations (TSITDESC) are not in key order";
  const struct {
    const char *what;
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {"forced delete", {"--store", path, "deleteeventdest", "--id", "5", "-f"}, ""},
      {"delete answered yes", {"--store", path, "deleteeventdest", "--id", "5"}, "y\n"},
      {"dry run", {"--store", path, "--dry-run", "deleteeventdest", "--id", "5"}, ""},
      {"view", {"--store", path, "vieweventdest", "--id", "5"}, ""},
      {"list of destinations", {"--store", path, "listeventdest"}, ""},
      {"edhost list", {"list", path}, ""},
      {"edhost list as JSON", {"list", "--format", "json", "situations", path}, ""},
      {"edhost list as TSV", {"list", "--format", "tsv", path}, ""},
      {"edhost list --uses", {"list", "--uses", "5", path}, ""},
      {"edhost list --uses as CSV", {"list", "--uses", "5", "--format", "csv", path}, ""},
      {"grant", {"--store", path, "grant", "someone-later", "--force"}, ""},
      {"revoke", {"--store", path, "revoke", account()}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = edhost(c.args, c.input);
    EXPECT_EQ(run.status, 69) << run.out << run.err;
    EXPECT_TRUE(contains(run.err, refused)) << run.err;
    EXPECT_TRUE(run.out.empty()) << "nothing read from a damaged store is shown: "
                                 << run.out.substr(0, 300);
    EXPECT_TRUE(readFile(path) == damaged) << "the store file was changed";
    EXPECT_EQ(
        std::filesystem::exists(path + "-wal") ? std::filesystem::file_size(path + "-wal") : 0u,
        0u);
  }
}

// A disk that fills while the delete rewrites the situations: the store
// refuses the statement that needs more room and every one after it, and
// the user gets one line that names the cause, not one a statement.
TEST_P(SqliteSafety, FullDiskEndsTheCommandWithOneLine) {
  store().destination(5, "Relay");
  store().exec(
      manySituations(store(), 3000, "SEV=Warning;TDST=4,5,6;NOTE=" + std::string(60, 'n')));
  // A small page cache makes the rewritten pages go to the WAL while the
  // statements run, and the WAL starts empty.
  store().exec("PRAGMA default_cache_size = 10");
  store().exec("PRAGMA wal_checkpoint(TRUNCATE)");
  const auto before = store().dump();
  for (const std::vector<std::string> &options :
       std::vector<std::vector<std::string>>{{}, {"--keep-going"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--store", store().name(), "deleteeventdest", "--id", "5", "--force"});
    Child child;
    {
      FileSizeLimit limit(64 * 1024);
      child = spawn(args);
    }
    const Outcome run = finish(child, "");
    EXPECT_EQ(run.status, 69) << run.err;
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(contains(run.err, std::strerror(EFBIG))) << run.err;
    EXPECT_TRUE(contains(run.err, "unchanged")) << run.err;
    EXPECT_FALSE(contains(run.out, "007I")) << run.out;
    EXPECT_EQ(store().dump(), before);
  }
}

// An account that may read the store but not write its directory lists
// it; one that may not change it is told why, in words that name the cause.
TEST_P(SqliteSafety, AccountThatMayNotWriteTheStoreOrItsDirectory) {
  if (const char *why = whyNotAsNobody()) GTEST_SKIP() << why;
  store().destination(5, "Relay");
  store().situation("A", "TDST=5,6");
  const std::string path = store().name();
  ASSERT_EQ(edhost({"--store", path, "grant", "nobody"}).status, 0);
  const auto before = store().dump();
  store_.reset();
  // Readable on the way for nobody, the store's directory not writable.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);

  const std::vector<std::string> list{"list", path};
  const std::vector<std::string> del{"--store", path, "deleteeventdest", "--id", "5", "--force"};
  const std::string directory =
      "the store's directory " + dir_ + " is not writable for account nobody";
  const struct {
    const char *what;
    mode_t mode;
    bool filesBeside;  // the WAL and its index kept beside the store
    bool otherJournal;
    std::vector<std::string> args;
    int status;
    std::string shown;
  } cases[] = {
      {"list", 0644, true, false, list, 0, "Relay"},
      {"list of a store in another journal mode", 0644, false, true, list, 0, "Relay"},
      {"delete without the right to write the file", 0644, true, false, del, 69,
       "edhost: deleteeventdest cannot change the store " + path +
           ": the store file is not writable for account nobody. Nothing was changed; run it "
           "as an account that may write the store, or have the store's owner give this "
           "account write access.\n"},
      {"grant without the right to write the file", 0644, true, false,
       std::vector<std::string>{"--store", path, "grant", "someone-later", "--force"}, 69,
       "the store file is not writable for account nobody"},
      {"delete without the files beside the store", 0666, false, false, del, 66, directory},
      {"list without the files beside the store", 0644, false, false, list, 66, directory},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
    if (c.otherJournal) {
      ASSERT_EQ(fileRows(path, "PRAGMA journal_mode = DELETE"), std::vector<std::string>{"delete"});
    }
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    if (c.filesBeside) {
      ASSERT_EQ(edhost(list).status, 0) << "edhost leaves them, with the store's mode";
    }
    const Outcome run = launch(kAsNobody, c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_TRUE(contains(run.out + run.err, c.shown)) << run.out << run.err;
    EXPECT_FALSE(contains(run.err, "attempt to write a readonly database")) << run.err;
    EXPECT_TRUE(intact(path));
    EXPECT_EQ(dumpFile(path), before);
  }
}

// edhost run with the directory bind-mounted read-only over itself, in a
// mount namespace of the run's own, so that nothing outside it sees the
// mount and it goes with the run.
Launch onReadOnlyMedia(const std::string &dir) {
  return Launch{{"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                 "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
                 dir, EDHOST_PATH},
                ""};
}

// Why the runs on read-only media cannot be made here, or null.
const char *whyNoReadOnlyMedia(const std::string &dir) {
  if (geteuid() != 0) return "runs as root only: it mounts a read-only bind (unshare -m)";
  if (access("/usr/bin/unshare", X_OK) != 0) return "unshare is not installed";
  const std::string probe =
      "/usr/bin/unshare -m /bin/sh -c 'mount --bind \"$0\" \"$0\" && "
      "mount -o remount,bind,ro \"$0\" && ! touch \"$0/probe\"' " +
      dir + " 2>/dev/null";
  if (std::system(probe.c_str()) != 0) {
    return "cannot mount here: needs CAP_SYS_ADMIN (in a container: --cap-add SYS_ADMIN with "
           "seccomp and AppArmor unconfined, or --privileged)";
  }
  return nullptr;
}

// A store on read-only media without the WAL and its index beside it, as a
// copy on a read-only disk or a snapshot has it: commands that only read
// it work, read as an immutable file; those that would change it are told
// why they cannot; nothing is created beside it. So with one of the two
// files there. With changes left in a
// WAL without its index the store cannot be read right, and is refused.
TEST_P(SqliteSafety, StoreOnReadOnlyMediaWithoutItsFilesBesideIt) {
  if (const char *why = whyNoReadOnlyMedia(dir_)) GTEST_SKIP() << why;
  store().destination(5, "Relay");
  store().situation("A", "TDST=5,6");
  const std::string path = store().name();
  const auto before = store().dump();
  store_.reset();
  // A copy in another journal mode, and a copy with changes in its WAL,
  // taken while a connection that wrote them still holds the WAL.
  std::filesystem::create_directory(dir_ + "/rollback");
  std::filesystem::create_directory(dir_ + "/changed");
  std::filesystem::create_directory(dir_ + "/index");
  std::filesystem::copy_file(path, dir_ + "/index/store.db");
  std::ofstream(dir_ + "/index/store.db-shm").put('\0');
  std::filesystem::copy_file(path, dir_ + "/rollback/store.db");
  ASSERT_EQ(fileRows(dir_ + "/rollback/store.db", "PRAGMA journal_mode = DELETE"),
            std::vector<std::string>{"delete"});
  {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA wal_autocheckpoint = 0; INSERT INTO EVNTSERVER (ID, SRVRNAME) "
                           "VALUES (9, 'Only in the WAL')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::filesystem::copy_file(path, dir_ + "/changed/store.db");
    std::filesystem::copy_file(path + "-wal", dir_ + "/changed/store.db-wal");
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM EVNTSERVER WHERE ID = 9", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_GT(std::filesystem::file_size(dir_ + "/changed/store.db-wal"), 0u);
  for (const char *suffix : {"-wal", "-shm"}) std::filesystem::remove(path + suffix);

  const std::string missing = "the store is on a read-only file system and its files " + path +
                              "-wal and " + path + "-shm are missing, so it can only be read";
  const std::string rollback = dir_ + "/rollback/store.db";
  const std::string changed = dir_ + "/changed/store.db";
  const std::string indexOnly = dir_ + "/index/store.db";
  const struct {
    const char *what;
    std::vector<std::string> args;
    int status;
    std::string shown;
  } cases[] = {
      {"list", {"list", path}, 0, "Relay"},
      {"list as JSON", {"list", "--format", "json", path}, 0, "\"name\": \"Relay\""},
      {"view", {"--store", path, "vieweventdest", "--id", "5"}, 0, "Relay"},
      {"list of destinations", {"--store", path, "listeventdest"}, 0, "Relay"},
      {"delete", {"--store", path, "deleteeventdest", "--id", "5", "-f"}, 69, missing},
      {"dry run of a delete",
       {"--store", path, "--dry-run", "deleteeventdest", "--id", "5"},
       69,
       missing},
      {"grant", {"--store", path, "grant", "someone-later", "--force"}, 69, missing},
      {"list with the WAL's index alone", {"list", indexOnly}, 0, "Relay"},
      {"grant with the WAL's index alone",
       {"--store", indexOnly, "grant", "someone-later", "--force"},
       69,
       "the store is on a read-only file system and its file " + indexOnly +
           "-wal is missing, so it can only be read"},
      {"list of a store in another journal mode", {"list", rollback}, 0, "Relay"},
      {"delete on a store in another journal mode",
       {"--store", rollback, "deleteeventdest", "--id", "5", "-f"},
       69,
       "the store is on a read-only file system"},
      {"list of a store with changes in a WAL without its index",
       {"list", changed},
       66,
       "the store is on a read-only file system and its file " + changed +
           "-shm is missing while its file " + changed + "-wal holds changes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = launch(onReadOnlyMedia(dir_), c.args);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_TRUE(contains(run.out + run.err, c.shown)) << run.out << run.err;
    EXPECT_FALSE(contains(run.err, "unable to open database file")) << run.err;
    for (const char *suffix : {"-wal", "-shm"}) {
      EXPECT_FALSE(std::filesystem::exists(path + suffix)) << suffix;
    }
  }
  EXPECT_EQ(dumpFile(path), before);
}

// A store shared by a group stays shared: after an account that may only
// read it listed it, whatever was beside the store then, its administrators
// can still change it. Two accounts of the group by number only (no entries
// in the system's account list): an administrator and a reader, each with a
// group of its own as well, as accounts have.
TEST_P(SqliteSafety, SharedStoreStaysSharedAfterAReaderListedIt) {
  if (const char *why = whyNotAsNobody()) GTEST_SKIP() << why;
  constexpr unsigned kGroup = 61000;
  constexpr unsigned kAdmin = 61001;
  constexpr unsigned kReader = 61002;
  const auto as = [](unsigned uid) {
    return Launch{
        {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
         "--groups=" + std::to_string(kGroup), EDHOST_PATH},
        ""};
  };
  for (int id = 11; id <= 14; ++id) store().destination(id, "Dest-" + std::to_string(id));
  store().exec("INSERT INTO EDHOST_ADMINS (ACCOUNT, GRANTED_BY) VALUES ('#61001', 'test')");
  const std::string path = store().name();
  store_.reset();
  // The group may create files in the store's directory.
  ASSERT_EQ(chown(dir_.c_str(), 0, kGroup), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0770), 0);
  ASSERT_EQ(chown(path.c_str(), kAdmin, kGroup), 0);
  ASSERT_EQ(chmod(path.c_str(), 0660), 0);
  const std::vector<std::string> beside = {path + "-wal", path + "-shm"};
  const auto removeBeside = [&] {
    for (const std::string &file : beside) std::filesystem::remove(file);
  };
  // Each file beside the store, as "missing" or "OWNER:GROUP MODE".
  const auto besideAs = [&] {
    std::vector<std::string> shown;
    for (const std::string &file : beside) {
      struct stat info {};
      std::ostringstream text;
      if (lstat(file.c_str(), &info) != 0) {
        text << "missing";
      } else {
        text << info.st_uid << ":" << info.st_gid << " " << std::oct << (info.st_mode & 0777);
      }
      shown.push_back(text.str());
    }
    return shown;
  };
  const std::vector<std::string> shared(2, "61001:61000 660");
  const std::vector<std::string> missing(2, "missing");

  // What the administrator's command creates gets the store file's group
  // and mode, though the administrator's own group is another.
  removeBeside();
  const Outcome first = launch(as(kAdmin), {"list", path});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(besideAs(), shared);

  const std::string refusal =
      "beside the store are missing, and account #61002 is not an administrator, whose command "
      "creates them with the store file's group and mode";
  const struct {
    const char *what;
    bool remove;
    bool otherJournal;
    int readerStatus;  // of the reader's list
    std::string shown;
  } cases[] = {
      {"kept from the administrator's last command", false, false, 0, "Dest-11"},
      {"missing, as beside a store copied without them", true, false, 66, refusal},
      {"missing beside a store in another journal mode", true, true, 0, "Dest-13"},
  };
  int id = 11;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherJournal) {
      ASSERT_EQ(fileRows(path, "PRAGMA journal_mode = DELETE"), std::vector<std::string>{"delete"});
    }
    if (c.remove) removeBeside();
    const std::vector<std::string> before = besideAs();
    const Outcome read = launch(as(kReader), {"list", "destinations", path});
    EXPECT_EQ(read.status, c.readerStatus) << read.out << read.err;
    EXPECT_TRUE(contains(read.out + read.err, c.shown)) << read.out << read.err;
    EXPECT_EQ(besideAs(), before) << "the reader created or changed a file beside the store";

    const std::string gone = "Dest-" + std::to_string(id);
    const Outcome changed = launch(
        as(kAdmin), {"--store", path, "deleteeventdest", "--id", std::to_string(id++), "--force"});
    EXPECT_EQ(changed.status, 0) << changed.out << changed.err;
    EXPECT_EQ(besideAs(), shared);
    const Outcome again = launch(as(kReader), {"list", "destinations", path});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_FALSE(contains(again.out, gone)) << again.out;
  }

  // Files beside the store that a reader made, as an earlier edhost let it:
  // the message names their owner, group and mode, and what to change.
  for (const std::string &file : beside) {
    ASSERT_EQ(chown(file.c_str(), kReader, kReader), 0);
  }
  const Outcome refused =
      launch(as(kAdmin), {"--store", path, "deleteeventdest", "--id", "14", "--force"});
  EXPECT_EQ(refused.status, 66) << refused.out << refused.err;
  EXPECT_TRUE(contains(refused.err, "the file " + beside[0] +
                                        " beside the store is not readable or writable for "
                                        "account #61001: its owner is #61002, its group 61002 "
                                        "and its mode 0660, the store file's group 61000 and "
                                        "mode 0660. As root, give them the store file's owner, "
                                        "group and mode: chown 61001:61000 " +
                                        beside[0] + " " + beside[1] + " && chmod 0660 "))
      << refused.err;
  for (const std::string &file : beside) {
    ASSERT_EQ(chown(file.c_str(), kAdmin, kGroup), 0);
  }
  const Outcome fixed =
      launch(as(kAdmin), {"--store", path, "deleteeventdest", "--id", "14", "--force"});
  EXPECT_EQ(fixed.status, 0) << fixed.out << fixed.err;
}

INSTANTIATE_TEST_SUITE_P(Stores, SqliteSafety, ::testing::Values(Kind::sqlite), kindParamName);

}  // namespace
