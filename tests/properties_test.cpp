// SPDX-License-Identifier: Apache-2.0
// Splitting name=value properties into parallel arrays, and looking a
// property up in them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "deleteeventdest.h"
#include "fakehost.h"

namespace {

constexpr int kAll = 0xc1;  // flow, error and detail
constexpr std::size_t kSlots = 16;
const char kMalformed[] = "101E";
const char kInvalid[] = "102E";

// What a slot holds after a parse.
struct Slot {
  enum State { kStored, kNull, kUntouched } state;
  const char *name;
  const char *value;
};
Slot stored(const char *name, const char *value) { return {Slot::kStored, name, value}; }
const Slot kNullSlot = {Slot::kNull, nullptr, nullptr};
const Slot kUntouchedSlot = {Slot::kUntouched, nullptr, nullptr};

class Properties : public ::testing::Test {
 protected:
  void SetUp() override { restart(); }
  void TearDown() override { releaseStored(); }

  // Releases what the last parse stored and starts afresh: untouched slots,
  // a reply that holds "previous", no trace.
  void restart() {
    releaseStored();
    fakehost::reset();
    for (std::size_t i = 0; i < kSlots; ++i) {
      names[i] = untouched;
      values[i] = untouched;
    }
    std::memset(replyBuffer, 'z', sizeof replyBuffer);
    std::strcpy(replyBuffer, "previous");
  }
  void releaseStored() {
    for (std::size_t i = 0; i < kSlots; ++i) {
      if (names[i] != untouched) {
        std::free(names[i]);
      }
      if (values[i] != untouched) {
        std::free(values[i]);
      }
      names[i] = untouched;
      values[i] = untouched;
    }
  }

  int parse(std::vector<std::string> &texts, int count) {
    std::vector<char *> properties;
    properties.reserve(texts.size());
    for (std::string &t : texts) {
      properties.push_back(t.data());
    }
    return parsePropertiesIntoParallelArrays(count, properties.data(), kMalformed, kInvalid, names,
                                             values, &reply);
  }

  char untouched[1] = {'\0'};
  char *names[kSlots] = {};
  char *values[kSlots] = {};
  // The reply capacity, then canary bytes that nothing may write.
  char replyBuffer[DELETEEVENTDEST_REPLY_CAPACITY + 16] = {};
  char *reply = replyBuffer;
};

struct ParseCase {
  std::vector<std::string> texts;
  int result;
  std::vector<Slot> slots;  // slots beyond these stay untouched
  const char *key;          // null: the reply keeps what it held
  std::vector<std::string> lines;
};

TEST_F(Properties, Parsing) {
  const ParseCase cases[] = {
      {{"NAME=x"},
       0,
       {stored("NAME", "x")},
       nullptr,
       {"parsed property #[0] (NAME=x) into name [NAME] and value [x]"}},
      {{"NAME="},
       0,
       {stored("NAME", "")},
       nullptr,
       {"WARNING value for property [NAME=] is empty"}},
      {{"=NAME"},
       0,
       {stored("NAME", "")},
       nullptr,
       {"WARNING value for property [=NAME] is empty"}},
      {{"NAME=="},
       0,
       {stored("NAME", "")},
       nullptr,
       {"WARNING value for property [NAME==] is empty"}},
      {{"NAME==x"},
       0,
       {stored("NAME", "x")},
       nullptr,
       {"parsed property #[0] (NAME==x) into name [NAME] and value [x]"}},
      {{"NAME=a=b"},
       0,
       {stored("NAME", "a")},
       nullptr,
       {"parsed property #[0] (NAME=a=b) into name [NAME] and value [a]"}},
      {{"DESC= a b "},
       0,
       {stored("DESC", " a b ")},
       nullptr,
       {"parsed property #[0] (DESC= a b ) into name [DESC] and value [ a b ]"}},
      {{"desc=x", "host8=y"},
       0,
       {stored("desc", "x"), stored("host8", "y")},
       nullptr,
       {"parsed property #[0] (desc=x) into name [desc] and value [x]",
        "parsed property #[1] (host8=y) into name [host8] and value [y]"}},
      {{"NAME"},
       6,
       {kNullSlot},
       "101E@S@1@NAME",
       {"ERROR - initial tokenization failed ('=' not found), property [NAME] is malformed"}},
      {{""},
       6,
       {kNullSlot},
       "101E@S@1@",
       {"ERROR - initial tokenization failed ('=' not found), property [] is malformed"}},
      {{"="},
       6,
       {kNullSlot},
       "101E@S@1@=",
       {"ERROR - initial tokenization failed ('=' not found), property [=] is malformed"}},
      {{"NAME =x"},
       6,
       {stored("NAME ", "x")},
       "102E@S@1@NAME ",
       {"parsed property #[0] (NAME =x) into name [NAME ] and value [x]",
        "ERROR - property name [NAME ] is invalid"}},
      {{"HOST9=x"},
       6,
       {stored("HOST9", "x")},
       "102E@S@1@HOST9",
       {"parsed property #[0] (HOST9=x) into name [HOST9] and value [x]",
        "ERROR - property name [HOST9] is invalid"}},
      {{"Host="},
       6,
       {stored("Host", "")},
       "102E@S@1@Host",
       {"WARNING value for property [Host=] is empty", "ERROR - property name [Host] is invalid"}},
      // A rejected second text: the first keeps its strings, the later
      // slots keep what they held.
      {{"NAME=a", "TYPE", "DESC=b", "HOST1=c"},
       6,
       {stored("NAME", "a"), kNullSlot},
       "101E@S@1@TYPE",
       {"parsed property #[0] (NAME=a) into name [NAME] and value [a]",
        "ERROR - initial tokenization failed ('=' not found), property [TYPE] is malformed"}},
      {{"NAME=a", "x=1", "DESC=b", "HOST1=c"},
       6,
       {stored("NAME", "a"), stored("x", "1")},
       "102E@S@1@x",
       {"parsed property #[0] (NAME=a) into name [NAME] and value [a]",
        "parsed property #[1] (x=1) into name [x] and value [1]",
        "ERROR - property name [x] is invalid"}},
  };
  for (const ParseCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << &c - cases);
    restart();
    fakehost::setLevel(kAll);
    std::vector<std::string> texts = c.texts;
    EXPECT_EQ(parse(texts, static_cast<int>(texts.size())), c.result);
    EXPECT_EQ(texts, c.texts) << "the caller's texts are left as they were";
    for (std::size_t i = 0; i < kSlots; ++i) {
      const Slot s = i < c.slots.size() ? c.slots[i] : kUntouchedSlot;
      if (s.state == Slot::kUntouched) {
        EXPECT_EQ(names[i], untouched) << i;
        EXPECT_EQ(values[i], untouched) << i;
      } else if (s.state == Slot::kNull) {
        EXPECT_EQ(names[i], nullptr) << i;
        EXPECT_EQ(values[i], nullptr) << i;
      } else {
        ASSERT_NE(names[i], nullptr) << i;
        ASSERT_NE(values[i], nullptr) << i;
        EXPECT_STREQ(names[i], s.name) << i;
        EXPECT_STREQ(values[i], s.value) << i;
      }
    }
    EXPECT_STREQ(reply, c.key != nullptr ? c.key : "previous");
    EXPECT_EQ(fakehost::traceTexts(), c.lines);
    ASSERT_EQ(fakehost::events().size(), 2u);
    EXPECT_EQ(fakehost::events()[1].value, c.result);
  }
}

TEST_F(Properties, AllSixteenNamesInAnyCase) {
  std::vector<std::string> all = {"NAME=a",  "servername=a", "Desc=a",    "DESCRIPTION=a",
                                  "TYPE=a",  "SERVERTYPE=a", "default=a", "DEFAULTSERVER=a",
                                  "HOST1=a", "HOST2=a",      "HOST3=a",   "HOST4=a",
                                  "HOST5=a", "HOST6=a",      "HOST7=a",   "hOsT8=a"};
  EXPECT_EQ(parse(all, 16), 0);
  EXPECT_STREQ(reply, "previous");
  for (const char *bad : {"HOST=x", "HOST0=x", "NAMES=x", " NAME=x", "HOST10=x"}) {
    restart();
    std::vector<std::string> one = {bad};
    EXPECT_EQ(parse(one, 1), 6) << bad;
  }
}

TEST_F(Properties, NoTextsTouchNothing) {
  fakehost::setLevel(kAll);
  std::vector<std::string> texts = {"NAME"};
  for (int count : {0, -1}) {
    EXPECT_EQ(parse(texts, count), 0);
  }
  EXPECT_EQ(names[0], untouched);
  EXPECT_EQ(values[0], untouched);
  EXPECT_STREQ(reply, "previous");
  EXPECT_TRUE(fakehost::traceTexts().empty());
}

// The key carries the offending text: it stays within the reply capacity,
// cut inside the text, whatever the text's length.
TEST_F(Properties, LongOffendingTextIsCutInsideTheKey) {
  const std::size_t room = DELETEEVENTDEST_REPLY_CAPACITY - 1 - std::strlen("101E@S@1@");
  for (std::size_t length : {room - 1, room, room + 1, std::size_t{5000}}) {
    for (bool malformed : {true, false}) {
      restart();
      fakehost::setLevel(kAll);
      const std::string offending(length, 'N');
      std::vector<std::string> texts = {malformed ? offending : offending + "=v"};
      EXPECT_EQ(parse(texts, 1), 6);
      const std::string kept = offending.substr(0, std::min(length, room));
      EXPECT_EQ(std::string(reply), (malformed ? "101E@S@1@" : "102E@S@1@") + kept) << length;
      for (std::size_t i = DELETEEVENTDEST_REPLY_CAPACITY; i < sizeof replyBuffer; ++i) {
        EXPECT_EQ(replyBuffer[i], 'z') << "byte " << i << " past the capacity was written";
      }
      ASSERT_FALSE(fakehost::traceLines().empty());
      EXPECT_NE(fakehost::traceTexts().back().find(offending), std::string::npos)
          << "the trace keeps the whole text";
    }
  }
}

TEST_F(Properties, LinesUnderTheirBits) {
  // Detail: parsed. Error: empty-value warning, invalid name, malformed.
  std::vector<std::string> texts = {"NAME=x", "DESC=", "BAD"};
  const std::vector<std::string> parsed = {
      "parsed property #[0] (NAME=x) into name [NAME] and value [x]"};
  const std::vector<std::string> errors = {
      "WARNING value for property [DESC=] is empty",
      "ERROR - initial tokenization failed ('=' not found), property [BAD] is malformed"};
  struct Level {
    int level;
    std::vector<std::string> lines;
    std::size_t events;
  };
  const Level levels[] = {{0x01, parsed, 0}, {0x80, errors, 0}, {0x40, {}, 2}, {0x3e, {}, 0}};
  for (const Level &l : levels) {
    restart();
    fakehost::setLevel(l.level);
    EXPECT_EQ(parse(texts, 3), 6);
    EXPECT_EQ(fakehost::traceTexts(), l.lines) << std::hex << l.level;
    EXPECT_EQ(fakehost::events().size(), l.events) << std::hex << l.level;
    for (const fakehost::TraceLine &line : fakehost::traceLines()) {
      EXPECT_EQ(line.function, "parsePropertiesIntoParallelArrays");
    }
  }
  restart();
  fakehost::setLevel(0x80);
  std::vector<std::string> invalid = {"HOST=x"};
  EXPECT_EQ(parse(invalid, 1), 6);
  EXPECT_EQ(fakehost::traceTexts(),
            std::vector<std::string>{"ERROR - property name [HOST] is invalid"});
}

struct Property {
  const char *name;
  const char *value;
};

struct LookupCase {
  std::vector<Property> properties;
  int count;  // -1: all of them
  const char *name;
  const char *alternative;
  bool allowEmpty;
  int result;
  int index;  // 99: left as it was
  std::vector<std::string> lines;
};

TEST(PropertyLookup, Results) {
  const std::string found0 = "found [DESC] or [DESCRIPTION] at index [0]";
  const std::string found1 = "found [DESC] or [DESCRIPTION] at index [1]";
  const std::string found2 = "found [DESC] or [DESCRIPTION] at index [2]";
  const std::string set0 = "setting return index to [0]";
  const std::string set1 = "setting return index to [1]";
  const LookupCase cases[] = {
      {{}, -1, "DESC", "DESCRIPTION", false, -1, 99, {}},
      {{{"DESC", "x"}}, 0, "DESC", "DESCRIPTION", false, -1, 99, {}},
      {{{"DESC", "x"}}, -5, "DESC", "DESCRIPTION", false, -1, 99, {}},
      {{{"NAME", "a"}, {"TYPE", "b"}}, -1, "DESC", "DESCRIPTION", false, -1, 99, {}},
      {{{"NAME", "a"}, {"DESC", "x"}}, 1, "DESC", "DESCRIPTION", false, -1, 99, {}},
      {{{"NAME", "a"}, {"desc", "x"}}, -1, "DESC", "DESCRIPTION", false, 0, 1, {found1, set1}},
      {{{"DESCRIPTION", "x"}}, -1, "DESC", "DESCRIPTION", false, 0, 0, {found0, set0}},
      {{{"HOST1", "h"}},
       -1,
       "HOST1",
       "HOST1",
       false,
       0,
       0,
       {"found [HOST1] or [HOST1] at index [0]", "setting return index to [0]"}},
      {{{"DESC", "x"}, {"DESCRIPTION", "y"}},
       -1,
       "DESC",
       "DESCRIPTION",
       false,
       10,
       1,
       {found0, set0, found1}},
      {{{"DESC", "x"}, {"DESC", ""}},
       -1,
       "DESC",
       "DESCRIPTION",
       false,
       1,
       1,
       {found0, set0, found1, "ERROR - property [DESC] cannot be empty"}},
      {{{"DESC", "x"}, {"DESC", ""}},
       -1,
       "DESC",
       "DESCRIPTION",
       true,
       10,
       1,
       {found0, set0, found1}},
      {{{"dEsC", ""}},
       -1,
       "DESC",
       "DESCRIPTION",
       false,
       1,
       0,
       {found0, "ERROR - property [dEsC] cannot be empty"}},
      {{{"DESC", ""}}, -1, "DESC", "DESCRIPTION", true, 0, 0, {found0, set0}},
      {{{"DESC", ""}, {"DESC", "y"}},
       -1,
       "DESC",
       "DESCRIPTION",
       false,
       1,
       0,
       {found0, "ERROR - property [DESC] cannot be empty"}},
      {{{"DESC", "a"}, {"DESC", "b"}, {"DESC", "c"}},
       -1,
       "DESC",
       "DESCRIPTION",
       false,
       10,
       1,
       {found0, set0, found1}},
      // Slots after the second occurrence are not examined.
      {{{"DESC", "a"}, {"DESC", "b"}, {"DESC", ""}},
       -1,
       "DESC",
       "DESCRIPTION",
       false,
       10,
       1,
       {found0, set0, found1}},
      {{{"TYPE", "t"}, {"DESC", "a"}, {"DESC", "b"}},
       -1,
       "DESC",
       "DESCRIPTION",
       false,
       10,
       2,
       {found1, set1, found2}},
      // A slot that a rejected parse left null holds no property.
      {{{nullptr, nullptr}, {"DESC", "a"}}, -1, "DESC", "DESCRIPTION", false, 0, 1, {found1, set1}},
  };
  for (const LookupCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << &c - cases);
    fakehost::reset();
    fakehost::setLevel(kAll);
    std::vector<char *> names;
    std::vector<char *> values;
    for (const Property &p : c.properties) {
      names.push_back(const_cast<char *>(p.name));
      values.push_back(const_cast<char *>(p.value));
    }
    const int count = c.count == -1 ? static_cast<int>(names.size()) : c.count;
    int index = 99;
    EXPECT_EQ(getPropertyIndex(c.name, c.alternative, count, names.data(), values.data(), &index,
                               c.allowEmpty),
              c.result);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(fakehost::traceTexts(), c.lines);
    ASSERT_EQ(fakehost::events().size(), 2u);
    EXPECT_EQ(fakehost::events()[1].value, c.result);
  }
}

TEST(PropertyLookup, LinesUnderTheirBits) {
  char desc[] = "DESC";
  char x[] = "x";
  char empty[] = "";
  char *names[] = {desc, desc};
  char *values[] = {x, empty};
  struct Level {
    int level;
    std::vector<std::string> lines;
  };
  const Level levels[] = {
      {0x01,
       {"found [DESC] or [DESCRIPTION] at index [0]", "setting return index to [0]",
        "found [DESC] or [DESCRIPTION] at index [1]"}},
      {0x80, {"ERROR - property [DESC] cannot be empty"}},
      {0x40, {}},
  };
  for (const Level &l : levels) {
    fakehost::reset();
    fakehost::setLevel(l.level);
    int index = 99;
    EXPECT_EQ(getPropertyIndex("DESC", "DESCRIPTION", 2, names, values, &index, false), 1);
    EXPECT_EQ(fakehost::traceTexts(), l.lines) << std::hex << l.level;
    for (const fakehost::TraceLine &line : fakehost::traceLines()) {
      EXPECT_EQ(line.function, "getPropertyIndex");
    }
  }
}

// The whole road: parse, look up each property, release what the parse stored.
TEST_F(Properties, ParsedPropertiesAreFoundByEitherName) {
  std::vector<std::string> texts = {"desc=first", "SERVERNAME=n", "HOST2=h:1", "Description="};
  ASSERT_EQ(parse(texts, 4), 0);
  int index = 99;
  EXPECT_EQ(getPropertyIndex("NAME", "SERVERNAME", 4, names, values, &index, false), 0);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(getPropertyIndex("HOST2", "HOST2", 4, names, values, &index, false), 0);
  EXPECT_EQ(index, 2);
  EXPECT_STREQ(values[2], "h:1");
  EXPECT_EQ(getPropertyIndex("DESC", "DESCRIPTION", 4, names, values, &index, true), 10);
  EXPECT_EQ(index, 3);
  index = 99;
  EXPECT_EQ(getPropertyIndex("TYPE", "SERVERTYPE", 4, names, values, &index, false), -1);
  EXPECT_EQ(index, 99);
}

}  // namespace
