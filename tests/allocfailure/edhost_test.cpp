// SPDX-License-Identifier: Apache-2.0
// edhost's own services with every heap allocation that a command's run
// makes failing in turn: the request service, the change log, the report
// and the run around them, with the delete command of the library on a
// sample store. No exception gets out and nothing crashes; a run either does
// the whole work and says so, or changes nothing and says why: running out
// of memory in the host ends with a message that says so and the
// host-failure status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commandrun.h"
#include "cli/options.h"
#include "deleteeventdest.h"
#include "failingmalloc.h"
#include "services/changes.h"
#include "services/messages.h"
#include "store/sample.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;

// Every row of the destinations and situations.
std::vector<std::string> dump(const std::string &path) {
  sqlite3 *db = nullptr;
  std::vector<std::string> rows;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  for (const char *sql : {"SELECT ID || '|' || SRVRNAME FROM EVNTSERVER ORDER BY ID",
                          "SELECT SITNAME || '|' || SITINFO FROM TSITDESC ORDER BY SITNAME"}) {
    sqlite3_stmt *stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      rows.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return rows;
}

std::string readAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Standard output and error sent to files while it lives.
class Captured {
 public:
  Captured(const std::string &out, const std::string &err) {
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = dup(STDOUT_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, STDOUT_FILENO);
    dup2(e, STDERR_FILENO);
    close(o);
    close(e);
  }
  ~Captured() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut_, STDOUT_FILENO);
    dup2(savedErr_, STDERR_FILENO);
    close(savedOut_);
    close(savedErr_);
  }
  Captured(const Captured &) = delete;
  Captured &operator=(const Captured &) = delete;

 private:
  int savedOut_;
  int savedErr_;
};

struct RunCase {
  const char *what;
  std::vector<std::string> words;
  bool changes;  // the whole work changes the store
};

void sweep(const std::vector<RunCase> &cases) {
  const fs::path dir = fs::temp_directory_path() / ("edhost-alloc-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string sample = (dir / "sample.db").string();
  const std::string work = (dir / "work.db").string();
  const std::string out = (dir / "out.txt").string();
  const std::string err = (dir / "err.txt").string();
  {
    std::string error;
    std::unique_ptr<edhost::Store> store = edhost::Store::create(sample, &error);
    ASSERT_NE(store, nullptr) << error;
    ASSERT_TRUE(edhost::fillStore(*store, true, &error)) << error;
  }
  const std::vector<std::string> before = dump(sample);

  edhost::Command command{"deleteeventdest", &deleteeventdest, "test", "static"};
  for (const RunCase &c : cases) {
    SCOPED_TRACE(c.what);
    edhost::Options options;
    options.program = "edhost";
    options.command = command.name;
    options.store = work;
    options.storeGiven = true;
    options.args = c.words;
    options.dryRun = std::string(c.what) == "dry run";
    options.keepGoing = std::string(c.what) == "keep going";
    std::vector<std::string> after;
    std::size_t failures = 0;
    for (long k = 0;; ++k) {
      fs::copy_file(sample, work, fs::copy_options::overwrite_existing);
      fs::remove(work + "-wal");
      fs::remove(work + "-shm");
      edhost::MessageCatalog catalog;
      catalog.setDirectories({EDHOST_MESSAGE_DIR});
      int status = -1;
      {
        Captured captured(out, err);
        failingmalloc::beginWindow(k);
        try {
          status = edhost::runCommand(options, command, catalog);
        } catch (...) {
          status = -2;
        }
        failingmalloc::endWindow();
      }
      const bool failed = failingmalloc::failed();
      const std::string said = readAll(out) + readAll(err);
      const std::vector<std::string> now = dump(work);
      {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(work.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; ROLLBACK", nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << "the run left the store locked when allocation " << k << " failed: " << readAll(out)
            << readAll(err);
        sqlite3_close(db);
      }
      ASSERT_NE(status, -2) << "an exception got out when allocation " << k << " failed";
      if (k == 0) {
        ASSERT_EQ(status, 0) << said;
        after = now;
        EXPECT_EQ(after != before, c.changes) << said;
        continue;
      }
      if (!failed) {
        break;
      }
      SCOPED_TRACE("allocation " + std::to_string(k) + " failed, status " + std::to_string(status) +
                   ": " + said);
      if (status == 0) {
        EXPECT_EQ(now, after);
        continue;
      }
      ++failures;
      EXPECT_EQ(now, before) << "a failed run changes nothing";
      EXPECT_EQ(said.find("007I"), std::string::npos);
      EXPECT_EQ(said.find("Rewrote"), std::string::npos);
      if (status == edhost::kExitNoStore) {
        // SQLite, short of memory while it reads the file's header, may
        // read it as another file's: the store is then not opened at all.
        EXPECT_NE(said.find("cannot open store"), std::string::npos);
        continue;
      }
      EXPECT_TRUE(said.find("unchanged") != std::string::npos ||
                  said.find("nothing was changed") != std::string::npos ||
                  said.find("nothing was deleted") != std::string::npos);
      if (status == edhost::kExitStoreFailure) {
        EXPECT_NE(said.find("out of memory"), std::string::npos);
      } else {
        // The library's own running out of memory, in its own words.
        EXPECT_TRUE(status == 6 || status == 8) << status;
      }
      if (::testing::Test::HasFailure()) {
        break;
      }
    }
    EXPECT_GT(failures, 0u);
  }
  fs::remove_all(dir);
}

// Destination 10 is named by two situations of the sample.
TEST(EdhostAllocationFailure, CommandRunEndsTruthfully) {
  sweep({{"delete", {"--id", "10", "--force"}, true}, {"dry run", {"--id", "10"}, false}});
}

// --keep-going keeps only what remains after a refused statement: a run
// whose library ran out of memory in its cleanup after the accepted DELETE
// is undone, not kept as a delete that leaves situations naming the ID.
TEST(EdhostAllocationFailure, KeepGoingRunEndsTruthfully) {
  sweep({{"keep going", {"--id", "10", "-f"}, true}});
}

// The change log keeps one entry for each accepted UPDATE, also when room
// runs out half way through noting one: what it hands back is always whole.
TEST(EdhostAllocationFailure, ChangeLogStaysWhole) {
  const std::string update = "UPDATE O4SRV.TSITDESC SET SITINFO='TDST=6;'  WHERE SITNAME ='A'";
  const std::string other = "UPDATE O4SRV.TSITDESC SET SITINFO='TDST=7;'  WHERE SITNAME ='B'";
  for (long k = 1;; ++k) {
    edhost::ChangeLog log;
    bool threw = false;
    failingmalloc::beginWindow(k);
    try {
      log.noteAccepted(update, 1);
      log.noteAccepted(other, 1);
    } catch (const std::bad_alloc &) {
      threw = true;
    }
    failingmalloc::endWindow();
    const bool failed = failingmalloc::failed();
    edhost::SituationChanges changes = log.take();
    ASSERT_LE(changes.size(), 2u) << k;
    std::map<std::string, std::string> seen;
    for (const edhost::SituationChange change : changes) {
      seen[std::string(change.name)] = std::string(change.after);
    }
    ASSERT_EQ(seen.size(), changes.size()) << k;
    if (seen.count("A") != 0) {
      EXPECT_EQ(seen["A"], "TDST=6;") << k;
    }
    if (seen.count("B") != 0) {
      EXPECT_EQ(seen["B"], "TDST=7;") << k;
      EXPECT_EQ(seen.count("A"), 1u) << "the notes are kept in order: " << k;
    }
    EXPECT_EQ(threw, failed) << k;
    if (!failed) {
      EXPECT_EQ(changes.size(), 2u);
      break;
    }
  }
}

}  // namespace
