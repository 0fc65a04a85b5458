// SPDX-License-Identifier: Apache-2.0
// The utilities the event-destination commands share: message display and confirmation, value
// arrays, command-line option values, property parsing and host-and-port arguments.
#include <unistd.h>

#include <strings.h>
#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commandkit/internal/messagekey.h"
#include "commandkit/internal/number.h"
#include "commandkit/internal/tokenize.h"
#include "deleteeventdest.h"
#include "host/commandservices.h"
#include "host/trace.h"
#include "util/stringarray.h"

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
    (void)tcflush(STDIN_FILENO, TCIFLUSH);  // best effort: what was typed ahead goes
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
    releaseStrings(values, count);
    TRACE_DETAIL("freed [%d] elements", count);
    std::free(values);
    TRACE_DETAIL("array ptr freed");
  }
  TRACE_EXIT(0);
  return 0;
}

char *getDelimitedStringFromArray(char **strings, int count, char delimiter) {
  // Its record's name, "getDelimitedStringFromArray", is the one that tells a
  // host that the exit event carries a pointer.
  TRACE_ENTRY(kTracePointerExitFunction);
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

namespace {

// Copies text and divides the copy at the separator: *first and *second get
// its first two tokens, null where there is none; later tokens are ignored.
// Returns the copy, which holds both tokens and which the caller frees, or
// null (and both tokens null) when no copy can be had.
char *splitFirstTwoTokens(const char *text, char separator, char **first, char **second) {
  *first = nullptr;
  *second = nullptr;
  char *copy = strdup(text);
  if (copy == nullptr) {
    return nullptr;
  }
  char *cursor = copy;
  *first = nextToken(&cursor, separator);
  if (*first != nullptr) {
    *second = nextToken(&cursor, separator);
  }
  return copy;
}

// Replaces the reply with the key "<message number>@S@1@<text>".
void writeKeyWithText(char *reply, const char *messageNumber, const char *text) {
  const char *parameters[] = {text};
  writeMessageKey(reply, messageNumber, parameters, 1, false);
}

const char *const kPropertyNames[] = {"NAME",  "SERVERNAME", "DESC",    "DESCRIPTION",
                                      "TYPE",  "SERVERTYPE", "DEFAULT", "DEFAULTSERVER",
                                      "HOST1", "HOST2",      "HOST3",   "HOST4",
                                      "HOST5", "HOST6",      "HOST7",   "HOST8"};

bool isPropertyName(const char *name) {
  for (const char *known : kPropertyNames) {
    if (strcasecmp(name, known) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

void getCmdLineArgsArray(int argc, char **argv, char **optionNames, int optionNameCount,
                         char ***values, int *valueCount) {
  *values = nullptr;
  *valueCount = 0;
  // Entries 0 and 1 are not options, and the last entry has nothing after it.
  for (int i = 2; i + 1 < argc; ++i) {
    bool matches = false;
    for (int k = 0; k < optionNameCount && !matches; ++k) {
      matches = strcasecmp(argv[i], optionNames[k]) == 0;
    }
    if (!matches) {
      continue;
    }
    int count = 0;
    while (i + 1 + count < argc && argv[i + 1 + count][0] != '-') {
      ++count;
    }
    char **array =
        static_cast<char **>(std::calloc(static_cast<std::size_t>(count), sizeof(char *)));
    if (array == nullptr && count > 0) {
      return;  // out of memory: no values
    }
    for (int v = 0; v < count; ++v) {
      array[v] = strdup(argv[i + 1 + v]);
      if (array[v] == nullptr) {
        freeCmdLineArgsArray(&array, v);
        return;  // out of memory: no values
      }
    }
    *values = array;
    *valueCount = count;
    return;
  }
}

void freeCmdLineArgsArray(char ***values, int valueCount) {
  if (values == nullptr) {
    return;
  }
  // A null array has no slots to release, whatever the count says.
  releaseStrings(*values, valueCount);
  std::free(*values);
}

int parsePropertiesIntoParallelArrays(int count, char **properties, const char *malformedMessage,
                                      const char *invalidNameMessage, char **names, char **values,
                                      char **reply) {
  TRACE_ENTRY("parsePropertiesIntoParallelArrays");
  for (int i = 0; i < count; ++i) {
    const char *text = properties[i];
    names[i] = nullptr;
    values[i] = nullptr;
    char *name = nullptr;
    char *value = nullptr;
    char *copy = splitFirstTwoTokens(text, '=', &name, &value);
    if (copy != nullptr && (std::strchr(text, '=') == nullptr || name == nullptr)) {
      TRACE_ERROR("ERROR - initial tokenization failed ('=' not found), property [%s] is malformed",
                  text);
      writeKeyWithText(*reply, malformedMessage, text);
      std::free(copy);
      TRACE_EXIT(6);
      return 6;
    }
    if (copy != nullptr) {
      if (value == nullptr) {
        TRACE_ERROR("WARNING value for property [%s] is empty", text);
      }
      names[i] = strdup(name);
      values[i] = strdup(value != nullptr ? value : "");
    }
    if (names[i] == nullptr || values[i] == nullptr) {
      // Out of memory: the text is rejected as if malformed, its slots null.
      std::free(names[i]);
      std::free(values[i]);
      names[i] = nullptr;
      values[i] = nullptr;
      writeKeyWithText(*reply, malformedMessage, text);
      std::free(copy);
      TRACE_EXIT(6);
      return 6;
    }
    if (value != nullptr) {
      TRACE_DETAIL("parsed property #[%d] (%s) into name [%s] and value [%s]", i, text, names[i],
                   values[i]);
    }
    std::free(copy);
    if (!isPropertyName(names[i])) {
      TRACE_ERROR("ERROR - property name [%s] is invalid", names[i]);
      writeKeyWithText(*reply, invalidNameMessage, names[i]);
      TRACE_EXIT(6);
      return 6;
    }
  }
  TRACE_EXIT(0);
  return 0;
}

int getPropertyIndex(const char *name, const char *alternativeName, int count, char **names,
                     char **values, int *index, bool allowEmpty) {
  TRACE_ENTRY("getPropertyIndex");
  int result = -1;
  for (int i = 0; i < count; ++i) {
    // A slot left null by a rejected parse holds no property.
    if (names[i] == nullptr || values[i] == nullptr ||
        (strcasecmp(names[i], name) != 0 && strcasecmp(names[i], alternativeName) != 0)) {
      continue;
    }
    TRACE_DETAIL("found [%s] or [%s] at index [%d]", name, alternativeName, i);
    if (!allowEmpty && values[i][0] == '\0') {
      TRACE_ERROR("ERROR - property [%s] cannot be empty", names[i]);
      *index = i;
      TRACE_EXIT(1);
      return 1;
    }
    *index = i;
    if (result == 0) {
      TRACE_EXIT(10);
      return 10;
    }
    TRACE_DETAIL("setting return index to [%d]", i);
    result = 0;
  }
  TRACE_EXIT(result);
  return result;
}

bool validateHostArgument(const char *hostEntry) {
  TRACE_ENTRY("validateHostArgument");
  bool valid = true;
  char *host = nullptr;
  char *port = nullptr;
  char *copy = splitFirstTwoTokens(hostEntry, ':', &host, &port);
  if (copy == nullptr) {
    // Out of memory: the port could not be checked, so it is not accepted.
    valid = false;
  } else if (host != nullptr && port == nullptr) {
    // The tokenizer ends the host name with a NUL in place and leaves the
    // separators before it alone, so the copy now reads as the entry's text
    // up to the first ':' after the host name.
    TRACE_DETAIL("No port supplied for hostname [%s]", copy);
  } else if (host != nullptr) {
    TRACE_DETAIL("Host port arg is [%s]", port);
    if (std::strcmp(port, "0") != 0) {
      long long value = 0;
      const bool representable = readDecimal(port, &value);
      if (representable && value == 0) {
        TRACE_ERROR(
            "ERROR, port value [%s] for host entry [%s] doesn't appear to be a numeric value", port,
            hostEntry);
        valid = false;
      }
      if (!representable || value < 1 || value > 65535) {
        TRACE_ERROR(
            "ERROR, port value [%s] for host entry [%s] out of range (0 to 65535, inclusive)", port,
            hostEntry);
        valid = false;
      }
    }
  }
  std::free(copy);
  TRACE_DETAIL("returning [%s]", valid ? "true" : "false");
  TRACE_EXIT(valid ? 1 : 0);
  return valid;
}

void parseHostAndPort(const char *hostEntry, char **host, char **port) {
  TRACE_ENTRY("parseHostAndPort");
  char *hostToken = nullptr;
  char *portToken = nullptr;
  char *copy = splitFirstTwoTokens(hostEntry, ':', &hostToken, &portToken);
  *host = nullptr;
  *port = nullptr;
  if (copy != nullptr) {
    // An entry without a token is its own host name.
    *host = strdup(hostToken != nullptr ? hostToken : hostEntry);
    *port = strdup(portToken != nullptr ? portToken : "0");
    if (*host == nullptr || *port == nullptr) {
      std::free(*host);
      std::free(*port);
      *host = nullptr;
      *port = nullptr;
    }
  }
  std::free(copy);
  TRACE_EXIT_VOID();
}
