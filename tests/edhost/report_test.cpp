// SPDX-License-Identifier: Apache-2.0
// What edhost shows of a command's run: the progress line at a terminal and
// its pace, the one rule that shortens a long list of situations, and the
// records of a run written for scripts.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commandkit/internal/sqlliteral.h"
#include "common/text.h"
#include "host/commandservices.h"
#include "output/progress.h"
#include "output/report.h"
#include "services/session.h"
#include "store/store.h"

namespace {

using namespace edhost;
using Clock = Progress::Clock;

// The contents of a stream written through a real FILE.
class Captured {
 public:
  Captured() : file_(std::tmpfile()) { EXPECT_NE(file_, nullptr); }
  ~Captured() {
    if (file_ != nullptr) {
      (void)std::fclose(file_);
    }
  }
  std::FILE *file() { return file_; }
  std::string text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string out;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
      out.append(buffer, got);
    }
    return out;
  }

 private:
  std::FILE *file_;
};

// A clock the test moves by hand.
Clock::time_point fakeNow;
Clock::time_point fakeClock() { return fakeNow; }

constexpr const char kErase[] = "\r\033[K";

TEST(GroupedNumber, GroupsDigitsInThrees) {
  const std::vector<std::pair<std::size_t, std::string>> cases = {{0, "0"},
                                                                  {7, "7"},
                                                                  {999, "999"},
                                                                  {1000, "1,000"},
                                                                  {12345, "12,345"},
                                                                  {199983, "199,983"},
                                                                  {1000000, "1,000,000"}};
  for (const auto &[number, text] : cases) {
    EXPECT_EQ(groupedNumber(number), text);
  }
}

// The line waits one interval, is then redrawn at most once an interval
// however many requests come, the clock is read only once in a batch of
// requests, and it is erased when the run ends.
TEST(Progress, IsPacedByTheClockAndErasedAtTheEnd) {
  Captured err;
  fakeNow = Clock::time_point() + std::chrono::hours(1);
  {
    Progress progress(err.file(), true, "deleteeventdest", fakeClock);
    progress.request(50000, false);  // the situation query
    for (std::size_t i = 1; i < 10 * Progress::kCheckEvery; ++i) {
      progress.request(0, true);
    }
    EXPECT_EQ(progress.draws(), 0u) << "nothing before the first interval has passed";
    fakeNow += Progress::kInterval;
    for (std::size_t i = 0; i + 1 < Progress::kCheckEvery; ++i) {
      progress.request(0, true);
    }
    EXPECT_EQ(progress.draws(), 0u) << "the clock is read once in a batch";
    progress.request(0, true);
    EXPECT_EQ(progress.draws(), 1u);
    EXPECT_EQ(err.text(), std::string(kErase) + "deleteeventdest: 50,000 situations examined, " +
                              groupedNumber(11 * Progress::kCheckEvery - 1) + " rewritten");
    // Many more batches within one interval: no more lines.
    fakeNow += Progress::kInterval / 2;
    for (std::size_t i = 0; i < 100 * Progress::kCheckEvery; ++i) {
      progress.request(0, false);
    }
    EXPECT_EQ(progress.draws(), 1u);
    fakeNow += Progress::kInterval;
    for (std::size_t i = 0; i < Progress::kCheckEvery; ++i) {
      progress.request(0, false);
    }
    EXPECT_EQ(progress.draws(), 2u);
  }
  const std::string shown = err.text();
  ASSERT_GE(shown.size(), sizeof kErase - 1);
  EXPECT_EQ(shown.substr(shown.size() - (sizeof kErase - 1)), kErase)
      << "the line is taken away at the end";
  EXPECT_EQ(shown.find('\n'), std::string::npos) << "the line is redrawn in place";
}

TEST(Progress, ErasedLineIsDrawnAgainWhenDueAndNothingIsWrittenWhenNotShown) {
  Captured err;
  fakeNow = Clock::time_point() + std::chrono::hours(2);
  {
    Progress progress(err.file(), true, "x", fakeClock);
    progress.erase();  // nothing on screen: nothing to take away
    EXPECT_EQ(err.text(), "");
    fakeNow += Progress::kInterval;
    for (std::size_t i = 0; i < Progress::kCheckEvery; ++i) {
      progress.request(1, false);
    }
    progress.erase();
  }
  EXPECT_EQ(err.text(), std::string(kErase) + "x: " + groupedNumber(Progress::kCheckEvery) +
                            " situations examined, 0 rewritten" + kErase)
      << "erased once only";

  Captured pipe;
  {
    Progress progress(pipe.file(), false, "x", fakeClock);
    fakeNow += 100 * Progress::kInterval;
    for (std::size_t i = 0; i < 10 * Progress::kCheckEvery; ++i) {
      progress.request(1, true);
    }
    EXPECT_EQ(progress.draws(), 0u);
  }
  EXPECT_EQ(pipe.text(), "") << "no line where it is not to be shown";
}

// Through the host services, as a command calls them: the rows of a
// situation query are examined, each accepted UPDATE of a situation is
// rewritten, other statements count as requests only; a message shown takes
// the line away first.
TEST(Progress, CountsWhatTheSessionSeesAndMakesWayForAMessage) {
  char pattern[] = "/tmp/edhost-progress-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::string error;
  std::unique_ptr<Store> store = Store::create(dir + "/s.db", &error);
  ASSERT_NE(store, nullptr) << error;
  StoreFault fault;
  ASSERT_TRUE(store->begin(true, &fault)) << fault.message;
  MessageCatalog catalog;
  RunRules rules;
  rules.administrator = true;
  Captured err;
  fakeNow = Clock::time_point() + std::chrono::hours(3);
  {
    Session session(*store, catalog, rules);
    Progress progress(err.file(), true, "cmd", fakeClock);
    session.setProgress(&progress);
    auto request = [&session](std::string statement) {
      char *response = nullptr;
      int changed = 0;
      EXPECT_EQ(issueSoapRequest(&session, statement.data(), nullptr, &response, &changed), 0)
          << statement;
    };
    for (const char *name : {"A", "B", "C"}) {
      request(std::string("INSERT INTO O4SRV.TSITDESC (SITNAME, SITINFO) VALUES ('") + name +
              "', 'TDST=5,6')");
    }
    request("SELECT SITNAME, SITINFO FROM O4SRV.TSITDESC");
    for (const char *name : {"A", "B"}) {
      std::string update = "UPDATE O4SRV.TSITDESC SET SITINFO=";
      appendSqlLiteral(update, "TDST=6;");
      update += "  WHERE SITNAME =";
      appendSqlLiteral(update, name);
      request(update);
    }
    fakeNow += Progress::kInterval;
    for (std::size_t i = 6; i < Progress::kCheckEvery; ++i) {
      request("SELECT 1");
    }
    ASSERT_EQ(progress.draws(), 1u);
    EXPECT_EQ(err.text(), std::string(kErase) + "cmd: 3 situations examined, 2 rewritten");
    char number[] = "041I";
    EXPECT_EQ(displayMsg(number, nullptr, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(err.text(), std::string(kErase) + "cmd: 3 situations examined, 2 rewritten" + kErase)
        << "the line is taken away before the message";
  }
  std::string ignored;
  store->rollback(&ignored);
  store.reset();
  std::filesystem::remove_all(dir);
}

SituationChanges changesOf(std::size_t count) {
  SituationChanges changes;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = "S" + std::to_string(100 + i);
    changes.add(name, std::string_view("TDST=5,6"), "TDST=6;");
  }
  return changes;
}

// One rule for the preview and the report: at a terminal the first 20 rows
// and a line with the rest's count; elsewhere every row.
TEST(ChangeReport, IsShortenedAtATerminalAndWholeElsewhere) {
  struct Case {
    std::size_t total;
    bool terminal;
    std::size_t shown;
    std::string more;
  };
  const std::vector<Case> cases = {
      {0, true, 0, ""},
      {1, true, 1, ""},
      {20, true, 20, ""},
      {21, true, 20, "  ... and 1 more (21 situations in all)\n"},
      {200003, true, 20, "  ... and 199,983 more (200,003 situations in all)\n"},
      {200003, false, 200003, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(situationsShown(c.total, c.terminal), c.shown) << c.total << c.terminal;
    EXPECT_EQ(moreSituations(situationsShown(c.total, c.terminal), c.total), c.more) << c.total;
  }

  const SituationChanges many = changesOf(30);
  const std::string shortened = changeReport(many, false, true);
  EXPECT_NE(shortened.find("Rewrote 30 situations:\n"), std::string::npos) << shortened;
  EXPECT_NE(shortened.find("  S119 "), std::string::npos) << shortened;
  EXPECT_EQ(shortened.find("S120"), std::string::npos) << shortened;
  EXPECT_EQ(shortened.substr(shortened.size() - 41), "  ... and 10 more (30 situations in all)\n");
  const std::string whole = changeReport(many, true, false);
  EXPECT_NE(whole.find("Would rewrite 30 situations:\n"), std::string::npos) << whole;
  EXPECT_NE(whole.find("  S129       5, 6                 6\n"), std::string::npos) << whole;
  EXPECT_EQ(whole.find("more"), std::string::npos) << whole;
}

// The preview and the report show the situations in one table: columns
// aligned by the columns a name takes on a terminal (a wide character two,
// an escaped control character its escape), an unknown definition as "?";
// marked, a situation left with none says so and every one is counted,
// shown or not.
TEST(SituationsTable, IsOneLayoutForThePreviewAndTheReport) {
  SituationChanges changes;
  changes.add("\xe6\x97\xa5\xe6\x9c\xac", std::string_view("TDST=5,6"), "TDST=6;");
  changes.add("bell\a", std::nullopt, "TDST=;");
  changes.add("plain", std::string_view("TDST=5"), "TDST=;");
  const std::string marked = situationsTable(changes, false, true);
  EXPECT_EQ(marked,
            "  SITUATION  DESTINATIONS BEFORE  DESTINATIONS AFTER\n"
            "  \xe6\x97\xa5\xe6\x9c\xac       5, 6                 6\n"
            "  bell\\x07   ?                    (none)  <- no destination left\n"
            "  plain      5                    (none)  <- no destination left\n"
            "2 situations are left with no destination at all.\n");
  EXPECT_EQ(changeReport(changes, true, false), "Would rewrite 3 situations:\n" + marked);
  const std::string unmarked = situationsTable(changes, false, false);
  EXPECT_EQ(unmarked.find("no destination"), std::string::npos) << unmarked;
  EXPECT_EQ(changeReport(changes, false, false), "Rewrote 3 situations:\n" + unmarked);

  // At a terminal the rows not shown are counted among those left with none.
  SituationChanges many = changesOf(25);
  many.add("last", std::string_view("TDST=5"), "TDST=;");
  const std::string shortened = situationsTable(many, true, true);
  EXPECT_EQ(shortened.find("last"), std::string::npos) << shortened;
  EXPECT_NE(shortened.find("  ... and 6 more (26 situations in all)\n"
                           "1 situation is left with no destination at all.\n"),
            std::string::npos)
      << shortened;
}

// The records of a run, in the three script formats, exactly; with values
// that a parser trips on.
TEST(RunRecords, CarryTheOutcomeMessagesAndEverySituation) {
  SituationChanges changes;
  changes.add("Disk, \"low\"", std::string_view("TDST=5,6;SEV=1"), "TDST=6;SEV=1");
  changes.add("Only\t5", std::string_view("TDST=5"), "TDST=;");
  changes.add("Unknown", std::nullopt, "TDST=;");
  RunOutcome outcome;
  outcome.command = "deleteeventdest";
  outcome.id = "5";
  outcome.status = 0;
  outcome.result = "done";
  outcome.key = "007I@S@2@Relay@5@HP";
  outcome.message = "007I Event destination \"Relay\" (ID 5) was deleted.";
  outcome.messages = {{"041I", "Line, one"}};
  auto written = [&](ListFormat format, const SituationChanges *with) {
    Captured out;
    EXPECT_TRUE(writeRunRecords(out.file(), "/s.db", outcome, with, format));
    return out.text();
  };
  EXPECT_EQ(written(ListFormat::json, &changes),
            "{\n"
            "  \"store\": \"/s.db\",\n"
            "  \"outcome\": [\n"
            "    {\"command\": \"deleteeventdest\", \"id\": \"5\", \"status\": \"0\", "
            "\"result\": \"done\", \"key\": \"007I@S@2@Relay@5@HP\", \"message\": \"007I Event "
            "destination \\\"Relay\\\" (ID 5) was deleted.\"}\n"
            "  ],\n"
            "  \"messages\": [\n"
            "    {\"number\": \"041I\", \"text\": \"Line, one\"}\n"
            "  ],\n"
            "  \"situations\": [\n"
            "    {\"name\": \"Disk, \\\"low\\\"\", \"destinations_before\": [\"5\", \"6\"], "
            "\"destinations_after\": [\"6\"], \"sitinfo_before\": \"TDST=5,6;SEV=1\", "
            "\"sitinfo_after\": \"TDST=6;SEV=1\"},\n"
            "    {\"name\": \"Only\\t5\", \"destinations_before\": [\"5\"], "
            "\"destinations_after\": [], \"sitinfo_before\": \"TDST=5\", \"sitinfo_after\": "
            "\"TDST=;\"},\n"
            "    {\"name\": \"Unknown\", \"destinations_before\": [], \"destinations_after\": [], "
            "\"sitinfo_before\": \"\", \"sitinfo_after\": \"TDST=;\"}\n"
            "  ]\n"
            "}\n");
  EXPECT_EQ(written(ListFormat::csv, &changes),
            "section,command,id,status,result,key,message,number,text,name,destinations_before,"
            "destinations_after,sitinfo_before,sitinfo_after\r\n"
            "outcome,deleteeventdest,5,0,done,007I@S@2@Relay@5@HP,\"007I Event destination "
            "\"\"Relay\"\" (ID 5) was deleted.\",,,,,,,\r\n"
            "messages,,,,,,,041I,\"Line, one\",,,,,\r\n"
            "situations,,,,,,,,,\"Disk, \"\"low\"\"\",\"5,6\",6,\"TDST=5,6;SEV=1\","
            "TDST=6;SEV=1\r\n"
            "situations,,,,,,,,,Only\t5,5,,TDST=5,TDST=;\r\n"
            "situations,,,,,,,,,Unknown,,,,TDST=;\r\n");
  EXPECT_EQ(written(ListFormat::tsv, &changes),
            "section\tcommand\tid\tstatus\tresult\tkey\tmessage\tnumber\ttext\tname\t"
            "destinations_before\tdestinations_after\tsitinfo_before\tsitinfo_after\n"
            "outcome\tdeleteeventdest\t5\t0\tdone\t007I@S@2@Relay@5@HP\t007I Event destination "
            "\"Relay\" (ID 5) was deleted.\t\t\t\t\t\t\t\n"
            "messages\t\t\t\t\t\t\t041I\tLine, one\t\t\t\t\t\n"
            "situations\t\t\t\t\t\t\t\t\tDisk, \"low\"\t5,6\t6\tTDST=5,6;SEV=1\tTDST=6;SEV=1\n"
            "situations\t\t\t\t\t\t\t\t\tOnly\\t5\t5\t\tTDST=5\tTDST=;\n"
            "situations\t\t\t\t\t\t\t\t\tUnknown\t\t\t\tTDST=;\n");
  // A command that rewrites no situations has no such section.
  outcome.messages.clear();
  EXPECT_EQ(written(ListFormat::tsv, nullptr),
            "section\tcommand\tid\tstatus\tresult\tkey\tmessage\tnumber\ttext\n"
            "outcome\tdeleteeventdest\t5\t0\tdone\t007I@S@2@Relay@5@HP\t007I Event destination "
            "\"Relay\" (ID 5) was deleted.\t\t\n");

  std::FILE *full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_FALSE(writeRunRecords(full, "/s.db", outcome, &changes, ListFormat::json));
  (void)std::fclose(full);
}

}  // namespace
