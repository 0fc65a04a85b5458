// SPDX-License-Identifier: Apache-2.0
// The situation update request: one UPDATE per (name, new SITINFO) pair.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "deleteeventdest.h"
#include "fakehost.h"

namespace {

class UpdateRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakehost::reset();
    fakehost::setLevel(0xc1);
  }
  int context_ = 0;
};

std::string update(const std::string &sitinfoLiteral, const std::string &nameLiteral) {
  return "UPDATE O4SRV.TSITDESC SET SITINFO=" + sitinfoLiteral + "  WHERE SITNAME =" + nameLiteral;
}

TEST_F(UpdateRequest, OneStatementPerPairInListOrderWithQuotesDoubled) {
  const std::string longName(40, 'N');
  const std::string quotes(600, '\'');  // doubled, the statement passes 1023 characters
  struct Case {
    std::string name, sitinfo, statement;
  };
  const Case cases[] = {
      {"S1", "A=x;TDST=2;", update("'A=x;TDST=2;'", "'S1'")},
      {"O'Brien", "A='x';", update("'A=''x'';'", "'O''Brien'")},
      {"S3", "", update("''", "'S3'")},
      {"'", "''", update("''''''", "''''")},
      {longName, quotes, update("'" + quotes + quotes + "'", "'" + longName + "'")},
  };
  std::list<std::string> updates;
  std::vector<std::string> expected;
  std::vector<std::string> lines;
  for (const Case &c : cases) {
    updates.push_back(c.name);
    updates.push_back(c.sitinfo);
    expected.push_back(c.statement);
    lines.push_back("Issuing request [" + c.statement + "]");
  }

  EXPECT_EQ(issueUpdaterequest(&context_, updates, 1), 0);
  EXPECT_EQ(fakehost::statements(), expected);
  EXPECT_EQ(fakehost::traceTexts(), lines);
  for (const fakehost::Request &r : fakehost::requests()) {
    EXPECT_EQ(r.context, &context_);
    EXPECT_EQ(r.reserved, nullptr);
    EXPECT_NE(r.outValue, nullptr);
    EXPECT_TRUE(r.responseOut);
  }
}

TEST_F(UpdateRequest, RefusedStatementIsTracedAndTheRestAreStillSent) {
  fakehost::queueAnswer(fakehost::Answer());
  fakehost::queueAnswer(fakehost::refused(5));
  fakehost::queueAnswer(fakehost::Answer());
  EXPECT_EQ(issueUpdaterequest(&context_, {"A", "a;", "B", "b;", "C", "c;"}, 3), 8);
  const std::vector<std::string> lines = {
      "Issuing request [" + update("'a;'", "'A'") + "]",
      "Issuing request [" + update("'b;'", "'B'") + "]",
      "STATUS CODE RETURNED = 5",
      "Issuing request [" + update("'c;'", "'C'") + "]",
  };
  EXPECT_EQ(fakehost::traceTexts(), lines);
  EXPECT_EQ(fakehost::traceLines()[2].format, "STATUS CODE RETURNED = %d");

  const auto &events = fakehost::events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].function, "issueUpdaterequest");
  EXPECT_EQ(events[0].kind, 0);
  EXPECT_EQ(events[1].kind, 1);
  EXPECT_EQ(events[1].value, 8);
}

TEST_F(UpdateRequest, LevelBitsGuardItsLines) {
  struct Case {
    int level;
    std::vector<std::string> formats;
  };
  const Case cases[] = {
      {0x01, {"Issuing request [%s]", "Issuing request [%s]"}},
      {0x80, {"STATUS CODE RETURNED = %d"}},
      {0x40, {}},
  };
  for (const Case &c : cases) {
    fakehost::reset();
    fakehost::setLevel(c.level);
    fakehost::queueAnswer(fakehost::refused(1));
    EXPECT_EQ(issueUpdaterequest(&context_, {"A", "a;", "B", "b;"}, 2), 8);
    std::vector<std::string> formats;
    for (const auto &l : fakehost::traceLines()) {
      formats.push_back(l.format);
    }
    EXPECT_EQ(formats, c.formats) << c.level;
    EXPECT_EQ(fakehost::events().size(), c.level == 0x40 ? 2u : 0u);
  }
}

TEST_F(UpdateRequest, WhatIsSentForCountAndList) {
  struct Case {
    int count;
    std::list<std::string> updates;
    std::size_t sent;
  };
  const Case cases[] = {
      {0, {"A", "a;"}, 0},             // no situation selected, whatever the list holds
      {-1, {"A", "a;"}, 0},            //
      {4, {}, 0},                      // nothing to rewrite
      {1, {"A", "a;", "B"}, 1},        // a trailing name without SITINFO ends the walk
      {1, {"A", "a;", "B", "b;"}, 2},  //
  };
  for (const Case &c : cases) {
    fakehost::reset();
    EXPECT_EQ(issueUpdaterequest(&context_, c.updates, c.count), 0);
    EXPECT_EQ(fakehost::requests().size(), c.sent) << c.count << " " << c.updates.size();
  }
}

}  // namespace
