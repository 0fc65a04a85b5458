// SPDX-License-Identifier: Apache-2.0
// The destination-list rule that the cleanup, the commands and the host
// share: which entry of a SITINFO holds the list, and what its entries are.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "commandkit/internal/destinationlist.h"

namespace {

TEST(DestinationList, Entries) {
  struct Case {
    std::string sitinfo;
    bool found;
    std::list<std::string> entries;
  };
  const Case cases[] = {
      {"TDST=1", true, {"1"}},
      {"TDST=2,1,3;A=x", true, {"2", "1", "3"}},
      {"A=x;TDST=10,21", true, {"10", "21"}},
      {"A=x;;TDST=,5,,6,;B=y", true, {"5", "6"}},
      {"TDST=1000,5,7", true, {"1000", "5", "7"}},
      {"TDST=07", true, {"07"}},
      {";;;TDST=5;;;", true, {"5"}},
      {"TDST==5", true, {"5"}},              // the run of "=" after the name
      {"TDST=5=6,7", true, {"5"}},           // up to the next "="
      {"TDST= 5 , 6", true, {" 5 ", " 6"}},  // nothing is trimmed
      {"TDST=", true, {}},
      {"TDST", true, {}},  // a destination entry without a list
      {"TDST=,,,", true, {}},
      {"TDST=6;TDST=5", true, {"6"}},  // the first destination entry holds the list
      {"TDSTX=5;TDST=6", true, {"6"}},
      {"X=TDST=5", false, {}},
      {"tdst=5", false, {}},  // the name is TDST in upper case
      {" TDST=5", false, {}},
      {"", false, {}},
      {";;;", false, {}},
      {"A=x;B=y", false, {}},
  };
  for (const Case &c : cases) {
    std::list<std::string> entries = {"left over"};
    EXPECT_EQ(readDestinationList(c.sitinfo.c_str(), &entries), c.found) << c.sitinfo;
    EXPECT_EQ(entries, c.entries) << c.sitinfo;
  }
}

TEST(DestinationList, Names) {
  struct Case {
    const char *sitinfo;
    const char *identifier;
    bool names;
  };
  const Case cases[] = {
      {"TDST=5", "5", true},         {"TDST=5,5;A=x", "5", true}, {"A=x;TDST=10,21", "1", false},
      {"TDST=07", "7", false},       {"TDST=17", "7", false},     {"TDST=1000,5,7", "1000", true},
      {"TDST=6;TDST=5", "5", false}, {"X=TDST=5", "5", false},    {"TDST=", "", false},
      {"TDST=0", "0", true},         {"TDST=5=6", "6", false},    {"", "5", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(sitinfoNames(c.sitinfo, c.identifier), c.names)
        << c.sitinfo << " and " << c.identifier;
  }
}

TEST(DestinationList, DestinationEntry) {
  EXPECT_TRUE(isDestinationEntry("TDST=1"));
  EXPECT_TRUE(isDestinationEntry("TDST"));
  EXPECT_TRUE(isDestinationEntry("TDST=="));
  EXPECT_FALSE(isDestinationEntry("TDSTX=1"));
  EXPECT_FALSE(isDestinationEntry("TDS"));
  EXPECT_FALSE(isDestinationEntry("Tdst=1"));
  EXPECT_FALSE(isDestinationEntry(""));
}

}  // namespace
