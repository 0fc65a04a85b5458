// SPDX-License-Identifier: Apache-2.0
// The view command through the fake host: the destination's properties and
// the situations that name it by the destination-list rule, and every
// outcome with its key, return code and statements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commandrun.h"
#include "commands/vieweventdest/vieweventdest.h"
#include "fakehost.h"

namespace {

using commandrun::Scenario;
using commandrun::Shown;

const char kCommand[] = "vieweventdest";

commandrun::Result run(const Scenario &s) { return commandrun::run(&vieweventdest, kCommand, s); }

std::string destination(int id) {
  return "SELECT SRVRNAME,DESCRIPTION,SRVRTYPE,DEFAULTSRVR,HOST1,HOST2,HOST3,HOST4,HOST5,HOST6,"
         "HOST7,HOST8 FROM O4SRV.EVNTSERVER WHERE ID=" +
         std::to_string(id);
}
std::string situations(int id) {
  return "SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE '*TDST=*" +
         std::to_string(id) + "*'";
}

fakehost::Answer row(std::vector<std::string> values) {
  values.resize(12);
  return fakehost::rows(values, 12);
}
const fakehost::Answer kConsole =
    row({"console", "Ops bridge", "relay", "N", "east:5529", "", "west"});

TEST(ViewEventDest, MessageFile) { commandrun::expectMessageFile(kCommand); }

TEST(ViewEventDest, Outcomes) {
  struct Case {
    const char *what;
    std::vector<std::string> options;
    std::vector<fakehost::Answer> answers;
    std::string key;
    int rc;
    std::vector<std::string> statements;
    bool shows;
  };
  fakehost::Answer unparsed;
  unparsed.parseResult = 3;
  fakehost::Answer twelveColumnsNoValues;
  twelveColumnsNoValues.rowCount = 1;
  twelveColumnsNoValues.nullValues = true;
  const Case cases[] = {
      {"shown",
       {"--id", "5"},
       {kConsole, fakehost::Answer()},
       "007I@S@2@5@0",
       0,
       {destination(5), situations(5)},
       true},
      {"shown, the ID as given",
       {"-i", "05"},
       {kConsole, fakehost::Answer()},
       "007I@S@2@05@0",
       0,
       {destination(5), situations(5)},
       true},
      {"destination 0",
       {"--serverId", "0"},
       {kConsole, fakehost::Answer()},
       "007I@S@2@0@0",
       0,
       {destination(0), situations(0)},
       true},
      {"no such destination",
       {"--id", "5"},
       {fakehost::Answer()},
       "002E@S@2@5@HP",
       6,
       {destination(5)},
       false},
      {"two rows",
       {"--id", "5"},
       {fakehost::rows(std::vector<std::string>(24, "x"), 12)},
       "099E@S",
       8,
       {destination(5)},
       false},
      {"a row without values",
       {"--id", "5"},
       {twelveColumnsNoValues},
       "099E@S",
       8,
       {destination(5)},
       false},
      {"lookup refused",
       {"--id", "5"},
       {fakehost::refused()},
       "099E@S",
       8,
       {destination(5)},
       false},
      {"lookup not understood", {"--id", "5"}, {unparsed}, "099E@S", 8, {destination(5)}, false},
      {"situations refused",
       {"--id", "5"},
       {kConsole, fakehost::refused()},
       "099E@S",
       8,
       {destination(5), situations(5)},
       false},
      {"situations not understood",
       {"--id", "5"},
       {kConsole, unparsed},
       "099E@S",
       8,
       {destination(5), situations(5)},
       false},
      {"no ID", {}, {}, "008E@S", 6, {}, false},
      {"ID option without its value", {"--id"}, {}, "008E@S", 6, {}, false},
      {"ID out of range", {"--id", "1000"}, {}, "005E@S@1@1000", 6, {}, false},
      {"ID not a number", {"--id", "5x"}, {}, "005E@S@1@5x", 6, {}, false},
      {"a property option", {"--id", "5", "-p", "NAME=x"}, {}, "009E@S@1@-p", 6, {}, false},
      {"a force option", {"--id", "5", "--force"}, {}, "009E@S@1@--force", 6, {}, false},
      {"a stray value", {"--id", "5", "6"}, {}, "009E@S@1@6", 6, {}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    s.options = c.options;
    s.answers = c.answers;
    s.authorized = false;  // viewing changes nothing and asks nobody
    const auto [rc, key] = run(s);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(fakehost::statements(), c.statements);
    EXPECT_EQ(fakehost::displays().empty(), !c.shows);
    EXPECT_EQ(fakehost::authorizationCalls(), 0);
  }
}

// The situations are shown in the order of their names, whatever order the
// store answers in.
TEST(ViewEventDest, ShowsEveryPropertyAndTheSituationsThatNameIt) {
  Scenario s;
  s.options = {"--id", "5"};
  s.answers = {
      row({"O'Brien's <desk> & caf\xc3\xa9", "", "relay", "Y", "east:5529", "", "west", "", "", "",
           "", "h8"}),
      fakehost::rows(
          {
              "runs of ,",   ";;TDST=,,5,;",    // a run of separators only separates
              "named",       "TDST=5",          // the list names 5
              "named twice", "A=x;TDST=7,5,5",  // once, however often
              "run of =",    "TDST==5",         // the list begins after the "=" run
              "other ids",   "TDST=15,25,50",   // the pattern's wider selection
              "leading 0",   "TDST=05",         // 5 is not 05
              "not TDST",    "X=TDST=5",        // the entry's name is X
              "TDSTX",       "TDSTX=5",         // nor is it TDSTX
              "first wins",  "TDST=6;TDST=5",   // the first destination entry holds the list
              "cut at =",    "TDST=6=5",        // the list ends at the next "="
          },
          2),
  };
  const auto [rc, key] = run(s);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(key, "007I@S@2@5@4");
  EXPECT_EQ(commandrun::shown(), (std::vector<Shown>{
                                     {"041I", {"5"}},
                                     {"042I", {"O'Brien's <desk> & caf\xc3\xa9"}},
                                     {"043I", {""}},
                                     {"044I", {"relay"}},
                                     {"045I", {"Y"}},
                                     {"046I", {"1", "east:5529"}},
                                     {"046I", {"3", "west"}},
                                     {"046I", {"8", "h8"}},
                                     {"047I", {"named"}},
                                     {"047I", {"named twice"}},
                                     {"047I", {"run of ="}},
                                     {"047I", {"runs of ,"}},
                                 }));
}

}  // namespace
