// SPDX-License-Identifier: Apache-2.0
// The command line checked early and answered in words that say what to do:
// the store named once, list's options and sections, hints for misspelt
// options and commands, help that fits a terminal of 80 columns, and the
// values of create and edit checked against what the store would refuse
// before anything is sent to it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

using Words = std::vector<std::string>;

// The lines of the text, without their line ends.
std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// The columns a line of help takes: its characters (help is never wide).
std::size_t columns(const std::string &line) {
  std::size_t n = 0;
  for (unsigned char c : line) {
    n += (c & 0xc0) != 0x80 ? 1 : 0;
  }
  return n;
}

class Checks : public StoreTest {
 protected:
  Outcome run(const Words &words, const std::string &input = "") {
    Words args{"--store", store().name()};
    args.insert(args.end(), words.begin(), words.end());
    return edhost(args, input);
  }
};

// A store named twice, in any two ways, is a usage error: which of them was
// meant cannot be told, and nothing is opened, created or changed.
TEST_P(Checks, TheStoreIsNamedOnce) {
  store().destination(5, "Relay");
  const std::string name = store().name();
  const std::string other = dir_ + "/other.db";
  const auto before = store().dump();
  const struct {
    Words args;
    const char *shown;
  } cases[] = {
      {{"--store", name, "--store", name, "list"}, "edhost: option --store given twice"},
      {{"--store", other, "list", "--store", name}, "edhost: option --store given twice"},
      {{"--store=" + name, "--store", name, "deleteeventdest", "--id", "5", "--force"},
       "edhost: option --store given twice"},
      {{"list", name, "--store", name}, "edhost list: give the store once"},
      {{"list", name, other}, "edhost list: give the store once"},
      {{"--store", name, "grant", "someone", "--force", "--store", other},
       "edhost: option --store given twice"},
      {{"init", other, "--store", other}, "edhost init: give the store once"},
      {{"init", other, name}, "edhost init: give the store once"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome r = edhost(c.args);
    EXPECT_EQ(r.status, 64) << r.out << r.err;
    EXPECT_EQ(r.err.rfind(c.shown, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(store().dump(), before);
  EXPECT_FALSE(std::filesystem::exists(other)) << "no store is created";
}

TEST_P(Checks, ListTakesEachOptionOnceAndNamesItsSections) {
  const struct {
    Words words;
    std::string message;
  } cases[] = {
      {{"list", "--uses", "5", "--uses", "7"}, "option --uses given twice; give it once"},
      {{"list", "--uses=5", "--uses", "5"}, "option --uses given twice; give it once"},
      {{"list", "destinatons"},
       "unknown section 'destinatons'; did you mean destinations? (the sections are "
       "destinations, situations and admins)"},
      {{"list", "Situation"},
       "unknown section 'Situation'; did you mean situations? (the sections are destinations, "
       "situations and admins)"},
      {{"list", "admin", "situations"},
       "unknown section 'admin'; did you mean admins? (the sections are destinations, "
       "situations and admins)"},
      {{"list", "--fromat", "json"}, "unknown option --fromat; did you mean --format?"},
      {{"list", "--dryrun"}, "unknown option --dryrun; did you mean --dry-run?"},
  };
  // --format is edhost's own option: given twice, edhost refuses it before
  // any command runs.
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"list", "--format", "csv", "--format=json"},
        std::vector<std::string>{"--format", "csv", "list", "--format", "json"}}) {
    const Outcome r = run(words);
    EXPECT_EQ(r.status, 64) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "edhost: option --format given twice; give it once")) << r.err;
    EXPECT_EQ(r.out, "");
  }
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Outcome r = run(c.words);
    EXPECT_EQ(r.status, 64) << r.out << r.err;
    EXPECT_EQ(r.err, "edhost list: " + c.message +
                         "\nUsage: edhost list [SECTION...] [--format F] [--uses ID] "
                         "[[--store] STORE]\n");
    EXPECT_EQ(r.out, "");
  }
  // A store file that happens to be named like a section is still a store.
  const Outcome listed = edhost({"list", "destinations", store().name()});
  EXPECT_EQ(listed.status, 0) << listed.err;
}

// --uses of a destination that does not exist says so on standard error and
// still lists the situations that name it: those are what needs mending.
TEST_P(Checks, UsesOfADestinationThatDoesNotExistSaysSo) {
  store().destination(5, "Relay");
  store().situation("Orphan", "TDST=99,5");
  store().situation("Fine", "TDST=5");
  Outcome r = run({"list", "--uses", "099"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "edhost list: destination 99 does not exist in ")) << r.err;
  EXPECT_TRUE(contains(r.err, "; the situations that name it are listed all the same.\n")) << r.err;
  EXPECT_TRUE(contains(r.out, "Orphan")) << r.out;
  EXPECT_FALSE(contains(r.out, "Fine")) << r.out;
  r = run({"list", "--uses", "99", "--format", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "destination 99 does not exist")) << r.err;
  EXPECT_TRUE(contains(r.out, "Orphan")) << r.out;
  r = run({"list", "--uses", "5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(contains(r.out, "Orphan")) << r.out;
  EXPECT_TRUE(contains(r.out, "Fine")) << r.out;
}

// What create and edit would have the store refuse, or store although it
// is no name or no host entry, is refused before the store is touched,
// whatever the store, with the value and the rule named.
TEST_P(Checks, CreateAndEditRefuseWhatTheStoreWouldRefuseBeforeTouchingIt) {
  ASSERT_EQ(run({"createeventdest", "--id", "5", "--property", "NAME=Relay"}).status, 0);
  const auto before = store().dump();
  const std::string hostRule =
      "a host entry that is not a host name, an IPv4 address or an IPv6 address in brackets, "
      "with an optional port (such as relay.example.net:5529, 192.0.2.7 or "
      "[2001:db8::7]:5529)";
  const struct {
    std::string property;
    std::string message;  // after "the value 'PROPERTY' gives "
  } cases[] = {
      {"NAME=" + std::string(129, 'x'),
       "NAME a value that is 129 bytes long, and the store holds 1 to 128 (a character beyond "
       "ASCII takes 2 to 4 bytes)"},
      // 65 characters of two bytes each: counted in bytes, as the store does.
      {"SERVERNAME=" +
           [] {
             std::string u;
             for (int i = 0; i < 65; ++i) u += "\xc3\xbc";
             return u;
           }(),
       "NAME a value that is 130 bytes long, and the store holds 1 to 128 (a character beyond "
       "ASCII takes 2 to 4 bytes)"},
      {"NAME=a\tb",
       "NAME a value that holds a control character (\\t, byte 2), which no name "
       "may hold"},
      {"name=\x1b[2Jx",
       "NAME a value that holds a control character (\\x1b, byte 1), which no "
       "name may hold"},
      {"NAME=a\xc2\x85",
       "NAME a value that holds a control character (\\xc2\\x85, byte 2), "
       "which no name may hold"},
      {"HOST1=a b c:80", "HOST1 " + hostRule},
      {"HOST2=;drop", "HOST2 " + hostRule},
      {"host3=a'b", "HOST3 " + hostRule},
      {"HOST1=999.1.1.1", "HOST1 " + hostRule},
      {"HOST1=relay.example.net:", "HOST1 " + hostRule},
      {"HOST1=-relay.example.net", "HOST1 " + hostRule},
      {"HOST1=[::1", "HOST1 " + hostRule},
      {"HOST1=[::1]x", "HOST1 " + hostRule},
      {"HOST1=[not:an:address]:80", "HOST1 " + hostRule},
      {"HOST1=h:0", "HOST1 a host entry that has the port '0'; a port is a number from 1 to 65535"},
      {"HOST1=h:65536",
       "HOST1 a host entry that has the port '65536'; a port is a number from 1 to 65535"},
      {"HOST8=[::1]:0",
       "HOST8 a host entry that has the port '0'; a port is a number from 1 to 65535"},
      // Well formed, but the utilities' own check reads the port after the
      // first ":": said as such.
      {"HOST1=[::1]:80",
       "HOST1 a host entry that is an IPv6 address, which the command's own host check does "
       "not take: it reads the port after the first ':'. Give the host's name instead"},
      {"HOST1=[2001:db8::7]",
       "HOST1 a host entry that is an IPv6 address, which the command's own host check does "
       "not take: it reads the port after the first ':'. Give the host's name instead"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.property);
    for (const Words &words :
         {Words{"createeventdest", "--id", "6", "--property", "NAME=ok", c.property, "--force"},
          Words{"editeventdest", "--id", "5", "-p" + c.property, "--force"}}) {
      const Outcome r = run(words);
      EXPECT_EQ(r.status, 64) << r.out << r.err;
      EXPECT_EQ(r.out, "");
      std::string shown;
      for (char ch : c.property) {
        if (ch == '\t') {
          shown += "\\t";
        } else if (ch == '\x1b') {
          shown += "\\x1b";
        } else if (ch == '\xc2') {
          shown += "\\xc2";
        } else if (ch == '\x85') {
          shown += "\\x85";
        } else {
          shown += ch;
        }
      }
      EXPECT_EQ(lines(r.err).at(0),
                "edhost " + words[0] + ": the value '" + shown + "' gives " + c.message);
      EXPECT_EQ(store().dump(), before);
    }
  }
  // What the store holds, at its limits, goes in.
  const std::string name128(128, 'n');
  std::string umlauts;
  for (int i = 0; i < 64; ++i) umlauts += "\xc3\xbc";
  const struct {
    Words properties;
  } accepted[] = {
      {{"NAME=" + name128, "HOST1=relay.example.net:5529", "HOST2=192.0.2.7:65535",
        "HOST3=relay-1.example.net.", "HOST4=events_01:1", "DESC=a\tb"}},
      {{"NAME=" + umlauts, "HOST1=localhost"}},
  };
  int id = 10;
  for (const auto &a : accepted) {
    Words words{"createeventdest", "--id", std::to_string(id), "--property"};
    words.insert(words.end(), a.properties.begin(), a.properties.end());
    const Outcome r = run(words);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(store().hasDestination(id));
    ++id;
  }
  const Outcome edited = run({"editeventdest", "--id", "10", "-p", "HOST1=", "--force"});
  EXPECT_EQ(edited.status, 0) << "an empty entry removes the host: " << edited.err;
}

// An account that is not an administrator is told so once, in the
// command's own words, with the account and the store named.
TEST_P(Checks, NotAnAdministratorIsSaidOnce) {
  store().destination(5, "Relay");
  store().authorise(false);
  const auto before = store().dump();
  const struct {
    Words words;
    const char *verb;
  } cases[] = {
      {{"deleteeventdest", "--id", "5", "--force"}, "delete"},
      {{"createeventdest", "--id", "6", "-p", "NAME=x", "--force"}, "create"},
      {{"editeventdest", "--id", "5", "-p", "DESC=x", "--force"}, "change"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.words[0]);
    const Outcome r = run(c.words);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(count(r.err, "not an administrator"), 1u) << r.err;
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    const std::string start = std::string("001E You may not ") + c.verb + " event destinations: ";
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    const std::string who =
        r.err.substr(start.size(), r.err.find(' ', start.size()) - start.size());
    EXPECT_FALSE(who.empty());
    EXPECT_TRUE(contains(r.err, " is not an administrator of the store ")) << r.err;
    EXPECT_TRUE(contains(r.err, "Ask an administrator to run \"edhost grant " + who + "\".\n"))
        << r.err;
  }
  EXPECT_EQ(store().dump(), before);
}

// ID 0 is refused without calling it the default when another destination
// is the default one.
TEST_P(Checks, DestinationZeroIsNotCalledTheDefaultWhenAnotherIs) {
  store().exec("UPDATE " + store().table("EVNTSERVER") + " SET DEFAULTSRVR = 'N'");
  store().exec("INSERT INTO " + store().table("EVNTSERVER") +
               " (ID, SRVRNAME, DEFAULTSRVR) VALUES (5, 'Relay', 'Y')");
  const Outcome r = run({"deleteeventdest", "--id", "0"});
  EXPECT_EQ(r.status, 6) << r.err;
  EXPECT_EQ(r.err,
            "003E The ID given reads as 0. Destination 0 is made with every store and can never "
            "be deleted, whichever destination is flagged as the default. Give the ID of "
            "another destination, a number from 1 to 999.\n");
}

// A dry run warns as the preview before the question does: the default
// destination, and the situations left with no destination.
TEST_P(Checks, DryRunWarnsAsThePreviewDoes) {
  store().exec("UPDATE " + store().table("EVNTSERVER") + " SET DEFAULTSRVR = 'N'");
  store().exec("INSERT INTO " + store().table("EVNTSERVER") +
               " (ID, SRVRNAME, DEFAULTSRVR) VALUES (5, 'Relay', 'Y')");
  store().destination(6, "Other");
  store().situation("Shared", "TDST=5,6");
  store().situation("Only_Five", "TDST=5");
  const auto before = store().dump();
  const std::string warning =
      "Warning: destination 5 is the default destination, which receives the events of "
      "situations without a destination of their own. Once it is deleted, no destination is "
      "the default; make another one the default with: edhost editeventdest --id ID "
      "--property DEFAULT=Y\n";
  const Outcome preview = run({"deleteeventdest", "--id", "5"}, "n\n");
  const Outcome dry = edhost({"--dry-run", "--store", store().name(), "deleteeventdest", "5"});
  const Outcome dryRun =
      edhost({"--dry-run", "--store", store().name(), "deleteeventdest", "--id", "5"});
  EXPECT_EQ(dry.status, 64) << dry.err;
  ASSERT_EQ(dryRun.status, 0) << dryRun.err;
  for (const Outcome *r : {&preview, &dryRun}) {
    EXPECT_EQ(count(r->err, warning), 1u) << r->err;
    EXPECT_FALSE(contains(r->out + r->err, "DEFAULTSRVR")) << r->out << r->err;
  }
  EXPECT_TRUE(contains(preview.err,
                       "  Only_Five  5                    (none)  <- no destination "
                       "left\n"))
      << preview.err;
  EXPECT_TRUE(contains(preview.err, "1 situation is left with no destination at all.\n"))
      << preview.err;
  EXPECT_TRUE(contains(dryRun.out, "Would rewrite 2 situations:\n")) << dryRun.out;
  EXPECT_TRUE(contains(dryRun.out,
                       "  Only_Five  5                    (none)  <- no destination "
                       "left\n"))
      << dryRun.out;
  EXPECT_TRUE(contains(dryRun.out, "  Shared     5, 6                 6\n")) << dryRun.out;
  EXPECT_TRUE(contains(dryRun.out, "1 situation is left with no destination at all.\n"))
      << dryRun.out;
  EXPECT_EQ(store().dump(), before);

  // Neither warning where it does not hold; the report of a real delete
  // stays as it was.
  const Outcome plain =
      edhost({"--dry-run", "--store", store().name(), "deleteeventdest", "--id", "6"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  EXPECT_FALSE(contains(plain.out, "no destination left")) << plain.out;
  EXPECT_FALSE(contains(plain.out, "left with no destination")) << plain.out;
  const Outcome done = run({"deleteeventdest", "--id", "5", "--force"});
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_TRUE(contains(done.out, "  Only_Five  5                    (none)\n")) << done.out;
}

// A database, or a file, that holds no store is said to hold none, without
// the server's words about a missing relation.
TEST_P(Checks, AStoreThatIsNoneIsSaidInWords) {
  std::string name = store().name();
  if (store().kind() == Kind::postgres) {
    store().exec("DROP SCHEMA o4srv CASCADE");
  } else {
    // An SQLite file of another program's.
    name = dir_ + "/notes.db";
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(name.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE notes (t TEXT)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  for (const Words &args :
       {Words{"list", name}, Words{"--store", name, "deleteeventdest", "--id", "5", "--force"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Outcome r = edhost(args);
    EXPECT_EQ(r.status, 66) << r.err;
    EXPECT_TRUE(contains(r.err, store().kind() == Kind::postgres
                                    ? ": the database holds no edhost store (create one with "
                                      "edhost init)\n"
                                    : ": not an edhost store (create one with edhost init)\n"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "ERROR") || contains(r.err, "LINE") || contains(r.err, "relation"))
        << r.err;
  }
}

E2E_BOTH_STORES(Checks);

// The build's library commands as edhost names them, in the order it loads
// them: "deleteeventdest, createeventdest, ...".
std::string libraryCommands() {
  std::string names;
#define DED_COMMAND_LIBRARY(name, path) names += (names.empty() ? "" : ", ") + std::string(name);
#include "commandlibraries.h"
#undef DED_COMMAND_LIBRARY
  return names;
}

// A misspelt option of edhost's own, before the command or after it, and a
// misspelt command name get a hint; help for help is help.
TEST(Hints, NameWhatWasMostLikelyMeant) {
  const struct {
    Words args;
    int status;
    std::string first;  // the first line of standard error
  } cases[] = {
      {{"--dryrun", "list"}, 64, "edhost: unknown option --dryrun; did you mean --dry-run?"},
      {{"--stor", "x.db", "list"}, 64, "edhost: unknown option --stor; did you mean --store?"},
      {{"--Keep_Going", "list"},
       64,
       "edhost: unknown option --Keep_Going; did you mean --keep-going?"},
      {{"--bogus", "list"}, 64, "edhost: unknown option --bogus"},
      {{"--x\x1b[2J", "list"}, 64, "edhost: unknown option --x\\x1b[2J"},
      {{"lst"},
       65,
       "edhost: unknown command lst; did you mean list? (built-in: init, list, grant, revoke; "
       "from the command libraries: " +
           libraryCommands() + ")"},
      {{"deleteevendest", "--id", "5"},
       65,
       "edhost: unknown command deleteevendest; did you mean deleteeventdest? (built-in: init, "
       "list, grant, revoke; from the command libraries: " +
           libraryCommands() + ")"},
      {{"help", "lst"}, 65, "edhost: unknown command lst; did you mean list?"},
      {{"help", "creat"}, 65, "edhost: unknown command creat; did you mean createeventdest?"},
      {{"help", "nothing"}, 65, "edhost: unknown command nothing"},
      {{"init", "x.db", "--smaple"},
       64,
       "edhost init: unknown option --smaple; did you mean "
       "--sample?"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome r = edhost(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(lines(r.err).at(0), c.first);
  }
}

// Every help text fits a terminal of 80 columns: edhost's, each built-in's,
// help's and each command library's, however asked for.
TEST(Help, EveryHelpTextFitsEightyColumns) {
  const Outcome general = edhost({"--help"});
  ASSERT_EQ(general.status, 0) << general.err;
  std::vector<Words> asks{{"--help"}, {"-h"}, {"help"}, {"help", "help"}};
  // The commands, as the general help lists them: "  NAME  summary".
  bool inCommands = false;
  for (const std::string &line : lines(general.out)) {
    if (line == "Built-in commands:" || line == "Commands of the command libraries:") {
      inCommands = true;
      continue;
    }
    if (line.empty() || line[0] != ' ') {
      inCommands = false;
    }
    if (inCommands && line.size() > 2 && line[2] != ' ') {
      const std::string name = line.substr(2, line.find(' ', 2) - 2);
      asks.push_back({"help", name});
      asks.push_back({name, "--help"});
      asks.push_back({name, "-h"});
    }
  }
  ASSERT_GE(asks.size(), 4u + 3u * 10u) << general.out;
  for (const Words &ask : asks) {
    SCOPED_TRACE(::testing::PrintToString(ask));
    const Outcome r = edhost(ask);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_GT(r.out.size(), 100u) << r.out;
    for (const std::string &line : lines(r.out)) {
      EXPECT_LE(columns(line), 80u) << line;
    }
  }
  const Outcome helpHelp = edhost({"help", "help"});
  EXPECT_EQ(helpHelp.out.rfind("Usage: edhost help [COMMAND]\n", 0), 0u) << helpHelp.out;
}

// The usage line of a help text.
std::string usageLine(const std::string &help) {
  for (const std::string &line : lines(help)) {
    if (line.rfind("Usage: ", 0) == 0) {
      return line;
    }
  }
  return std::string();
}

// Usage lines say how the store is given.
TEST(Help, UsageLinesNameTheStoreOption) {
  for (const char *command : {"deleteeventdest", "createeventdest", "editeventdest",
                              "vieweventdest", "listeventdest", "grant", "revoke"}) {
    const Outcome r = edhost({"help", command});
    EXPECT_TRUE(contains(usageLine(r.out), "[--store STORE]")) << r.out;
  }
  for (const char *command : {"init", "list"}) {
    const Outcome r = edhost({"help", command});
    EXPECT_TRUE(contains(usageLine(r.out), "[--store] STORE")) << r.out;
    EXPECT_TRUE(contains(r.out, "a file path, or a PostgreSQL URI or connection string") ||
                contains(r.out, "a file path (the embedded store"))
        << r.out;
  }
}

}  // namespace
