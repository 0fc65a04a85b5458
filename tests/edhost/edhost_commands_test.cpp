// SPDX-License-Identifier: Apache-2.0
// The event-destination commands end to end, on both stores: a store made
// with edhost init and no sample is filled with destinations, looked at,
// edited and emptied down to destination 0 with edhost alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

class Commands : public StoreTest {
 protected:
  Outcome run(const std::vector<std::string> &words, const std::string &input = "") {
    std::vector<std::string> args{"--store", store().name()};
    args.insert(args.end(), words.begin(), words.end());
    return edhost(args, input);
  }
  std::string row(int id) {
    const auto r =
        store().rows("SELECT SRVRNAME, DESCRIPTION, SRVRTYPE, DEFAULTSRVR, HOST1, HOST2 FROM " +
                     store().table("EVNTSERVER") + " WHERE ID = " + std::to_string(id));
    return r.empty() ? "(none)" : r[0];
  }
};

TEST_P(Commands, FillLookEditAndEmptyAStoreWithEdhostAlone) {
  // Every property, with quotes, ampersands, angle brackets and non-ASCII.
  const std::string name = "O'Brien's \"desk\" & <co> — Zürich";
  Outcome r = run({"createeventdest", "--id", "5", "--property", "NAME=" + name,
                   "DESC=Night <relay> & 'more'", "TYPE=relay/ü", "HOST1=relay.example.net:5529",
                   "HOST2=backup.example.net"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(row(5),
            name + "|Night <relay> & 'more'|relay/ü|N|relay.example.net:5529|backup.example.net");
  r = run({"createeventdest", "-i", "6", "-p", "NAME=Second"});
  ASSERT_EQ(r.status, 0) << r.err;
  store().situation("Uses_5", "SEV=Minor;TDST=5,6");
  store().situation("Uses_6", "TDST=6");

  r = run({"vieweventdest", "--id", "5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, name)) << r.out;
  EXPECT_TRUE(contains(r.out, "Uses_5")) << r.out;
  EXPECT_FALSE(contains(r.out, "Uses_6")) << r.out;

  r = run({"listeventdest"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Second")) << r.out;

  // An ID in use is refused; a second --property option is refused by edhost.
  const auto before = store().dump();
  r = run({"createeventdest", "--id", "5", "--property", "NAME=Again"});
  EXPECT_EQ(r.status, 6) << r.out << r.err;
  r = run({"createeventdest", "--id", "7", "--property", "NAME=x", "--property", "DESC=y"});
  EXPECT_EQ(r.status, 64) << r.err;
  EXPECT_EQ(store().dump(), before);

  // Editing changes the given properties only; the ID cannot be changed.
  r = run({"editeventdest", "--id", "5", "--property", "DESC=Day relay", "--force"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(row(5), name + "|Day relay|relay/ü|N|relay.example.net:5529|backup.example.net");
  const auto edited = store().dump();
  r = run({"editeventdest", "--id", "5", "--property", "ID=9", "--force"});
  EXPECT_EQ(r.status, 6) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "013E \"ID\" cannot be changed")) << r.err;
  EXPECT_EQ(store().dump(), edited);

  // Emptied down to destination 0.
  r = run({"deleteeventdest", "--id", "5", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run({"deleteeventdest", "--id", "6", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(store().rows("SELECT ID FROM " + store().table("EVNTSERVER") + " ORDER BY ID"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(store().sitinfo("Uses_5"), "SEV=Minor;");
  EXPECT_EQ(store().sitinfo("Uses_6"), "");
}

// Property texts and host entries that the utilities refuse reach the user
// as a clear message, and nothing changes; a host entry with a bad port is
// refused by edhost before the command runs.
TEST_P(Commands, RefusedPropertiesChangeNothing) {
  struct Case {
    std::vector<std::string> properties;
    const char *shown;
    int status = 6;
  };
  const Case cases[] = {
      {{"DESC=no name"}, "021E The new event destination has no name"},
      {{"NAME="}, "015E The property \"NAME\" cannot be empty"},
      {{"NAME=x", "NAME=y"}, "014E The property \"NAME\" is given more than once"},
      {{"NAME=x", "COLOUR=red"}, "COLOUR"},
      {{"NAME=x", "noequals"}, "noequals"},
      {{"NAME=x", "HOST1=h:99999"}, "has the port '99999'", 64},
      {{"NAME=x", "HOST1=h:abc"}, "has the port 'abc'", 64},
      {{"NAME=x", "HOST1=h:-1"}, "has the port '-1'", 64},
      {{"NAME=x", "HOST9=h"}, "HOST9"},
  };
  const auto before = store().dump();
  for (const Case &c : cases) {
    std::vector<std::string> words{"createeventdest", "--id", "8", "--property"};
    words.insert(words.end(), c.properties.begin(), c.properties.end());
    const Outcome r = run(words);
    SCOPED_TRACE(::testing::PrintToString(c.properties));
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_FALSE(r.err.empty()) << "the user is told why";
    EXPECT_TRUE(contains(r.err, c.shown)) << r.err;
    EXPECT_EQ(store().dump(), before);
  }
}

// "HP" closes the keys that name the store; a destination or a situation of
// that name is still shown by its name, and the store where a message names it.
TEST_P(Commands, ADestinationAndASituationNamedHpAreShownByTheirNames) {
  Outcome r = run({"createeventdest", "--id", "5", "--property", "NAME=HP"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  store().situation("HP", "TDST=5,6");

  r = run({"vieweventdest", "--id", "5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Name: HP\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Situation: HP\n")) << r.out;

  r = run({"deleteeventdest", "--id", "5", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Event destination \"HP\" (ID 5) was deleted from the store "))
      << r.out;
  EXPECT_FALSE(contains(r.out, "from the store HP")) << r.out;
  EXPECT_EQ(store().sitinfo("HP"), "TDST=6;");
}

// A value that is not UTF-8 text never reaches the library: on SQLite it
// would go in and break every later command, on PostgreSQL the server would
// refuse it with its own words. Refused as a usage error, the first byte at
// fault named, wherever the value stands, and nothing changes.
TEST_P(Commands, ValuesThatAreNotUtf8TextAreRefusedBeforeTheLibraryRuns) {
  ASSERT_EQ(run({"createeventdest", "--id", "5", "--property", "NAME=Relay"}).status, 0);
  const auto before = store().dump();
  struct Bad {
    const char *what;
    std::string value;
    std::string message;
  };
  const Bad bad[] = {
      {"a byte of no character", "NAME=bad\xff\xfe",
       "the value 'NAME=bad\\xff\\xfe' is not UTF-8 text: byte 9 (\\xff)"},
      {"an overlong NUL", "NAME=x\xc0\x80y",
       "the value 'NAME=x\\xc0\\x80y' is not UTF-8 text: byte 7 (\\xc0)"},
      {"a surrogate", "DESC=\xed\xa0\x80",
       "the value 'DESC=\\xed\\xa0\\x80' is not UTF-8 text: "
       "byte 6 (\\xed)"},
      {"a sequence cut short", "HOST1=h.example.net \xe2\x82",
       "the value 'HOST1=h.example.net \\xe2\\x82' is not UTF-8 text: byte 21 (\\xe2)"},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.what);
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"createeventdest", "--id", "6", "--property", "NAME=ok", b.value,
                                   "--force"},
          std::vector<std::string>{"editeventdest", "--id", "5", "-p" + b.value, "--force"}}) {
      const Outcome r = run(words);
      EXPECT_EQ(r.status, 64) << r.out << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "edhost " + words[0] + ": " + b.message + " is part of no character\n" +
                           "Usage: edhost [--store STORE] " + words[0] +
                           " --id ID --property NAME=VALUE... [--force]\n");
      EXPECT_EQ(store().dump(), before);
    }
  }
}

// A dry run of each command says, in that command's words, what it would
// do, never asks (although the same words without --dry-run do), and
// changes nothing. No command's dry run speaks in another command's words.
TEST_P(Commands, EachDryRunSaysWhatThatCommandWouldDoAndNeverAsks) {
  store().destination(5, "Relay");
  store().destination(7, "Desk");
  store().situation("Uses_5", "SEV=Minor;TDST=5,7");
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> said;  // on standard output
    std::string would;              // what it would do; empty for one that shows
    bool asks;                      // without --dry-run, it asks
  };
  const Case cases[] = {
      {{"createeventdest", "--id", "8", "-p", "NAME=New", "DEFAULT=Y"},
       {"Dry run: event destination \"New\" (ID 8) would be created in the store",
        "it stops being the default when the new destination is created"},
       "created",
       true},
      {{"editeventdest", "-i", "5", "--property", "DEFAULT=Y"},
       {"DEFAULT: \"N\" becomes \"Y\"",
        "Dry run: event destination \"Relay\" (ID 5) would be changed in the store"},
       "changed",
       true},
      {{"deleteeventdest", "--serverId", "5"},
       {"Dry run: event destination \"Relay\" (ID 5) would be deleted from the store",
        "Would rewrite 1 situation:", "Uses_5"},
       "deleted",
       true},
      {{"vieweventdest", "--id", "5"},
       {"Name: Relay", "Situation: Uses_5",
        "007I Situations that send their events to event destination 5: 1."},
       "",
       false},
      {{"listeventdest"}, {"5 \"Relay\"", "holds 3 event destinations"}, "", false},
  };
  const auto before = store().dump();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.words[0]);
    std::vector<std::string> words{"--dry-run"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    // An answer is there to be read, should the command ask.
    const Outcome dry = run(words, "y\n");
    EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
    for (const std::string &said : c.said) {
      EXPECT_TRUE(contains(dry.out, said)) << said << "\n" << dry.out;
    }
    EXPECT_TRUE(contains(dry.out, "Dry run: nothing was changed; ")) << dry.out;
    EXPECT_FALSE(contains(dry.out + dry.err, "Enter y")) << dry.out << dry.err;
    for (const char *other : {"created", "changed", "deleted"}) {
      if (c.would != other) {
        EXPECT_FALSE(contains(dry.out + dry.err, std::string("would be ") + other)) << dry.out;
      }
    }
    EXPECT_EQ(store().dump(), before);
    // The same words without --dry-run ask, and n changes nothing.
    const Outcome asked = run(c.words, "n\n");
    EXPECT_EQ(contains(asked.err, "Enter y"), c.asks) << asked.err;
    EXPECT_EQ(asked.status, c.asks ? 79 : 0) << asked.out << asked.err;
    EXPECT_EQ(store().dump(), before);
  }
}

E2E_BOTH_STORES(Commands);

// A store that already holds bytes that are not UTF-8 text (written by
// another program: edhost lets none in; PostgreSQL cannot hold them) stays
// usable. Every command shows them escaped, never as raw bytes or as
// characters, and what the commands write back keeps them byte for byte.
class StoredBytes : public ::testing::Test {
 protected:
  StoredBytes() : store_(Kind::sqlite, "bytes") {
    store_->destination(5, "Relay");
    store_->destination(32, "bad\xff\xfe");
    store_->situation("Sit\xff", "SD\xfe;TDST=32,5;A=\xff");
    store_->situation("Other", "TDST=5");
  }
  Outcome run(const std::vector<std::string> &words, const std::string &input = "") {
    std::vector<std::string> args{"--store", store_->name()};
    args.insert(args.end(), words.begin(), words.end());
    Outcome r = edhost(args, input);
    for (const std::string *text : {&r.out, &r.err}) {
      // Everything but the stored bytes is ASCII here: none may show raw.
      EXPECT_EQ(std::count_if(text->begin(), text->end(), [](char c) { return (c & 0x80) != 0; }),
                0)
          << "a raw byte shown: " << *text;
    }
    return r;
  }
  std::string hex(const std::string &column, const std::string &where) {
    const auto r = store_->rows("SELECT hex(" + column + ") FROM " + where);
    return r.empty() ? "(none)" : r[0];
  }
  ScratchStore store_;
};

TEST_F(StoredBytes, AreListedInEveryFormatEscaped) {
  Outcome r = run({"listeventdest"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "32 \"bad\\xff\\xfe\", situations that use it: 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "5 \"Relay\", situations that use it: 2\n")) << r.out;

  r = run({"list"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "  32  bad\\xff\\xfe")) << r.out;
  EXPECT_TRUE(contains(r.out, "  Sit\\xff  32, 5         SD\\xfe;TDST=32,5;A=\\xff\n")) << r.out;
  r = run({"list", "--format", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "{\"id\": \"32\", \"name\": {\"bytes\": \"YmFk//4=\"}, ")) << r.out;
  EXPECT_TRUE(contains(r.out,
                       "{\"name\": {\"bytes\": \"U2l0/w==\"}, \"destinations\": "
                       "[\"32\", \"5\"], \"missing\": [], \"sitinfo\": {\"bytes\": "
                       "\"U0T+O1REU1Q9MzIsNTtBPf8=\"}}"))
      << r.out;
  EXPECT_FALSE(contains(r.out, "\\u00")) << r.out;
  r = run({"list", "destinations", "--format", "csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\r\n32,bad\\xff\\xfe,,N,,\r\n")) << r.out;
  r = run({"list", "situations", "--format", "tsv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\nSit\\xff\t32,5\t\tSD\\xfe;TDST=32,5;A=\\xff\n")) << r.out;
}

TEST_F(StoredBytes, AreViewedAndKeptByteForByteWhenAnotherPropertyChanges) {
  Outcome r = run({"vieweventdest", "--id", "32"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Name: bad\\xff\\xfe\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Situation: Sit\\xff\n")) << r.out;

  r = run({"editeventdest", "--id", "32", "--property", "DESC=Night relay"}, "y\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "Change event destination \"bad\\xff\\xfe\" (ID 32) as shown?"))
      << r.err;
  EXPECT_TRUE(contains(r.out, "Event destination \"bad\\xff\\xfe\" (ID 32) was changed")) << r.out;
  EXPECT_EQ(hex("SRVRNAME", "EVNTSERVER WHERE ID = 32"), "626164FFFE");
  EXPECT_EQ(store_->rows("SELECT DESCRIPTION FROM EVNTSERVER WHERE ID = 32"),
            std::vector<std::string>{"Night relay"});

  // The name itself is changed to text like any other.
  r = run({"editeventdest", "--id", "32", "--property", "NAME=Mended", "--force"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "\"bad\\xff\\xfe\" becomes \"Mended\"")) << r.out;
  EXPECT_EQ(store_->rows("SELECT SRVRNAME FROM EVNTSERVER WHERE ID = 32"),
            std::vector<std::string>{"Mended"});
}

TEST_F(StoredBytes, ADeleteRewritesTheSituationKeepingItsOtherBytes) {
  const Outcome r = run({"deleteeventdest", "--id", "32"}, "y\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The preview, the question, the reply and the report show them escaped.
  EXPECT_TRUE(contains(r.err, "  Sit\\xff    32, 5                5\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "Delete event destination \"bad\\xff\\xfe\" (ID 32)?")) << r.err;
  EXPECT_TRUE(contains(r.out, "Event destination \"bad\\xff\\xfe\" (ID 32) was deleted")) << r.out;
  EXPECT_TRUE(contains(r.out, "Rewrote 1 situation:\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "  Sit\\xff    32, 5                5\n")) << r.out;
  EXPECT_FALSE(store_->hasDestination(32));
  // "SD\xfe;TDST=5;A=\xff;", found by its name's bytes.
  EXPECT_EQ(hex("SITINFO", "TSITDESC WHERE SITNAME = CAST(X'536974FF' AS TEXT)"),
            "5344FE3B544453543D353B413DFF3B");
  EXPECT_EQ(store_->sitinfo("Other"), "TDST=5");
}

}  // namespace
