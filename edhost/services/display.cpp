// SPDX-License-Identifier: Apache-2.0
// The host's message display, as command libraries call it.
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "host/commandservices.h"
#include "output/console.h"
#include "services/display.h"
#include "services/session.h"

using edhost::flush;
using edhost::say;
using edhost::Session;

namespace {

// A prompt was shown and nothing has ended its line yet.
bool promptOpen = false;
// Where that prompt went.
std::FILE *promptStream = stderr;

}  // namespace

// Shows a message of a message file. Questions and errors are addressed to
// the person at the keyboard and go to standard error, so that they are seen
// when the results are redirected; other messages are results. A prompt is
// shown without a line end and flushed, so the answer is typed after it;
// the host's preview of what will change comes just before it. Nothing is
// shown while the host rehearses a command.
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
    say(stderr, "%s", session->takePreview().c_str());
    session->notePrompt();
  }
  if (!prompt) {
    text += '\n';
  }
  say(out, "%s", text.c_str());
  flush(out);
  promptOpen = prompt;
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

void edhost::closePromptLine() {
  if (promptOpen && isatty(STDIN_FILENO) == 0) {
    say(promptStream, "\n");
    flush(promptStream);
  }
  promptOpen = false;
}
