// SPDX-License-Identifier: Apache-2.0
// The check of a known command's words before the library runs, the help
// text rendered from the command table, and the bash completion's option
// lists against that table.
#include "cli/commandwords.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/values.h"
#include "common/text.h"
#include "services/messages.h"

namespace {

using edhost::checkCommandWords;
using edhost::CommandWords;
using edhost::WordCheck;
using Words = std::vector<std::string>;

// The library commands, described by the message files of the build.
const char *const kLibraryCommands[] = {"deleteeventdest", "createeventdest", "vieweventdest",
                                        "listeventdest", "editeventdest"};

// The catalog is built on first use and then shared by reference, so the cases run against the
// message files of the build and not against a copy of the option lists kept here. A change to a
// command's description there can therefore change what these tests see.
edhost::MessageCatalog &catalog() {
  static edhost::MessageCatalog messages = [] {
    edhost::MessageCatalog c;
    c.setDirectories({EDHOST_BUILD_MESSAGES});
    return c;
  }();
  return messages;
}

// The description of a command; null for one that no file describes.
const CommandWords *described(const std::string &name) {
  // Descriptions are kept for the whole run because callers hold plain pointers to them. A
  // std::map does not move its elements when others are added, so a pointer returned for one
  // command stays valid after the next is looked up; a container that relocates its elements would
  // break that.
  static std::map<std::string, CommandWords> found;
  auto at = found.find(name);
  if (at == found.end()) {
    CommandWords words;
    // A name without a description returns before anything is stored, so the map holds just the
    // commands that were found, and an unknown name is looked up again each time.
    if (!edhost::commandWords(catalog(), name, &words)) {
      return nullptr;
    }
    at = found.emplace(name, std::move(words)).first;
  }
  return &at->second;
}

// One row of a word-check table. Since an empty handed list stands for "unchanged", a row needs it
// only when a joined value is split, as when "--id=10" becomes "--id" and "10". In a refused row
// handed is not looked at.
struct Case {
  const char *command;
  Words words;
  bool ok;
  std::string message;  // expected when refused
  Words handed;         // expected when accepted; empty: the words unchanged
};

// Quotes every word so that empty words and blanks can be seen in a failure: {"-i", ""} is shown
// as '-i' ''.
std::string show(const Words &words) {
  std::string text;
  for (const std::string &word : words) {
    text += (text.empty() ? "'" : " '") + word + "'";
  }
  return text;
}

// Runs each row through checkCommandWords and compares the whole result, not just the verdict. An
// accepted row must leave the message empty, and a refused one must hand on no words, so a caller
// cannot pass on half-checked words by mistake.
void expectCases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    const CommandWords *command = described(c.command);
    // A fatal assertion leaves this helper only, not the test that called it: the remaining rows
    // are skipped, but a second expectCases call in the same test still runs.
    ASSERT_NE(command, nullptr) << c.command;
    const WordCheck check = checkCommandWords(*command, c.words);
    SCOPED_TRACE(std::string(c.command) + " " + show(c.words));
    EXPECT_EQ(check.ok, c.ok) << check.message;
    // The usage text is expected with accepted and refused words alike, so the caller can print it
    // without looking the command up again.
    EXPECT_EQ(check.usage, command->usage);
    if (c.ok) {
      EXPECT_EQ(check.message, "");
      EXPECT_EQ(check.words, c.handed.empty() ? c.words : c.handed);
    } else {
      EXPECT_EQ(check.message, c.message);
      EXPECT_TRUE(check.words.empty());
    }
  }
}

// The rows cover spelling, repetition and joined values. IDs are compared by value but handed on
// as written: "010" and "10" count as the same ID, and both words stay as they were. When a value
// is joined, only the first "=" separates it, so "-P=NAME=x" becomes "-P" and "NAME=x", while
// "-i10" is split right after the option letter.
TEST(CommandWords, AcceptsWhatTheLibraryReadsAsMeant) {
  expectCases({
      {"deleteeventdest", {}, true, "", {}},
      {"deleteeventdest", {"-i", "5"}, true, "", {}},
      {"deleteeventdest", {"--id", "5", "-f"}, true, "", {}},
      {"deleteeventdest", {"--serverId", "5", "--force"}, true, "", {}},
      // Any case, as the library compares; the words keep theirs.
      {"deleteeventdest", {"--SERVERID", "5"}, true, "", {}},
      {"deleteeventdest", {"--Id", "5", "-F"}, true, "", {}},
      {"deleteeventdest", {"-I", "5", "--FORCE"}, true, "", {}},
      {"deleteeventdest", {"--serverid", "5"}, true, "", {}},
      // -f twice, and the same ID twice however written, are harmless.
      {"deleteeventdest", {"-f", "-i", "5", "-f"}, true, "", {}},
      {"deleteeventdest", {"-i", "5", "--id", "5"}, true, "", {}},
      {"deleteeventdest", {"-i", "010", "--serverId", "10"}, true, "", {}},
      {"deleteeventdest", {"-i", "0", "--id", "000"}, true, "", {}},
      // The range is the library's to refuse, with its own messages.
      {"deleteeventdest", {"--id", "007"}, true, "", {}},
      {"deleteeventdest", {"--id", "0"}, true, "", {}},
      {"deleteeventdest", {"--id", "1000"}, true, "", {}},
      {"deleteeventdest", {"--id", "99999999999999999999"}, true, "", {}},
      // Joined values become two words.
      {"deleteeventdest", {"--id=10"}, true, "", {"--id", "10"}},
      {"deleteeventdest", {"--ID=10", "-f"}, true, "", {"--ID", "10", "-f"}},
      {"deleteeventdest", {"--serverId=10"}, true, "", {"--serverId", "10"}},
      {"deleteeventdest", {"-i10"}, true, "", {"-i", "10"}},
      {"deleteeventdest", {"-I10"}, true, "", {"-I", "10"}},
      {"deleteeventdest", {"-i=10"}, true, "", {"-i", "10"}},
      {"deleteeventdest", {"-i5", "--id=05"}, true, "", {"-i", "5", "--id", "05"}},
      // A "--" with nothing after it is harmless; it is handed on.
      {"deleteeventdest", {"-i", "5", "--"}, true, "", {}},
      {"createeventdest", {"-i", "5", "-p", "NAME=x", "DESC=y z", "-f"}, true, "", {}},
      {"createeventdest", {"-p", "NAME=x", "HOST1=h:1", "-i", "5"}, true, "", {}},
      {"createeventdest",
       {"--property=NAME=x", "HOST1=h:1"},
       true,
       "",
       {"--property", "NAME=x", "HOST1=h:1"}},
      {"createeventdest", {"-pNAME=x", "TYPE=T"}, true, "", {"-p", "NAME=x", "TYPE=T"}},
      {"createeventdest", {"-P=NAME=x"}, true, "", {"-P", "NAME=x"}},
      {"editeventdest", {"--ID", "7", "--PROPERTY", "desc=d"}, true, "", {}},
      // What a property text holds is the library's to judge.
      {"createeventdest", {"-p", "NAME"}, true, "", {}},
      {"createeventdest", {"-p", ""}, true, "", {}},
      {"createeventdest", {"--property="}, true, "", {"--property", ""}},
      {"vieweventdest", {"-i", "3"}, true, "", {}},
      {"listeventdest", {}, true, "", {}},
  });
}

TEST(CommandWords, RefusesAnIdThatIsNotDecimalDigits) {
  std::vector<Case> cases;
  // Each text is one that a looser number reader might take in part or in full, such as "1e1",
  // "0x1f" or " 7". The two non-ASCII entries are valid UTF-8 digits, so they are refused as IDs
  // but appear unescaped in the message. "-3" is judged as a value here, unlike "-f", which in the
  // same place means that the value is missing.
  for (const char *id : {"1e1", "1O0", "7,10", "10abc", "+10", " 7", "7 ", "-3", "", "0x1f",
                         "\xef\xbc\x91\xef\xbc\x90",  // full-width "10"
                         "\xd9\xa3"}) {               // Arabic-Indic "3"
    cases.push_back({"deleteeventdest",
                     {"--id", id},
                     false,
                     std::string("not a destination ID: '") + id + "'",
                     {}});
  }
  expectCases(cases);
  expectCases({
      // Control characters are shown escaped, never sent to the terminal.
      {"deleteeventdest", {"-i", "1\n0"}, false, "not a destination ID: '1\\n0'", {}},
      {"deleteeventdest", {"-i", "\x1b[2J5"}, false, "not a destination ID: '\\x1b[2J5'", {}},
      {"deleteeventdest", {"-i", "1\xff"}, false, "not a destination ID: '1\\xff'", {}},
      {"deleteeventdest", {"--id=1e1"}, false, "not a destination ID: '1e1'", {}},
      {"deleteeventdest", {"--id="}, false, "not a destination ID: ''", {}},
      {"deleteeventdest", {"-i1e1"}, false, "not a destination ID: '1e1'", {}},
      {"deleteeventdest", {"-i=x"}, false, "not a destination ID: 'x'", {}},
      {"deleteeventdest", {"--id=-3"}, false, "not a destination ID: '-3'", {}},
      // Each ID is checked, not only the one the library would use.
      {"deleteeventdest", {"-i", "1e1", "--id", "5"}, false, "not a destination ID: '1e1'", {}},
      {"deleteeventdest", {"-i", "5", "--id", "5x"}, false, "not a destination ID: '5x'", {}},
      {"createeventdest", {"-p", "NAME=x", "-i", "1e1"}, false, "not a destination ID: '1e1'", {}},
      {"editeventdest", {"--id", "abc"}, false, "not a destination ID: 'abc'", {}},
      {"vieweventdest", {"-i", "1 "}, false, "not a destination ID: '1 '", {}},
  });
}

// A value goes to the library only as UTF-8 text without a NUL byte, as
// both stores can hold it: every form a lax reader would take is refused,
// wherever the value stands, the first byte at fault named and escaped.
TEST(CommandWords, RefusesAValueThatIsNotUtf8Text) {
  // Pairs a faulty value with its escaped form and the position of the first bad byte. Positions
  // count bytes from 1: in "NAME=bad\xff\xfe" the name and "=" take bytes 1 to 5 and "bad" takes 6
  // to 8, so the fault is at byte 9. The byte after it is escaped as well but not named.
  struct Bad {
    std::string value;
    std::string shown;  // the value as the message shows it
    std::string why;
  };
  const Bad bad[] = {
      {"NAME=bad\xff\xfe", "NAME=bad\\xff\\xfe", "byte 9 (\\xff)"},
      {"NAME=a\xc0\x80", "NAME=a\\xc0\\x80", "byte 7 (\\xc0)"},                      // overlong NUL
      {"DESC=\xed\xa0\x80", "DESC=\\xed\\xa0\\x80", "byte 6 (\\xed)"},               // a surrogate
      {"TYPE=cut \xe2\x82", "TYPE=cut \\xe2\\x82", "byte 10 (\\xe2)"},               // cut short
      {"HOST1=h\xf4\x90\x80\x80", "HOST1=h\\xf4\\x90\\x80\\x80", "byte 8 (\\xf4)"},  // > U+10FFFF
      {"\x80NAME=x", "\\x80NAME=x", "byte 1 (\\x80)"},  // a stray continuation
  };
  std::vector<Case> cases;
  for (const Bad &b : bad) {
    const std::string message =
        "the value '" + b.shown + "' is not UTF-8 text: " + b.why + " is part of no character";
    // Each value is tried in four places: as the first property, as a later property, joined with
    // "=" to the long option, and joined directly to the short one. The message must be the same
    // each time, so the position is counted within the value and not within the word that carries
    // it.
    cases.push_back({"createeventdest", {"-i", "5", "-p", b.value}, false, message, {}});
    cases.push_back({"createeventdest", {"-p", "NAME=x", b.value, "-i", "5"}, false, message, {}});
    cases.push_back({"editeventdest", {"-i", "5", "--property=" + b.value}, false, message, {}});
    cases.push_back({"editeventdest", {"-p" + b.value, "-f", "-i", "5"}, false, message, {}});
  }
  expectCases(cases);
  // Characters of every length, and control characters outside a name, are
  // the library's to judge.
  expectCases({
      {"createeventdest",
       {"-i", "5", "-p", "NAME=Z\xc3\xbcrich \xe2\x82\xac \xf0\x9f\x98\x80", "DESC=a\tb\x01"},
       true,
       "",
       {}},
  });
}

// The one check of host entries: what it takes, and what it refuses with
// which reason.
TEST(HostEntryFault, TakesHostNamesAndAddressesWithAPortInRange) {
  // The accepted forms include a trailing dot, an underscore and a port with leading zeros,
  // "00080", which is read as 80. Without a port the entry is complete as it stands.
  for (const char *entry :
       {"relay", "relay.example.net", "relay.example.net.", "relay-1.example.net:5529", "a:1",
        "events_01:65535", "192.0.2.7", "192.0.2.7:80", "h:00080", "xn--bcher-kva.example"}) {
    EXPECT_EQ(edhost::hostEntryFault(entry), "") << entry;
  }
  const std::string notAHost = "is not a host name, an IPv4 address or an IPv6 address";
  // Entries made of digits and dots alone must be a full IPv4 address, so "1.2.3" and "10" are
  // refused although their characters would suit a host name. An empty port, as in "h:", is
  // reported as a bad host and not as a bad port. One literal is split in two because the "c" that
  // follows would otherwise be read as part of the hex escape.
  for (const char *entry : {"",
                            ":80",
                            "a b c:80",
                            ";drop",
                            "a'b",
                            "h:",
                            "-h",
                            "h-",
                            "a..b",
                            ".a",
                            "999.1.1.1",
                            "1.2.3",
                            "10",
                            "b\xc3\xbc"
                            "cher.example",
                            "[::1",
                            "[::1]x",
                            "[::1]:",
                            "[]",
                            "[zz::1]",
                            "[192.0.2.7]"}) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the reason has to begin with these words, and whatever follows them is left open.
    EXPECT_EQ(edhost::hostEntryFault(entry).rfind(notAHost, 0), 0u) << entry;
  }
  // A label between dots may have at most 63 characters, as in DNS: 64 are refused and 63 are
  // taken, with the limit applied to the label and not to the whole name.
  EXPECT_EQ(edhost::hostEntryFault(std::string(64, 'a')).rfind(notAHost, 0), 0u);
  EXPECT_EQ(edhost::hostEntryFault(std::string(63, 'a') + ".example"), "");
  for (const char *entry :
       {"h:0", "h:65536", "h:80:90", "h:99999999999999999999", "h:-1", "h:+80", "h:8O"}) {
    // Here the host part is good and the port is at fault: just outside the range on both sides,
    // too long for an integer type, signed, or with a letter O in place of a zero. The reason is
    // searched for anywhere in the message, so its opening words may change.
    EXPECT_NE(edhost::hostEntryFault(entry).find("a port is a number from 1 to 65535"),
              std::string::npos)
        << entry;
  }
  // Well formed, but refused by the command libraries' own check: said so.
  for (const char *entry : {"[::1]", "[::1]:80", "[2001:db8::7]:5529"}) {
    EXPECT_EQ(edhost::hostEntryFault(entry).rfind("is an IPv6 address, which the command's own "
                                                  "host check does not take",
                                                  0),
              0u)
        << entry;
  }
}

// The limits are tested on both sides of the edge: 128 and 129 bytes for SRVRNAME, 31 and 32 for
// SITNAME, 127 and 128 for SITINFO. Column names match in any case, and the empty text breaks the
// lower limit of SRVRNAME.
TEST(ColumnFault, CountsBytesAsTheStoreDoes) {
  EXPECT_EQ(edhost::columnFault("SRVRNAME", std::string(128, 'x')), "");
  EXPECT_EQ(edhost::columnFault("srvrname", std::string(129, 'x')),
            "is 129 bytes long, and the store holds 1 to 128 (a character beyond ASCII takes 2 "
            "to 4 bytes)");
  EXPECT_EQ(edhost::columnFault("SRVRNAME", "").rfind("is 0 bytes long", 0), 0u);
  EXPECT_EQ(edhost::columnFault("SITNAME", std::string(31, 's')), "");
  EXPECT_EQ(edhost::columnFault("SITNAME", std::string(32, 's')).rfind("is 32 bytes long", 0), 0u);
  EXPECT_EQ(edhost::columnFault("SITINFO", std::string(128, 'i')),
            "is 128 bytes long, and the store holds at most 127 (a character beyond ASCII takes "
            "2 to 4 bytes)");
  EXPECT_EQ(edhost::columnFault("SITINFO", "TDST=1\t2"), "") << "no name";
  // Control characters are refused in a name column, with the byte counted from 1: "a" is byte 1,
  // so the delete character is byte 2. The same kind of character passes in SITINFO above.
  EXPECT_EQ(edhost::columnFault("SITNAME", "a\x7f"),
            "holds a control character (\\x7f, byte 2), which no name may hold");
  // DESCRIPTION has neither a length limit nor a rule on control characters in this check, so even
  // 100000 letters and a newline bring no fault.
  EXPECT_EQ(edhost::columnFault("DESCRIPTION", std::string(100000, 'd') + "\n"), "");
}

// A property text is read as the command reads it: its first two tokens at
// "=", the name in any case and in either form.
TEST(PropertyFault, ReadsTheTextAsTheCommandDoes) {
  // A property name is mapped to a store column before its value is measured, so NAME and
  // servername meet the same limit of 128 bytes. A run of "=" separates only once: "NAME=="
  // followed by 129 letters has a value of 129 bytes, not 130, and is refused for its length.
  EXPECT_EQ(edhost::propertyFault("NAME=" + std::string(128, 'x')), "");
  EXPECT_NE(edhost::propertyFault("servername=" + std::string(129, 'x')), "");
  EXPECT_NE(edhost::propertyFault("NAME==" + std::string(129, 'x')), "") << "one value";
  // HOST8 in any case goes through the host check and fails on the blank, while HOST9 with the
  // same value gives no fault below, because it is no property that this check knows.
  EXPECT_NE(edhost::propertyFault("Host8=a b"), "");
  EXPECT_EQ(edhost::propertyFault("HOST1="), "") << "removes the host when editing";
  EXPECT_EQ(edhost::propertyFault("NAME="), "") << "the command's own message";
  // The command refuses these itself, with its own message.
  for (const char *text : {"NAME", "=NAME=a\tb", "NAME=a\tb=c", "HOST9=a b", "COLOUR=a\tb",
                           "DESC=a\tb", "TYPE=\x01", "DEFAULT=maybe"}) {
    EXPECT_EQ(edhost::propertyFault(text), "") << text;
  }
}

TEST(ValueFault, NamesTheFirstByteThatIsNoText) {
  EXPECT_EQ(edhost::valueFault(""), "");
  // The last two characters are U+FFFF and U+10FFFF. They are rarely seen but correctly encoded,
  // and the second is the highest code point there is, so a check that stops too early would fail
  // here.
  EXPECT_EQ(edhost::valueFault("Z\xc3\xbcrich \xef\xbf\xbf \xf4\x8f\xbf\xbf"), "");
  // The length is given explicitly because a string built from the bare literal would end at the
  // NUL byte, and the check would see just "ab".
  EXPECT_EQ(edhost::valueFault(std::string("ab\0c", 4)), "holds a NUL byte (byte 3)");
  // The first two bytes form one whole character. The third starts another that never comes, so it
  // is the byte named.
  EXPECT_EQ(edhost::valueFault("\xc3\xbc\xc3"),
            "is not UTF-8 text: byte 3 (\\xc3) is part of no character");
}

TEST(CommandWords, RefusesTwoDifferentIds) {
  // The message quotes the IDs as they were typed, the first one and the first that differs from
  // it in value. With "0", "00" and "1" the second equals the first and is passed over, so the
  // pair named is '0' and '1'.
  expectCases({
      // The library would silently take the last one.
      {"deleteeventdest",
       {"-i", "5", "--id", "7"},
       false,
       "two different destination IDs: '5' and '7'",
       {}},
      {"deleteeventdest",
       {"--serverId=010", "-i", "100"},
       false,
       "two different destination IDs: '010' and '100'",
       {}},
      {"deleteeventdest",
       {"-i", "5", "-i", "5", "-i", "6"},
       false,
       "two different destination IDs: '5' and '6'",
       {}},
      {"deleteeventdest",
       {"-i", "0", "-i", "00", "--id", "1"},
       false,
       "two different destination IDs: '0' and '1'",
       {}},
  });
}

TEST(CommandWords, RefusesAMissingValue) {
  // A word that looks like an option never serves as a value, whether it belongs to the command,
  // to edhost or to nobody, and neither does "--". The option is named in the spelling that was
  // typed, and the message differs between an ID, which takes one value, and a property, which
  // takes one or more.
  expectCases({
      {"deleteeventdest", {"--id"}, false, "option --id needs a value", {}},
      // The library would drop the ID given first.
      {"deleteeventdest", {"-i", "5", "--id"}, false, "option --id needs a value", {}},
      {"deleteeventdest", {"-I"}, false, "option -I needs a value", {}},
      // An option word in the value's place: the library would read it both
      // as the ID and as the option.
      {"deleteeventdest", {"--id", "-f"}, false, "option --id needs a value", {}},
      {"deleteeventdest", {"--id", "--FORCE"}, false, "option --id needs a value", {}},
      {"deleteeventdest", {"-i", "--serverId", "5"}, false, "option -i needs a value", {}},
      {"deleteeventdest", {"--id", "--dry-run"}, false, "option --id needs a value", {}},
      {"deleteeventdest", {"--id", "--"}, false, "option --id needs a value", {}},
      {"deleteeventdest", {"--id", "--nonsense"}, false, "option --id needs a value", {}},
      {"createeventdest", {"-p"}, false, "option -p needs at least one NAME=VALUE", {}},
      {"createeventdest",
       {"-i", "5", "--property"},
       false,
       "option --property needs at least one NAME=VALUE",
       {}},
      {"createeventdest",
       {"--property", "-f"},
       false,
       "option --property needs at least one NAME=VALUE",
       {}},
      {"createeventdest", {"-p", "--"}, false, "option -p needs at least one NAME=VALUE", {}},
      {"editeventdest", {"-p", "-i", "5"}, false, "option -p needs at least one NAME=VALUE", {}},
  });
}

TEST(CommandWords, RefusesASecondPropertyOption) {
  // The two spellings and either case count as the same option, and words between them make no
  // difference. The message names the second one as typed, "-P" for example, but its advice always
  // uses the long form.
  expectCases({
      // The library reads the values after the first one only.
      {"createeventdest",
       {"-p", "NAME=x", "--property", "DESC=y"},
       false,
       "option --property given twice; give every NAME=VALUE after one --property",
       {}},
      {"createeventdest",
       {"-p", "NAME=x", "-i", "5", "-P", "DESC=y"},
       false,
       "option -P given twice; give every NAME=VALUE after one --property",
       {}},
      {"editeventdest",
       {"--property=NAME=x", "-p", "DESC=y"},
       false,
       "option -p given twice; give every NAME=VALUE after one --property",
       {}},
  });
}

TEST(CommandWords, RefusesUnknownOptionsWithAHint) {
  // A hint needs a near match among the options of edhost and of this command. Case, "_" against
  // "-", and a wrong number of dashes are tolerated, and a text after "=" is ignored for the match
  // but still shown: "--server_ID=5" leads to --serverId. When two names fit equally well, both
  // are offered, as for "--tra"; "--trac" is close enough to --trace to bring that one alone.
  expectCases({
      // Close to one of edhost's options...
      {"deleteeventdest",
       {"--dryrun", "-i", "5"},
       false,
       "unknown option --dryrun; did you mean --dry-run?",
       {}},
      {"deleteeventdest",
       {"--dry_run"},
       false,
       "unknown option --dry_run; did you mean --dry-run?",
       {}},
      {"deleteeventdest",
       {"--DRY-RUN"},
       false,
       "unknown option --DRY-RUN; did you mean --dry-run?",
       {}},
      {"deleteeventdest", {"--dry"}, false, "unknown option --dry; did you mean --dry-run?", {}},
      {"deleteeventdest",
       {"--stroe", "x"},
       false,
       "unknown option --stroe; did you mean --store?",
       {}},
      {"deleteeventdest",
       {"--keepgoing"},
       false,
       "unknown option --keepgoing; did you mean --keep-going?",
       {}},
      {"deleteeventdest", {"--trac"}, false, "unknown option --trac; did you mean --trace?", {}},
      {"deleteeventdest",
       {"--tra"},
       false,
       "unknown option --tra; did you mean --trace or --trace-file?",
       {}},
      {"deleteeventdest", {"-H"}, false, "unknown option -H; did you mean -h?", {}},
      // ... or of the command's.
      {"deleteeventdest", {"--forse"}, false, "unknown option --forse; did you mean --force?", {}},
      {"deleteeventdest",
       {"--forced"},
       false,
       "unknown option --forced; did you mean --force?",
       {}},
      {"deleteeventdest", {"-force"}, false, "unknown option -force; did you mean --force?", {}},
      {"deleteeventdest", {"-id", "5"}, false, "unknown option -id; did you mean --id?", {}},
      {"deleteeventdest", {"--i", "5"}, false, "unknown option --i; did you mean -i?", {}},
      {"deleteeventdest",
       {"--server-id", "5"},
       false,
       "unknown option --server-id; did you mean --serverId?",
       {}},
      {"deleteeventdest",
       {"--server_ID=5"},
       false,
       "unknown option --server_ID=5; did you mean --serverId?",
       {}},
      {"deleteeventdest", {"--ids", "5"}, false, "unknown option --ids; did you mean --id?", {}},
      {"createeventdest",
       {"-property", "NAME=x"},
       false,
       "unknown option -property; did you mean --property?",
       {}},
      {"createeventdest",
       {"--prop", "NAME=x"},
       false,
       "unknown option --prop; did you mean --property?",
       {}},
      {"createeventdest",
       {"--propery", "NAME=x"},
       false,
       "unknown option --propery; did you mean --property?",
       {}},
      // One or two letters are near every short option: no hint.
      {"deleteeventdest", {"-n"}, false, "unknown option -n", {}},
      {"deleteeventdest", {"-x", "5"}, false, "unknown option -x", {}},
      {"deleteeventdest", {"-fi", "5"}, false, "unknown option -fi", {}},
      {"deleteeventdest", {"-if"}, false, "unknown option -if", {}},
      {"deleteeventdest", {"--now"}, false, "unknown option --now", {}},
      // An option of another command.
      {"deleteeventdest", {"-i", "5", "-p", "NAME=x"}, false, "unknown option -p", {}},
      {"vieweventdest", {"-i", "5", "-f"}, false, "unknown option -f", {}},
      {"listeventdest", {"-i", "5"}, false, "unknown option -i", {}},
      {"listeventdest", {"--force"}, false, "unknown option --force", {}},
      // A negative number is no operand: it reads as an option.
      {"deleteeventdest", {"-i", "5", "-5"}, false, "unknown option -5", {}},
      {"deleteeventdest", {"--fo\x1b[0mrce"}, false, "unknown option --fo\\x1b[0mrce", {}},
      // Given after the command, where edhost has not taken it.
      {"deleteeventdest",
       {"--store=x"},
       false,
       "--store is an edhost option, not one of deleteeventdest",
       {}},
  });
}

TEST(CommandWords, RefusesValuesAFlagCannotTake) {
  // An "=" is enough for the refusal, even with nothing after it: "--FORCE=" is not read as a
  // plain --FORCE. Otherwise "--force=no" could end up switching the flag on.
  expectCases({
      {"deleteeventdest", {"-i", "5", "--force=yes"}, false, "option --force takes no value", {}},
      {"deleteeventdest", {"--FORCE="}, false, "option --FORCE takes no value", {}},
      {"createeventdest",
       {"-p", "NAME=x", "--force=no"},
       false,
       "option --force takes no value",
       {}},
  });
}

TEST(CommandWords, RefusesStrayWords) {
  // A lone "-" and an empty word count as stray words, not as options. For pasted dashes the hint
  // follows the number of letters: an em dash before "id" leads to --id, a minus sign before "f"
  // to -f. These dashes are valid UTF-8 and stay unescaped in the message. Some literals are split
  // because an "f" straight after a hex escape would be read as another hex digit.
  expectCases({
      {"deleteeventdest", {"5"}, false, "unexpected word '5'", {}},
      {"deleteeventdest", {"-i", "5", "6"}, false, "unexpected word '6'", {}},
      {"deleteeventdest", {"-i", "5", "yes"}, false, "unexpected word 'yes'", {}},
      {"deleteeventdest", {"-i", "5", ""}, false, "unexpected word ''", {}},
      {"deleteeventdest", {"-", "-i", "5"}, false, "unexpected word '-'", {}},
      {"deleteeventdest", {"-f", "x\ty"}, false, "unexpected word 'x\\ty'", {}},
      {"vieweventdest", {"-i", "5", "NAME=x"}, false, "unexpected word 'NAME=x'", {}},
      {"listeventdest", {"all"}, false, "unexpected word 'all'", {}},
      // Typographic dashes, as pasted from a document.
      {"deleteeventdest",
       {"\xe2\x80\x94id", "5"},
       false,
       "unexpected word '\xe2\x80\x94id'; did you mean --id?",
       {}},
      {"deleteeventdest",
       {"-i", "5",
        "\xe2\x80\x93\xe2\x80\x93"
        "force"},
       false,
       "unexpected word '\xe2\x80\x93\xe2\x80\x93"
       "force'; did you mean --force?",
       {}},
      {"deleteeventdest",
       {"\xe2\x88\x92"
        "f"},
       false,
       "unexpected word '\xe2\x88\x92"
       "f'; did you mean -f?",
       {}},
  });
}

TEST(CommandWords, RefusesEveryWordAfterTheEndOfOptions) {
  // Nothing may follow "--", and the first word after it decides the message. An edhost option
  // gets its own wording, in its proper spelling and without its value: "--DRY-RUN" is reported as
  // --dry-run and "--store=x" as --store. The command's own options are just unexpected words
  // there, and so is a second "--".
  expectCases({
      {"deleteeventdest",
       {"-i", "5", "--", "--dry-run"},
       false,
       "--dry-run is an edhost option and must come before --",
       {}},
      {"deleteeventdest",
       {"-i", "5", "--", "--DRY-RUN"},
       false,
       "--dry-run is an edhost option and must come before --",
       {}},
      {"deleteeventdest",
       {"--", "--store=x", "-i", "5"},
       false,
       "--store is an edhost option and must come before --",
       {}},
      {"deleteeventdest",
       {"-i", "5", "--", "-h"},
       false,
       "-h is an edhost option and must come before --",
       {}},
      {"deleteeventdest", {"--", "-i", "5"}, false, "unexpected word '-i' after --", {}},
      {"deleteeventdest", {"-i", "5", "--", "6"}, false, "unexpected word '6' after --", {}},
      {"deleteeventdest", {"-i", "5", "--", "--"}, false, "unexpected word '--' after --", {}},
      {"createeventdest",
       {"-p", "NAME=x", "--", "DESC=y"},
       false,
       "unexpected word 'DESC=y' after --",
       {}},
  });
}

TEST(CommandWords, KnowsOnlyTheLibraryCommandsByTheirExactNames) {
  for (const char *name :
       {"deleteeventdest", "createeventdest", "vieweventdest", "listeventdest", "editeventdest"}) {
    const CommandWords *command = described(name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->name, name);
  }
  // Their words pass unchecked: edhost finds commands by their exact name.
  for (const char *name : {"DeleteEventDest", "init", "list", "help", "", "deleteeventdes"}) {
    // The lookup wants the full name in the exact case, so "DeleteEventDest" and the shortened
    // "deleteeventdes" find nothing, and neither does the empty name.
    EXPECT_EQ(described(name), nullptr) << name;
  }
}

}  // namespace

// A description edhost cannot word a run with is none: its words go to the
// library unchecked, and the fault is said in its help. One it can gives
// the verb's forms.
TEST(CommandDescription, IsOnlyADescriptionWithAKnownVerbAndTrait) {
  // mkdtemp writes the generated name over the six X characters, so this has to be a writable
  // array and not a pointer to a literal. The path is copied afterwards, once it is final.
  char pattern[] = "/tmp/edhost-describe-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  struct Case {
    const char *attributes;
    const char *fault;  // empty: described
  };
  const Case cases[] = {
      {R"(changes="yes" verb="delete")", ""},
      {R"(changes="no" verb="show")", ""},
      {R"(changes="maybe" verb="show")", "changes=\"maybe\" is neither yes nor no"},
      {R"(changes="yes" verb="remove")", "verb=\"remove\" is not create, change, delete or show"},
      {R"(changes="yes")", "verb=\"\" is not create, change, delete or show"},
  };
  int n = 0;
  for (const Case &c : cases) {
    // Every case gets a command name of its own, sweepcase0, sweepcase1 and so on, and with it a
    // separate message file, so a file from an earlier case cannot answer for a later one.
    const std::string name = "sweepcase" + std::to_string(n++);
    SCOPED_TRACE(c.attributes);
    // The stream is a temporary that ends with this statement, which flushes and closes the file
    // before the catalog looks for it.
    std::ofstream(dir + "/zix" + name + "Err.xml")
        << "<messages><command name=\"" << name << "\" " << c.attributes
        << "><summary>s</summary><usage>u</usage></command></messages>\n";
    edhost::MessageCatalog messages;
    messages.setDirectories({dir});
    edhost::CommandHelp help;
    // Finding a command and being able to describe it are separate results: the lookup succeeds
    // even for a faulty description and reports the reason in fault, while commandWords below
    // returns false for it.
    ASSERT_TRUE(messages.findCommand(name, &help, true));
    EXPECT_EQ(help.fault, c.fault);
    EXPECT_EQ(help.described, *c.fault == '\0');
    CommandWords words;
    EXPECT_EQ(edhost::commandWords(messages, name, &words), *c.fault == '\0');
  }
  const edhost::VerbForms *forms = edhost::verbForms("delete");
  ASSERT_NE(forms, nullptr);
  EXPECT_STREQ(forms->doing, "Deleting");
  EXPECT_STREQ(forms->done, "deleted");
  // What a verb leaves behind differs: after a delete nothing remains, after a create there is a
  // destination.
  EXPECT_EQ(forms->leaves, edhost::VerbForms::Leaves::nothing);
  EXPECT_EQ(edhost::verbForms("create")->leaves, edhost::VerbForms::Leaves::destination);
  // Verbs are matched in exact case, unlike the option words of a command.
  EXPECT_EQ(edhost::verbForms("Delete"), nullptr);
  std::filesystem::remove_all(dir);
}

// edhost's one reading of a destination ID, for the word check and for list
// --uses: digits only, compared without leading zeros; the range is the
// command's to judge.
TEST(IdDigits, AreDecimalDigitsComparedWithoutLeadingZeros) {
  // A null second member marks a text that must be refused; otherwise it is the ID without its
  // leading zeros. At least one digit is kept, so "000" becomes "0" and not an empty text.
  const std::pair<std::string, const char *> cases[] = {
      {"7", "7"},
      {"007", "7"},
      {"0", "0"},
      {"000", "0"},
      {"1000", "1000"},
      {"", nullptr},
      {"+5", nullptr},
      {"-1", nullptr},
      {" 5", nullptr},
      {"5 ", nullptr},
      {"5a", nullptr},
      {"0x1", nullptr},
      {"\xd9\xa1", nullptr},  // an Arabic-Indic one
  };
  for (const auto &c : cases) {
    // The preset text shows whether the output was touched: a refused ID must leave it as it was,
    // so a caller keeps its earlier value on failure.
    std::string identifier = "unchanged";
    EXPECT_EQ(edhost::readIdDigits(c.first, &identifier), c.second != nullptr) << c.first;
    EXPECT_EQ(identifier, c.second != nullptr ? c.second : "unchanged") << c.first;
  }
}
