// The host's command services, as command libraries call them.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output/console.h"
#include "host/commandservices.h"
#include "services/session.h"
#include "services/soap.h"
#include "services/tracing.h"

using edhost::flush;
using edhost::say;
using edhost::Session;
namespace soap = edhost::soap;
namespace tracing = edhost::tracing;

namespace {

// Results of parseSoapResponseIntoArray other than 0.
enum : int {
  kParseMalformed = 1,    // not a response envelope of the expected shape
  kParseFault = 2,        // the response is a fault: the statement was refused
  kParseColumnCount = 3,  // the rows do not have the asked-for number of columns
  kParseOutOfMemory = 4,
  kParseBadArguments = 5,
};

// A prompt was shown and nothing has ended its line yet.
bool promptOpen = false;

// What issueSoapRequest returns when the exchange itself failed, as opposed
// to the store's own result code for a refused statement.
constexpr int kRequestNotSent = -1;

}  // namespace

// Sends one statement to the store server as a SOAP request. Returns 0 when
// the statement was accepted, else the store's primary result code for the
// refusal (never 0), or -1 when no answer could be had. The out-value receives the
// number of rows the statement changed.
extern "C" int issueSoapRequest(void *hostContext, char *request, void *, char **response,
                                int *outValue) {
  Session *session = Session::current();
  if (response != nullptr) {
    *response = nullptr;
  }
  if (session == nullptr || hostContext != session || request == nullptr) {
    EDHOST_TRACE(tracing::kError, "request without a valid host context or statement refused");
    return kRequestNotSent;
  }
  std::string answer = session->server().handle(soap::buildRequest(request));
  const std::size_t size = answer.size();
  char *kept = session->keep(std::move(answer));
  if (response != nullptr) {
    *response = kept;
  }
  soap::Response parsed;
  std::string error;
  if (!soap::parseResponse(kept, size, soap::Depth::header, &parsed, &error)) {
    EDHOST_TRACE(tracing::kError, "the store's answer is malformed: %s", error.c_str());
    return kRequestNotSent;
  }
  if (parsed.isFault) {
    EDHOST_TRACE(tracing::kError, "statement not accepted: %s", parsed.fault.message.c_str());
    session->noteRefusal(parsed.fault.message);
    // The primary result code: the extended one is in the trace.
    const int code = parsed.fault.storeCode & 0xff;
    return code != 0 ? code : kRequestNotSent;
  }
  if (outValue != nullptr) {
    const long long changes = parsed.result.changes;
    *outValue = changes > INT_MAX ? INT_MAX : static_cast<int>(changes);
  }
  return 0;
}

// Turns a response into rowCount x columnCount heap strings, row after row,
// which the caller owns. No rows give a null array. Non-zero, with no rows
// and no array, for a response of any other shape.
extern "C" int parseSoapResponseIntoArray(char *response, int *rowCount, int columnCount,
                                          char ***values) {
  if (rowCount == nullptr || values == nullptr) {
    return kParseBadArguments;
  }
  *rowCount = 0;
  *values = nullptr;
  if (response == nullptr || columnCount <= 0) {
    return kParseBadArguments;
  }
  soap::Response parsed;
  std::string error;
  if (!soap::parseResponse(response, std::strlen(response), soap::Depth::rows, &parsed, &error)) {
    EDHOST_TRACE(tracing::kError, "cannot parse the response: %s", error.c_str());
    return kParseMalformed;
  }
  if (parsed.isFault) {
    EDHOST_TRACE(tracing::kDetail, "the response is a fault: %s", parsed.fault.message.c_str());
    return kParseFault;
  }
  const soap::Result &result = parsed.result;
  if (result.columns.size() != static_cast<std::size_t>(columnCount)) {
    EDHOST_TRACE(tracing::kError, "the response has %zu columns, %d were expected",
                 result.columns.size(), columnCount);
    return kParseColumnCount;
  }
  if (result.rows == 0) {
    return 0;
  }
  if (result.rows > static_cast<std::size_t>(INT_MAX)) {
    return kParseMalformed;
  }
  const std::size_t slots = result.values.size();
  char **array = static_cast<char **>(std::calloc(slots, sizeof(char *)));
  if (array == nullptr) {
    return kParseOutOfMemory;
  }
  for (std::size_t i = 0; i < slots; ++i) {
    array[i] = strdup(result.values[i].c_str());
    if (array[i] == nullptr) {
      for (std::size_t j = 0; j < i; ++j) {
        std::free(array[j]);
      }
      std::free(array);
      return kParseOutOfMemory;
    }
  }
  *rowCount = static_cast<int>(result.rows);
  *values = array;
  return 0;
}

// True when the account that runs the program, by its effective user id, is
// listed among the store's administrators.
extern "C" bool getUserAuthorization(void) {
  Session *session = Session::current();
  if (session == nullptr) {
    return false;
  }
  const std::string account = edhost::currentAccount();
  std::string error;
  bool listed = false;
  if (!session->store().isAdministrator(account, &error, &listed)) {
    EDHOST_TRACE(tracing::kError, "cannot read the administrators: %s", error.c_str());
    return false;
  }
  EDHOST_TRACE(tracing::kDetail, "account %s is %s administrator", account.c_str(),
               listed ? "an" : "not an");
  return listed;
}

// Shows a message of a message file on standard output. A prompt is shown
// without a line end and flushed, so the answer is typed after it.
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
