// SPDX-License-Identifier: Apache-2.0
// The create command through the fake host: every outcome with its key,
// return code and statements; every refused option, ID, property text and
// host entry reaching the user with nothing sent; hostile texts reaching SQL
// as exact literals; the default destination changing hands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commandrun.h"
#include "commands/createeventdest/createeventdest.h"
#include "deleteeventdest.h"
#include "fakehost.h"

namespace {

using commandrun::Scenario;
using commandrun::Shown;

// The name handed to the shared runner and to the message file check, so both work on the same
// command.
const char kCommand[] = "createeventdest";

// Binds the command's entry point to the shared runner, so a test supplies only its scenario:
// options, authorisation, scripted answers, typed input and trace level. The result unpacks as the
// return code first and the reply key second.
commandrun::Result run(const Scenario &s) { return commandrun::run(&createeventdest, kCommand, s); }

// The lookup that decides whether an ID is free. The ID appears as a plain number, so the option
// "005" must lead to ID=5 here even though the reply key still shows 005.
std::string nameQuery(int id) {
  return "SELECT SRVRNAME FROM O4SRV.EVNTSERVER WHERE ID=" + std::to_string(id);
}
// Sent only when DEFAULT=Y is given. It selects two columns, so a scripted answer lists ID and
// name in turn, row by row, and the ordering by ID fixes the order in which several old defaults
// are shown to the user.
const std::string kDefaults =
    "SELECT ID,SRVRNAME FROM O4SRV.EVNTSERVER WHERE DEFAULTSRVR='Y' ORDER BY ID";
// Clears the flag by its value rather than by ID, so one statement covers a store that holds
// several defaults. It has to run before promote(), because afterwards it would clear the new
// default too.
const std::string kDemote = "UPDATE O4SRV.EVNTSERVER SET DEFAULTSRVR='N' WHERE DEFAULTSRVR='Y'";
// The last step of a hand-over. The row must already have been inserted, since an UPDATE whose
// condition matches nothing changes nothing.
std::string promote(int id) {
  return "UPDATE O4SRV.EVNTSERVER SET DEFAULTSRVR='Y' WHERE ID=" + std::to_string(id);
}
// Ends inside the open VALUES list. A test completes it with the ID, the name, description, type
// and default flag, then the eight host values; for example "5,'console','','','N'" followed by
// kNoHosts. An unset text is stored as an empty literal, but an unset host as NULL.
const std::string kInsertHead =
    "INSERT INTO O4SRV.EVNTSERVER "
    "(ID,SRVRNAME,DESCRIPTION,SRVRTYPE,DEFAULTSRVR,HOST1,HOST2,HOST3,HOST4,HOST5,HOST6,HOST7,"
    "HOST8) VALUES (";
// One NULL for each host column, with the comma before the first and the parenthesis that closes
// the statement. It fits only where no host at all is given; a test with a host spells out all
// eight values.
const std::string kNoHosts = ",NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL)";

// An accepted request without rows. For the name lookup this means that the ID is free, for the
// defaults query that no default exists, and for an INSERT or UPDATE that it went through.
fakehost::Answer none() { return fakehost::Answer(); }
// One row of one column, the shape of the name lookup's answer, which tells the command that the
// ID is taken by this name.
fakehost::Answer named(const char *name) { return fakehost::rows({name}, 1); }
// The request is accepted but its answer cannot be parsed. The command must keep this apart from
// an answer without rows: taken for a free ID, it would lead on to the INSERT instead of ending
// with 099E.
fakehost::Answer parseFailure() {
  fakehost::Answer a;
  a.parseResult = 3;
  return a;
}

TEST(CreateEventDest, MessageFile) { commandrun::expectMessageFile(kCommand); }

// The ways to the end of the command, with what reaches the store.
TEST(CreateEventDest, Outcomes) {
  struct Case {
    const char *what;
    std::vector<std::string> options;
    bool authorized;
    // Used up in the order of the requests. The script may be shorter than the list of statements:
    // the confirmed hand-over scripts two answers for five statements, and the three requests left
    // over count as accepted.
    std::vector<fakehost::Answer> answers;
    // Typed at the confirmation. An empty text leaves the question unanswered, which has to end
    // exactly as "n" does, with 003I and no change to the store.
    const char *input;
    std::string key;
    int rc;
    // Compared whole and in order, so a surplus or misplaced request fails the case just as a
    // lacking one does.
    std::vector<std::string> statements;
    // Messages displayed on the way, apart from the reply key. Each old default gives one 004I
    // with its name before its ID, the reverse of the column order in the query.
    std::vector<Shown> shown;
  };
  // Also the INSERT of a hand-over: the new row goes in with 'N' and gains the flag only through
  // promote(), so the old default stays untouched until the new destination exists.
  const std::string plain = kInsertHead + "5,'console','','','N'" + kNoHosts;
  // Only for a store without a default. Nothing has to be demoted, so the row can carry 'Y' from
  // the start and no UPDATE follows.
  const std::string asDefault = kInsertHead + "5,'console','','','Y'" + kNoHosts;
  const std::vector<std::string> name = {"-p", "NAME=console"};
  const std::vector<std::string> makeDefault = {"--id", "5", "-p", "NAME=console", "DEFAULT=Y"};
  // The first list is taken by value, so appending to it leaves name and makeDefault as they are
  // for the other cases.
  auto with = [](std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const fakehost::Answer oldDefault = fakehost::rows({"0", "Default server"}, 2);
  const std::vector<Shown> handOver = {{"004I", {"Default server", "0"}}};
  // Without --force the notices are followed by 006I, which carries the new destination's name and
  // ID; with --force only the notices appear.
  const std::vector<Shown> handOverAsked = {{"004I", {"Default server", "0"}},
                                            {"006I", {"console", "5"}}};
  // A key holds the message number, an S, the number of parameters and then the parameters, all
  // parted by "@". Here the three parameters are console, 5 and HP.
  const std::string created = "007I@S@3@console@5@HP";
  // The last hand-over cases tell apart how far the command got. A refused demotion gives 030E:
  // the new row exists and the old default keeps its role. A refused promotion gives 031E: the old
  // default has already lost the flag and nobody holds it. Both return 8 although the INSERT
  // succeeded.
  const Case cases[] = {
      {"not authorised", with({"--id", "5"}, name), false, {}, "", "001E@S", 2, {}, {}},
      {"not authorised, before any option is read",
       {"--bogus"},
       false,
       {},
       "",
       "001E@S",
       2,
       {},
       {}},
      {"created",
       with({"--id", "5"}, name),
       true,
       {none(), none()},
       "",
       created,
       0,
       {nameQuery(5), plain},
       {}},
      {"created with the ID's leading zeros shown",
       with({"-i", "005"}, name),
       true,
       {none(), none()},
       "",
       "007I@S@3@console@005@HP",
       0,
       {nameQuery(5), plain},
       {}},
      {"destination 0 while the store has none",
       with({"--id", "0"}, name),
       true,
       {none(), none()},
       "",
       "007I@S@3@console@0@HP",
       0,
       {nameQuery(0), kInsertHead + "0,'console','','','N'" + kNoHosts},
       {}},
      {"ID in use",
       with({"--id", "5"}, name),
       true,
       {named("Operations")},
       "",
       "020E@S@3@5@Operations@HP",
       6,
       {nameQuery(5)},
       {}},
      {"destination 0 in use",
       with({"--id", "0"}, name),
       true,
       {named("Default server")},
       "",
       "020E@S@3@0@Default server@HP",
       6,
       {nameQuery(0)},
       {}},
      {"lookup refused",
       with({"--id", "5"}, name),
       true,
       {fakehost::refused()},
       "",
       "099E@S",
       8,
       {nameQuery(5)},
       {}},
      {"lookup answer not understood",
       with({"--id", "5"}, name),
       true,
       {parseFailure()},
       "",
       "099E@S",
       8,
       {nameQuery(5)},
       {}},
      {"insert refused",
       with({"--id", "5"}, name),
       true,
       {none(), fakehost::refused(19)},
       "",
       "099E@S",
       8,
       {nameQuery(5), plain},
       {}},
      {"the first default",
       makeDefault,
       true,
       {none(), none(), none()},
       "",
       created,
       0,
       {nameQuery(5), kDefaults, asDefault},
       {}},
      {"defaults not read",
       makeDefault,
       true,
       {none(), fakehost::refused()},
       "",
       "099E@S",
       8,
       {nameQuery(5), kDefaults},
       {}},
      {"taking over, confirmed",
       makeDefault,
       true,
       {none(), oldDefault},
       "y\n",
       created,
       0,
       {nameQuery(5), kDefaults, plain, kDemote, promote(5)},
       handOverAsked},
      {"taking over, declined",
       makeDefault,
       true,
       {none(), oldDefault},
       "n\n",
       "003I@S@2@console@5",
       0,
       {nameQuery(5), kDefaults},
       handOverAsked},
      {"taking over, no answer",
       makeDefault,
       true,
       {none(), oldDefault},
       "",
       "003I@S@2@console@5",
       0,
       {nameQuery(5), kDefaults},
       handOverAsked},
      {"taking over, forced",
       with(makeDefault, {"--force"}),
       true,
       {none(), oldDefault},
       "",
       created,
       0,
       {nameQuery(5), kDefaults, plain, kDemote, promote(5)},
       handOver},
      {"taking over from two",
       with(makeDefault, {"-f"}),
       true,
       {none(), fakehost::rows({"0", "Default server", "9", "Spare"}, 2)},
       "",
       created,
       0,
       {nameQuery(5), kDefaults, plain, kDemote, promote(5)},
       {{"004I", {"Default server", "0"}}, {"004I", {"Spare", "9"}}}},
      {"old default kept",
       with(makeDefault, {"-f"}),
       true,
       {none(), oldDefault, none(), fakehost::refused()},
       "",
       "030E@S@2@console@5",
       8,
       {nameQuery(5), kDefaults, plain, kDemote},
       handOver},
      {"no default left",
       with(makeDefault, {"-f"}),
       true,
       {none(), oldDefault, none(), none(), fakehost::refused()},
       "",
       "031E@S@2@console@5",
       8,
       {nameQuery(5), kDefaults, plain, kDemote, promote(5)},
       handOver},
      {"force without a default to take over",
       with({"--id", "5", "-f"}, name),
       true,
       {none(), none()},
       "",
       created,
       0,
       {nameQuery(5), plain},
       {}},
  };
  for (const Case &c : cases) {
    // The second level has no trace bit set. Key, return code, statements and messages must be the
    // same with and without tracing.
    for (const int level : {0xc1, 0x00}) {
      SCOPED_TRACE(std::string(c.what) + " at level " + std::to_string(level));
      Scenario s;
      s.options = c.options;
      s.authorized = c.authorized;
      s.answers = c.answers;
      s.input = c.input;
      s.level = level;
      const auto [rc, key] = run(s);
      EXPECT_EQ(key, c.key);
      EXPECT_EQ(rc, c.rc);
      EXPECT_EQ(fakehost::statements(), c.statements);
      EXPECT_EQ(commandrun::shown(), c.shown);
      // Holds for the refused user as well: the check is made exactly once, whatever happens
      // afterwards.
      EXPECT_EQ(fakehost::authorizationCalls(), 1);
    }
  }
}

// Every refusal of the command line, the ID, a property text or a host
// entry reaches the user as its own key, with nothing sent to the store.
TEST(CreateEventDest, RefusedInput) {
  // No return code or statements here, because every row shares them: 6, nothing sent and nothing
  // displayed.
  struct Case {
    std::vector<std::string> options;
    std::string key;
  };
  // Twenty nines exceed 18446744073709551615, the largest unsigned 64-bit value. A reading that
  // wrapped round could land between 0 and 999, so the text must be refused for its size.
  const std::string nines(20, '9');
  // Where two refusals could apply, the row fixes which one wins. NAME= after NAME=a is reported
  // as empty (015E), not as repeated, whereas DESC= after DESC=x is reported as repeated (014E),
  // because a description may be empty. Names in a key keep the user's own spelling, as in host2
  // or servername.
  const Case cases[] = {
      // The command line.
      {{"-p", "NAME=a"}, "008E@S"},
      {{"-p", "NAME=a", "--id"}, "008E@S"},
      {{"--bogus", "--id", "5"}, "009E@S@1@--bogus"},
      {{"--id", "5", "stray", "-p", "NAME=a"}, "009E@S@1@stray"},
      {{"--id", "5", "-p", "NAME=a", "-x"}, "009E@S@1@-x"},
      {{"--idx", "5"}, "009E@S@1@--idx"},
      {{"--id", "5", "-p"}, "010E@S@1@-p"},
      {{"--id", "5", "--property", "-f"}, "010E@S@1@--property"},
      {{"--id", "5"}, "021E@S"},
      // The ID: digits only, 0 to 999.
      {{"--id", "1000", "-p", "NAME=a"}, "005E@S@1@1000"},
      {{"--id", "-1", "-p", "NAME=a"}, "005E@S@1@-1"},
      {{"--id", "abc", "-p", "NAME=a"}, "005E@S@1@abc"},
      {{"--id", "12abc", "-p", "NAME=a"}, "005E@S@1@12abc"},
      {{"--id", " 5", "-p", "NAME=a"}, "005E@S@1@ 5"},
      {{"--id", "+5", "-p", "NAME=a"}, "005E@S@1@+5"},
      {{"--id", "", "-p", "NAME=a"}, "005E@S@1@"},
      {{"--id", nines, "-p", "NAME=a"}, "005E@S@1@" + nines},
      {{"-i", "-f", "-p", "NAME=a"}, "005E@S@1@-f"},  // "-f" is the ID's value
      // Property texts, as the shared parser refuses them.
      {{"--id", "5", "-p", "NAME"}, "011E@S@1@NAME"},
      {{"--id", "5", "-p", ""}, "011E@S@1@"},
      {{"--id", "5", "-p", "="}, "011E@S@1@="},
      {{"--id", "5", "-p", "==="}, "011E@S@1@==="},
      {{"--id", "5", "-p", "NAME=a", "HOST1"}, "011E@S@1@HOST1"},
      // Nothing before the "=": refused as given, not as the name after it.
      {{"--id", "5", "-p", "=x"}, "011E@S@1@=x"},
      {{"--id", "5", "-p", "NAME=a", "=NAME"}, "011E@S@1@=NAME"},
      {{"--id", "5", "-p", "=NAME=a"}, "011E@S@1@=NAME=a"},
      {{"--id", "5", "-p", "NAME =a"}, "012E@S@1@NAME "},
      {{"--id", "5", "-p", "HOST9=h"}, "012E@S@1@HOST9"},
      {{"--id", "5", "-p", "HOST=h"}, "012E@S@1@HOST"},
      {{"--id", "5", "-p", "NAME=a", "COLOUR=red"}, "012E@S@1@COLOUR"},
      {{"--id", "5", "-p", "ID=7", "NAME=a"}, "013E@S@1@ID"},
      {{"--id", "5", "-p", "NAME=a", "serverId=7"}, "013E@S@1@serverId"},
      // What the parser accepts but the command does not.
      {{"--id", "5", "-p", "NAME=a=b"}, "016E@S@1@NAME=a=b"},
      {{"--id", "5", "-p", "NAME=a", "DESC=x=y="}, "016E@S@1@DESC=x=y="},
      {{"--id", "5", "-p", "NAME=a", "-p", "NAME=b"}, "014E@S@1@NAME"},
      {{"--id", "5", "-p", "NAME=a", "servername=b"}, "014E@S@1@servername"},
      {{"--id", "5", "-p", "NAME=a", "DESC=x", "DESCRIPTION=y"}, "014E@S@1@DESCRIPTION"},
      {{"--id", "5", "-p", "NAME=a", "DESC=x", "DESC="}, "014E@S@1@DESC"},
      {{"--id", "5", "-p", "NAME=a", "HOST2=h", "host2=h"}, "014E@S@1@host2"},
      {{"--id", "5", "-p", "NAME="}, "015E@S@1@NAME"},
      {{"--id", "5", "-p", "NAME=a", "NAME="}, "015E@S@1@NAME"},
      {{"--id", "5", "-p", "NAME=a", "DEFAULT="}, "015E@S@1@DEFAULT"},
      {{"--id", "5", "-p", "NAME=a", "HOST1="}, "015E@S@1@HOST1"},
      {{"--id", "5", "-p", "NAME=a", "DEFAULT=yes"}, "017E@S@2@DEFAULT@yes"},
      {{"--id", "5", "-p", "NAME=a", "defaultserver=1"}, "017E@S@2@defaultserver@1"},
      // Host entries whose port the shared check refuses.
      {{"--id", "5", "-p", "NAME=a", "HOST1=host:65536"}, "018E@S@2@HOST1@host:65536"},
      {{"--id", "5", "-p", "NAME=a", "HOST1=host:-1"}, "018E@S@2@HOST1@host:-1"},
      {{"--id", "5", "-p", "NAME=a", "HOST1=host:abc"}, "018E@S@2@HOST1@host:abc"},
      {{"--id", "5", "-p", "NAME=a", "HOST1=host:00"}, "018E@S@2@HOST1@host:00"},
      {{"--id", "5", "-p", "NAME=a", "HOST8=host:-0"}, "018E@S@2@HOST8@host:-0"},
      {{"--id", "5", "-p", "NAME=a", "HOST3=host:" + nines}, "018E@S@2@HOST3@host:" + nines},
      // Host entries that the shared check lets through but that are not
      // HOST or HOST:PORT: they would not be stored as the user meant them.
      {{"--id", "5", "-p", "NAME=a", "HOST1=:80"}, "019E@S@2@HOST1@:80"},
      {{"--id", "5", "-p", "NAME=a", "HOST1=:"}, "019E@S@2@HOST1@:"},
      {{"--id", "5", "-p", "NAME=a", "HOST1=::"}, "019E@S@2@HOST1@::"},
      {{"--id", "5", "-p", "NAME=a", "HOST1=host:"}, "019E@S@2@HOST1@host:"},
      {{"--id", "5", "-p", "NAME=a", "HOST1=host:+80"}, "019E@S@2@HOST1@host:+80"},
      {{"--id", "5", "-p", "NAME=a", "HOST1=host: 80"}, "019E@S@2@HOST1@host: 80"},
      {{"--id", "5", "-p", "NAME=a", "HOST1=host:80abc"}, "019E@S@2@HOST1@host:80abc"},
      {{"--id", "5", "-p", "NAME=a", "HOST1=host:80:90"}, "019E@S@2@HOST1@host:80:90"},
      {{"--id", "5", "-p", "NAME=a", "HOST1=host::80"}, "019E@S@2@HOST1@host::80"},
      {{"--id", "5", "-p", "NAME=a", "HOST1=fe80::1"}, "019E@S@2@HOST1@fe80::1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(commandrun::joined(c.options));
    Scenario s;
    s.options = c.options;
    // Enough answers for a complete creation. Input that slipped past its check would then run on
    // to 007I and show up in the key, the return code and the statements.
    s.answers = {none(), none()};
    const auto [rc, key] = run(s);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(rc, 6);
    EXPECT_TRUE(fakehost::statements().empty());
    EXPECT_TRUE(fakehost::displays().empty());
  }
}

// What the user gives is what the store gets: every property in its column,
// texts as literals with their quotes doubled, whatever they hold.
TEST(CreateEventDest, PropertiesReachTheStoreExactly) {
  struct Case {
    std::vector<std::string> properties;
    std::string values;  // the INSERT's values after the ID
  };
  // A quote inside a text is doubled, so TYPE=' becomes four quotes: the opening one, the doubled
  // one and the closing one. Several equals signs after the name count as one separator, so
  // NAME==x stores x. Spaces and non-ASCII bytes pass unchanged. Each host stays in its own
  // column, with NULL in the gaps.
  const Case cases[] = {
      {{"NAME=console"}, "'console','','','N'" + kNoHosts},
      {{"servername=console", "description=Ops bridge", "ServerType=relay", "defaultServer=n"},
       "'console','Ops bridge','relay','N'" + kNoHosts},
      {{"NAME=O'Brien's \"desk\"", "DESC=a&b <edge> ; --", "TYPE='"},
       "'O''Brien''s \"desk\"','a&b <edge> ; --','''','N'" + kNoHosts},
      {{"NAME=caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac", "DESC=  spaced  "},
       "'caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac','  spaced  ','','N'" + kNoHosts},
      {{"NAME==x", "DESC=", "TYPE="}, "'x','','','N'" + kNoHosts},
      {{"NAME=n", "HOST1=east", "HOST3=west:5529", "HOST8=h:0"},
       "'n','','','N','east',NULL,'west:5529',NULL,NULL,NULL,NULL,'h:0')"},
      {{"NAME=n", "HOST2=h:1", "HOST7=h:65535"},
       "'n','','','N',NULL,'h:1',NULL,NULL,NULL,NULL,'h:65535',NULL)"},
      {{"NAME=n", "HOST1=o'neil.example:80"},
       "'n','','','N','o''neil.example:80',NULL,NULL,NULL,NULL,NULL,NULL,NULL)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(commandrun::joined(c.properties));
    Scenario s;
    s.options = {"--id", "42", "--property"};
    // All the texts follow a single --property, which therefore has to take every entry after it
    // and not just the first.
    s.options.insert(s.options.end(), c.properties.begin(), c.properties.end());
    s.answers = {none(), none()};
    const auto [rc, key] = run(s);
    EXPECT_EQ(rc, 0) << key;
    // Stops the test when the INSERT was not sent, because the next line reads the second
    // statement. The first is the lookup of the ID; no row sets DEFAULT to Y, so no defaults query
    // comes between the two.
    ASSERT_EQ(fakehost::statements().size(), 2u);
    EXPECT_EQ(fakehost::statements()[1], kInsertHead + "42," + c.values);
  }
}

// Each spelling must come to the same key and the same two statements. Names given after separate
// --property options add up, and --force changes nothing while there is no default to take over.
TEST(CreateEventDest, OptionsInAnyCaseAndOrder) {
  const std::vector<std::vector<std::string>> lines = {
      {"--ID", "7", "-P", "NAME=n", "HOST1=h"},
      {"--property", "NAME=n", "--SERVERID", "7", "-p", "HOST1=h"},
      {"-p", "NAME=n", "-I", "3", "--Property", "HOST1=h", "--id", "7"},  // the last ID wins
      {"-p", "NAME=n", "HOST1=h", "--FORCE", "-i", "7", "-F"},
  };
  for (const auto &line : lines) {
    SCOPED_TRACE(commandrun::joined(line));
    Scenario s;
    s.options = line;
    s.answers = {none(), none()};
    const auto [rc, key] = run(s);
    EXPECT_EQ(key, "007I@S@3@n@7@HP");
    EXPECT_EQ(fakehost::statements(),
              (std::vector<std::string>{nameQuery(7), kInsertHead + "7,'n','','','N','h',NULL,NULL,"
                                                                    "NULL,NULL,NULL,NULL,NULL)"}));
  }
}

// Entries 0 and 1 belong to the host: an option there is not seen.
TEST(CreateEventDest, HostEntriesAreNotOptions) {
  // The command is called directly in this test, so the fake host is reset by hand before it.
  fakehost::reset();
  std::string e0 = "--id", e1 = "5", e2 = "-p", e3 = "NAME=n";
  // The strings own writable buffers and outlive the call, as a non-const argument vector needs.
  // The closing null is not part of the count of 4.
  char *argv[] = {e0.data(), e1.data(), e2.data(), e3.data(), nullptr};
  char buffer[DELETEEVENTDEST_REPLY_CAPACITY];
  char *reply = buffer;
  char first = 0, second = 0;
  int out = 0;
  // The ID sits in entries 0 and 1 and only the property in entries 2 and 3, so the command finds
  // a name but no ID and must answer 008E.
  EXPECT_EQ(createeventdest(4, argv, &reply, nullptr, 0, &out, &first, &second, nullptr), 6);
  EXPECT_STREQ(buffer, "008E@S");
}

// A key that carries the user's texts stays within the reply's capacity.
TEST(CreateEventDest, LongTextsKeepTheKeyWithinTheCapacity) {
  const std::string longName(400, 'n');
  const std::string longEntry = "h:" + std::string(400, '9');
  struct Case {
    std::vector<std::string> options;
    std::vector<fakehost::Answer> answers;
    std::string key;
  };
  // Each expected key is 255 characters long. For the long name that is 9 for "007I@S@3@", 241 of
  // the name, 2 for "@5" and 3 for "@HP". Only the long text is cut; the ID, the property name and
  // the closing HP stay whole.
  const Case cases[] = {
      {{"--id", "5", "-p", "NAME=" + longName},
       {none(), none()},
       "007I@S@3@" + longName.substr(0, 241) + "@5@HP"},
      {{"--id", "5", "-p", "NAME=a", "HOST1=" + longEntry},
       {},
       "018E@S@2@HOST1@" + longEntry.substr(0, 240)},
      {{"--id", "5", "-p", "NAME=a"},
       {named(longName.c_str())},
       "020E@S@3@5@" + longName.substr(0, 241) + "@HP"},
  };
  for (const Case &c : cases) {
    Scenario s;
    s.options = c.options;
    s.answers = c.answers;
    const auto [rc, key] = run(s);
    EXPECT_EQ(key, c.key);
    // Strictly less, so that the terminating null still fits in the reply buffer.
    EXPECT_LT(key.size(), static_cast<std::size_t>(DELETEEVENTDEST_REPLY_CAPACITY));
  }
}

}  // namespace
