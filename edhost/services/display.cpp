// SPDX-License-Identifier: Apache-2.0
// The host's message display, as command libraries call it.
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "common/visible.h"
#include "host/commandservices.h"
#include "output/console.h"
#include "services/display.h"
#include "services/session.h"

using edhost::Answer;
using edhost::Answering;
using edhost::flush;
using edhost::say;
using edhost::Session;

namespace {

// A prompt was shown and nothing has ended its line yet: its answer came
// from a pipe or a file, where nothing echoes it, or ended without a line
// end (end of input at a terminal).
bool promptOpen = false;
// Where that prompt went.
std::FILE *promptStream = stderr;

// The longest part of a refused answer that is quoted back.
constexpr std::size_t kQuotedAnswer = 200;

// One answer line from standard input, without its line end.
struct AnswerLine {
  bool none = false;   // end of input (or a read error) before any character
  bool ended = false;  // the line ended with a line end
  std::string text;    // at most kQuotedAnswer bytes of it
  bool cut = false;    // it was longer
};

AnswerLine readAnswerLine() {
  AnswerLine line;
  int c = std::getc(stdin);
  line.none = c == EOF;
  for (; c != EOF && c != '\n'; c = std::getc(stdin)) {
    if (line.text.size() < kQuotedAnswer) {
      line.text += static_cast<char>(c);
    } else {
      line.cut = true;
    }
  }
  line.ended = c == '\n';
  return line;
}

// y or yes goes ahead, n or no keeps, in any case and with blanks around
// it; nothing else is an answer.
Answer decide(const AnswerLine &line) {
  if (line.cut) {
    return Answer::notAsked;
  }
  const std::size_t first = line.text.find_first_not_of(" \t\r");
  const std::size_t last = line.text.find_last_not_of(" \t\r");
  std::string word = first == std::string::npos ? "" : line.text.substr(first, last - first + 1);
  for (char &c : word) {
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (word == "y" || word == "yes") {
    return Answer::yes;
  }
  if (word == "n" || word == "no") {
    return Answer::no;
  }
  return Answer::notAsked;
}

// Hands the command the letter decided, as the next character that its
// confirmation reads from standard input.
void handLetter(Session *session, char letter) {
  if (std::ungetc(letter, stdin) == EOF && session != nullptr) {
    session->fail("the answer could not be handed to the command");
  }
}

// Asks the question (after the host's preview) until the answer line is an
// answer, notes the answer and hands the command its letter. With --yes the
// answer is y, with --no-input nothing is asked.
void ask(Session &session, const std::string &question) {
  const Answering &answering = session.rules().answering;
  if (answering.mode != Answering::Mode::read) {
    const bool yes = answering.mode == Answering::Mode::yes;
    session.noteAnswer(yes ? Answer::yes : Answer::forbidden);
    handLetter(&session, yes ? 'y' : 'n');
    return;
  }
  say(stderr, "%s", session.takePreview().c_str());
  const Answer answer = edhost::askYesNo(question, answering);
  session.noteAnswer(answer);
  handLetter(&session, answer == Answer::yes ? 'y' : 'n');
}

}  // namespace

// Shows a message of a message file. Questions and errors are addressed to
// the person at the keyboard and go to standard error, so that they are seen
// when the results are redirected; other messages are results. A question
// is shown without a line end, after the host's preview of what will
// change, and its answer is read here (see ask). Nothing is shown while the
// host rehearses a command, whose question is answered y.
namespace {

int display(char *messageNumber, char **parameters, char *messageFile, int parameterCount) {
  if (messageNumber == nullptr || parameterCount < 0 || parameterCount > 9 ||
      (parameterCount > 0 && parameters == nullptr)) {
    return -1;
  }
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(parameterCount));
  for (int i = 0; i < parameterCount; ++i) {
    texts.emplace_back(parameters[i] != nullptr ? parameters[i] : "");
  }
  Session *session = Session::current();
  bool prompt = false;
  std::string text;
  if (session != nullptr && messageFile != nullptr) {
    text = session->catalog().render(messageFile, messageNumber, texts, &prompt);
  } else {
    text = edhost::formatMessageKey(messageNumber, texts);
  }
  if (session != nullptr && session->muted()) {
    if (prompt) {
      handLetter(session, 'y');  // a rehearsal runs as if the answer were yes
    }
    return 0;
  }
  const std::string number = messageNumber;
  const bool error = !number.empty() && number.back() == 'E';
  if (session != nullptr && session->keepingMessages() && !prompt) {
    session->keepMessage({number, text});
    if (!error) {
      return 0;
    }
  }
  std::FILE *out = prompt || error ? stderr : stdout;
  if (session != nullptr) {
    session->eraseProgress();
  }
  edhost::closePromptLine();
  flush(stdout);
  if (prompt && session != nullptr) {
    ask(*session, text);
    return 0;
  }
  if (!prompt) {
    text += '\n';
  }
  say(out, "%s", text.c_str());
  flush(out);
  // A question outside a command run is answered through the command's own
  // reading; only where nothing echoes that answer is its line ended.
  promptOpen = prompt && isatty(STDIN_FILENO) == 0;
  promptStream = out;
  return 0;
}

}  // namespace

extern "C" int displayMsg(char *messageNumber, char **parameters, char *messageFile, int,
                          int parameterCount, int) {
  // No exception reaches the command library: a message that cannot be
  // made for want of memory is a failure of the host's, and the run is
  // undone.
  try {
    return display(messageNumber, parameters, messageFile, parameterCount);
  } catch (...) {
    if (Session *session = Session::current()) {
      session->failOutOfMemory("while showing a message");
    }
    return -1;
  }
}

Answer edhost::askYesNo(const std::string &question, const Answering &answering) {
  const bool terminal = isatty(STDIN_FILENO) != 0;
  for (;;) {
    say(stderr, "%s", question.c_str());
    flush(stderr);
    const AnswerLine line = readAnswerLine();
    promptOpen = !terminal || !line.ended;
    promptStream = stderr;
    if (line.none) {
      // At a terminal the person ended the input: no. Without one there
      // was nobody to answer.
      return terminal ? Answer::no : Answer::missing;
    }
    const Answer answer = decide(line);
    if (answer != Answer::notAsked) {
      return answer;
    }
    edhost::closePromptLine();
    say(stderr, "\"%s%s\" is not y or n; enter y to %s or n to %s\n",
        edhost::visibleText(line.text).c_str(), line.cut ? "..." : "", answering.goAhead.c_str(),
        answering.stop.c_str());
  }
}

void edhost::closePromptLine() {
  if (promptOpen) {
    say(promptStream, "\n");
    flush(promptStream);
  }
  promptOpen = false;
}
