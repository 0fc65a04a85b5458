// The utilities that the event-destination commands share: message display
// and confirmation, value arrays, command-line option values, property
// parsing and host-and-port arguments.
#include <unistd.h>

#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "deleteeventdest.h"
#include "host/commandservices.h"
#include "host/trace.h"

TRACE_UNIT();

namespace {

// Hands displayMsg heap copies of the parameters, never the caller's texts,
// and releases them when it returns. Shows nothing when a copy cannot be had.
void displayCopies(const char *const *parameters, int count, const char *messageNumber,
                   const char *messageFile, bool displayFlag) {
  char *copies[3] = {nullptr, nullptr, nullptr};
  bool complete = true;
  for (int i = 0; i < count; ++i) {
    const std::size_t size = std::strlen(parameters[i]) + 1;
    copies[i] = static_cast<char *>(std::malloc(size));
    if (copies[i] == nullptr) {
      complete = false;
      break;
    }
    std::memcpy(copies[i], parameters[i], size);
  }
  if (complete) {
    displayMsg(const_cast<char *>(messageNumber), copies, const_cast<char *>(messageFile), 1, count,
               displayFlag ? 1 : 0);
  }
  for (int i = 0; i < count; ++i) {
    std::free(copies[i]);
  }
}

bool isAnswer(int c) { return c == 'Y' || c == 'y' || c == 'N' || c == 'n'; }

// Drops the rest of the line that held the rejected character, and at a
// terminal also what was typed ahead. False when input ended meanwhile.
bool discardRejectedLine(int rejected) {
  int c = rejected;
  while (c != '\n') {
    c = std::getchar();
    if (c == EOF) {
      return false;
    }
  }
  if (isatty(STDIN_FILENO) != 0) {
    tcflush(STDIN_FILENO, TCIFLUSH);
  }
  return true;
}

}  // namespace

void displayOneParamMessage(const char *p1, const char *messageNumber, const char *messageFile,
                            bool displayFlag) {
  TRACE_ENTRY("displayOneParamMessage");
  const char *parameters[] = {p1};
  displayCopies(parameters, 1, messageNumber, messageFile, displayFlag);
  TRACE_EXIT_VOID();
}

void displayTwoParamMessage(const char *p1, const char *p2, const char *messageNumber,
                            const char *messageFile, bool displayFlag) {
  TRACE_ENTRY("displayTwoParamMessage");
  const char *parameters[] = {p1, p2};
  displayCopies(parameters, 2, messageNumber, messageFile, displayFlag);
  TRACE_EXIT_VOID();
}

void displayThreeParamMessage(const char *p1, const char *p2, const char *p3,
                              const char *messageNumber, const char *messageFile,
                              bool displayFlag) {
  TRACE_ENTRY("displayThreeParamMessage");
  const char *parameters[] = {p1, p2, p3};
  displayCopies(parameters, 3, messageNumber, messageFile, displayFlag);
  TRACE_EXIT_VOID();
}

bool confirmCommandExection(const char *messageNumber, const char *messageFile) {
  TRACE_ENTRY_FLAGS("confirmCommandExecution", kTraceRecordFlagsConfirm);
  int c = std::getchar();
  TRACE_DETAIL("Message key: [%s] Message File [%s]", messageNumber, messageFile);
  // End of input or a read error ends the dialogue with a no.
  while (c != EOF && !isAnswer(c)) {
    if (!discardRejectedLine(c)) {
      c = EOF;
      break;
    }
    const char rejected[2] = {static_cast<char>(c), '\0'};
    displayOneParamMessage(rejected, messageNumber, messageFile, false);
    c = std::getchar();
  }
  const bool confirmed = c == 'Y' || c == 'y';
  TRACE_EXIT(confirmed ? 1 : 0);
  return confirmed;
}

int deleteValuesArray(char **values, int count) {
  TRACE_ENTRY("deleteValuesArray");
  TRACE_DETAIL("arraySize [%d] elements", count);
  if (values != nullptr) {
    for (int i = 0; i < count; ++i) {
      std::free(values[i]);
    }
    TRACE_DETAIL("freed [%d] elements", count);
    std::free(values);
    TRACE_DETAIL("array ptr freed");
  }
  TRACE_EXIT(0);
  return 0;
}

char *getDelimitedStringFromArray(char **strings, int count, char delimiter) {
  TRACE_ENTRY("getDelimitedStringFromArray");
  // Each string added builds the whole text again in a block of exactly the
  // needed size. A null slot is skipped wherever it stands.
  char *joined = nullptr;
  std::size_t length = 0;
  for (int i = 0; i < count; ++i) {
    const char *s = strings[i];
    if (s == nullptr) {
      continue;
    }
    const std::size_t slen = std::strlen(s);
    char *block = nullptr;
    if (joined == nullptr) {
      block = static_cast<char *>(std::malloc(slen + 1));
      if (block != nullptr) {
        std::memcpy(block, s, slen + 1);
        length = slen;
      }
    } else {
      block = static_cast<char *>(std::malloc(length + slen + 2));
      if (block != nullptr) {
        std::memcpy(block, joined, length);
        block[length] = delimiter;
        std::memcpy(block + length + 1, s, slen + 1);
        length += slen + 1;
      }
    }
    std::free(joined);
    joined = block;
    if (joined == nullptr) {
      break;  // out of memory: nothing to return
    }
  }
  TRACE_EXIT(joined);
  return joined;
}
