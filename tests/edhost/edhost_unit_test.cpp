// SPDX-License-Identifier: Apache-2.0
// Unit tests of edhost's parts: the LIKE dialect, the SOAP envelopes and the
// response parser, message keys and files, trace levels and module records.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "commandkit/internal/sqlliteral.h"
#include "common/text.h"
#include "host/commandservices.h"
#include "host/contents.h"
#include "services/changes.h"
#include "services/kept.h"
#include "services/loader.h"
#include "services/messages.h"
#include "services/session.h"
#include "services/soap.h"
#include "services/tracing.h"
#include "store/backends.h"
#include "store/conninfo.h"
#include "store/like.h"
#include "store/store.h"

namespace {

using namespace edhost;

TEST(Like, StarIsAnyRunAndEverythingElseIsItself) {
  struct Case {
    const char *pattern;
    const char *text;
    bool matches;
  };
  const Case cases[] = {
      {"*TDST=*7*", "A=x;TDST=17;B=y", true},
      {"*TDST=*7*", "TDST=7", true},
      {"*TDST=*7*", "A=7;TDST=1", false},  // the 7 must come after TDST=
      {"*TDST=*7*", "tdst=7", false},      // case-sensitive
      {"*TDST=*7*", "", false},
      {"a%c", "abc", false},  // % and _ are plain characters
      {"a%c", "a%c", true},
      {"a_c", "abc", false},
      {"a_c", "a_c", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*", "a", true},
      {"*a", "ba", true},
      {"*a", "ab", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"**x**", "yyxyy", true},
      {"*ab", "aab", true},  // the star has to give back a character
      {"a*a", "a", false},   // the first and the last run may not share a character
      {"ab*bc", "abc", false},
      {"ab*bc", "abbc", true},
      {"a*b*c", "abc", true},
      {"*b*b*", "b", false},  // each run takes its own characters
      {"*b*b*", "xbxb", true},
      {"*c*", "abc", true},  // a run that ends the text
      {"x*TDST=*7*", "A=7;TDST=7", false},
      {"*TDST=*7*", "TDST=3,7\0", true},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(likeMatches(c.pattern, std::strlen(c.pattern), c.text, std::strlen(c.text)),
              c.matches)
        << "'" << c.text << "' LIKE '" << c.pattern << "'";
  }
}

// The dialect by its definition: a star takes any run, tried every way.
bool likeByDefinition(const std::string &pattern, const std::string &text) {
  if (pattern.empty()) {
    return text.empty();
  }
  if (pattern[0] == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (likeByDefinition(pattern.substr(1), text.substr(skip))) {
        return true;
      }
    }
    return false;
  }
  return !text.empty() && pattern[0] == text[0] &&
         likeByDefinition(pattern.substr(1), text.substr(1));
}

// Every pattern and text of up to five characters of "a", "b" and "*"
// (texts without stars too): the match agrees with the definition.
TEST(Like, AgreesWithTheDefinitionOnEveryShortPattern) {
  std::vector<std::string> words = {""};
  for (std::size_t at = 0; at < words.size(); ++at) {
    if (words[at].size() < 5) {
      for (const char c : {'a', 'b', '*'}) {
        words.push_back(words[at] + c);
      }
    }
  }
  for (const std::string &pattern : words) {
    for (const std::string &text : words) {
      ASSERT_EQ(likeMatches(pattern.data(), pattern.size(), text.data(), text.size()),
                likeByDefinition(pattern, text))
          << "'" << text << "' LIKE '" << pattern << "'";
    }
  }
}

// Texts that must come back byte for byte, through every envelope.
const std::vector<std::string> kAwkwardTexts = {
    "",
    "plain",
    "O'Brien's \"night\" desk & <co>",
    "]]> <!-- --> <![CDATA[ x ]]>",
    "&amp; &lt; &#65;",
    "line\nbreak\r\ncarriage\rreturn\ttab",
    "  leading and trailing  ",
    "control\x01\x1f\x7f",
    "invalid utf-8 \xff\xfe here",
    // Forms a lax UTF-8 reader takes but an XML parser refuses: overlong,
    // surrogate, beyond U+10FFFF, and a sequence cut short.
    "overlong \xc1\xbf \xe0\x80\xaf \xf0\x80\x80\xaf",
    "surrogate \xed\xa0\x80 beyond \xf4\x90\x80\x80 cut \xe2\x82",
    "unicode \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
};

TEST(Soap, ResponseCarriesRowsColumnsAndChanges) {
  soap::Result result;
  result.columns = {"SITNAME", "SITINFO"};
  for (const std::string &text : kAwkwardTexts) {
    result.values.push_back(text);
    result.values.push_back(text + "'");
    ++result.rows;
  }
  result.changed = 42;
  const std::string envelope = soap::buildResponse(result);
  soap::Response parsed;
  std::string error;
  ASSERT_TRUE(soap::parseResponse(envelope.data(), envelope.size(), &parsed, &error)) << error;
  EXPECT_FALSE(parsed.isFault);
  EXPECT_EQ(parsed.result.columns, result.columns);
  EXPECT_EQ(parsed.result.values, result.values);
  EXPECT_EQ(parsed.result.rows, result.rows);
  EXPECT_EQ(parsed.result.changed, 42);
}

TEST(Soap, FaultCarriesTheStoreMessage) {
  const std::string envelope = soap::buildFault({"CHECK constraint failed: <len> & 'x'", 19});
  soap::Response parsed;
  std::string error;
  ASSERT_TRUE(soap::parseResponse(envelope.data(), envelope.size(), &parsed, &error)) << error;
  EXPECT_TRUE(parsed.isFault);
  EXPECT_EQ(parsed.fault.message, "CHECK constraint failed: <len> & 'x'");
  EXPECT_EQ(parsed.fault.storeCode, 19);
}

const char kEnvelopeStart[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:st=\"urn:edhost:store:1\"><soap:Body>";
const char kEnvelopeEnd[] = "</soap:Body></soap:Envelope>";

std::string envelope(const std::string &body) { return kEnvelopeStart + body + kEnvelopeEnd; }

TEST(Soap, RefusesEnvelopesOfAnyOtherShape) {
  const std::string good =
      "<st:ExecuteResponse changes=\"0\"><st:Columns><st:Column>A</st:Column></st:Columns>"
      "<st:R><st:V>1</st:V></st:R></st:ExecuteResponse>";
  const std::vector<std::string> bad = {
      "",
      "not xml",
      good,  // no envelope
      envelope(good) + "<extra/>",
      envelope(""),
      envelope("<st:Execute><st:Statement>x</st:Statement></st:Execute>"),
      envelope("<st:ExecuteResponse><st:Columns/></st:ExecuteResponse>"),  // no count
      envelope("<st:ExecuteResponse changes=\"-1\"><st:Columns/></st:ExecuteResponse>"),
      envelope("<st:ExecuteResponse changes=\"0\"><st:Columns><st:Column>A</st:Column>"
               "</st:Columns><st:R><st:V>1</st:V><st:V>2</st:V></st:R>"
               "</st:ExecuteResponse>"),  // two values in a one-column row
      envelope("<st:ExecuteResponse changes=\"0\"><st:Columns><st:Column>A</st:Column>"
               "</st:Columns><st:R><st:V><b>1</b></st:V></st:R>"
               "</st:ExecuteResponse>"),  // markup in a value
      envelope("<st:ExecuteResponse changes=\"0\"><st:Columns><st:Column>A</st:Column>"
               "</st:Columns><st:R><st:V encoding=\"hex\">4</st:V></st:R>"
               "</st:ExecuteResponse>"),  // odd hex
      envelope("<x:ExecuteResponse xmlns:x=\"urn:other\" changes=\"0\"><x:Columns/>"
               "</x:ExecuteResponse>"),  // another namespace
      // A document type declaration is refused: no entity is ever expanded.
      "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x \"boom\">]>" + envelope(good),
  };
  for (const std::string &text : bad) {
    soap::Response parsed;
    std::string error;
    EXPECT_FALSE(soap::parseResponse(text.data(), text.size(), &parsed, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
  const std::string ok = envelope(good);
  soap::Response parsed;
  std::string error;
  EXPECT_TRUE(soap::parseResponse(ok.data(), ok.size(), &parsed, &error)) << error;
}

// The library's view of a response: the values array and the row count.
TEST(ParseResponseIntoArray, GivesRowsOfHeapStrings) {
  soap::Result result;
  result.columns = {"SITNAME", "SITINFO"};
  result.values = {"a", "TDST=1", "b'", "TDST=2"};
  result.rows = 2;
  std::string text = soap::buildResponse(result);
  int rows = -1;
  char **values = nullptr;
  ASSERT_EQ(parseSoapResponseIntoArray(text.data(), &rows, 2, &values), 0);
  ASSERT_EQ(rows, 2);
  ASSERT_NE(values, nullptr);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(values[i], result.values[static_cast<std::size_t>(i)]);
    std::free(values[i]);
  }
  std::free(values);
}

TEST(ParseResponseIntoArray, FailsWithNoRowsAndNoArray) {
  soap::Result none;
  none.columns = {"SRVRNAME"};
  std::string empty = soap::buildResponse(none);
  std::string fault = soap::buildFault({"no such table", 1});
  std::string garbage = "<nonsense/>";
  struct Case {
    std::string *text;
    int columns;
    bool ok;
  };
  const Case cases[] = {
      {&empty, 1, true},   // no rows: success with a null array
      {&empty, 2, false},  // asked for the wrong number of columns
      {&fault, 1, false},
      {&garbage, 1, false},
  };
  for (const Case &c : cases) {
    int rows = -1;
    char **values = reinterpret_cast<char **>(&rows);  // must be overwritten
    const int rc = parseSoapResponseIntoArray(c.text->data(), &rows, c.columns, &values);
    EXPECT_EQ(rc == 0, c.ok) << *c.text;
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(values, nullptr);
  }
}

// What the host keeps of a response it built: each value, read back from
// where the text holds it or from apart, is what a real parse of the text
// gives.
TEST(KeptResponse, ValuesAreWhatAParseOfTheTextGives) {
  soap::Result result;
  result.columns = {"SITNAME", "SITINFO"};
  std::vector<std::string> expected;
  for (const std::string &text : kAwkwardTexts) {
    expected.push_back(text);
    expected.push_back("after " + text);
    result.values.push_back(expected[expected.size() - 2]);
    result.values.push_back(expected.back());
    ++result.rows;
  }
  const edhost::KeptResponse kept = edhost::KeptResponse::of(result);
  soap::Response parsed;
  std::string error;
  ASSERT_TRUE(soap::parseResponse(kept.text().data(), kept.text().size(), &parsed, &error))
      << error;
  ASSERT_EQ(kept.valueCount(), expected.size());
  ASSERT_EQ(parsed.result.values.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(kept.value(i), expected[i]) << i;
    EXPECT_EQ(parsed.result.values[i], expected[i]) << i;
  }
  EXPECT_EQ(kept.result().rows, result.rows);
  EXPECT_EQ(kept.result().columns, result.columns);
}

// A command's view of a response through a real store: the rows of the
// text the host handed out, those of a copy (parsed for real) and those of
// the handed-out text changed in place (parsed for real, not taken from
// what was kept) are each what the text says.
TEST(ParseResponseIntoArray, HandedOutTextCopyAndChangedTextAgree) {
  char pattern[] = "/tmp/edhost-kept-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  std::string error;
  std::unique_ptr<edhost::Store> store = edhost::Store::create(dir + "/s.db", &error);
  ASSERT_NE(store, nullptr) << error;
  edhost::StoreFault fault;
  ASSERT_TRUE(store->begin(false, &fault)) << fault.message;

  std::string query;
  std::vector<std::string> expected;
  for (const std::string &text : kAwkwardTexts) {
    query += query.empty() ? "SELECT " : " UNION ALL SELECT ";
    const std::string hex = edhost::toHex(text);
    query += "CAST(X'" + hex + "' AS TEXT) AS SITNAME, CAST(X'" + hex + "27' AS TEXT) AS SITINFO";
    expected.push_back(text);
    expected.push_back(text + "'");
  }
  edhost::MessageCatalog catalog;
  edhost::Session session(*store, catalog, edhost::RunRules{});
  char *response = nullptr;
  int out = 0;
  ASSERT_EQ(issueSoapRequest(&session, query.data(), nullptr, &response, &out), 0);
  ASSERT_NE(response, nullptr);

  auto rowsOf = [](char *text) {
    int rows = 0;
    char **values = nullptr;
    EXPECT_EQ(parseSoapResponseIntoArray(text, &rows, 2, &values), 0);
    std::vector<std::string> read;
    for (int i = 0; i < 2 * rows; ++i) {
      read.emplace_back(values[i]);
      std::free(values[i]);
    }
    std::free(values);
    return read;
  };
  EXPECT_EQ(rowsOf(response), expected);
  std::string copy = response;
  EXPECT_EQ(rowsOf(copy.data()), expected);

  // A library that writes into the text it was handed reads what it wrote.
  char *plain = std::strstr(response, ">plain<");
  ASSERT_NE(plain, nullptr);
  plain[1] = 'P';
  expected[2] = "Plain";
  EXPECT_EQ(rowsOf(response), expected);
  // So does one that writes into values the text holds escaped or encoded,
  // which the host keeps apart from the text.
  char *escaped = std::strstr(response, "O'Brien's &quot;night&quot;");
  ASSERT_NE(escaped, nullptr);
  escaped[0] = 'P';
  expected[4][0] = 'P';
  const std::string hex = edhost::toHex("invalid utf-8");
  char *encoded = std::strstr(response, hex.c_str());
  ASSERT_NE(encoded, nullptr);
  encoded[0] = '4';  // "I"
  expected[16][0] = 'I';
  EXPECT_EQ(rowsOf(response), expected);
  EXPECT_TRUE(session.hostFailure().empty()) << session.hostFailure();

  store->rollback(&error);
  store.reset();
  for (const char *f : {"/s.db", "/s.db-wal", "/s.db-shm"}) {
    std::remove((dir + f).c_str());
  }
  rmdir(dir.c_str());
}

// The change report's record: each situation once, with its definition
// before the command's first write and after its last, whatever order the
// writes came in; a write of another form, or that changed nothing, is not
// a change.
TEST(ChangeLog, OneChangePerSituationInTheOrderOfFirstWrites) {
  soap::Result result;
  result.columns = {"SITNAME", "SITINFO"};
  result.values = {"A", "TDST=1,7", "B", "TDST=7", "C", "TDST=7,2"};
  result.rows = 3;
  const edhost::KeptResponse rows = edhost::KeptResponse::of(result);
  auto update = [](const std::string &name, const std::string &sitinfo) {
    std::string statement = "UPDATE O4SRV.TSITDESC SET SITINFO=";
    appendSqlLiteral(statement, sitinfo);
    statement += "  WHERE SITNAME =";
    appendSqlLiteral(statement, name);
    return statement;
  };
  struct Write {
    std::string statement;
    long long changed;
  };
  struct Case {
    const char *what;
    std::vector<Write> writes;
    std::vector<std::string> changes;  // name|before|after, "?" for a before unknown
  };
  const Case cases[] = {
      {"in the order of the rows",
       {{update("A", "TDST=1"), 1}, {update("C", "TDST=2"), 1}},
       {"A|TDST=1,7|TDST=1", "C|TDST=7,2|TDST=2"}},
      {"out of order, twice, and unknown",
       {{update("C", "TDST=2"), 1},
        {update("A", "TDST=1"), 1},
        {update("C", "TDST=9"), 1},
        {update("Z", "TDST="), 1}},
       {"C|TDST=7,2|TDST=9", "A|TDST=1,7|TDST=1", "Z|?|TDST="}},
      {"not changes",
       {{update("B", "TDST="), 0},
        {"UPDATE O4SRV.TSITDESC SET SITINFO='x' WHERE SITNAME='B'", 1},
        {"DELETE FROM O4SRV.EVNTSERVER WHERE ID=7", 1}},
       {}},
  };
  for (const Case &c : cases) {
    edhost::ChangeLog log;
    log.noteResult(rows);
    for (const Write &w : c.writes) {
      log.noteAccepted(w.statement, w.changed);
    }
    std::vector<std::string> changes;
    for (const edhost::SituationChange change : log.take()) {
      changes.push_back(std::string(change.name) + "|" +
                        (change.beforeKnown ? std::string(change.before) : "?") + "|" +
                        std::string(change.after));
    }
    EXPECT_EQ(changes, c.changes) << c.what;
  }

  // Rows of two situation queries: each change finds its row in the one
  // that holds it, in order and (after a write out of order) by the index.
  {
    soap::Result second;
    second.columns = {"SITNAME", "SITINFO"};
    second.values = {"D", "TDST=7,4", "E", "TDST=5,7"};
    second.rows = 2;
    const edhost::KeptResponse more = edhost::KeptResponse::of(second);
    edhost::ChangeLog log;
    log.noteResult(rows);
    log.noteResult(more);
    for (const Write &w : {Write{update("B", "TDST="), 1}, Write{update("E", "TDST=5"), 1},
                           Write{update("A", "TDST=1"), 1}, Write{update("D", "TDST=4"), 1}}) {
      log.noteAccepted(w.statement, w.changed);
    }
    std::vector<std::string> changes;
    for (const edhost::SituationChange change : log.take()) {
      changes.push_back(std::string(change.name) + "|" +
                        (change.beforeKnown ? std::string(change.before) : "?") + "|" +
                        std::string(change.after));
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"B|TDST=7|TDST=", "E|TDST=5,7|TDST=5",
                                                 "A|TDST=1,7|TDST=1", "D|TDST=7,4|TDST=4"}));
  }

  // A command that wrote into the text it was handed gets no definition
  // before from it.
  edhost::KeptResponse written = edhost::KeptResponse::of(result);
  edhost::ChangeLog log;
  log.noteResult(written);
  log.noteAccepted(update("A", "TDST=1"), 1);
  char *text = const_cast<char *>(written.text().data());
  std::strstr(text, "TDST=1,7")[5] = '9';
  const edhost::SituationChanges changes = log.take();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].name, "A");
  EXPECT_FALSE(changes[0].beforeKnown);

  // Nor from one whose every tag it wrote over, before the write was seen.
  edhost::KeptResponse untagged = edhost::KeptResponse::of(result);
  log.noteResult(untagged);
  std::replace(const_cast<char *>(untagged.text().data()),
               const_cast<char *>(untagged.text().data()) + untagged.text().size(), '<', ' ');
  log.noteAccepted(update("C", "TDST=2"), 1);
  const edhost::SituationChanges after = log.take();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].name, "C");
  EXPECT_FALSE(after[0].beforeKnown);
}

TEST(IssueSoapRequest, RefusesACallWithoutTheRunningCommandsContext) {
  char statement[] = "SELECT 1";
  char *response = reinterpret_cast<char *>(1);
  int out = 0;
  int context = 0;
  EXPECT_NE(issueSoapRequest(&context, statement, nullptr, &response, &out), 0);
  EXPECT_EQ(response, nullptr);
}

TEST(MessageKey, ParsesNumberAndParameters) {
  struct Case {
    const char *key;
    bool ok;
    const char *number;
    std::vector<std::string> parameters;
  };
  const Case cases[] = {
      {"001E@S", true, "001E", {}},
      {"005E@S@1@1000", true, "005E", {"1000"}},
      {"002E@S@2@7@HP", true, "002E", {"7", "HP"}},
      {"007I@S@3@Relay@7@HP", true, "007I", {"Relay", "7", "HP"}},
      {"007I@S@3@a@b@c@7@HP", true, "007I", {"a@b@c", "7", "HP"}},  // "@" in a name
      {"005E@S@1@", true, "005E", {""}},
      {"", false, "", {}},
      {"001E", false, "", {}},
      {"001E@X", false, "", {}},
      {"002E@S@3@7@HP", false, "", {}},  // fewer parameters than announced
      {"002E@S@x@7", false, "", {}},
  };
  for (const Case &c : cases) {
    MessageKey key;
    ASSERT_EQ(parseMessageKey(c.key, &key), c.ok) << c.key;
    if (c.ok) {
      EXPECT_EQ(key.number, c.number) << c.key;
      EXPECT_EQ(key.parameters, c.parameters) << c.key;
      EXPECT_EQ(formatMessageKey(key.number, key.parameters), c.key);
    }
  }
}

class MessageFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/edhost-messages-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ + "/test.xml") << R"(<?xml version="1.0"?>
<messages>
  <command name="frob"><summary>frobs   things</summary><usage>
    Usage: frob
      -x  more
  </usage></command>
  <message number="002E">No destination
     {1} in {store}.</message>
  <message number="004I" prompt="yes">Delete {1} ({2})?</message>
  <message number="010I">Line one<br/>line two &amp; "{1}"</message>
  <message number="011E">
  </message>
  <message number="012E">{3}</message>
  <message number="042I">Name: {1}</message>
  <message number="005E">The ID {1} is out of range.</message>
  <message number="007I">Destination "{1}" (ID {2}) was deleted from {store}.</message>
</messages>)";
    catalog_.setDirectories({dir_ + "/missing", dir_});
    catalog_.setStoreLocation("/srv/store.db");
  }
  void TearDown() override {
    std::remove((dir_ + "/test.xml").c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
  MessageCatalog catalog_;
};

TEST_F(MessageFileTest, RendersMessagesWithTheirParameters) {
  bool prompt = true;
  EXPECT_EQ(catalog_.render("test.xml", "002E", {"7", "HP"}, &prompt),
            "No destination 7 in /srv/store.db.");
  EXPECT_FALSE(prompt);
  EXPECT_EQ(catalog_.render("test.xml", "004I", {"Relay \"x\"", "7"}, &prompt),
            "Delete Relay \"x\" (7)? ");
  EXPECT_TRUE(prompt);
  EXPECT_EQ(catalog_.render("test.xml", "010I", {"q"}), "Line one\nline two & \"q\"");
  // Control characters from the store are shown, not sent to the terminal.
  EXPECT_EQ(catalog_.render("test.xml", "010I", {"\x1b[2J\n"}),
            "Line one\nline two & \"\\x1b[2J\\n\"");
  EXPECT_EQ(catalog_.renderReply("frob", "002E@S@2@a@b@HP"),
            "No destination a@b in /srv/store.db.");
}

// The store is shown where a message says {store}; a name "HP", even as the
// last parameter of a key of that form, is shown as it is.
TEST_F(MessageFileTest, ADestinationNamedHpIsShownByItsName) {
  struct Case {
    const char *key;
    const char *shown;
  };
  const Case cases[] = {
      {"002E@S@2@HP@HP", "No destination HP in /srv/store.db."},
      {"007I@S@3@HP@5@HP", "Destination \"HP\" (ID 5) was deleted from /srv/store.db."},
      {"007I@S@3@Relay@HP@HP", "Destination \"Relay\" (ID HP) was deleted from /srv/store.db."},
      {"005E@S@1@HP", "The ID HP is out of range."},  // the form of a key closing with HP
  };
  for (const Case &c : cases) {
    EXPECT_EQ(catalog_.renderReply("frob", c.key), c.shown) << c.key;
  }
  // Shown through the display service: the name or a situation's name alone.
  EXPECT_EQ(catalog_.render("test.xml", "042I", {"HP"}), "Name: HP");
  EXPECT_EQ(catalog_.render("test.xml", "004I", {"HP", "7"}), "Delete HP (7)? ");
  EXPECT_EQ(catalog_.render("test.xml", "004I", {"Relay", "HP"}), "Delete Relay (HP)? ");
}

TEST_F(MessageFileTest, ShowsTheKeyForWhatItCannotFind) {
  EXPECT_EQ(catalog_.render("test.xml", "999E", {"a", "b"}), "999E@S@2@a@b");
  EXPECT_EQ(catalog_.render("absent.xml", "002E", {"7"}), "002E@S@1@7");
  EXPECT_EQ(catalog_.render("../" + dir_.substr(5) + "/test.xml", "002E", {}), "002E@S");
  EXPECT_EQ(catalog_.renderReply("frob", "998E@S"), "998E@S");
  EXPECT_EQ(catalog_.renderReply("frob", "not a key"), "not a key");
  // A message whose wording comes out blank shows the key rather than nothing.
  EXPECT_EQ(catalog_.render("test.xml", "011E", {"x"}), "011E@S@1@x");
  EXPECT_EQ(catalog_.render("test.xml", "012E", {"x"}), "012E@S@1@x");
}

// A reply comes from the command's own files: the one named for it, then
// those that describe it; never from another command's, whatever it holds.
TEST_F(MessageFileTest, ReplyComesOnlyFromTheCommandsOwnFiles) {
  const std::vector<std::string> files = {"zixfrobErr.xml", "zixblobErr.xml"};
  std::ofstream(dir_ + "/zixfrobErr.xml") << R"(<messages>
  <command name="frob"><summary>frobs</summary></command>
  <message number="050I">From its own file.</message>
</messages>)";
  // Named for blob, though it describes no command.
  std::ofstream(dir_ + "/zixblobErr.xml") << R"(<messages>
  <message number="002E">Blob's own, by its name.</message>
</messages>)";
  EXPECT_EQ(catalog_.renderReply("frob", "050I@S"), "From its own file.");
  // test.xml describes frob too.
  EXPECT_EQ(catalog_.renderReply("frob", "002E@S@1@7"), "No destination 7 in /srv/store.db.");
  EXPECT_EQ(catalog_.renderReply("blob", "002E@S@1@7"), "Blob's own, by its name.");
  // Numbers that only other commands' files hold.
  EXPECT_EQ(catalog_.renderReply("blob", "050I@S"), "050I@S");
  EXPECT_EQ(catalog_.renderReply("blob", "007I@S@2@x@5"), "007I@S@2@x@5");
  EXPECT_EQ(catalog_.renderReply("glob", "002E@S@1@7"), "002E@S@1@7");
  EXPECT_EQ(catalog_.renderReply("frob", "999E@S", true), "999E@S");
  for (const std::string &f : files) {
    std::remove((dir_ + "/" + f).c_str());
  }
}

TEST_F(MessageFileTest, DescribesCommands) {
  CommandHelp help;
  ASSERT_TRUE(catalog_.findCommand("frob", &help));
  EXPECT_EQ(help.summary, "frobs things");
  EXPECT_EQ(help.usage, "Usage: frob\n  -x  more\n");
  EXPECT_FALSE(catalog_.findCommand("other", &help));
}

TEST(TraceLevel, ReadsNumbersAndWords) {
  struct Case {
    const char *text;
    bool ok;
    int level;
  };
  const Case cases[] = {
      {"0x41", true, 0x41},
      {"65", true, 65},
      {"0", true, 0},
      {"flow", true, 0x40},
      {"error", true, 0x80},
      {"detail", true, 0x01},
      {"flow,error,detail", true, 0xc1},
      {"ERROR,Flow", true, 0xc0},
      {"all", true, 0xc1},
      {"none", true, 0},
      {"", false, 0},
      {"flow,", false, 0},
      {"loud", false, 0},
      {"0x", false, 0},
      {"12abc", false, 0},
      {"-1", false, 0},
  };
  for (const Case &c : cases) {
    int level = -1;
    ASSERT_EQ(tracing::parseLevel(c.text, &level), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(level, c.level) << c.text;
    }
  }
}

// Connection strings as an attacker or a careless administrator writes them,
// as shown with the client library's reading and with edhost's own, which
// hides everything after a word that names a secret.
struct HostileConnection {
  const char *conninfo;
  const char *withLibrary;
  const char *withoutLibrary;
};

const HostileConnection kHostileConnections[] = {
    {"host=/tmp password = S3cretPW dbname=d", "host=/tmp password = *** dbname=d",
     "host=/tmp password = ***"},
    {"host=/tmp\tpassword=S3cretPW dbname=d", "host=/tmp\tpassword=*** dbname=d",
     "host=/tmp\tpassword=***"},
    {"password='S3cretPW x' dbname=d", "password=*** dbname=d", "password=***"},
    {"password='it\\'s S3cret' dbname=d", "password=*** dbname=d", "password=***"},
    {"password=S3cret\\ PW dbname=d", "password=*** dbname=d", "password=***"},
    {"password=S3cretPW\\", "password=***", "password=***"},
    {"sslpassword=KeyPass99 dbname=d", "sslpassword=*** dbname=d", "sslpassword=***"},
    {"password=first dbname=d password=second", "password=*** dbname=d password=***",
     "password=***"},
    // Nothing, or the next word, after "=": the value is the next word.
    {"dbname=d password=", "dbname=d password=***", "dbname=d password=***"},
    {"password= host=S3cretPW", "password= ***", "password= ***"},
    // Keywords are case-sensitive to the library, which refuses this one.
    {"PASSWORD=S3cretPW host=h", "PASSWORD=***", "PASSWORD=***"},
    {"host=h password='S3cret unterminated", "host=h password=***", "host=h password=***"},
    {"user=password host=h", "user=password host=h", "user=password ***"},
    {"postgresql://h/db?sslpassword=K&password=S3cretPW",
     "postgresql://h/db?sslpassword=***&password=***", "postgresql://h/db?sslpassword=***"},
    {"postgresql://u:S3cret@PW@host/db", "postgresql://u:***@host/db",
     "postgresql://u:***@host/db"},
    {"postgresql://u:S3%40cretPW@host/db", "postgresql://u:***@host/db",
     "postgresql://u:***@host/db"},
    {"postgresql://u:S3cret?PW@host/db", "postgresql://u:***@host/db",
     "postgresql://u:***@host/db"},
    {"postgresql://u:S3cret/PW@host/db", "postgresql://u:***@host/db",
     "postgresql://u:***@host/db"},
    {"postgresql://u:S3%zzPW@host/db", "postgresql://u:***@host/db", "postgresql://u:***@host/db"},
    {"postgres://u:@host/db", "postgres://u:***@host/db", "postgres://u:***@host/db"},
    {"POSTGRESQL://u:S3cret@host/db", "POSTGRESQL://u:***@host/db", "POSTGRESQL://u:***@host/db"},
    {"postgresql://h/db?pass%77ord=S3cretPW", "postgresql://h/db?pass%77ord=***",
     "postgresql://h/db?pass%77ord=***"},
    {"postgresql://h/db?password=S3cret&PW", "postgresql://h/db?password=***",
     "postgresql://h/db?password=***"},
    {"postgresql://u@h/db?ssl=true&password=", "postgresql://u@h/db?ssl=true&password=***",
     "postgresql://u@h/db?ssl=true&password=***"},
    // Nothing secret: shown as given.
    {"host=/tmp port=5432 dbname=d user=u", "host=/tmp port=5432 dbname=d user=u",
     "host=/tmp port=5432 dbname=d user=u"},
    {"postgresql://u@[::1]:5432/db?application_name=a@b",
     "postgresql://u@[::1]:5432/db?application_name=a@b",
     "postgresql://u@[::1]:5432/db?application_name=a@b"},
};

TEST(ConnectionSecrets, AreHiddenAsTheClientLibraryReadsThem) {
  const pq::Api *api = conninfo::clientLibrary();
  ASSERT_NE(api, nullptr) << "the PostgreSQL client library is needed";
  for (const HostileConnection &c : kHostileConnections) {
    EXPECT_EQ(Store::shownName(c.conninfo), c.withLibrary) << c.conninfo;
    EXPECT_EQ(conninfo::shown(c.conninfo, conninfo::find(c.conninfo, api)), c.withLibrary)
        << c.conninfo;
  }
}

TEST(ConnectionSecrets, AreHiddenWithoutTheClientLibrary) {
  for (const HostileConnection &c : kHostileConnections) {
    EXPECT_EQ(conninfo::shown(c.conninfo, conninfo::find(c.conninfo, nullptr)), c.withoutLibrary)
        << c.conninfo;
  }
}

TEST(ConnectionSecrets, AFilePathIsShownAsItIs) {
  for (const char *path : {"/srv/password.db", "store:password.db", "my password.db"}) {
    EXPECT_EQ(Store::shownName(path), path);
  }
}

// One table picks the backend by the form of the name: a connection string
// (holding "://" or "=") is PostgreSQL's, any other name an SQLite file's.
TEST(Backends, AreChosenByTheFormOfTheStoresName) {
  const struct {
    const char *name;
    const char *backend;
  } cases[] = {
      {"store.db", "SQLite"},
      {"/srv/my store.db", "SQLite"},
      {"store:password.db", "SQLite"},
      {"", "SQLite"},
      {"postgresql://u@h/db", "PostgreSQL"},
      {"host=/tmp dbname=d", "PostgreSQL"},
      {"dir/a=b.db", "PostgreSQL"},
  };
  for (const auto &c : cases) {
    EXPECT_STREQ(edhost::backendFor(c.name).name, c.backend) << c.name;
  }
}

// Where the process list reads them, the bytes are overwritten in place,
// at least as much as is hidden in messages.
TEST(ConnectionSecrets, AreOverwrittenInPlace) {
  for (const HostileConnection &c : kHostileConnections) {
    std::string bytes = c.conninfo;
    Store::hideSecretsInPlace(bytes.data());
    ASSERT_EQ(bytes.size(), std::strlen(c.conninfo));
    for (const char *secret : {"S3cret", "PW", "KeyPass99", "first", "second"}) {
      if (std::strstr(c.withoutLibrary, secret) == nullptr) {
        EXPECT_EQ(bytes.find(secret), std::string::npos) << c.conninfo << " -> " << bytes;
      }
    }
  }
  std::string words = "host=h password=S3cret dbname=d";
  Store::hideSecretsInPlace(words.data());
  EXPECT_EQ(words, "host=h password=***************");
  std::string path = "/srv/password.db";
  Store::hideSecretsInPlace(path.data());
  EXPECT_EQ(path, "/srv/password.db");
}

// The client library's messages quote parts of the string: those that could
// show a secret are masked, as is a secret wherever else it stands.
TEST(ConnectionSecrets, AreMaskedInTheClientLibrarysMessages) {
  struct Case {
    const char *conninfo;
    const char *message;
    const char *withLibrary;
    const char *withoutLibrary;  // null: the same
  };
  const Case cases[] = {
      {"postgresql://h/db?password=S3cret&PW",
       "missing key/value separator \"=\" in URI query parameter: \"PW\"",
       "missing key/value separator \"=\" in URI query parameter: \"***\"", nullptr},
      {"postgresql://u:S3cret@PW@nohost/db",
       "could not translate host name \"PW@nohost\" to address: Name or service not known",
       "could not translate host name \"***@nohost\" to address: Name or service not known",
       nullptr},
      {"postgresql://u:S3%zz@h/db", "invalid percent-encoded token: \"S3%zz\"",
       "invalid percent-encoded token: \"***\"", nullptr},
      {"POSTGRESQL://u:S3cret@h/db",
       "missing \"=\" after \"POSTGRESQL://u:S3cret@h/db\" in connection info string",
       "missing \"=\" after \"POSTGRESQL://u:***@h/db\" in connection info string", nullptr},
      {"postgresql://u:S3cret/PW@h/db",
       "invalid integer value \"S3cret\" for connection option \"port\"",
       "invalid integer value \"***\" for connection option \"port\"", nullptr},
      {"host=h password='S3cret x' dbname=d", "something echoed S3cret x unquoted",
       "something echoed *** unquoted", nullptr},
      // Without the library everything after the password is hidden.
      {"host=h password=S3cretPW dbname=nodb", "FATAL:  database \"nodb\" does not exist",
       "FATAL:  database \"nodb\" does not exist", "FATAL:  database \"***\" does not exist"},
  };
  for (const pq::Api *api : {conninfo::clientLibrary(), static_cast<const pq::Api *>(nullptr)}) {
    for (const Case &c : cases) {
      const conninfo::Secrets secrets = conninfo::find(c.conninfo, api);
      const char *shown =
          api != nullptr || c.withoutLibrary == nullptr ? c.withLibrary : c.withoutLibrary;
      EXPECT_EQ(conninfo::maskedMessage(c.conninfo, secrets, c.message), shown)
          << c.conninfo << (api != nullptr ? " with" : " without") << " the client library";
    }
  }
}

int noCommand(int, char **, char **, char *, int, int *, char *, char *, void *) { return 0; }

TEST(ModuleRecord, AcceptsOnlyASoundRecord) {
  static ModuleEntry entries[2];
  std::strcpy(entries[0].name, "deleteeventdest");
  entries[0].function = noCommand;
  std::strcpy(entries[1].name, "other");
  entries[1].function = noCommand;
  auto good = [] {
    ModuleRecord r{};
    std::strcpy(r.name, "deleteeventdest");
    r.entries = entries;
    r.entryCount = 2;
    return r;
  };
  std::string why;
  ModuleRecord r = good();
  EXPECT_TRUE(checkModuleRecord(&r, &why)) << why;
  EXPECT_FALSE(checkModuleRecord(nullptr, &why));

  struct Case {
    const char *what;
    void (*breakIt)(ModuleRecord &);
    const char *reason;
  };
  const Case cases[] = {
      {"unterminated name", [](ModuleRecord &m) { std::memset(m.name, 'a', sizeof m.name); },
       "not terminated"},
      {"empty name", [](ModuleRecord &m) { m.name[0] = '\0'; }, "empty"},
      {"no entries", [](ModuleRecord &m) { m.entryCount = 0; }, "entry count"},
      {"absurd count", [](ModuleRecord &m) { m.entryCount = ~0ULL; }, "entry count"},
      {"null list", [](ModuleRecord &m) { m.entries = nullptr; }, "no entry list"},
  };
  for (const Case &c : cases) {
    ModuleRecord broken = good();
    c.breakIt(broken);
    EXPECT_FALSE(checkModuleRecord(&broken, &why)) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
  std::memset(entries[1].name, 'b', sizeof entries[1].name);
  EXPECT_FALSE(checkModuleRecord(&r, &why));
  EXPECT_NE(why.find("entry 2"), std::string::npos) << why;
  std::strcpy(entries[1].name, "other");
  entries[1].function = nullptr;
  EXPECT_FALSE(checkModuleRecord(&r, &why));
  EXPECT_NE(why.find("no function"), std::string::npos) << why;
}

// The README's table of exit statuses is the program's own list, line for
// line, and holds nothing else.
TEST(ExitStatus, TheReadmeTableIsTheProgramsList) {
  std::ifstream file(EDHOST_README);
  std::string line;
  std::vector<std::string> rows;
  bool inTable = false;
  while (std::getline(file, line)) {
    if (line == "| Status | Meaning |") {
      inTable = true;
    } else if (inTable && line.rfind("| ", 0) == 0) {
      rows.push_back(line);
    } else if (inTable && line != "|---|---|") {
      break;
    }
  }
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < edhost::kExitStatusCount; ++i) {
    expected.push_back("| " + std::to_string(edhost::kExitStatuses[i].status) + " | " +
                       edhost::kExitStatuses[i].meaning + " |");
  }
  EXPECT_EQ(rows, expected);
}

// The manual page's EXIT STATUS names every one of the program's statuses.
TEST(ExitStatus, TheManualPageListsEveryStatus) {
  std::ifstream file(EDHOST_MANPAGE);
  std::string line;
  std::vector<int> listed;
  bool inSection = false;
  while (std::getline(file, line)) {
    if (line.rfind(".SH ", 0) == 0) {
      inSection = line == ".SH \"EXIT STATUS\"";
    } else if (inSection && line.rfind(".B ", 0) == 0 &&
               line.find_first_not_of("0123456789", 3) == std::string::npos) {
      listed.push_back(std::stoi(line.substr(3)));
    }
  }
  for (std::size_t i = 0; i < edhost::kExitStatusCount; ++i) {
    const int status = edhost::kExitStatuses[i].status;
    EXPECT_NE(std::find(listed.begin(), listed.end(), status), listed.end()) << status;
  }
}

}  // namespace
