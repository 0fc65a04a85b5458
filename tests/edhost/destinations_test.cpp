// SPDX-License-Identifier: Apache-2.0
// edhost reads a situation's destinations as the delete command's cleanup
// does. Against one table of SITINFO texts and the lists written out by
// hand: edhost's reading gives the list; the cleanup rewrites the situation
// for each identifier on it and for no other; and what the cleanup writes,
// read again, is the list less the identifier, which is what the report's
// and the preview's "after" show.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commandkit/internal/sqlliteral.h"
#include "deleteeventdest.h"
#include "fakehost.h"
#include "output/destinations.h"

namespace {

// The new SITINFO of the cleanup's UPDATE, or false when it sent none.
bool cleanupRewrites(const std::string &sitinfo, const std::string &id, std::string *written) {
  fakehost::reset();
  fakehost::queueAnswer(fakehost::rows({"S", sitinfo}, 2));
  int context = 0;
  EXPECT_EQ(updateSit(&context, id.c_str()), 0);
  for (const fakehost::Request &r : fakehost::requests()) {
    const std::string prefix = "UPDATE O4SRV.TSITDESC SET SITINFO=";
    if (r.statement.compare(0, prefix.size(), prefix) == 0) {
      std::size_t at = prefix.size();
      EXPECT_TRUE(readSqlLiteral(r.statement, &at, written)) << r.statement;
      return true;
    }
  }
  return false;
}

struct Case {
  const char *sitinfo;
  bool found;  // an entry named TDST
  std::vector<std::string> list;
};

const Case kCases[] = {
    {"TDST=5,6", true, {"5", "6"}},
    // Runs of ";" and of "," only separate.
    {";;TDST=,,5,,,6,;;A=x;;", true, {"5", "6"}},
    {"A=x;;;TDST=7", true, {"7"}},
    // The run of "=" after the name; the list ends at the next "=".
    {"TDST===5,6", true, {"5", "6"}},
    {"TDST=5,6=7;A=x", true, {"5", "6"}},
    {"TDST==5==6", true, {"5"}},
    {"TDST=5=", true, {"5"}},
    // The name is TDST exactly, in upper case, before the first "=".
    {"tdst=5;Tdst=6;TDST=7", true, {"7"}},
    {"TDSTX=5;XTDST=6;TDST =8;TDST=7", true, {"7"}},
    {"X=TDST=5", false, {}},
    {" TDST=5", false, {}},
    // Entries without "=": TDST alone is a destination entry with no list.
    {"A;B=;TDST=5", true, {"5"}},
    {"TDST;TDST=5", true, {}},
    // The first entry named TDST holds the list, however many follow.
    {"TDST=6;TDST=5", true, {"6"}},
    {"TDST=5;TDST=5,7", true, {"5"}},
    {"TDST=7;A=x;TDST=6", true, {"7"}},
    {"TDST=;TDST=5", true, {}},
    // Empty lists, and no list at all.
    {"TDST=", true, {}},
    {"TDST=,,,", true, {}},
    {"", false, {}},
    {";;;", false, {}},
    {"A=x;B=y", false, {}},
    // Nothing is trimmed or read as a number.
    {"TDST= 5 , 6", true, {" 5 ", " 6"}},
    {"TDST=1000,07,5", true, {"1000", "07", "5"}},
};

TEST(Destinations, EdhostReadsTheListsOfTheTable) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::string("SITINFO '") + c.sitinfo + "'");
    std::vector<std::string> entries = {"left over"};
    EXPECT_EQ(edhost::readDestinationEntries(c.sitinfo, &entries), c.found);
    EXPECT_EQ(entries, c.list);
    std::string shown;
    for (const std::string &e : c.list) {
      shown += (shown.empty() ? "" : ", ") + e;
    }
    EXPECT_EQ(edhost::showDestinations(c.sitinfo), shown.empty() ? "(none)" : shown);
  }
}

TEST(Destinations, TheCleanupReadsTheListsOfTheTable) {
  for (const Case &c : kCases) {
    std::vector<std::string> identifiers = c.list;
    for (const char *other : {"5", "6", "7", "8", "07"}) {
      identifiers.emplace_back(other);
    }
    for (const std::string &id : identifiers) {
      SCOPED_TRACE(std::string("SITINFO '") + c.sitinfo + "', destination '" + id + "'");
      const bool named = std::find(c.list.begin(), c.list.end(), id) != c.list.end();
      std::string written;
      ASSERT_EQ(cleanupRewrites(c.sitinfo, id, &written), named);
      if (!named) {
        continue;
      }
      // Read again, the text written names the rest of the list, and no
      // TDST entry is left when nothing is.
      std::vector<std::string> rest;
      for (const std::string &e : c.list) {
        if (e != id && e.size() <= 3) {
          rest.push_back(e);
        }
      }
      std::vector<std::string> after;
      EXPECT_EQ(edhost::readDestinationEntries(written, &after), !rest.empty())
          << "written '" << written << "'";
      EXPECT_EQ(after, rest) << "written '" << written << "'";
    }
  }
}

// The lists read for many situations in a row are those of the table,
// whether a text was read just before, long before (more texts than are
// kept in between, so that each text's place is taken by others), or
// never: a kept list is never handed out for another text.
TEST(Destinations, ManyReadingsInARowGiveEachTextItsOwnList) {
  struct Reading {
    std::string sitinfo;
    bool found;
    std::vector<std::string> list;
  };
  std::vector<Reading> sequence;
  for (int round = 0; round < 3; ++round) {
    for (const Case &c : kCases) {
      sequence.push_back({c.sitinfo, c.found, c.list});
      sequence.push_back({c.sitinfo, c.found, c.list});
    }
    // Texts enough to take every kept place, each once.
    for (int i = 0; i < 300; ++i) {
      const std::string first = std::to_string(i % 7);
      const std::string second = "x" + std::to_string(round);
      sequence.push_back(
          {"N=" + std::to_string(i) + ";TDST=" + first + "," + second, true, {first, second}});
    }
  }
  edhost::DestinationLists lists;
  for (const Reading &r : sequence) {
    SCOPED_TRACE("SITINFO '" + r.sitinfo + "'");
    const std::vector<std::string> *entries = nullptr;
    EXPECT_EQ(lists.read(r.sitinfo, &entries), r.found);
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(*entries, r.list);
  }
}

}  // namespace
