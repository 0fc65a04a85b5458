// SPDX-License-Identifier: Apache-2.0
// The situation destination cleanup: the query, the exact decision on each
// destination list, the new SITINFO and the update list it hands on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deleteeventdest.h"
#include "fakehost.h"

namespace {

class UpdateSit : public ::testing::Test {
 protected:
  void SetUp() override { fakehost::reset(); }
  int context_ = 0;
};

std::string query(const std::string &identifier) {
  return "SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE '*TDST=*" + identifier +
         "*'";
}

std::string update(const std::string &name, const std::string &sitinfo) {
  return "UPDATE O4SRV.TSITDESC SET SITINFO='" + sitinfo + "'  WHERE SITNAME ='" + name + "'";
}

std::vector<std::string> formatsOf(const std::vector<fakehost::TraceLine> &lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const auto &l : lines) {
    out.push_back(l.format);
  }
  return out;
}

TEST_F(UpdateSit, RewriteOfOneSituation) {
  struct Case {
    const char *identifier;
    const char *sitinfo;
    bool rewritten;
    const char *newSitinfo;
  };
  const Case cases[] = {
      {"1", "TDST=1", true, ""},
      {"1", "TDST=2,1,3;A=x", true, "TDST=2,3;A=x;"},
      {"1", "A=x;TDST=10,21", false, nullptr},
      {"5", "TDST=5,5;A=x", true, "A=x;"},
      {"5", "A=x;;TDST=,5,,6,;B=y", true, "A=x;TDST=6;B=y;"},
      {"5", "TDST=1000,5,7", true, "TDST=7;"},
      {"7", "TDST=07", false, nullptr},
      {"3", "A=x;TDST=3;B=y", true, "A=x;B=y;"},
      // Only the first TDST entry holds the list and decides; a rewrite
      // drops every later one, so that none of them becomes the list.
      {"5", "TDST=5,6;A=x;TDST=5,7", true, "TDST=6;A=x;"},
      {"5", "TDST=5;TDST=5,7", true, ""},
      {"7", "TDST=7;TDST=6", true, ""},
      {"5", "A=x;TDST=5;B=y;TDST==5;;TDST;TDST=9;C=z", true, "A=x;B=y;C=z;"},
      {"5", "TDST=6;TDST=5", false, nullptr},
      {"5", "TDST;A=x;TDST=5", false, nullptr},
      // A later entry whose name is not TDST exactly is copied as it is.
      {"5", "TDST=5,6;tdst=7;TDSTX=7;X=TDST=7;Tdst;TDST =7", true,
       "TDST=6;tdst=7;TDSTX=7;X=TDST=7;Tdst;TDST =7;"},
      // The list ends at the next "="; the "=" after the name are one run.
      {"5", "TDST=5,6=7;A=x", true, "TDST=6;A=x;"},
      {"5", "TDST===5,6", true, "TDST=6;"},
      // Names and list entries are compared exactly, without trimming.
      {"5", "tdst=5", false, nullptr},
      {"5", "TDSTX=5;XTDST=5", false, nullptr},
      {"5", "TDST=15,51,55", false, nullptr},
      {"5", "TDST= 5,5 ", false, nullptr},
      {"5", "TDST=;A=5", false, nullptr},
      {"5", ";;;TDST=5;;;", true, ""},
      // A new list well beyond twenty characters is kept whole.
      {"5", "TDST=100,101,102,103,5,104,105,106,107,108;Z=1", true,
       "TDST=100,101,102,103,104,105,106,107,108;Z=1;"},
  };
  for (const Case &c : cases) {
    fakehost::reset();
    fakehost::queueAnswer(fakehost::rows({"SIT", c.sitinfo}, 2));
    EXPECT_EQ(updateSit(&context_, c.identifier), 0);
    std::vector<std::string> expected = {query(c.identifier)};
    if (c.rewritten) {
      expected.push_back(update("SIT", c.newSitinfo));
    }
    EXPECT_EQ(fakehost::statements(), expected) << c.identifier << " in " << c.sitinfo;
  }
}

TEST_F(UpdateSit, ThreeSelectedOneNamedTwiceExactly) {
  fakehost::setLevel(0xc1);
  fakehost::queueAnswer(
      fakehost::rows({"A", "TDST=10,21", "B", "X=y;TDST=2,1,1", "C", "Q=1;TDST=11"}, 2));
  EXPECT_EQ(updateSit(&context_, "1"), 0);

  const std::string sent = update("B", "X=y;TDST=2;");
  EXPECT_EQ(fakehost::statements(), (std::vector<std::string>{query("1"), sent}));
  ASSERT_EQ(fakehost::parses().size(), 1u);
  EXPECT_EQ(fakehost::parses()[0].columnCount, 2);
  for (const fakehost::Request &r : fakehost::requests()) {
    EXPECT_EQ(r.context, &context_);
    EXPECT_EQ(r.reserved, nullptr);
  }

  const std::vector<std::string> lines = {
      "Issuing request [" + query("1") + "]",
      "Comparing Situation [A]",
      "Comparing Situation [B]",
      "Updated Situation [B]",
      "Updating TDST value: [2]",
      "Updated Sitinfo [X=y;TDST=2;]",
      "Comparing Situation [C]",
      "no of Situation Updated = 3",
      "Issuing request [" + sent + "]",
  };
  EXPECT_EQ(fakehost::traceTexts(), lines);
  EXPECT_EQ(fakehost::traceLines().back().function, "issueUpdaterequest");

  const auto &events = fakehost::events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].function, "updateSit");
  EXPECT_EQ(events[0].kind, 0);
  EXPECT_EQ(events[3].function, "updateSit");
  EXPECT_EQ(events[3].kind, 1);
  EXPECT_EQ(events[3].value, 0);
}

// The trace lines of a rewrite that drops a later TDST entry show the list
// and the text that are sent, nothing of the dropped entry.
TEST_F(UpdateSit, LaterDestinationEntryDroppedInTheTrace) {
  fakehost::setLevel(0x01);
  fakehost::queueAnswer(fakehost::rows({"A", "TDST=5,6;A=x;TDST=5,7"}, 2));
  EXPECT_EQ(updateSit(&context_, "5"), 0);
  const std::string sent = update("A", "TDST=6;A=x;");
  EXPECT_EQ(fakehost::statements(), (std::vector<std::string>{query("5"), sent}));
  EXPECT_EQ(fakehost::traceTexts(), (std::vector<std::string>{
                                        "Issuing request [" + query("5") + "]",
                                        "Comparing Situation [A]",
                                        "Updated Situation [A]",
                                        "Updating TDST value: [6]",
                                        "Updated Sitinfo [TDST=6;A=x;]",
                                        "Issuing request [" + sent + "]",
                                    }));
}

TEST_F(UpdateSit, LevelBitsGuardItsLines) {
  struct Case {
    int level;
    std::vector<std::string> formats;  // of updateSit's own lines
  };
  const Case cases[] = {
      {0x01,
       {"Issuing request [%s]", "Comparing Situation [%s]", "Updated Situation [%s]",
        "Updating TDST value: [%s]", "Updated Sitinfo [%s]"}},
      {0x80, {"no of Situation Updated = %d"}},
      {0x40, {}},
  };
  for (const Case &c : cases) {
    fakehost::reset();
    fakehost::setLevel(c.level);
    fakehost::queueAnswer(fakehost::rows({"A", "TDST=4"}, 2));
    EXPECT_EQ(updateSit(&context_, "4"), 0);
    std::vector<fakehost::TraceLine> own;
    for (const auto &l : fakehost::traceLines()) {
      if (l.function == "updateSit") {
        own.push_back(l);
      }
    }
    EXPECT_EQ(formatsOf(own), c.formats) << c.level;
  }
}

TEST_F(UpdateSit, RefusedQuery) {
  fakehost::setLevel(0xc1);
  fakehost::queueAnswer(fakehost::refused(7));
  EXPECT_EQ(updateSit(&context_, "5"), 8);
  EXPECT_EQ(fakehost::statements(), std::vector<std::string>{query("5")});
  EXPECT_TRUE(fakehost::parses().empty());
  EXPECT_EQ(fakehost::traceTexts(),
            (std::vector<std::string>{"STATUS CODE RETURNED = 7", "no of Situation Updated = 0"}));
  ASSERT_FALSE(fakehost::events().empty());
  EXPECT_EQ(fakehost::events().back().value, 8);
}

TEST_F(UpdateSit, RefusedSecondOfTwoUpdates) {
  fakehost::queueAnswer(fakehost::rows({"A", "TDST=5,6", "B", "TDST=5"}, 2));
  fakehost::queueAnswer(fakehost::Answer());
  fakehost::queueAnswer(fakehost::refused(3));
  EXPECT_EQ(updateSit(&context_, "5"), 8);
  EXPECT_EQ(fakehost::statements(),
            (std::vector<std::string>{query("5"), update("A", "TDST=6;"), update("B", "")}));
}

TEST_F(UpdateSit, ResponsesWithNothingToRewrite) {
  struct Case {
    const char *what;
    fakehost::Answer answer;
    int countLine;
  };
  fakehost::Answer unparsed;
  unparsed.parseResult = 4;
  fakehost::Answer rowsWithoutArray = fakehost::rows({"A", "TDST=5"}, 2);
  rowsWithoutArray.nullValues = true;
  fakehost::Answer negative;
  negative.rowCount = -2;
  const Case cases[] = {
      {"no rows", fakehost::Answer(), 0},
      {"parse failed", unparsed, 0},
      {"rows but no array", rowsWithoutArray, 1},
      {"negative count", negative, -2},
      {"no destination entry", fakehost::rows({"A", "B=5", "C", "TDST="}, 2), 2},
  };
  for (const Case &c : cases) {
    fakehost::reset();
    fakehost::setLevel(0x80);
    fakehost::queueAnswer(c.answer);
    EXPECT_EQ(updateSit(&context_, "5"), 0) << c.what;
    EXPECT_EQ(fakehost::requests().size(), 1u) << c.what;
    EXPECT_EQ(fakehost::traceTexts(),
              std::vector<std::string>{"no of Situation Updated = " + std::to_string(c.countLine)})
        << c.what;
  }
}

TEST_F(UpdateSit, TextsBeyondNominalWidthsAreWrittenWhole) {
  // A 40-character name with a quote, and a SITINFO of over a thousand
  // characters whose new destination list is long too.
  const std::string name = "Long'" + std::string(35, 'n');
  std::string list;
  std::string kept;
  for (int i = 100; i < 200; ++i) {
    list += std::to_string(i) + ",";
    kept += (kept.empty() ? "" : ",") + std::to_string(i);
    if (i == 150) {
      list += "9,";
    }
  }
  const std::string tail = "D=" + std::string(600, 'd') + "'";
  fakehost::queueAnswer(fakehost::rows({name, "TDST=" + list + ";" + tail}, 2));
  EXPECT_EQ(updateSit(&context_, "9"), 0);
  ASSERT_EQ(fakehost::statements().size(), 2u);
  const std::string expected = "UPDATE O4SRV.TSITDESC SET SITINFO='TDST=" + kept +
                               ";D=" + std::string(600, 'd') + "'';'  WHERE SITNAME ='Long''" +
                               std::string(35, 'n') + "'";
  EXPECT_GT(expected.size(), 1023u);
  EXPECT_EQ(fakehost::statements()[1], expected);
}

TEST_F(UpdateSit, IdentifierReachesTheQueryOnlyAsALiteral) {
  EXPECT_EQ(updateSit(&context_, "1' OR '1'='1"), 0);
  EXPECT_EQ(fakehost::statements(),
            std::vector<std::string>{"SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO "
                                     "LIKE '*TDST=*1'' OR ''1''=''1*'"});
}

}  // namespace
