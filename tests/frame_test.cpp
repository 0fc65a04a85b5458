// SPDX-License-Identifier: Apache-2.0
// The tracing rules, the trace records and the build identification.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "deleteeventdest.h"
#include "fakehost.h"
#include "module/buildinfo.h"

namespace {

// Each test starts at level 0 with empty recordings, and with the known counters moved on so that
// no level cached by an earlier test is used.
class Frame : public ::testing::Test {
 protected:
  void SetUp() override { fakehost::reset(); }
};

// The smallest traced call: there is no array to release, yet the function still passes through
// its entry, detail line and exit.
void releaseNothing() { deleteValuesArray(nullptr, 3); }

// Bit 0x40 alone turns on the events and bit 0x01 alone the detail line. 0x41 and 0xff contain
// both, while 0x80 and 0x3e contain neither and must stay silent.
TEST_F(Frame, LevelBitsGuardEventsAndLines) {
  struct Case {
    int level;
    std::size_t events;
    std::size_t lines;
  };
  // deleteValuesArray(nullptr, 3): entry and exit events, one detail line.
  const Case cases[] = {{0x00, 0, 0}, {0x40, 2, 0}, {0x01, 0, 1}, {0x80, 0, 0},
                        {0x41, 2, 1}, {0x3e, 0, 0}, {0xff, 2, 1}};
  for (const Case &c : cases) {
    // Without this the events and lines of the earlier cases would be counted again.
    fakehost::reset();
    fakehost::setLevel(c.level);
    releaseNothing();
    EXPECT_EQ(fakehost::events().size(), c.events) << std::hex << c.level;
    EXPECT_EQ(fakehost::traceLines().size(), c.lines) << std::hex << c.level;
  }
}

TEST_F(Frame, EntryAndExitEvents) {
  fakehost::setLevel(0x40);
  releaseNothing();
  ASSERT_EQ(fakehost::events().size(), 2u);
  // These references point into the fake host's list, so they must not be used after the reset
  // further down.
  const fakehost::Event &entry = fakehost::events()[0];
  const fakehost::Event &exit = fakehost::events()[1];
  EXPECT_EQ(entry.function, "deleteValuesArray");
  EXPECT_EQ(entry.kind, 0);
  EXPECT_EQ(exit.kind, 1);
  EXPECT_EQ(exit.value, 0);
  EXPECT_EQ(entry.line, entry.record->line) << "the record holds the entry event's line";
  EXPECT_GT(exit.line, entry.line) << "the exit passes its own line";

  fakehost::reset();
  fakehost::setLevel(0x40);
  displayOneParamMessage("p", "004I", "file.xml", false);
  ASSERT_EQ(fakehost::events().size(), 2u);
  EXPECT_EQ(fakehost::events()[1].kind, 2) << "a function without result exits with kind 2";

  fakehost::reset();
  fakehost::setLevel(0x40);
  char a[] = "a";
  char *strings[] = {a};
  char *joined = getDelimitedStringFromArray(strings, 1, ',');
  ASSERT_EQ(fakehost::events().size(), 2u);
  // The fake host fills in the pointer only for the function named by kTracePointerExitFunction;
  // for another one it would stay null.
  EXPECT_EQ(fakehost::events()[1].pointer, joined) << "a string result exits with its pointer";
  std::free(joined);
}

// The first call asks for the level once and the second reuses it, yet each writes its line, which
// makes two. After the counter moves, the third call asks again, gets 0 and adds no line.
TEST_F(Frame, LevelIsCachedUntilTheCounterMoves) {
  fakehost::setLevel(0x01);
  releaseNothing();
  EXPECT_EQ(fakehost::syncCalls(), 1);
  releaseNothing();
  EXPECT_EQ(fakehost::syncCalls(), 1) << "the cached level serves while the stamp is current";
  EXPECT_EQ(fakehost::traceLines().size(), 2u);

  fakehost::setLevel(0x00);  // moves the unit's counter
  releaseNothing();
  EXPECT_EQ(fakehost::syncCalls(), 2);
  EXPECT_EQ(fakehost::traceLines().size(), 2u) << "the new level is in force";
}

TEST_F(Frame, FunctionAndUnitRecords) {
  // A level with an active bit makes the function report to the host, and setLevel moves only
  // counters already seen.
  fakehost::setLevel(0x40);
  releaseNothing();
  const TraceFunctionRecord *r = fakehost::recordOf("deleteValuesArray");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r->name), "deleteValuesArray");
  // The fake host cuts the name by this length, while the check above reads up to the NUL; both
  // must give the same 17 letters.
  EXPECT_EQ(r->nameLength, 17);
  EXPECT_EQ(r->flags, 0x800u);
  EXPECT_EQ(r->cachedLevel, 0x40);
  EXPECT_EQ(r->cachedStamp, *r->syncCounter);
  for (unsigned char b : r->reserved) {
    EXPECT_EQ(b, 0);
  }

  const TraceUnitRecord *u = r->unit;
  const unsigned char header[8] = {0x90, 0x01, 0, 0, 0, 0, 0, 0x02};
  EXPECT_EQ(std::memcmp(u->header, header, 8), 0);
  const std::string file(u->sourceFile, u->sourceFileLength);
  EXPECT_NE(file.find("zixeventdestutil.cpp"), std::string::npos) << file;
  // 11 and 8 are the lengths of the texts that __DATE__ and __TIME__ give, as in "Jan  1 2000" and
  // "12:00:00".
  EXPECT_EQ(u->compileDateLength, 11u);
  EXPECT_EQ(std::strlen(u->compileDate), 11u);
  EXPECT_EQ(u->compileTimeLength, 8u);
  EXPECT_EQ(u->compileTime[2], ':');
  EXPECT_EQ(std::string(u->levelText, u->levelTextLength), "1.15");
  EXPECT_EQ(std::string(u->componentText, u->componentTextLength), "*");
  EXPECT_EQ(u->reserved1, 0u);
  EXPECT_EQ(u->reserved2, 0u);
  EXPECT_EQ(u->buildInfo, &wqbld00);

  // The answer has to be waiting on standard input before the confirmation is called.
  fakehost::setStdin("y");
  confirmCommandExection("006E", "file.xml");
  const TraceFunctionRecord *c = fakehost::recordOf("confirmCommandExecution");
  ASSERT_NE(c, nullptr) << "the confirmation's record bears the corrected name";
  EXPECT_EQ(c->flags, 0x200u);
  // The pointers are compared, not the contents: one unit record and one counter serve both
  // functions, so moving the counter refreshes the two together.
  EXPECT_EQ(c->unit, u) << "functions of one unit share its record";
  EXPECT_EQ(c->syncCounter, r->syncCounter);
}

// The values change from build to build, so mostly their form is checked: lengths, a part of the
// text, or two entries that must agree.
TEST(BuildInfo, RecordAndStrings) {
  void *out = nullptr;
  wqbld00(&out);
  EXPECT_EQ(out, &values_list);
  void *again = nullptr;
  wqbld00(&again);
  EXPECT_EQ(again, out);

  const BuildInfoRecord &r = values_list;
  EXPECT_EQ(r.infoCount, 18);
  EXPECT_EQ(r.commentCount, 7);
  for (int i = 0; i < 18; ++i) {
    EXPECT_NE(r.infoStrings[i], nullptr) << i;
  }
  // The list ends with a null just past its 18 entries, so a reader may go by the count or by the
  // null. The 7 comments follow the same rule.
  EXPECT_EQ(r.infoStrings[18], nullptr);
  for (int i = 0; i < 7; ++i) {
    EXPECT_NE(r.commentStrings[i], nullptr) << i;
  }
  EXPECT_EQ(r.commentStrings[7], nullptr);

  EXPECT_EQ(std::strlen(r.infoStrings[0]), 11u) << r.infoStrings[0];
  EXPECT_EQ(std::strlen(r.infoStrings[1]), 8u) << r.infoStrings[1];
  EXPECT_NE(std::strstr(r.infoStrings[2], "buildinfo.cpp"), nullptr);
  EXPECT_STREQ(r.infoStrings[3], "");
  EXPECT_STREQ(r.infoStrings[4], r.infoStrings[5]);
  EXPECT_STRNE(r.infoStrings[4], "");
  EXPECT_STREQ(r.infoStrings[6], "");
  EXPECT_STREQ(r.infoStrings[12], r.infoStrings[13]);
  EXPECT_EQ(std::strlen(r.infoStrings[14]), 2u);
  // atol gives 0 for text that does not start with a number, so this also proves that the entry is
  // numeric.
  EXPECT_GT(std::atol(r.infoStrings[16]), 0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(std::strchr(r.commentStrings[i], '='), nullptr) << r.commentStrings[i];
  }
  // The notice names the licence and the file that holds it.
  EXPECT_NE(std::strstr(r.commentStrings[6], "Apache License, Version 2.0"), nullptr)
      << r.commentStrings[6];
  EXPECT_NE(std::strstr(r.commentStrings[6], "LICENSE"), nullptr) << r.commentStrings[6];
}

}  // namespace
