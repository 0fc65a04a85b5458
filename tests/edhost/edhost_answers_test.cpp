// SPDX-License-Identifier: Apache-2.0
// The answer to a command's question, on both stores: at a terminal, where a
// person types it, and without one, where a script gives it or nobody can.
// Only a whole y or yes goes ahead and only a whole n or no keeps; a
// question that nobody can answer is a usage error; a declined run has an
// exit status of its own; and a change that was kept is said to be kept
// when its report cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

constexpr int kDeclined = 79;
constexpr int kUsage = 64;

// A command that asks, with the words of its question and its outcomes.
struct Asking {
  std::vector<std::string> words;
  std::string question;  // how the question ends
  std::string refusal;   // what follows "is not y or n; "
  std::string done;
  std::string kept;
};

const Asking kDelete{{"deleteeventdest", "--id", "5"},
                     "Enter y to delete it or n to keep it: ",
                     "enter y to delete destination 5 or n to keep it",
                     "007I Event destination \"Relay\" (ID 5) was deleted",
                     "Event destination 5 was not deleted; nothing was changed."};
// Asks because the new destination takes over from the default one.
const Asking kCreate{
    {"createeventdest", "--id", "40", "--property", "NAME=New", "DEFAULT=Y"},
    "Enter y to create it or n to stop: ",
    "enter y to create destination 40 or n to stop",
    "007I Event destination \"New\" (ID 40) was created",
    "003I Event destination \"New\" (ID 40) was not created; nothing was changed."};
const Asking kEdit{{"editeventdest", "--id", "5", "--property", "DESC=Night desk"},
                   "Enter y to change it or n to keep it as it is: ",
                   "enter y to change destination 5 or n to keep it as it is",
                   "007I Event destination \"Relay\" (ID 5) was changed",
                   "003I Event destination \"Relay\" (ID 5) was not changed."};

std::string refused(const Asking &asking, const std::string &answer) {
  return "\"" + answer + "\" is not y or n; " + asking.refusal;
}

class Answers : public StoreTest {
 protected:
  // Destination 0 the default, 5 named by one situation.
  void fill() {
    store().clear();
    store().exec("INSERT INTO " + store().table("EVNTSERVER") +
                 " (ID, SRVRNAME, DEFAULTSRVR) VALUES (0, 'Default', 'Y')");
    store().destination(5, "Relay");
    store().situation("Uses_5", "TDST=5,6");
  }
  // The command's words, then the options (edhost's may stand after them).
  std::vector<std::string> args(const std::vector<std::string> &options,
                                const std::vector<std::string> &words) {
    std::vector<std::string> all{"--store", store().name()};
    all.insert(all.end(), words.begin(), words.end());
    all.insert(all.end(), options.begin(), options.end());
    return all;
  }
};

// At a terminal: each answer line is typed after the question it answers;
// "\x04" ends the input. A refused answer is quoted whole and the question
// asked again; end of input declines, and the outcome starts a line of its
// own.
TEST_P(Answers, AtATerminal) {
  struct Case {
    const Asking *asking;
    std::vector<std::string> typed;
    bool changed;
    std::vector<std::string> refusals;  // the refused answers, in order
  };
  const Case cases[] = {
      {&kDelete, {"y"}, true, {}},
      {&kDelete, {"yes"}, true, {}},
      {&kDelete, {"Yes"}, true, {}},
      {&kDelete, {"n"}, false, {}},
      {&kDelete, {"no"}, false, {}},
      {&kDelete, {"yolo", "n"}, false, {"yolo"}},
      {&kDelete, {"maybe", "y"}, true, {"maybe"}},
      {&kDelete, {"", "y"}, true, {""}},
      {&kDelete, {"y no wait", "nope", "N"}, false, {"y no wait", "nope"}},
      {&kDelete, {"\x04"}, false, {}},
      {&kCreate, {"YES"}, true, {}},
      {&kCreate, {"maybe", "\x04"}, false, {"maybe"}},
      {&kCreate, {"No"}, false, {}},
      {&kEdit, {"yes"}, true, {}},
      {&kEdit, {"yolo", "n"}, false, {"yolo"}},
      {&kEdit, {"\x04"}, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.asking->words[0] + " " + ::testing::PrintToString(c.typed));
    fill();
    const auto before = store().dump();
    int terminal = -1;
    const pid_t pid = atTerminal(args({}, c.asking->words), &terminal);
    ASSERT_GE(pid, 0);
    std::string screen;
    for (std::size_t i = 0; i < c.typed.size(); ++i) {
      ASSERT_TRUE(readUntil(terminal, &screen, c.asking->question, i + 1)) << screen;
      const std::string line = c.typed[i] == "\x04" ? c.typed[i] : c.typed[i] + "\n";
      ASSERT_EQ(write(terminal, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    const std::string &outcome = c.changed ? c.asking->done : c.asking->kept;
    if (!readUntil(terminal, &screen, outcome)) {
      kill(pid, SIGKILL);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    readUntil(terminal, &screen, "\x01never shown");  // the rest, up to the end
    close(terminal);
    EXPECT_EQ(statusOf(wstatus), c.changed ? 0 : kDeclined) << screen;
    EXPECT_TRUE(contains(screen, outcome)) << screen;
    EXPECT_EQ(store().dump() != before, c.changed) << screen;
    EXPECT_EQ(count(screen, "is not y or n"), c.refusals.size()) << screen;
    EXPECT_EQ(count(screen, c.asking->question), c.typed.size()) << screen;
    for (const std::string &answer : c.refusals) {
      EXPECT_TRUE(contains(screen, refused(*c.asking, answer) + "\r\n")) << screen;
    }
    if (c.typed.back() == "\x04") {
      EXPECT_TRUE(contains(screen, c.asking->question + "\r\n" + outcome)) << screen;
    }
    EXPECT_FALSE(contains(screen, "is not an answer")) << "the command never refuses: " << screen;
  }
}

// Without a terminal: an answer line on standard input counts as at a
// terminal, but end of input before an answer is a usage error that says to
// give --yes; --yes and the force option ask nothing, --no-input fails a
// command that would ask; a dry run never asks.
TEST_P(Answers, WithoutATerminal) {
  enum class Input { pipe, devNull, closed };
  struct Case {
    const char *what;
    const Asking *asking;
    std::vector<std::string> options;
    std::string input;
    Input how;
    int status;
    bool changed;
    bool asked;
    std::vector<std::string> shown;
  };
  const std::string noAnswer =
      "asks for confirmation, but standard input, which is not a "
      "terminal, ended before an answer; nothing was changed.";
  const std::string noInput =
      "asks for confirmation, but --no-input forbids asking; nothing "
      "was changed.";
  std::string yesLines;
  for (int i = 0; i < 1000; ++i) yesLines += "y\n";
  const Case cases[] = {
      {"empty pipe",
       &kDelete,
       {},
       "",
       Input::pipe,
       kUsage,
       false,
       true,
       {"edhost: deleteeventdest " + noAnswer,
        "Give --yes to delete destination 5 without asking."}},
      {"/dev/null", &kDelete, {}, "", Input::devNull, kUsage, false, true, {noAnswer}},
      {"closed", &kDelete, {}, "", Input::closed, kUsage, false, true, {noAnswer}},
      {"y", &kDelete, {}, "y\n", Input::pipe, 0, true, true, {kDelete.done}},
      {"yes |", &kDelete, {}, yesLines, Input::pipe, 0, true, true, {kDelete.done}},
      {"Yes", &kDelete, {}, "Yes\n", Input::pipe, 0, true, true, {kDelete.done}},
      {"y without a line end", &kDelete, {}, "y", Input::pipe, 0, true, true, {kDelete.done}},
      {"blanks and CR", &kDelete, {}, " yes \r\n", Input::pipe, 0, true, true, {kDelete.done}},
      {"n", &kDelete, {}, "n\n", Input::pipe, kDeclined, false, true, {kDelete.kept}},
      {"No", &kDelete, {}, "No\n", Input::pipe, kDeclined, false, true, {kDelete.kept}},
      {"yolo, then the end",
       &kDelete,
       {},
       "yolo\n",
       Input::pipe,
       kUsage,
       false,
       true,
       {refused(kDelete, "yolo") + "\n", noAnswer}},
      {"yolo, then y",
       &kDelete,
       {},
       "yolo\ny\n",
       Input::pipe,
       0,
       true,
       true,
       {refused(kDelete, "yolo") + "\n", kDelete.done}},
      {"y no wait",
       &kDelete,
       {},
       "y no wait\nn\n",
       Input::pipe,
       kDeclined,
       false,
       true,
       {refused(kDelete, "y no wait"), kDelete.kept}},
      {"--yes", &kDelete, {"--yes"}, "", Input::pipe, 0, true, false, {kDelete.done}},
      {"--yes ignores stdin",
       &kDelete,
       {"--yes"},
       "n\n",
       Input::pipe,
       0,
       true,
       false,
       {kDelete.done}},
      {"--no-input",
       &kDelete,
       {"--no-input"},
       "y\n",
       Input::pipe,
       kUsage,
       false,
       false,
       {"edhost: deleteeventdest " + noInput,
        "Give --yes to delete destination 5 without asking."}},
      {"--no-input, forced",
       &kDelete,
       {"--no-input", "--force"},
       "",
       Input::pipe,
       0,
       true,
       false,
       {kDelete.done}},
      {"--no-input, dry run",
       &kDelete,
       {"--no-input", "--dry-run"},
       "",
       Input::pipe,
       0,
       false,
       false,
       {"would be deleted"}},
      {"create n", &kCreate, {}, "n\n", Input::pipe, kDeclined, false, true, {kCreate.kept}},
      {"create, no answer",
       &kCreate,
       {},
       "",
       Input::devNull,
       kUsage,
       false,
       true,
       {"edhost: createeventdest " + noAnswer,
        "Give --yes to create destination 40 without asking."}},
      {"create --yes", &kCreate, {"--yes"}, "", Input::pipe, 0, true, false, {kCreate.done}},
      {"create --no-input",
       &kCreate,
       {"--no-input"},
       "",
       Input::pipe,
       kUsage,
       false,
       false,
       {noInput}},
      {"create dry run",
       &kCreate,
       {"--dry-run"},
       "",
       Input::pipe,
       0,
       false,
       false,
       {"Dry run: nothing was changed"}},
      {"edit n", &kEdit, {}, "no\n", Input::pipe, kDeclined, false, true, {kEdit.kept}},
      {"edit, no answer",
       &kEdit,
       {},
       "",
       Input::closed,
       kUsage,
       false,
       true,
       {"edhost: editeventdest " + noAnswer, "Give --yes to change destination 5 without asking."}},
      {"edit --yes", &kEdit, {"--yes"}, "", Input::pipe, 0, true, false, {kEdit.done}},
      {"edit --no-input",
       &kEdit,
       {"--no-input"},
       "y\n",
       Input::pipe,
       kUsage,
       false,
       false,
       {noInput}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fill();
    const auto before = store().dump();
    Launch how;
    if (c.how != Input::pipe) {
      const char *redirect = c.how == Input::devNull ? "</dev/null" : "<&-";
      how.before = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + redirect, EDHOST_PATH};
    }
    const Outcome run = finish(spawn(args(c.options, c.asking->words), {}, how), c.input);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(store().dump() != before, c.changed) << run.out << run.err;
    EXPECT_EQ(contains(run.err, c.asking->question), c.asked) << run.err;
    for (const std::string &text : c.shown) {
      EXPECT_TRUE(contains(run.out + run.err, text)) << text << "\n" << run.out << run.err;
    }
    if (c.status == kUsage) {
      EXPECT_FALSE(contains(run.out, "nothing was changed"))
          << "not reported as a declined run: " << run.out;
    }
  }
  // A command that does not ask this time runs under --no-input.
  const Outcome plain =
      edhost(args({"--no-input"}, {"createeventdest", "--id", "41", "--property", "NAME=Plain"}));
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(store().hasDestination(41));
}

// Output that cannot be written after the change was kept: the run says on
// standard error what was changed, and exits with the output status, also
// where the command's own code would have been another failure.
TEST_P(Answers, ChangeKeptButItsReportLost) {
  struct Case {
    std::vector<std::string> options;
    const Asking *asking;
    std::string input;
    int status;
    std::vector<std::string> shown;  // on standard error
  };
  const std::string made = "'s change was made, but its report could not be written: ";
  const Case cases[] = {
      {{"--yes"},
       &kDelete,
       "",
       74,
       {"edhost: deleteeventdest" + made + kDelete.done, "It rewrote 1 situation.",
        "See what the store holds with: edhost vieweventdest --id 5"}},
      {{}, &kEdit, "y\n", 74, {"edhost: editeventdest" + made + kEdit.done}},
      {{"--yes"}, &kCreate, "", 74, {"edhost: createeventdest" + made + kCreate.done}},
      {{"--keep-going", "--yes"},
       &kDelete,
       "",
       74,
       {"edhost: deleteeventdest" + made + kDelete.done, "It rewrote 1 situation."}},
      {{}, &kDelete, "n\n", kDeclined, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.asking->words[0] + " " + ::testing::PrintToString(c.options));
    fill();
    if (c.options.size() == 2) {
      // One update the store refuses: with --keep-going the rest is kept.
      store().situation("Frozen", "TDST=5,7");
      store().refuseUpdateOf("Frozen", "frozen");
    }
    const auto before = store().dump();
    const Outcome run =
        finish(spawn(args(c.options, c.asking->words), {}, {{}, "/dev/full"}), c.input);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(store().dump() != before, c.status == 74) << run.err;
    for (const std::string &text : c.shown) {
      EXPECT_TRUE(contains(run.err, text)) << text << "\n" << run.err;
    }
    EXPECT_EQ(contains(run.err, made), !c.shown.empty()) << run.err;
  }
}

E2E_BOTH_STORES(Answers);

// The help lists the options and the status of a declined run.
TEST(AnswerHelp, HelpListsTheOptionsAndTheDeclinedStatus) {
  const Outcome help = edhost({"--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_TRUE(contains(help.out, "\n  --yes ")) << help.out;
  EXPECT_TRUE(contains(help.out, "\n  --no-input ")) << help.out;
  EXPECT_TRUE(contains(help.out,
                       "\n  79 the answer to the command's question was no: nothing was changed\n"))
      << help.out;
}

}  // namespace
