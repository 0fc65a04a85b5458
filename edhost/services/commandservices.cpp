// SPDX-License-Identifier: Apache-2.0
// The host's command services, as command libraries call them.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/commandservices.h"
#include "services/session.h"
#include "services/soap.h"
#include "services/tracing.h"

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

// What issueSoapRequest returns when the exchange itself failed, as opposed
// to the store's own result code for a refused statement.
constexpr int kRequestNotSent = -1;
// What it returns for a refusal that has no result code of the store's.
constexpr int kRefused = 1;

// Copies the rows into heap strings, row after row; null with no rows.
// value(i) gives the i-th value of the response.
template <typename Value>
int copyRows(std::size_t rows, std::size_t slots, const Value &value, int *rowCount,
             char ***values) {
  if (rows == 0) {
    return 0;
  }
  if (rows > static_cast<std::size_t>(INT_MAX)) {
    return kParseMalformed;
  }
  char **array = static_cast<char **>(std::calloc(slots, sizeof(char *)));
  if (array == nullptr) {
    return kParseOutOfMemory;
  }
  for (std::size_t i = 0; i < slots; ++i) {
    const std::string_view text = value(i);
    array[i] = static_cast<char *>(std::malloc(text.size() + 1));
    if (array[i] == nullptr) {
      for (std::size_t j = 0; j < i; ++j) {
        std::free(array[j]);
      }
      std::free(array);
      return kParseOutOfMemory;
    }
    std::memcpy(array[i], text.data(), text.size());
    array[i][text.size()] = '\0';
  }
  *rowCount = static_cast<int>(rows);
  *values = array;
  return 0;
}

}  // namespace

// Runs one statement against the store in the command's transaction.
// Returns 0 when the statement was accepted, else the store's primary result
// code for the refusal (never 0), or -1 when no answer could be had. The
// out-value receives the number of rows the statement changed.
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
  bool accepted = false;
  const edhost::KeptResponse *kept = nullptr;
  // No exception reaches the command library: running out of memory (or
  // room) here is a failure of the host's, and the run is undone.
  try {
    kept = &session->request(request, &accepted);
  } catch (...) {
    session->failOutOfMemory("while running a statement");
    return kRequestNotSent;
  }
  if (response != nullptr) {
    // The text is the host's and is never written through this pointer.
    *response = const_cast<char *>(kept->text().c_str());
  }
  if (!accepted) {
    return kRefused;
  }
  if (outValue != nullptr) {
    const long long changed = kept->result().changed;
    *outValue = changed > INT_MAX ? INT_MAX : static_cast<int>(changed);
  }
  return 0;
}

// Turns a response into rowCount x columnCount heap strings, row after row,
// which the caller owns. No rows give a null array. Non-zero, with no rows
// and no array, for a response of any other shape. A response the host
// handed out is not parsed again: the host kept its rows.
extern "C" int parseSoapResponseIntoArray(char *response, int *rowCount, int columnCount,
                                          char ***values) {
  if (rowCount == nullptr || values == nullptr) {
    return kParseBadArguments;
  }
  *rowCount = 0;
  *values = nullptr;
  Session *session = Session::current();
  auto failed = [session](int code, std::string_view what) {
    if (session != nullptr) {
      session->fail(what);
    }
    return code;
  };
  if (response == nullptr || columnCount <= 0) {
    return failed(kParseBadArguments, "a response was to be read without a text or columns");
  }
  try {
    const edhost::KeptResponse *kept = session != nullptr ? session->kept(response) : nullptr;
    soap::Response parsed;
    if (kept == nullptr) {
      std::string error;
      if (!soap::parseResponse(response, std::strlen(response), &parsed, &error)) {
        EDHOST_TRACE(tracing::kError, "cannot parse the response: %s", error.c_str());
        return failed(kParseMalformed, "a response could not be read: " + error);
      }
    }
    const bool isFault = kept != nullptr ? kept->isFault() : parsed.isFault;
    if (isFault) {
      EDHOST_TRACE(tracing::kDetail, "the response is a fault");
      return kParseFault;
    }
    const edhost::StatementResult &result = kept != nullptr ? kept->result() : parsed.result;
    if (result.columns.size() != static_cast<std::size_t>(columnCount)) {
      EDHOST_TRACE(tracing::kError, "the response has %zu columns, %d were expected",
                   result.columns.size(), columnCount);
      return failed(kParseColumnCount, "a response has " + std::to_string(result.columns.size()) +
                                           " columns where the command expected " +
                                           std::to_string(columnCount));
    }
    const std::size_t slots = result.rows * result.columns.size();
    auto keptValue = [kept](std::size_t i) { return kept->value(i); };
    auto parsedValue = [&result](std::size_t i) { return result.values[i]; };
    const int rc = kept != nullptr ? copyRows(result.rows, slots, keptValue, rowCount, values)
                                   : copyRows(result.rows, slots, parsedValue, rowCount, values);
    if (rc != 0) {
      return failed(rc, rc == kParseOutOfMemory
                            ? "out of memory while handing a response's rows to the command"
                            : "a response has too many rows for the command");
    }
    return 0;
  } catch (...) {
    if (session != nullptr) {
      session->failOutOfMemory("while reading a response");
    }
    return kParseOutOfMemory;
  }
}

// True when the account that runs the command is one of the store's
// administrators, as the store itself records them.
extern "C" bool getUserAuthorization(void) {
  Session *session = Session::current();
  if (session == nullptr) {
    return false;
  }
  try {
    EDHOST_TRACE(tracing::kDetail, "%s %s is %s administrator", session->store().accountKind(),
                 session->store().account().c_str(),
                 session->rules().administrator ? "an" : "not an");
  } catch (...) {
    session->failOutOfMemory("while checking the account");
    return false;
  }
  return session->rules().administrator;
}
