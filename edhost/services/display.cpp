// The host's message display, as command libraries call it.
#include <unistd.h>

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

}  // namespace

// Shows a message of a message file. A prompt is shown without a line end
// and flushed, so the answer is typed after it.
extern "C" int displayMsg(char *messageNumber, char **parameters, char *messageFile, int,
                          int parameterCount, int) {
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
  edhost::closePromptLine();
  if (!prompt) {
    text += '\n';
  }
  say(stdout, "%s", text.c_str());
  flush(stdout);
  promptOpen = prompt;
  return 0;
}

void edhost::closePromptLine() {
  if (promptOpen && isatty(STDIN_FILENO) == 0) {
    say(stdout, "\n");
    flush(stdout);
  }
  promptOpen = false;
}
