// SPDX-License-Identifier: Apache-2.0
// edhost reads a situation's destinations as the delete command's cleanup
// does: on many generated SITINFO texts, what edhost shows as named is what
// the cleanup rewrites, and what it shows after is what the cleanup wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "command/sqlliteral.h"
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

std::string generated(std::mt19937 &random) {
  static const char *const kPieces[] = {"TDST", "=",  ";",    ",",   "1",   "2",    "5",
                                        "7",    "07", "1000", "A=x", "TDS", "tdst", " "};
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(0, 14);
  std::string text;
  for (int n = length(random); n > 0; --n) {
    text += kPieces[piece(random)];
  }
  return text;
}

TEST(Destinations, EdhostReadsListsAsTheCleanupDoes) {
  std::mt19937 random(20261230);
  std::vector<std::string> texts = {
      "TDST=5,6",      "A=x;;TDST=,5,,6,;B=y", "TDST=1000,5,7", "TDST=07",
      "TDST=5;TDST=6", "TDST===5,6=7",         "X=5",           ""};
  for (int i = 0; i < 3000; ++i) {
    texts.push_back(generated(random));
  }
  for (const std::string &sitinfo : texts) {
    std::vector<std::string> entries;
    edhost::readDestinationEntries(sitinfo, &entries);
    for (const std::string id : {"1", "2", "5", "7"}) {
      SCOPED_TRACE("SITINFO '" + sitinfo + "', destination " + id);
      std::string written;
      const bool rewritten = cleanupRewrites(sitinfo, id, &written);
      const bool named = std::find(entries.begin(), entries.end(), id) != entries.end();
      ASSERT_EQ(named, rewritten);
      if (!rewritten) {
        continue;
      }
      // After: the other entries of up to three characters, in order.
      std::vector<std::string> expected;
      for (const std::string &e : entries) {
        if (e != id && e.size() <= 3) {
          expected.push_back(e);
        }
      }
      // An emptied list drops its entry, and a later TDST entry, copied
      // as it was, then holds the list.
      if (!expected.empty()) {
        std::vector<std::string> after;
        edhost::readDestinationEntries(written, &after);
        ASSERT_EQ(after, expected) << "written '" << written << "'";
      }
    }
  }
  EXPECT_EQ(edhost::showDestinations("A=x;TDST=5,,6"), "5, 6");
  EXPECT_EQ(edhost::showDestinations("A=x"), "(none)");
}

}  // namespace
