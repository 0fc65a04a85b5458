// SPDX-License-Identifier: Apache-2.0
// Releasing and joining value arrays.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "deleteeventdest.h"
#include "fakehost.h"

namespace {

class ValueArrays : public ::testing::Test {
 protected:
  void SetUp() override { fakehost::reset(); }
};

char **heapArray(const std::vector<const char *> &texts) {
  char **array = static_cast<char **>(std::calloc(texts.size() + 1, sizeof(char *)));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    array[i] = texts[i] != nullptr ? strdup(texts[i]) : nullptr;
  }
  return array;
}

TEST_F(ValueArrays, ReleaseTracesTheCountPassed) {
  struct Case {
    std::vector<const char *> texts;
    int count;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"a", "b"}, 2, {"arraySize [2] elements", "freed [2] elements", "array ptr freed"}},
      {{"a", nullptr, "c"}, 3, {"arraySize [3] elements", "freed [3] elements", "array ptr freed"}},
      {{}, 0, {"arraySize [0] elements", "freed [0] elements", "array ptr freed"}},
      {{}, -4, {"arraySize [-4] elements", "freed [-4] elements", "array ptr freed"}},
  };
  for (const Case &c : cases) {
    fakehost::reset();
    fakehost::setLevel(0x41);
    EXPECT_EQ(deleteValuesArray(heapArray(c.texts), c.count), 0);
    EXPECT_EQ(fakehost::traceTexts(), c.lines);
    ASSERT_EQ(fakehost::events().size(), 2u);
    EXPECT_EQ(fakehost::events()[1].value, 0);
  }

  fakehost::reset();
  fakehost::setLevel(0x41);
  EXPECT_EQ(deleteValuesArray(nullptr, 5), 0);
  EXPECT_EQ(fakehost::traceTexts(), std::vector<std::string>{"arraySize [5] elements"});
}

TEST_F(ValueArrays, Joining) {
  struct Case {
    std::vector<const char *> texts;
    char delimiter;
    const char *joined;  // null: nothing to join
  };
  const Case cases[] = {
      {{"a", "b", "c"}, ',', "a,b,c"},
      {{"a", nullptr, "c"}, ',', "a,c"},
      {{"a"}, ',', "a"},
      {{"a", "", "c"}, ',', "a,,c"},
      {{nullptr, "b", "c"}, ';', "b;c"},
      {{nullptr, nullptr, "c"}, ';', "c"},
      {{"", ""}, ':', ":"},
      {{nullptr, nullptr}, ',', nullptr},
      {{}, ',', nullptr},
  };
  for (const Case &c : cases) {
    std::vector<char *> slots;
    for (const char *t : c.texts) {
      slots.push_back(const_cast<char *>(t));
    }
    char *joined =
        getDelimitedStringFromArray(slots.data(), static_cast<int>(slots.size()), c.delimiter);
    if (c.joined == nullptr) {
      EXPECT_EQ(joined, nullptr);
    } else {
      ASSERT_NE(joined, nullptr);
      EXPECT_STREQ(joined, c.joined);
      for (const char *t : c.texts) {
        EXPECT_NE(joined, t) << "the result is a new block";
      }
    }
    std::free(joined);
  }
  char a[] = "a";
  char *one[] = {a};
  EXPECT_EQ(getDelimitedStringFromArray(one, -1, ','), nullptr);
}

}  // namespace
