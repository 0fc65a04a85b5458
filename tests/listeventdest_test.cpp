// SPDX-License-Identifier: Apache-2.0
// The list command through the fake host: one line per destination with
// the number of situations that name it by the destination-list rule, and
// every outcome with its key, return code and statements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commandrun.h"
#include "commands/listeventdest/listeventdest.h"
#include "fakehost.h"

namespace {

using commandrun::Scenario;
using commandrun::Shown;

const char kCommand[] = "listeventdest";

commandrun::Result run(const Scenario &s) { return commandrun::run(&listeventdest, kCommand, s); }

const std::string kDestinations =
    "SELECT ID,SRVRNAME,DEFAULTSRVR FROM O4SRV.EVNTSERVER ORDER BY ID";
const std::string kSituations = "SELECT SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE '*TDST=*'";

const fakehost::Answer kTwo = fakehost::rows({"0", "Default", "Y", "5", "Relay", "N"}, 3);

TEST(ListEventDest, MessageFile) { commandrun::expectMessageFile(kCommand); }

TEST(ListEventDest, Outcomes) {
  struct Case {
    const char *what;
    std::vector<std::string> options;
    std::vector<fakehost::Answer> answers;
    std::string key;
    int rc;
    std::vector<std::string> statements;
    std::vector<Shown> shown;
  };
  fakehost::Answer unparsed;
  unparsed.parseResult = 3;
  const std::vector<Shown> both = {{"061I", {"0", "Default", "0"}}, {"060I", {"5", "Relay", "0"}}};
  const Case cases[] = {
      {"listed",
       {},
       {kTwo, fakehost::Answer()},
       "007I@S@2@2@HP",
       0,
       {kDestinations, kSituations},
       both},
      {"no destination", {}, {fakehost::Answer()}, "003I@S@1@HP", 0, {kDestinations}, {}},
      {"destinations refused", {}, {fakehost::refused()}, "099E@S", 8, {kDestinations}, {}},
      {"destinations not understood", {}, {unparsed}, "099E@S", 8, {kDestinations}, {}},
      {"situations refused",
       {},
       {kTwo, fakehost::refused()},
       "099E@S",
       8,
       {kDestinations, kSituations},
       {}},
      {"situations not understood",
       {},
       {kTwo, unparsed},
       "099E@S",
       8,
       {kDestinations, kSituations},
       {}},
      {"an option", {"--id", "5"}, {}, "009E@S@1@--id", 6, {}, {}},
      {"an argument", {"all"}, {}, "009E@S@1@all", 6, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    s.options = c.options;
    s.answers = c.answers;
    s.authorized = false;  // listing changes nothing and asks nobody
    const auto [rc, key] = run(s);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(fakehost::statements(), c.statements);
    EXPECT_EQ(commandrun::shown(), c.shown);
    EXPECT_EQ(fakehost::authorizationCalls(), 0);
  }
}

// A situation counts once for each destination its list names, however
// often it names it, and only where the rule says it names it.
TEST(ListEventDest, CountsByTheDestinationListRule) {
  Scenario s;
  s.answers = {
      fakehost::rows({"0", "Default", "Y", "1", "O'Brien & <Co>", "N", "5", "Relay", "N", "10",
                      "Tickets", "N", "100", "Archive", "N"},
                     3),
      fakehost::rows(
          {
              "TDST=5,10",           // 5 and 10
              "A=x;TDST=10,10",      // 10, once
              "TDST=1000,5;B=y",     // 5; 1000 names no destination
              "TDST=05,010",         // none: 05 is not 5
              "X=TDST=1;TDST=,,1,",  // 1, from the first entry named TDST
              "TDST==100=5",         // 100: the list begins after the run of "=" and ends at "="
              "TDST=6;TDST=5",       // none of the listed: only the first TDST entry counts
              "TDSTX=5;TDST",        // none: TDSTX is not TDST, and TDST has no list
          },
          1),
  };
  const auto [rc, key] = run(s);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(key, "007I@S@2@5@HP");
  EXPECT_EQ(commandrun::shown(), (std::vector<Shown>{
                                     {"061I", {"0", "Default", "0"}},
                                     {"060I", {"1", "O'Brien & <Co>", "1"}},
                                     {"060I", {"5", "Relay", "2"}},
                                     {"060I", {"10", "Tickets", "2"}},
                                     {"060I", {"100", "Archive", "1"}},
                                 }));
}

}  // namespace
