// SPDX-License-Identifier: Apache-2.0
// Message display with one to three parameters, and the confirmation.
#include <gtest/gtest.h>

#include <cstdio>

#include "deleteeventdest.h"
#include "fakehost.h"

namespace {

// The fake host keeps its displays, trace lines and events in state shared by the whole program,
// so it is reset before each test. Without that, the sizes and indexes checked below would count
// records left by an earlier test.
class Display : public ::testing::Test {
 protected:
  void SetUp() override { fakehost::reset(); }
};

TEST_F(Display, HandsDisplayMsgCopiesAndTheSixArguments) {
  // The empty second text must still arrive as a parameter of its own: the two-parameter call has
  // to report a count of 2 and hand on "first" and "".
  const char p1[] = "first";
  const char p2[] = "";
  const char p3[] = "third";
  displayOneParamMessage(p1, "001E", "one.xml", true);
  displayTwoParamMessage(p1, p2, "004I", "two.xml", false);
  displayThreeParamMessage(p1, p2, p3, "009I", "three.xml", true);

  const auto &d = fakehost::displays();
  ASSERT_EQ(d.size(), 3u);
  const std::vector<std::vector<std::string>> parameters = {
      {"first"}, {"first", ""}, {"first", "", "third"}};
  const char *const numbers[] = {"001E", "004I", "009I"};
  const char *const files[] = {"one.xml", "two.xml", "three.xml"};
  const int flags[] = {1, 0, 1};
  const char *const callers[] = {p1, p2, p3};
  // Record i comes from the call with i + 1 parameters. For i = 1 the count is 2, and its two
  // pointers are compared with p1 and p2: equal texts at different addresses.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d[i].messageNumber, numbers[i]);
    EXPECT_EQ(d[i].messageFile, files[i]);
    EXPECT_EQ(d[i].one, 1);
    EXPECT_EQ(d[i].count, static_cast<int>(i) + 1);
    EXPECT_EQ(d[i].flag, flags[i]);
    EXPECT_EQ(d[i].parameters, parameters[i]);
    for (std::size_t k = 0; k < d[i].parameterPointers.size(); ++k) {
      EXPECT_NE(d[i].parameterPointers[k], callers[k]) << "displayMsg gets copies";
    }
  }
}

struct Dialogue {
  const char *input;
  bool result;
  std::vector<std::string> rejected;  // parameter of each message shown
};

TEST_F(Display, ConfirmationAnswers) {
  // The first character of a line decides, and a rejected line is dropped whole: "xyz", "abc", "Y"
  // shows messages for "x" and "a", then accepts. An empty line is rejected with the newline
  // itself as parameter. End of input counts as no.
  const Dialogue cases[] = {
      {"yes\n", true, {}},      {"Y\n", true, {}},
      {"no\n", false, {}},      {"N", false, {}},
      {"N\n", false, {}},       {"n\ny\n", false, {}},
      {"\ny\n", true, {"\n"}},  {" y\nn\n", false, {" "}},
      {"x\nn\n", false, {"x"}}, {"xyz\nabc\nY\n", true, {"x", "a"}},
      {"", false, {}},          {"x", false, {}},  // input ends within the rejected line
      {"x\n", false, {"x"}},                       // input ends after the message
  };
  for (const Dialogue &c : cases) {
    // SetUp runs once for the whole table, so each case clears the displays of the one before.
    fakehost::reset();
    fakehost::setStdin(c.input);
    EXPECT_EQ(confirmCommandExection("006E", "zixdeleteeventdestErr.xml"), c.result)
        << '"' << c.input << '"';
    std::vector<std::string> shown;
    for (const auto &d : fakehost::displays()) {
      EXPECT_EQ(d.messageNumber, "006E");
      EXPECT_EQ(d.messageFile, "zixdeleteeventdestErr.xml");
      EXPECT_EQ(d.count, 1);
      EXPECT_EQ(d.flag, 0);
      shown.push_back(d.parameters.at(0));
    }
    EXPECT_EQ(shown, c.rejected) << '"' << c.input << '"';
  }
}

TEST_F(Display, AcceptedAnswerLeavesTheRestOfItsLineUnread) {
  fakehost::setStdin("yes\nnext\n");
  EXPECT_TRUE(confirmCommandExection("006E", "f.xml"));
  // Only the "y" of "yes" has been consumed, so the next character on the same stdin is its "e".
  EXPECT_EQ(std::getchar(), 'e');
}

TEST_F(Display, ConfirmationTraceLines) {
  fakehost::setLevel(0x01);
  fakehost::setStdin("x\ny\n");
  EXPECT_TRUE(confirmCommandExection("006E", "zixdeleteeventdestErr.xml"));
  // The rejected "x" asks again, yet the line is traced once per call, not once per answer.
  ASSERT_EQ(fakehost::traceLines().size(), 1u);
  EXPECT_EQ(fakehost::traceLines()[0].function, "confirmCommandExecution");
  EXPECT_EQ(fakehost::traceLines()[0].format, "Message key: [%s] Message File [%s]");
  EXPECT_EQ(fakehost::traceLines()[0].text,
            "Message key: [006E] Message File [zixdeleteeventdestErr.xml]");
  EXPECT_TRUE(fakehost::events().empty());

  fakehost::reset();
  fakehost::setLevel(0xc0);  // flow and error, no detail
  fakehost::setStdin("n\n");
  EXPECT_FALSE(confirmCommandExection("006E", "f.xml"));
  EXPECT_TRUE(fakehost::traceLines().empty());
  ASSERT_EQ(fakehost::events().size(), 2u);
  EXPECT_EQ(fakehost::events()[1].kind, 1);
  EXPECT_EQ(fakehost::events()[1].value, 0);
}

}  // namespace
