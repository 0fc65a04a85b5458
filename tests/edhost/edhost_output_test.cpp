// SPDX-License-Identifier: Apache-2.0
// What a run shows, end to end on both stores: at a terminal a progress line
// while many situations are examined and rewritten, and a shortened report;
// through a pipe neither, and the report whole; with edhost --format, the
// whole outcome for scripts and nothing else on standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

class Output : public StoreTest {
 protected:
  // Situations S000000... that each name destinations 7 and 8.
  void manySituations(int count) {
    const std::string table = store().table("TSITDESC");
    const std::string last = std::to_string(count - 1);
    if (store().kind() == Kind::sqlite) {
      store().exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                   last + ") INSERT INTO " + table +
                   " (SITNAME, SITINFO) SELECT printf('S%06d', i), 'TDST=3,7,8' FROM n");
    } else {
      store().exec("INSERT INTO " + table +
                   " (SITNAME, SITINFO) SELECT 'S' || lpad(i::text, 6, '0'), 'TDST=3,7,8' FROM "
                   "generate_series(0, " +
                   last + ") AS i");
    }
  }
  // The store as edhost shows it, as json writes it.
  std::string shownStore() {
    const Outcome listed = edhost({"--format", "json", "list", "admins", store().name()});
    EXPECT_EQ(listed.status, 0) << listed.err;
    const std::string head = "{\n  \"store\": ";
    const std::size_t end = listed.out.find(",\n", head.size());
    EXPECT_EQ(listed.out.compare(0, head.size(), head), 0) << listed.out;
    return listed.out.substr(head.size(), end - head.size());
  }
};

// Everything the terminal showed until edhost ended.
std::string screenUntilExit(int terminal, pid_t pid, int *status) {
  std::string screen;
  readUntil(terminal, &screen, std::string(1, '\0') + "never shown");
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  *status = statusOf(wstatus);
  return screen;
}

const std::regex kProgressLine(
    "\r\x1b\\[K(deleteeventdest(?: \\(preview\\))?): ([0-9,]+) situations examined, ([0-9,]+) "
    "rewritten");

// At a terminal: the progress line appears, during the rehearsal before
// the question or during the delete after it, each time in place and
// erased before anything else is shown; the report is shortened. Through a
// pipe: no progress and every situation in the report.
TEST_P(Output, ProgressAndAShortReportOnlyAtATerminal) {
  constexpr int kSituations = 50000;
  store().destination(7, "Relay");
  store().destination(8, "Backup");
  manySituations(kSituations);

  int terminal = -1;
  // The rewrites sent as texts take long enough for the progress line to
  // appear (it waits a quarter of a second).
  const pid_t pid = atTerminal({"--store", store().name(), "deleteeventdest", "--id", "7"},
                               &terminal, {"EDHOST_NO_PREPARED_REWRITE=1"});
  ASSERT_GE(pid, 0);
  std::string asked;
  ASSERT_TRUE(readUntil(terminal, &asked, "or n to keep it: ")) << asked.substr(0, 2000);
  ASSERT_EQ(write(terminal, "y\n", 2), 2);
  int status = -1;
  const std::string screen = asked + screenUntilExit(terminal, pid, &status);
  close(terminal);
  ASSERT_EQ(status, 0) << screen.substr(0, 2000);
  EXPECT_FALSE(store().hasDestination(7));

  std::size_t lines = 0;
  for (auto m = std::sregex_iterator(screen.begin(), screen.end(), kProgressLine);
       m != std::sregex_iterator(); ++m) {
    ++lines;
    const std::size_t end = static_cast<std::size_t>(m->position() + m->length());
    EXPECT_EQ(screen.compare(end, 4, "\r\x1b[K"), 0)
        << "a progress line is taken away or redrawn at once: "
        << screen.substr(static_cast<std::size_t>(m->position()), 200);
    EXPECT_EQ((*m)[2].str(), "50,000") << m->str();
  }
  EXPECT_GE(lines, 1u) << "no progress line: " << screen.substr(0, 2000);
  EXPECT_TRUE(contains(screen, "Rewrote 50000 situations:")) << screen.substr(0, 2000);
  EXPECT_TRUE(contains(screen, "  ... and 49,980 more (50,000 situations in all)"))
      << screen.substr(screen.size() > 2000 ? screen.size() - 2000 : 0);
  EXPECT_TRUE(contains(screen, "S000019 ")) << screen.substr(0, 4000);
  EXPECT_FALSE(contains(screen, "S000020 ")) << "the report is shortened";
  EXPECT_EQ(count(screen, "situations in all)"), 2u) << "preview and report, by one rule";

  const Outcome piped = del({"--id", "8", "--force"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_FALSE(contains(piped.err, "examined")) << piped.err.substr(0, 500);
  EXPECT_FALSE(contains(piped.err, "\x1b")) << piped.err.substr(0, 500);
  EXPECT_TRUE(contains(piped.out, "Rewrote 50000 situations:")) << piped.out.substr(0, 500);
  EXPECT_FALSE(contains(piped.out, "more (")) << "whole through a pipe";
  EXPECT_EQ(count(piped.out, "\n  S0"), static_cast<std::size_t>(kSituations));
  EXPECT_TRUE(contains(piped.out, "\n  S049999    3, 8                 3\n"))
      << piped.out.substr(piped.out.size() - 500);
}

// edhost --format: the whole outcome in each script format, exactly, and
// nothing else on standard output; for a delete done, a dry run (which
// changes nothing), a declined one and one that fails.
TEST_P(Output, FormatWritesTheWholeOutcomeForScripts) {
  store().destination(5, "Relay \"east\"");
  store().situation("A", "TDST=5,6");
  store().situation("B, b", "SEV=1;TDST=5");
  store().situation("C", "TDST=6");
  const std::string where = shownStore();
  // The store as a csv or tsv field shows it: in json's quotes, less them.
  const std::string plain = where.substr(1, where.size() - 2);
  ASSERT_EQ(plain.find_first_of("\\\",\t"), std::string::npos) << plain;
  const std::string jsonSituations =
      "  \"situations\": [\n"
      "    {\"name\": \"A\", \"destinations_before\": [\"5\", \"6\"], \"destinations_after\": "
      "[\"6\"], \"sitinfo_before\": \"TDST=5,6\", \"sitinfo_after\": \"TDST=6;\"},\n"
      "    {\"name\": \"B, b\", \"destinations_before\": [\"5\"], \"destinations_after\": [], "
      "\"sitinfo_before\": \"SEV=1;TDST=5\", \"sitinfo_after\": \"SEV=1;\"}\n"
      "  ]\n";
  const std::string header =
      "section,command,id,status,result,key,message,number,text,name,destinations_before,"
      "destinations_after,sitinfo_before,sitinfo_after";
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string input;
    int status;
    bool changes;  // the store is changed afterwards
    std::string out;
  };
  const std::vector<Case> cases = {
      {"a dry run",
       {"--format", "json", "--dry-run"},
       "",
       0,
       false,
       "{\n  \"store\": " + where +
           ",\n"
           "  \"outcome\": [\n"
           "    {\"command\": \"deleteeventdest\", \"id\": \"5\", \"status\": \"0\", \"result\": "
           "\"dry-run\", \"key\": \"007I@S@3@Relay \\\"east\\\"@5@HP\", \"message\": \"007I Dry "
           "run: event destination \\\"Relay \\\"east\\\"\\\" (ID 5) would be deleted from the "
           "store " +
           plain +
           ".\"}\n"
           "  ],\n"
           "  \"messages\": [],\n" +
           jsonSituations + "}\n"},
      {"declined",
       {"--format", "tsv"},
       "n\n",
       79,
       false,
       std::regex_replace(header, std::regex(","), "\t") +
           "\n"
           "outcome\tdeleteeventdest\t5\t79\tdeclined\t\tEvent destination 5 was not deleted; "
           "nothing "
           "was changed.\t\t\t\t\t\t\t\n"},
      {"done, as csv",
       {"--format", "csv", "--force"},
       "",
       0,
       true,
       header +
           "\r\n"
           "outcome,deleteeventdest,5,0,done,\"007I@S@3@Relay \"\"east\"\"@5@HP\",\"007I Event "
           "destination \"\"Relay \"\"east\"\"\"\" (ID 5) was deleted from the store " +
           plain +
           ".\",,,,,,,\r\n"
           "situations,,,,,,,,,A,\"5,6\",6,\"TDST=5,6\",TDST=6;\r\n"
           "situations,,,,,,,,,\"B, b\",5,,SEV=1;TDST=5,SEV=1;\r\n"},
      {"failed: no such destination",
       {"--format", "json", "--force"},
       "",
       6,
       false,
       "{\n  \"store\": " + where +
           ",\n"
           "  \"outcome\": [\n"
           "    {\"command\": \"deleteeventdest\", \"id\": \"5\", \"status\": \"6\", \"result\": "
           "\"failed\", \"key\": \"002E@S@2@5@HP\", \"message\": \"002E There is no event "
           "destination with ID 5 in the store " +
           plain +
           ". Run \\\"edhost list\\\" to see the destinations and their IDs.\"}\n"
           "  ],\n"
           "  \"messages\": [],\n"
           "  \"situations\": []\n"
           "}\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = store().dump();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--id", "5"});
    const Outcome run = del(args, c.input);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(store().dump() != before, c.changes);
  }
}

// --format names one of the four formats, and is refused where it has no
// meaning, before anything is run.
TEST_P(Output, FormatIsCheckedBeforeTheRun) {
  store().destination(5, "Relay");
  const auto before = store().dump();
  const Outcome unknown = del({"--format", "xml", "--id", "5", "--force"});
  EXPECT_EQ(unknown.status, 64);
  EXPECT_TRUE(contains(unknown.err, "unknown format xml (table, json, csv or tsv)")) << unknown.err;
  const Outcome init = edhost({"--format", "json", "init", dir_ + "/other.db"});
  EXPECT_EQ(init.status, 64);
  EXPECT_TRUE(contains(init.err, "--format is for list, history, export, import and the commands"))
      << init.err;
  EXPECT_EQ(store().dump(), before);
  // table is the people's report, as without --format.
  const Outcome table = del({"--format", "table", "--dry-run", "--id", "5"});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_TRUE(contains(table.out, "Dry run: nothing was changed")) << table.out;
}

E2E_BOTH_STORES(Output);

}  // namespace
