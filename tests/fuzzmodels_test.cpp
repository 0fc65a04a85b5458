// SPDX-License-Identifier: Apache-2.0
// The fuzz targets' models against results written out by hand from the
// rules, so that a model which makes the library's mistake is caught here
// rather than agreeing with it under the fuzzer.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "fuzz/models.h"

namespace {

using Texts = std::vector<std::string>;

TEST(FuzzModels, TokensAreRunsBetweenSeparators) {
  struct Case {
    std::string text;
    Texts tokens;
  };
  const Case cases[] = {
      {"a;;b;", {"a", "b"}},  // a run of separators only separates
      {";;", {}},             // nothing but separators: no token
      {"", {}},
      {"x", {"x"}},
      {" a ; b", {" a ", " b"}},  // nothing is trimmed
      {"TDST=5;A=x", {"TDST=5", "A=x"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(model::tokens(c.text, ';'), c.tokens) << '"' << c.text << '"';
  }
  EXPECT_EQ(model::join({"a", "b", "c"}, ","), "a,b,c");
  EXPECT_EQ(model::join({"a"}, ","), "a");
  EXPECT_EQ(model::join({}, ","), "");
  EXPECT_EQ(model::join({"", ""}, ","), ",");
}

TEST(FuzzModels, CaseIsIgnoredForAsciiLettersOnly) {
  struct Case {
    const char *a;
    const char *b;
    bool equal;
  };
  const Case cases[] = {
      {"--serverId", "--SERVERID", true},
      {"-f", "-F", true},
      {"a", "ab", false},
      {"[", "{", false},                // 0x5b and 0x7b are not letters
      {"@", "`", false},                // nor are 0x40 and 0x60
      {"\xc3\xa9", "\xc3\x89", false},  // e and E with an acute accent
      {"", "", true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(model::equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " " << c.b;
  }
}

TEST(FuzzModels, LiteralsUnquote) {
  struct Case {
    std::string text;
    bool ok;
    std::string value;
    std::size_t end;  // where the reading stops, past the closing quote
  };
  const Case cases[] = {
      {"'O''Brien' rest", true, "O'Brien", 10},
      {"''", true, "", 2},
      {"''''", true, "'", 4},
      {"'abc", false, "", 0},  // no closing quote
      {"'a''", false, "", 0},  // the last quote is half of a doubled one
      {"x'a'", false, "", 0},  // no literal at the start
  };
  for (const Case &c : cases) {
    std::size_t pos = 0;
    std::string value;
    EXPECT_EQ(model::readLiteral(c.text, pos, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(pos, c.end) << c.text;
    }
  }
  EXPECT_TRUE(model::startsWith("abc", ""));
  EXPECT_FALSE(model::startsWith("ab", "abc"));
  EXPECT_TRUE(model::endsWith("007I@S@3@a@5@HP", "@HP"));
  EXPECT_FALSE(model::endsWith("HP", "@HP"));
}

TEST(FuzzModels, RewriteOfOneSituation) {
  struct Case {
    const char *id;
    std::string sitinfo;
    bool rewritten;
    std::string newList;
    std::string newSitinfo;
  };
  const Case cases[] = {
      {"1", "TDST=1", true, "", ""},
      {"1", "TDST=2,1,3;A=x", true, "2,3", "TDST=2,3;A=x;"},
      {"1", "A=x;TDST=10,21", false, "", ""},   // 10 and 21 only hold a 1
      {"5", "TDST=5,5;A=x", true, "", "A=x;"},  // rewritten once; no list left
      {"5", "A=x;;TDST=,5,,6,;B=y", true, "6", "A=x;TDST=6;B=y;"},
      {"5", "TDST=1000,5,7", true, "7", "TDST=7;"},  // more than three characters: dropped
      {"5", "TDST=5,1234,6", true, "6", "TDST=6;"},
      {"7", "TDST=07", false, "", ""},
      {"3", "A=x;TDST=3;B=y", true, "", "A=x;B=y;"},
      {"5", "TDST==5", true, "", ""},     // a run of "=" after the name
      {"5", "TDST=5=6,7", true, "", ""},  // the list ends at the next "="
      {"6", "TDST=5=6,7", false, "", ""},
      {"5", "tdst=5", false, "", ""},  // the name is upper case
      {"5", "TDSTX=5", false, "", ""},
      {"5", "X=TDST=5", false, "", ""},        // TDST must be the entry's name
      {"5", "TDST", false, "", ""},            // no list at all
      {"5", "TDST=5;TDST=5,6", true, "", ""},  // a later entry goes with the rewrite
      {"5", "TDST=5,6;A=x;TDST=5,7", true, "6", "TDST=6;A=x;"},
      {"7", "TDST=7;TDST=6", true, "", ""},  // and never becomes the list
      {"5", "TDST=5,6;tdst=7;TDSTX=7;TDST", true, "6", "TDST=6;tdst=7;TDSTX=7;"},
      {"5", "TDST=6;TDST=5", false, "", ""},  // a later entry is not read
      {"5", "", false, "", ""},
  };
  for (const Case &c : cases) {
    const model::Rewrite r = model::rewrite(c.sitinfo, c.id);
    EXPECT_EQ(r.rewritten, c.rewritten) << c.id << " in " << c.sitinfo;
    if (c.rewritten) {
      EXPECT_EQ(r.newList, c.newList) << c.id << " in " << c.sitinfo;
      EXPECT_EQ(r.newSitinfo, c.newSitinfo) << c.id << " in " << c.sitinfo;
      EXPECT_EQ(model::rewriteFault(c.sitinfo, c.id, c.newSitinfo), "")
          << c.id << " in " << c.sitinfo;
    }
  }
}

// The judgement of a written SITINFO finds each way a rewrite can go wrong,
// a later TDST entry left to become the list among them.
TEST(FuzzModels, RewriteFaultsFound) {
  struct Case {
    const char *id;
    const char *sitinfo;
    const char *written;
    const char *fault;
  };
  const Case cases[] = {
      {"5", "TDST=5;TDST=5,7", "TDST=5,7;", "readers take [5,7], not []"},
      {"7", "TDST=7;TDST=6", "TDST=6;", "readers take [6], not []"},
      {"5", "TDST=5,6;A=x;TDST=5,7", "TDST=6;A=x;TDST=5,7;", "2 TDST entries"},
      {"5", "TDST=5", "TDST=;", "a TDST entry with no destination is kept"},
      {"5", "TDST=5,6", "TDST=;", "readers take [], not [6]"},
      {"5", "TDST=5,1000,6", "TDST=1000,6;", "readers take [1000,6], not [6]"},
      {"5", "TDST=5,6;A=x", "TDST=6;", "the other entries changed"},
      {"5", "A=x;TDST=5,6;B=y", "B=y;TDST=6;A=x;", "the other entries changed"},
      {"5", "TDST=5,6;A=x", "TDST=6;A=x", "not each entry followed by one \";\""},
      {"5", "TDST=5,6;A=x", "TDST=6;;A=x;", "not each entry followed by one \";\""},
      {"5", "TDST=5,6;tdst=7", "TDST=6;tdst=7;", ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(model::rewriteFault(c.sitinfo, c.id, c.written), c.fault)
        << c.id << " in " << c.sitinfo << " written " << c.written;
  }
}

TEST(FuzzModels, NumbersReadAsAtolReadsThem) {
  struct Case {
    std::string text;
    long long value;
    bool overflow;
  };
  const Case cases[] = {
      {"12", 12, false},
      {" \t\n12", 12, false},
      {"\v\f\r5", 5, false},
      {"+12", 12, false},
      {"-12", -12, false},
      {"12abc", 12, false},
      {"0012", 12, false},
      {"0x10", 0, false},  // decimal only
      {"abc", 0, false},
      {"", 0, false},
      {"+", 0, false},
      {"-0", 0, false},
      {"- 5", 0, false},  // no blank after the sign
      {"9223372036854775807", LLONG_MAX, false},
      {"-9223372036854775808", LLONG_MIN, false},
      {"9223372036854775808", 0, true},
      {"-9223372036854775809", 0, true},
      {"99999999999999999999999", 0, true},
  };
  for (const Case &c : cases) {
    const model::Number n = model::readNumber(c.text);
    EXPECT_EQ(n.overflow, c.overflow) << '"' << c.text << '"';
    if (!c.overflow) {
      EXPECT_EQ(n.value, c.value) << '"' << c.text << '"';
    }
  }
}

}  // namespace
