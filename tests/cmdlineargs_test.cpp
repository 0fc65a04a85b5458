// SPDX-License-Identifier: Apache-2.0
// Collecting the values that follow an option on the command line, and
// releasing them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "deleteeventdest.h"
#include "fakehost.h"

namespace {

class CmdLineArgs : public ::testing::Test {
 protected:
  void SetUp() override { fakehost::reset(); }
};

// The pointers lead into the strings' own buffers, so texts must outlive the result and not be
// resized meanwhile.
std::vector<char *> pointers(std::vector<std::string> &texts) {
  std::vector<char *> out;
  out.reserve(texts.size());
  for (std::string &t : texts) {
    out.push_back(t.data());
  }
  return out;
}

TEST_F(CmdLineArgs, ValuesOfTheFirstOccurrence) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> names;
    std::vector<std::string> values;
    bool found;  // false: a null array
  };
  // Names match whatever their case, the search starts at entry 2, and values run up to the next
  // entry that begins with a dash. In the third case "-H" at entry 4 matches "-h", "a" is taken
  // and "-f" ends the list, so "b" is left out.
  const Case cases[] = {
      {{"cmd", "sub", "-h", "a", "b"}, {"-h", "--hosts"}, {"a", "b"}, true},
      {{"cmd", "sub", "--HOSTS", "a"}, {"-h", "--hosts"}, {"a"}, true},
      {{"cmd", "sub", "-x", "1", "-H", "a", "-f", "b"}, {"-h"}, {"a"}, true},
      {{"cmd", "sub", "-h", "", "b"}, {"-h"}, {"", "b"}, true},
      {{"cmd", "sub", "-h", "a", "-h", "b"}, {"-h"}, {"a"}, true},
      {{"cmd", "sub", "-h", "-5", "a"}, {"-h"}, {}, true},
      {{"cmd", "sub", "-h", "-f"}, {"-h"}, {}, true},
      // An entry that holds an earlier option's value is still compared.
      {{"cmd", "sub", "-x", "list", "a"}, {"list"}, {"a"}, true},
      {{"cmd", "sub", "a", "-h"}, {"-h"}, {}, false},  // last entry
      {{"cmd", "sub", "-h"}, {"-h"}, {}, false},
      {{"-h", "-h", "a", "b"}, {"-h"}, {}, false},  // entries 0 and 1
      {{"cmd", "sub", "-h", "a"}, {"-x", "--other"}, {}, false},
      {{"cmd", "sub", "-h", "a"}, {}, {}, false},
      {{}, {"-h"}, {}, false},
  };
  // Tracing is on so that the empty trace expected after the loop shows silence by the functions,
  // not a level that hides their lines.
  fakehost::setLevel(0xff);
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << &c - cases);
    std::vector<std::string> argvTexts = c.argv;
    std::vector<std::string> nameTexts = c.names;
    std::vector<char *> argv = pointers(argvTexts);
    std::vector<char *> names = pointers(nameTexts);
    // Both outputs start with values no case expects, a non-null array and a count of -7, so a
    // call that leaves them unwritten is noticed.
    char *sentinel = argvTexts.empty() ? nullptr : argv[0];
    char **values = &sentinel;
    int count = -7;
    getCmdLineArgsArray(static_cast<int>(argv.size()), argv.data(), names.data(),
                        static_cast<int>(names.size()), &values, &count);
    // Stops the test on a mismatch, because the loop below indexes both lists by this count.
    ASSERT_EQ(count, static_cast<int>(c.values.size()));
    if (!c.found) {
      EXPECT_EQ(values, nullptr);
    }
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(values[i], c.values[static_cast<std::size_t>(i)]);
      for (char *entry : argv) {
        // Compares addresses, not text: a value that merely pointed into argv would pass the check
        // above.
        EXPECT_NE(values[i], entry) << "each value is a copy of its own";
      }
    }
    freeCmdLineArgsArray(&values, count);  // also the array of no slots
  }
  // The host is reset only in SetUp, so this covers the calls of all the cases together.
  EXPECT_TRUE(fakehost::traceLines().empty());
  EXPECT_TRUE(fakehost::events().empty());
}

TEST_F(CmdLineArgs, ReleaseTakesWhatTheCountCovers) {
  fakehost::setLevel(0xff);
  char **partial = static_cast<char **>(std::calloc(3, sizeof(char *)));
  partial[0] = strdup("a");
  partial[2] = strdup("c");  // a null slot between two strings
  // Kept only to compare the address; the array is already released by then and must not be read.
  char **kept = partial;
  freeCmdLineArgsArray(&partial, 3);
  EXPECT_EQ(partial, kept) << "the caller's pointer is not reset";

  // A null address is accepted even with a count above zero.
  freeCmdLineArgsArray(nullptr, 3);
  char **none = nullptr;
  freeCmdLineArgsArray(&none, 0);
  freeCmdLineArgsArray(&none, 4);  // a null array has no slots, whatever the count
  EXPECT_TRUE(fakehost::traceLines().empty());
  EXPECT_TRUE(fakehost::events().empty());
}

}  // namespace
