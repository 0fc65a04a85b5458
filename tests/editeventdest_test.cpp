// SPDX-License-Identifier: Apache-2.0
// The edit command through the fake host: only the properties given that
// differ are changed, the change is shown and confirmed, the ID never
// changes, the default destination changes hands; every outcome with its
// key, return code and statements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commandrun.h"
#include "commands/editeventdest/editeventdest.h"
#include "fakehost.h"

namespace {

using commandrun::Scenario;
using commandrun::Shown;

const char kCommand[] = "editeventdest";

// Every test goes through here, so the command under test and its name are fixed in one place and
// a Scenario supplies the options, the authorization, the store's answers and the typed input. The
// result unpacks as return code first, then key.
commandrun::Result run(const Scenario &s) { return commandrun::run(&editeventdest, kCommand, s); }

// The lookup is compared as exact text, so its column order matters twice: here, and in row(),
// whose values are given in this same order.
std::string destination(int id) {
  return "SELECT SRVRNAME,DESCRIPTION,SRVRTYPE,DEFAULTSRVR,HOST1,HOST2,HOST3,HOST4,HOST5,HOST6,"
         "HOST7,HOST8 FROM O4SRV.EVNTSERVER WHERE ID=" +
         std::to_string(id);
}
// Expected only when DEFAULT goes from N to Y. A destination that is already the default, or stops
// being it, is handled without this query.
const std::string kDefaults =
    "SELECT ID,SRVRNAME FROM O4SRV.EVNTSERVER WHERE DEFAULTSRVR='Y' ORDER BY ID";
// There is no ID in the condition, so one statement clears the flag on whichever rows hold it. It
// must come before promote(), or it would clear the new default as well.
const std::string kDemote = "UPDATE O4SRV.EVNTSERVER SET DEFAULTSRVR='N' WHERE DEFAULTSRVR='Y'";
std::string promote(int id) {
  return "UPDATE O4SRV.EVNTSERVER SET DEFAULTSRVR='Y' WHERE ID=" + std::to_string(id);
}
// The set text is inserted as it stands: callers must write the literals themselves, quotes
// already doubled, with the columns in the order the command sends them.
std::string update(const std::string &set, int id = 5) {
  return "UPDATE O4SRV.EVNTSERVER SET " + set + " WHERE ID=" + std::to_string(id);
}

// Short lists are padded with empty strings to the lookup's 12 columns. Five values, as in kRelay,
// leave seven empty ones, HOST2 to HOST8, which is why "HOST2=" counts as no difference.
fakehost::Answer row(std::vector<std::string> values) {
  values.resize(12);
  return fakehost::rows(values, 12);
}
// Destination 5 as the store holds it; HOST2 to HOST8 are null.
const fakehost::Answer kRelay = row({"Relay", "Forwards", "relay", "N", "east:6001"});
const fakehost::Answer kTheDefault = row({"Relay", "Forwards", "relay", "Y", "east:6001"});
// Answers kDefaults, so it has two columns, ID then name. The hand-over message 004I takes them
// the other way round, name then ID.
const fakehost::Answer kOldDefault = fakehost::rows({"0", "Default server"}, 2);
// An answer without rows serves two purposes: a write that succeeds, and a lookup that finds
// nothing, which gives 002E.
fakehost::Answer accepted() { return fakehost::Answer(); }

TEST(EditEventDest, MessageFile) { commandrun::expectMessageFile(kCommand); }

TEST(EditEventDest, Outcomes) {
  struct Case {
    const char *what;
    std::vector<std::string> options;
    bool authorized;
    // Answers are used up in the order the statements are sent. The list may be shorter than the
    // statements: "takes over as the default" sends four with two answers and still expects
    // success.
    std::vector<fakehost::Answer> answers;
    // An empty input means that the question gets no reply, which must count as a refusal and
    // leave the store unchanged.
    const char *input;
    // After "@S" comes the number of inserts, then the inserts: "007I@S@3@Relay@5@HP" has three,
    // Relay, 5 and HP. A key without inserts ends at "@S".
    std::string key;
    // Zero also covers a declined change and one where nothing differs, so only the key tells
    // these from a real change. Otherwise 2 is not authorised, 6 is bad input or an unknown ID,
    // and 8 is a failure at the store.
    int rc;
    std::vector<std::string> statements;
    std::vector<Shown> shown;
  };
  // The name in this key is the one after the change, so "renamed" expects Gateway here, while the
  // question 006I is asked before the change and carries the old name.
  const std::string changed = "007I@S@3@Relay@5@HP";
  const Shown asked = {"006I", {"Relay", "5"}};
  const Shown descChange = {"005I", {"DESC", "Forwards", "Night desk"}};
  const std::vector<std::string> desc = {"--id", "5", "-p", "DESC=Night desk"};
  const std::vector<std::string> toDefault = {"--id", "5", "-p", "DEFAULT=Y", "-f"};
  const Shown defaultChange = {"005I", {"DEFAULT", "N", "Y"}};
  const Shown handOver = {"004I", {"Default server", "0"}};
  fakehost::Answer unparsed;
  // The request itself is not refused here; reading its response fails. The command must then stop
  // with 099E and send no update.
  unparsed.parseResult = 3;
  // With an old default, the other changes go first in their own update, then demote, then
  // promote. A refused demote gives 030E, as the old default still stands; a refused promote gives
  // 031E, as none is left. Without an old default, the flag goes into the ordinary update. The
  // defaults are read before any change is shown, so "defaults not read" shows nothing. Two rows
  // for one ID (24 values in 12 columns) are an error, never a choice of the first.
  const Case cases[] = {
      {"not authorised", desc, false, {}, "", "001E@S", 2, {}, {}},
      {"not authorised, before any option is read", {"-x"}, false, {}, "", "001E@S", 2, {}, {}},
      {"changed",
       desc,
       true,
       {kRelay, accepted()},
       "y\n",
       changed,
       0,
       {destination(5), update("DESCRIPTION='Night desk'")},
       {descChange, asked}},
      {"declined",
       desc,
       true,
       {kRelay},
       "n\n",
       "003I@S@2@Relay@5",
       0,
       {destination(5)},
       {descChange, asked}},
      {"no answer",
       desc,
       true,
       {kRelay},
       "",
       "003I@S@2@Relay@5",
       0,
       {destination(5)},
       {descChange, asked}},
      {"forced",
       {"-f", "--id", "5", "-p", "DESC=Night desk"},
       true,
       {kRelay, accepted()},
       "",
       changed,
       0,
       {destination(5), update("DESCRIPTION='Night desk'")},
       {descChange}},
      {"update refused",
       {"-f", "--id", "5", "-p", "DESC=Night desk"},
       true,
       {kRelay, fakehost::refused(19)},
       "",
       "099E@S",
       8,
       {destination(5), update("DESCRIPTION='Night desk'")},
       {descChange}},
      {"nothing differs",
       {"--id", "5", "-p", "NAME=Relay", "DESC=Forwards", "HOST2="},
       true,
       {kRelay},
       "",
       "023I@S@2@Relay@5",
       0,
       {destination(5)},
       {}},
      {"renamed",
       {"--id", "5", "-p", "NAME=Gateway", "-f"},
       true,
       {kRelay, accepted()},
       "",
       "007I@S@3@Gateway@5@HP",
       0,
       {destination(5), update("SRVRNAME='Gateway'")},
       {{"005I", {"NAME", "Relay", "Gateway"}}}},
      {"no such destination",
       desc,
       true,
       {accepted()},
       "",
       "002E@S@2@5@HP",
       6,
       {destination(5)},
       {}},
      {"two rows",
       desc,
       true,
       {fakehost::rows(std::vector<std::string>(24, "x"), 12)},
       "",
       "099E@S",
       8,
       {destination(5)},
       {}},
      {"lookup refused", desc, true, {fakehost::refused()}, "", "099E@S", 8, {destination(5)}, {}},
      {"lookup not understood", desc, true, {unparsed}, "", "099E@S", 8, {destination(5)}, {}},
      {"becomes the first default",
       toDefault,
       true,
       {kRelay, accepted(), accepted()},
       "",
       changed,
       0,
       {destination(5), kDefaults, update("DEFAULTSRVR='Y'")},
       {defaultChange}},
      {"takes over as the default",
       toDefault,
       true,
       {kRelay, kOldDefault},
       "",
       changed,
       0,
       {destination(5), kDefaults, kDemote, promote(5)},
       {defaultChange, handOver}},
      {"takes over, asked",
       {"--id", "5", "-p", "DEFAULT=y"},
       true,
       {kRelay, kOldDefault},
       "y\n",
       changed,
       0,
       {destination(5), kDefaults, kDemote, promote(5)},
       {defaultChange, handOver, asked}},
      {"takes over with other changes",
       {"--id", "5", "-p", "DEFAULT=Y", "HOST1=", "-f"},
       true,
       {kRelay, kOldDefault},
       "",
       changed,
       0,
       {destination(5), kDefaults, update("HOST1=NULL"), kDemote, promote(5)},
       {{"005I", {"DEFAULT", "N", "Y"}}, {"005I", {"HOST1", "east:6001", ""}}, handOver}},
      {"defaults not read",
       toDefault,
       true,
       {kRelay, fakehost::refused()},
       "",
       "099E@S",
       8,
       {destination(5), kDefaults},
       {}},
      {"old default kept",
       toDefault,
       true,
       {kRelay, kOldDefault, fakehost::refused()},
       "",
       "030E@S@2@Relay@5",
       8,
       {destination(5), kDefaults, kDemote},
       {defaultChange, handOver}},
      {"no default left",
       toDefault,
       true,
       {kRelay, kOldDefault, accepted(), fakehost::refused()},
       "",
       "031E@S@2@Relay@5",
       8,
       {destination(5), kDefaults, kDemote, promote(5)},
       {defaultChange, handOver}},
      {"already the default",
       toDefault,
       true,
       {kTheDefault},
       "",
       "023I@S@2@Relay@5",
       0,
       {destination(5)},
       {}},
      {"stops being the default",
       {"--id", "5", "-p", "DEFAULT=N", "-f"},
       true,
       {kTheDefault, accepted()},
       "",
       changed,
       0,
       {destination(5), update("DEFAULTSRVR='N'")},
       {{"005I", {"DEFAULT", "Y", "N"}}, {"008I", {"Relay", "5"}}}},
      {"no property option", {"--id", "5", "-f"}, true, {}, "", "022E@S", 6, {}, {}},
      {"the ID as a property", {"--id", "5", "-p", "ID=6"}, true, {}, "", "013E@S@1@ID", 6, {}, {}},
      {"the ID by its long name",
       {"--id", "5", "-p", "DESC=x", "SERVERID=6"},
       true,
       {},
       "",
       "013E@S@1@SERVERID",
       6,
       {},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    s.options = c.options;
    s.authorized = c.authorized;
    s.answers = c.answers;
    s.input = c.input;
    const auto [rc, key] = run(s);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(rc, c.rc);
    // Whole lists are compared, so an extra, missing or reordered statement fails the case, not
    // just a wrong one.
    EXPECT_EQ(fakehost::statements(), c.statements);
    EXPECT_EQ(commandrun::shown(), c.shown);
    // Exactly one check is expected whatever the outcome, including the runs that fail on their
    // options.
    EXPECT_EQ(fakehost::authorizationCalls(), 1);
  }
}

// The checks are create's, except that nothing is required and an empty
// host entry removes the host; each refusal comes with nothing sent.
TEST(EditEventDest, RefusedInput) {
  struct Case {
    std::vector<std::string> options;
    std::string key;
  };
  // DESC and DESCRIPTION are one property, so giving both is a duplicate, reported by the second
  // spelling. "HOST1=" counts as given although empty, so a later HOST1 is a duplicate too. A
  // second equals sign is refused rather than taken into the value.
  const Case cases[] = {
      {{"-p", "DESC=x"}, "008E@S"},
      {{"--id", "5x", "-p", "DESC=x"}, "005E@S@1@5x"},
      {{"--id", "5", "-p"}, "010E@S@1@-p"},
      {{"--id", "5", "-p", "NAME"}, "011E@S@1@NAME"},
      {{"--id", "5", "-p", "=x"}, "011E@S@1@=x"},
      {{"--id", "5", "-p", "PORT=1"}, "012E@S@1@PORT"},
      {{"--id", "5", "-p", "DESC=a", "DESCRIPTION=b"}, "014E@S@1@DESCRIPTION"},
      {{"--id", "5", "-p", "NAME="}, "015E@S@1@NAME"},
      {{"--id", "5", "-p", "DEFAULT="}, "015E@S@1@DEFAULT"},
      {{"--id", "5", "-p", "TYPE=a=b"}, "016E@S@1@TYPE=a=b"},
      {{"--id", "5", "-p", "DEFAULT=maybe"}, "017E@S@2@DEFAULT@maybe"},
      {{"--id", "5", "-p", "HOST4=h:0x50"}, "018E@S@2@HOST4@h:0x50"},
      {{"--id", "5", "-p", "HOST4=h:8080:1"}, "019E@S@2@HOST4@h:8080:1"},
      {{"--id", "5", "-p", "HOST1=", "HOST1=h"}, "014E@S@1@HOST1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(commandrun::joined(c.options));
    Scenario s;
    s.options = c.options;
    // Answers that would let an edit succeed are supplied on purpose: if a bad option slipped
    // through, the run would go on and its statements would show up below.
    s.answers = {kRelay, accepted()};
    const auto [rc, key] = run(s);
    EXPECT_EQ(key, c.key);
    EXPECT_EQ(rc, 6);
    EXPECT_TRUE(fakehost::statements().empty());
    EXPECT_TRUE(fakehost::displays().empty());
  }
}

// Every change in its column, in column order, texts as literals with their
// quotes doubled; removed hosts as NULL.
TEST(EditEventDest, ChangesReachTheStoreExactly) {
  Scenario s;
  // The properties come out of column order, in two option groups and with one name in lower case,
  // to show that none of this affects the update. The -f is needed because no input is given, and
  // without it the change would be declined.
  s.options = {"--id",
               "5",
               "--property",
               "host8=n'8:80",
               "HOST1=",
               "TYPE=",
               "DESC=a&b <c>",
               "-p",
               "SERVERNAME=O'Brien \xe6\x97\xa5",
               "-f"};
  s.answers = {kRelay, accepted()};
  const auto [rc, key] = run(s);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(key, "007I@S@3@O'Brien \xe6\x97\xa5@5@HP");
  // This has to stop the test on failure, since the next check indexes the second statement.
  ASSERT_EQ(fakehost::statements().size(), 2u);
  // An emptied TYPE is stored as an empty string, but an emptied host as NULL. The quote in
  // O'Brien is doubled here only, not in the key or the messages.
  EXPECT_EQ(fakehost::statements()[1],
            update("SRVRNAME='O''Brien \xe6\x97\xa5',DESCRIPTION='a&b <c>',SRVRTYPE='',"
                   "HOST1=NULL,HOST8='n''8:80'"));
  // Messages use the short property names, so SERVERNAME is shown as NAME, and a host that is
  // absent before or after appears as empty text.
  EXPECT_EQ(commandrun::shown(), (std::vector<Shown>{
                                     {"005I", {"NAME", "Relay", "O'Brien \xe6\x97\xa5"}},
                                     {"005I", {"DESC", "Forwards", "a&b <c>"}},
                                     {"005I", {"TYPE", "relay", ""}},
                                     {"005I", {"HOST1", "east:6001", ""}},
                                     {"005I", {"HOST8", "", "n'8:80"}},
                                 }));
}

}  // namespace
