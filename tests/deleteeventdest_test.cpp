// SPDX-License-Identifier: Apache-2.0
// The delete command end to end through the fake host: options, checks,
// lookup, confirmation, delete and cleanup, with the key, the return code,
// the requests, the prompt and the trace of every path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "commandcall.h"
#include "deleteeventdest.h"
#include "fakehost.h"

namespace {

// Set by a test to make the library's copy of the destination name fail.
bool failStrdup = false;

}  // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" char *strdup(const char *text) noexcept {
  // This definition takes the place of the C library's strdup in the test program, so a test can
  // force the failure that a lack of memory would cause. While the flag is off it has to behave
  // like the real one.
  if (failStrdup) {
    return nullptr;
  }
  // One more than the length, so that the copy below takes the terminating null along.
  const std::size_t size = std::strlen(text) + 1;
  // The memory must come from malloc, because users of strdup release the copy with free.
  char *copy = static_cast<char *>(std::malloc(size));
  if (copy != nullptr) {
    std::memcpy(copy, text, size);
  }
  return copy;
}

namespace {

constexpr std::size_t kCapacity = DELETEEVENTDEST_REPLY_CAPACITY;
const char *const kFile = "zixdeleteeventdestErr.xml";

// Always the first request. The ID is the number read from the option, so "007" is looked up as
// ID=7.
std::string lookup(int id) {
  return "SELECT SRVRNAME FROM O4SRV.EVNTSERVER WHERE ID=" + std::to_string(id);
}
// Sent only after the lookup has returned exactly one named row and the user has agreed or given
// --force.
std::string deletion(int id) {
  return "DELETE FROM O4SRV.EVNTSERVER WHERE ID=" + std::to_string(id);
}
// The first request of the cleanup, sent once the delete has been accepted. It finds situations
// whose SITINFO mentions the destination; for each one that needs it an UPDATE follows, as when
// TDST=7,8 becomes TDST=8; after destination 7 is gone.
std::string situations(int id) {
  return "SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE '*TDST=*" +
         std::to_string(id) + "*'";
}

// Puts the two host entries in front, so the options start at entry 2, where the command begins to
// read. Tests of the scan itself write out the whole vector instead.
std::vector<std::string> command(std::vector<std::string> options) {
  options.insert(options.begin(), {"edhost", "deleteeventdest"});
  return options;
}

// The whole argument vector, entries 0 and 1 included, and the fake host's
// script.
struct Scenario : commandcall::Setup {
  std::vector<std::string> argv;
};

// Only the addresses of these two matter. run() passes them to the command, and RequestArguments
// checks which requests carry them on.
int context = 0;
int outValue = 0;

// Calls the command and reduces the result to the return code and the key. What else happened,
// such as statements, displays and trace lines, is read from the fake host afterwards, before the
// next run.
std::pair<int, std::string> run(const Scenario &s) {
  const fakehost::CommandCall call =
      commandcall::call(&deleteeventdest, "deleteeventdest", s.argv, s, &context, &outValue);
  return {call.rc, call.key};
}

// One row of one column, the only answer to the lookup that lets the command go on to the
// confirmation.
fakehost::Answer found(const char *name = "SRV1") { return fakehost::rows({name}, 1); }
fakehost::Answer accepted() { return fakehost::Answer(); }

// The parser reports a failure but may still have produced rows. With one row the values array
// exists and has to be released on the error path too; with none there is nothing to release.
fakehost::Answer parseFailure(int result, int rows) {
  fakehost::Answer a = fakehost::rows(std::vector<std::string>(rows, "SRV1"), 1);
  a.parseResult = result;
  return a;
}

// A row count without matching values: -1 for a count that makes no sense, or 1 with a null value,
// which must end in 099E before the name is used.
fakehost::Answer rowCount(int rows, bool nullValues) {
  fakehost::Answer a;
  a.rowCount = rows;
  a.nullValues = nullValues;
  return a;
}

// A trace line of the command, with the bit that guards it.
struct Line {
  // The expected line counts only at levels that contain this bit.
  int bit;
  std::string text;
};
// Two separate bits of the trace level. 0xc1 contains both, so at that level all the lines of a
// path are expected.
const int D = 0x01;
const int E = 0x80;

Line issuing(const std::string &statement) { return {D, "Issuing request [" + statement + "]"}; }
// The line shows the ID as the number read, while the reply key shows it as typed: 7 here for an
// option of "007".
Line deleted(const char *name, int id) {
  return {D, std::string("Event destination definition [") + name + "] (Id=" + std::to_string(id) +
                 ") was deleted successfully."};
}

// Keeps the order of the trace but leaves out lines of other functions, so helpers may write their
// own without disturbing the comparison of the command's lines.
std::vector<std::string> linesOf(const std::string &function) {
  std::vector<std::string> out;
  for (const auto &l : fakehost::traceLines()) {
    if (l.function == function) {
      out.push_back(l.text);
    }
  }
  return out;
}

// One path through the command, written as what it is given and what it
// must do, each part named: anything not named is the default (authorised,
// no answers, no input; the empty reply with 0, nothing sent, no prompt, no
// line of the command's own, no release of a values array).
struct Path {
  // Each setter returns the same object, so a path is written as one chain. The temporary lives
  // until its array element has been copied from it, which makes returning a reference sound here.
  // The name has to outlive the table, as only its pointer is kept; a literal does.
  explicit Path(const char *name) : what(name) {}

  // Given.
  Path &options(std::vector<std::string> entries) {
    given.options = std::move(entries);
    return *this;
  }
  Path &notAuthorized() {
    given.authorized = false;
    return *this;
  }
  Path &answers(std::vector<fakehost::Answer> scripted) {
    given.answers = std::move(scripted);
    return *this;
  }
  Path &typing(const char *text) {
    given.input = text;
    return *this;
  }

  // Expected.
  Path &replies(std::string key, int rc) {
    expected.key = std::move(key);
    expected.rc = rc;
    return *this;
  }
  Path &sends(std::vector<std::string> statements) {
    // The full list in the order of sending; a path that never calls this expects no request at
    // all.
    expected.statements = std::move(statements);
    return *this;
  }
  Path &asks() {
    // At most one prompt is expected. Its parameters are not given here, because the test derives
    // them from the name SRV1 and the second option.
    expected.prompt = true;
    return *this;
  }
  Path &traces(std::vector<Line> lines) {
    expected.lines = std::move(lines);
    return *this;
  }
  // The count given to deleteValuesArray.
  Path &releases(int count) {
    expected.released = count;
    return *this;
  }

  const char *what;
  struct {
    std::vector<std::string> options;  // entries 2 on
    bool authorized = true;
    std::vector<fakehost::Answer> answers;
    std::string input;
  } given;
  struct {
    std::string key;
    int rc = 0;
    std::vector<std::string> statements;
    bool prompt = false;
    std::vector<Line> lines;  // the command's own
    int released = -1;        // -1: deleteValuesArray is not called
  } expected;
};

TEST(DeleteEventDest, Outcomes) {
  // The order of the checks shows in the rows: authorisation comes before the missing ID and the
  // range, and all of these before the lookup. Once the row is deleted, the key stays 007I even if
  // the cleanup is refused; only the return code changes to 8.
  const Path paths[] = {
      Path("not authorised").options({"--id", "5"}).notAuthorized().replies("001E@S", 2),
      Path("not authorised, no ID").notAuthorized().replies("001E@S", 2),
      Path("not authorised, out of range")
          .options({"-i", "1000"})
          .notAuthorized()
          .replies("001E@S", 2),
      Path("no ID option").options({"-f"}).replies("008E@S", 6),
      Path("ID option last").options({"--id", "5", "-i"}).replies("008E@S", 6),
      Path("above range")
          .options({"--id", "1000"})
          .replies("005E@S@1@1000", 6)
          .traces({{E, "SERVER ID VALUE [1000] OUT OF RANGE, MUST BE BETWEEN 1 AND 999"}}),
      Path("below range")
          .options({"--id", "-1"})
          .replies("005E@S@1@-1", 6)
          .traces({{E, "SERVER ID VALUE [-1] OUT OF RANGE, MUST BE BETWEEN 1 AND 999"}}),
      Path("default destination")
          .options({"--id", "0"})
          .replies("003E@S", 6)
          .traces({{E, "DEFAULT EVENT DESTINATION CANNOT BE DELETED."}}),
      Path("lookup refused")
          .options({"--id", "5"})
          .answers({fakehost::refused(8)})
          .replies("099E@S", 8)
          .sends({lookup(5)})
          .traces({issuing(lookup(5)), {E, "STATUS CODE RETURNED = 8"}}),
      Path("lookup not parsed")
          .options({"--id", "5"})
          .answers({parseFailure(3, 0)})
          .replies("002E@S@2@5@HP", 6)
          .sends({lookup(5)})
          .traces({issuing(lookup(5)), {D, "parseSoapResponseIntoArray failed, retCode = [3]"}}),
      Path("lookup not parsed, a row reported")
          .options({"--id", "5"})
          .answers({parseFailure(3, 1)})
          .replies("002E@S@2@5@HP", 6)
          .sends({lookup(5)})
          .traces({issuing(lookup(5)), {D, "parseSoapResponseIntoArray failed, retCode = [3]"}})
          .releases(1),
      Path("no such destination")
          .options({"--id", "5"})
          .answers({accepted()})
          .replies("002E@S@2@5@HP", 6)
          .sends({lookup(5)})
          .traces({issuing(lookup(5)), {E, "parseSoapResponseIntoArray returned 0 rows"}}),
      Path("two rows")
          .options({"--id", "5"})
          .answers({fakehost::rows({"A", "B"}, 1)})
          .typing("y\n")
          .replies("099E@S", 8)
          .sends({lookup(5)})
          .traces({issuing(lookup(5)), {E, "ERROR - serverId query returned 2 rows."}})
          .releases(2),
      Path("negative row count")
          .options({"--id", "5"})
          .answers({rowCount(-1, false)})
          .typing("y\n")
          .replies("099E@S", 8)
          .sends({lookup(5)})
          .traces({issuing(lookup(5)), {E, "ERROR - serverId query returned -1 rows."}}),
      Path("a row without its value")
          .options({"--id", "5"})
          .answers({rowCount(1, true)})
          .typing("y\n")
          .replies("099E@S", 8)
          .sends({lookup(5)})
          .traces({issuing(lookup(5))})
          .releases(1),
      Path("declined")
          .options({"--id", "5"})
          .answers({found()})
          .typing("n\n")
          .replies("", 0)
          .sends({lookup(5)})
          .asks()
          .traces({issuing(lookup(5))})
          .releases(1),
      Path("confirmed")
          .options({"--id", "5"})
          .answers({found(), accepted(), accepted()})
          .typing("y\n")
          .replies("007I@S@3@SRV1@5@HP", 0)
          .sends({lookup(5), deletion(5), situations(5)})
          .asks()
          .traces({issuing(lookup(5)), issuing(deletion(5)), deleted("SRV1", 5)})
          .releases(1),
      Path("forced")
          .options({"--id", "5", "--force"})
          .answers({found(), accepted(), accepted()})
          .typing("n\n")
          .replies("007I@S@3@SRV1@5@HP", 0)
          .sends({lookup(5), deletion(5), situations(5)})
          .traces({issuing(lookup(5)), issuing(deletion(5)), deleted("SRV1", 5)})
          .releases(1),
      Path("delete refused")
          .options({"-f", "--id", "5"})
          .answers({found(), fakehost::refused(9)})
          .replies("099E@S", 8)
          .sends({lookup(5), deletion(5)})
          .traces({issuing(lookup(5)),
                   issuing(deletion(5)),
                   {E, "Delete request failed with status [9]"}})
          .releases(1),
      Path("cleanup fails after the delete")
          .options({"-f", "--id", "5"})
          .answers({found(), accepted(), fakehost::refused(4)})
          .replies("007I@S@3@SRV1@5@HP", 8)
          .sends({lookup(5), deletion(5), situations(5)})
          .traces({issuing(lookup(5)), issuing(deletion(5)), deleted("SRV1", 5)})
          .releases(1),
      Path("ID with leading zeros")
          .options({"--id", "007", "-f"})
          .answers({found(), accepted(), fakehost::rows({"S", "TDST=7,8"}, 2)})
          .replies("007I@S@3@SRV1@007@HP", 0)
          .sends({lookup(7), deletion(7), situations(7),
                  "UPDATE O4SRV.TSITDESC SET SITINFO='TDST=8;'  WHERE SITNAME ='S'"})
          .traces({issuing(lookup(7)), issuing(deletion(7)), deleted("SRV1", 7)})
          .releases(1),
  };
  for (const Path &c : paths) {
    // Each line shows only under its own bit; nothing else changes with the level.
    for (const int level : {0xc1, D, E}) {
      SCOPED_TRACE(std::string(c.what) + " at level " + std::to_string(level));
      Scenario s;
      // Adds the two host entries, so given.options[0] becomes entry 2 of the vector.
      s.argv = command(c.given.options);
      s.authorized = c.given.authorized;
      s.answers = c.given.answers;
      s.input = c.given.input;
      s.level = level;
      const auto [rc, key] = run(s);
      EXPECT_EQ(key, c.expected.key);
      EXPECT_EQ(rc, c.expected.rc);
      EXPECT_EQ(fakehost::statements(), c.expected.statements);
      // One check for each run, including the runs that end at once because it failed.
      EXPECT_EQ(fakehost::authorizationCalls(), 1);

      const auto &displays = fakehost::displays();
      // The forced path has "n" waiting as input and still deletes, which together with this count
      // shows that --force skips the question altogether.
      EXPECT_EQ(displays.size(), c.expected.prompt ? 1u : 0u);
      // The second condition keeps a lacking prompt a plain failure instead of a read beyond an
      // empty list.
      if (c.expected.prompt && !displays.empty()) {
        EXPECT_EQ(displays[0].messageNumber, "004I");
        // The second option is the ID text as typed. This holds because both prompting paths start
        // with --id and its value.
        EXPECT_EQ(displays[0].parameters, (std::vector<std::string>{"SRV1", c.given.options[1]}));
        EXPECT_EQ(displays[0].messageFile, kFile);
        EXPECT_EQ(displays[0].flag, 0);
      }

      std::vector<std::string> expected;
      for (const Line &l : c.expected.lines) {
        // At level 0x80, for example, a refused lookup leaves only the status line, since the line
        // of the request itself belongs to bit 0x01.
        if ((l.bit & level) != 0) {
          expected.push_back(l.text);
        }
      }
      EXPECT_EQ(linesOf("deleteeventdest"), expected);
      const int released = c.expected.released;
      // The release is traced under bit 0x01 only. A count of -1 or a level without that bit
      // therefore both mean that no line is expected.
      const std::vector<std::string> release =
          released < 0 || (level & D) == 0
              ? std::vector<std::string>{}
              : std::vector<std::string>{"arraySize [" + std::to_string(released) + "] elements"};
      std::vector<std::string> releaseLines = linesOf("deleteValuesArray");
      // Only the first line, the one with the element count, is compared; further lines of that
      // function are cut off. An empty list stays empty.
      releaseLines.resize(std::min<std::size_t>(releaseLines.size(), 1));
      EXPECT_EQ(releaseLines, release);
    }
  }
}

TEST(DeleteEventDest, RequestArguments) {
  Scenario s;
  s.argv = command({"--id", "5", "-f"});
  // The situation row makes the cleanup send an UPDATE as well, so all four requests occur:
  // lookup, delete, situation query and update. The update has no scripted answer.
  s.answers = {found(), accepted(), fakehost::rows({"S", "TDST=5"}, 2)};
  run(s);
  const auto &requests = fakehost::requests();
  // Stops here on a different count, because the index test below relies on the first two requests
  // being the command's own.
  ASSERT_EQ(requests.size(), 4u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].context, &context) << i;
    EXPECT_EQ(requests[i].reserved, nullptr) << i;
    EXPECT_TRUE(requests[i].responseOut) << i;
    // The command's own requests carry the host's out-value; the cleanup's carry their own.
    EXPECT_EQ(requests[i].outValue == &outValue, i < 2) << i;
  }
  const auto &parses = fakehost::parses();
  // Only the two SELECT answers are parsed: the lookup's and that of the situation query. The
  // delete and the update return nothing to read.
  ASSERT_EQ(parses.size(), 2u);
  EXPECT_EQ(parses[0].columnCount, 1);
  EXPECT_EQ(parses[0].response, "<response n=\"1\"/>") << "the lookup's own response is parsed";
}

// Pins down the scan: names in any case, the last ID wins, and unknown options are passed over,
// unlike in the create command, which refuses them.
TEST(DeleteEventDest, OptionScan) {
  struct Case {
    std::vector<std::string> argv;
    std::string key;  // "" with the prompt declined
    // Empty when the command must stop before it sends anything.
    std::string lookup;
    bool prompt;
  };
  const std::string gone = "007I@S@3@SRV1@";
  // Rows with an empty key and a prompt are those without --force, which the "n" given to every
  // run declines. An ID option at the very end has no value and gives 008E even after a good one.
  // With "-i -f" the text "-f" reads as 0, which is the default destination and gives 003E.
  const Case cases[] = {
      {{"edhost", "-f", "--id", "5"}, "", lookup(5), true},  // entry 1 is never examined
      {{"edhost", "--id", "5"}, "008E@S", "", false},
      {{"edhost", "x", "--SERVERID", "5", "-F"}, gone + "5@HP", lookup(5), false},
      {{"edhost", "x", "--Id", "5", "--FORCE"}, gone + "5@HP", lookup(5), false},
      {{"edhost", "x", "-I", "5"}, "", lookup(5), true},
      {{"edhost", "x", "--serverid", "5"}, "", lookup(5), true},
      {{"edhost", "x", "-i", "5", "--id", "7", "-f"}, gone + "7@HP", lookup(7), false},
      {{"edhost", "x", "--id", "-i", "6"}, "", lookup(6), true},  // the value is examined too
      {{"edhost", "x", "-i", "-f"}, "003E@S", "", false},         // "-f" is the ID and forces
      {{"edhost", "x", "--id", "5", "--id"}, "008E@S", "", false},
      {{"edhost", "x", "-f", "--id", "5", "--bogus", "x"}, gone + "5@HP", lookup(5), false},
      {{"edhost", "x", "--idx", "5", "--forced"}, "008E@S", "", false},
  };
  for (const Case &c : cases) {
    Scenario s;
    s.argv = c.argv;
    // Scripted for a full deletion in every row, so only the options decide how far a run gets.
    s.answers = {found(), accepted(), accepted()};
    s.input = "n\n";
    const auto [rc, key] = run(s);
    std::string shown;
    for (const std::string &a : c.argv) {
      shown += a + " ";
    }
    EXPECT_EQ(key, c.key) << shown;
    // Looks at the first statement only, which is enough to show which of several IDs was used.
    EXPECT_EQ(fakehost::statements().empty() ? "" : fakehost::statements()[0], c.lookup) << shown;
    EXPECT_EQ(fakehost::displays().size(), c.prompt ? 1u : 0u) << shown;
  }
}

// The ID is read as a leading number: blanks and a sign may come first, and whatever follows the
// digits is ignored. A text without digits reads as 0 and is refused as the default destination,
// not as a bad number.
TEST(DeleteEventDest, IdReading) {
  struct Case {
    std::string text;
    int id;            // the destination looked up; 0 for none
    // Must be set in every row whose id is 0, because the check below builds a string from it.
    const char *line;  // the error line, or null
  };
  const char *const zero = "DEFAULT EVENT DESTINATION CANNOT BE DELETED.";
  // The trace line shows the number read, while the key carries the text as typed: " -5" gives
  // [-5] in the line but keeps its blank in the key.
  const Case cases[] = {
      {"12", 12, nullptr},
      {" \t\n12", 12, nullptr},
      {"+12", 12, nullptr},
      {"12abc", 12, nullptr},
      {"0012", 12, nullptr},
      {"1", 1, nullptr},
      {"999", 999, nullptr},
      {"", 0, zero},
      {"abc", 0, zero},
      {"+", 0, zero},
      {"-0", 0, zero},
      {"1000", 0, "SERVER ID VALUE [1000] OUT OF RANGE, MUST BE BETWEEN 1 AND 999"},
      {" -5", 0, "SERVER ID VALUE [-5] OUT OF RANGE, MUST BE BETWEEN 1 AND 999"},
      // Digits beyond an int read as its nearer limit, never wrapping round
      // (4294967301 would otherwise read as 5).
      {"2147483648", 0, "SERVER ID VALUE [2147483647] OUT OF RANGE, MUST BE BETWEEN 1 AND 999"},
      {"4294967301", 0, "SERVER ID VALUE [2147483647] OUT OF RANGE, MUST BE BETWEEN 1 AND 999"},
      {"-2147483649", 0, "SERVER ID VALUE [-2147483648] OUT OF RANGE, MUST BE BETWEEN 1 AND 999"},
      {"99999999999999999999999", 0,
       "SERVER ID VALUE [2147483647] OUT OF RANGE, MUST BE BETWEEN 1 AND 999"},
  };
  for (const Case &c : cases) {
    Scenario s;
    // Forced, so an ID that passes the checks runs through to the deletion without any input.
    s.argv = command({"-f", "--id", c.text});
    s.answers = {found(), accepted(), accepted()};
    const auto [rc, key] = run(s);
    if (c.id > 0) {
      EXPECT_EQ(key, "007I@S@3@SRV1@" + c.text + "@HP");
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(fakehost::statements(),
                (std::vector<std::string>{lookup(c.id), deletion(c.id), situations(c.id)}))
          << '"' << c.text << '"';
    } else {
      // This compares pointers, not texts, which works because the rows for 0 all use the same
      // variable, zero.
      EXPECT_EQ(key, c.line == zero ? "003E@S" : "005E@S@1@" + c.text);
      EXPECT_EQ(rc, 6);
      EXPECT_TRUE(fakehost::statements().empty());
      // The refusal must be the only line the command writes, with no request traced before it.
      EXPECT_EQ(linesOf("deleteeventdest"), std::vector<std::string>{c.line})
          << '"' << c.text << '"';
    }
  }
}

TEST(DeleteEventDest, LongTextsKeepTheKeyWithinTheCapacity) {
  struct Case {
    const char *what;
    std::string name;
    std::string id;
    std::vector<fakehost::Answer> answers;
    std::string key;
  };
  const std::string n400(400, 'n');
  // Reads as 5, because the digits end at the first "y". That gives a text of 400 characters which
  // still names a valid destination.
  const std::string y400 = "5" + std::string(399, 'y');
  std::string accented;
  // Two hundred characters of two bytes each, so every even byte offset is a boundary between
  // characters and every odd one falls inside a character.
  for (int i = 0; i < 200; ++i) {
    accented += "\xc3\xa9";
  }
  // The answers of a complete deletion, with the given name returned by the lookup.
  const auto deleting = [](const std::string &name) {
    return std::vector<fakehost::Answer>{found(name.c_str()), accepted(), accepted()};
  };
  // "007I@S@3@" name "@" id "@HP" leaves 242 characters to the two parameters.
  const Case cases[] = {
      {"name that just fits", std::string(241, 'n'), "5", deleting(std::string(241, 'n')),
       "007I@S@3@" + std::string(241, 'n') + "@5@HP"},
      {"name one too long", std::string(242, 'n'), "5", deleting(std::string(242, 'n')),
       "007I@S@3@" + std::string(241, 'n') + "@5@HP"},
      {"long name", n400, "5", deleting(n400), "007I@S@3@" + n400.substr(0, 241) + "@5@HP"},
      {"long ID", "SRV1", y400, deleting("SRV1"), "007I@S@3@SRV1@" + y400.substr(0, 238) + "@HP"},
      {"both long", n400, y400, deleting(n400),
       "007I@S@3@" + n400.substr(0, 121) + "@" + y400.substr(0, 121) + "@HP"},
      {"cut before a split character", accented, "5", deleting(accented),
       "007I@S@3@" + accented.substr(0, 240) + "@5@HP"},
      {"long ID not found", "", y400, {accepted()}, "002E@S@2@" + y400.substr(0, 243) + "@HP"},
      {"long ID out of range", "", "1000" + n400, {}, "005E@S@1@" + ("1000" + n400).substr(0, 246)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    s.argv = command({"--id", c.id});
    s.answers = c.answers;
    s.input = "y\n";
    const auto [rc, key] = run(s);
    EXPECT_EQ(key, c.key);
    // One place is left for the terminating null.
    EXPECT_LE(key.size(), kCapacity - 1);
    // The paths for an unknown and an out-of-range ID end without a prompt; their rows leave the
    // name empty because it is never compared.
    if (!fakehost::displays().empty()) {
      EXPECT_EQ(fakehost::displays()[0].parameters, (std::vector<std::string>{c.name, c.id}))
          << "the prompt shows the whole texts";
    }
  }
}

// The name is needed for the final message after the row is gone, so a failed copy has to stop the
// command while the store is still unchanged.
TEST(DeleteEventDest, NoCopyOfTheNameDeletesNothing) {
  Scenario s;
  s.argv = command({"--id", "5", "-f"});
  // Answers for the delete and the cleanup are ready, so a command that went on regardless would
  // succeed and be noticed.
  s.answers = {found(), accepted(), accepted()};
  failStrdup = true;
  const auto [rc, key] = run(s);
  // Switched back before any expectation is evaluated, so that nothing after the call meets the
  // failing copy.
  failStrdup = false;
  EXPECT_EQ(key, "099E@S");
  EXPECT_EQ(rc, 8);
  // The lookup alone: neither the delete nor the cleanup may follow it.
  EXPECT_EQ(fakehost::statements(), std::vector<std::string>{lookup(5)});
  EXPECT_TRUE(fakehost::displays().empty());
}

}  // namespace
