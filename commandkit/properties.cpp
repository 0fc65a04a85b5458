// SPDX-License-Identifier: Apache-2.0
#include "commandkit/properties.h"
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "commandkit/internal/tokenize.h"
#include "deleteeventdest.h"
#include "host/trace.h"

TRACE_UNIT();

namespace {

// The parser's name and value arrays, with every string it stored released
// at the end, whatever the parse gave.
struct ParsedArrays {
  explicit ParsedArrays(std::size_t count) : names(count, nullptr), values(count, nullptr) {}
  ParsedArrays(const ParsedArrays &) = delete;
  ParsedArrays &operator=(const ParsedArrays &) = delete;
  ~ParsedArrays() {
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::free(names[i]);
      std::free(values[i]);
    }
  }
  std::vector<char *> names;
  std::vector<char *> values;
};

bool startsWithKeyOf(const char *reply, const char *number) {
  const std::size_t length = std::strlen(number);
  return std::strncmp(reply, number, length) == 0 && std::strncmp(reply + length, "@S", 2) == 0;
}

// True when the text has a third token at "=": a value with "=" in it,
// which the parser would cut at the "=".
bool hasExtraValue(const std::string &text) {
  std::string work(text);
  char *cursor = &work[0];
  int tokens = 0;
  while (nextToken(&cursor, '=') != nullptr) {
    ++tokens;
  }
  return tokens > 2;
}

bool isDigits(const char *text) {
  if (*text == '\0') {
    return false;
  }
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') {
      return false;
    }
  }
  return true;
}

// Checks one host entry: its port with the shared check, then its form
// with the shared split: a host name (which holds no ":") alone, or
// followed by ":" and the digits of its port.
Outcome checkHostEntry(const char *entry) {
  if (!validateHostArgument(entry)) {
    return Outcome::badHostPort;
  }
  char *host = nullptr;
  char *port = nullptr;
  parseHostAndPort(entry, &host, &port);
  if (host == nullptr || port == nullptr) {
    std::free(host);
    std::free(port);
    throw std::bad_alloc();  // the split gives no results when it runs out of memory
  }
  bool wellFormed = false;
  const std::size_t hostLength = std::strlen(host);
  if (hostLength > 0 && std::strchr(host, ':') == nullptr &&
      std::strncmp(entry, host, hostLength) == 0) {
    const char *rest = entry + hostLength;
    wellFormed =
        *rest == '\0' || (*rest == ':' && isDigits(port) && std::strcmp(rest + 1, port) == 0);
  }
  std::free(host);
  std::free(port);
  return wellFormed ? Outcome::done : Outcome::badHostForm;
}

// A text with nothing before its "=" names no property: the parser skips
// a leading "=", so that "=x" would be taken for the name x.
Refusal refuseUnnamed(TraceContext trace, const std::vector<std::string> &texts) {
  TRACE_THROUGH(trace);
  Refusal refusal;
  for (const std::string &text : texts) {
    if (!text.empty() && text[0] == '=') {
      TRACE_ERROR("property [%s] has no name", text.c_str());
      refusal.outcome = Outcome::malformedProperty;
      refusal.first = text;
      return refusal;
    }
  }
  return refusal;
}

// Splits the texts into names and values with the shared parser, which
// writes its own key into the reply when it refuses one; a refused name
// that is the ID's is refused as such.
Refusal parseTexts(TraceContext trace, std::vector<char *> &textPointers, const OutcomeTable &table,
                   char *reply, ParsedArrays *parsed) {
  TRACE_THROUGH(trace);
  Refusal refusal;
  const int count = static_cast<int>(textPointers.size());
  const OutcomeEntry &malformed = outcomeEntry(table, Outcome::malformedProperty);
  const OutcomeEntry &unknown = outcomeEntry(table, Outcome::unknownProperty);
  if (parsePropertiesIntoParallelArrays(count, textPointers.data(), malformed.number,
                                        unknown.number, parsed->names.data(), parsed->values.data(),
                                        &reply) == 0) {
    return refusal;
  }
  refusal.written = true;
  refusal.outcome = Outcome::malformedProperty;
  if (startsWithKeyOf(reply, unknown.number)) {
    refusal.outcome = Outcome::unknownProperty;
    // The refused text is the last one whose name the parser stored.
    const char *name = nullptr;
    for (int i = 0; i < count && parsed->names[i] != nullptr; ++i) {
      name = parsed->names[i];
    }
    if (name != nullptr && (strcasecmp(name, "ID") == 0 || strcasecmp(name, "SERVERID") == 0)) {
      TRACE_ERROR("property [%s] names the ID", name);
      refusal.outcome = Outcome::idProperty;
      refusal.first = name;
      refusal.written = false;
    }
  }
  return refusal;
}

// A text with a second "=" gives more than one value.
Refusal refuseExtraValues(TraceContext trace, const std::vector<std::string> &texts) {
  TRACE_THROUGH(trace);
  Refusal refusal;
  for (const std::string &text : texts) {
    if (hasExtraValue(text)) {
      TRACE_ERROR("property [%s] has more than one value", text.c_str());
      refusal.outcome = Outcome::extraValue;
      refusal.first = text;
      return refusal;
    }
  }
  return refusal;
}

// Reads each property slot from the parsed names and values: given once,
// not empty where it may not be, DEFAULT Y or N, a host entry well formed;
// the name required when creating.
Refusal readSlots(TraceContext trace, ParsedArrays &parsed, bool creating,
                  DestinationProperties *properties) {
  TRACE_THROUGH(trace);
  Refusal refusal;
  const int count = static_cast<int>(parsed.names.size());
  for (int slot = 0; slot < kPropertyCount && refusal.outcome == Outcome::done; ++slot) {
    const PropertyColumn &column = kPropertyColumns[slot];
    const bool isHost = slot >= kHost1;
    const bool allowEmpty = slot == kDescription || slot == kType || (isHost && !creating);
    int index = 0;
    const int found = getPropertyIndex(column.name, column.longName, count, parsed.names.data(),
                                       parsed.values.data(), &index, allowEmpty);
    if (found == -1) {
      if (slot == kName && creating) {
        TRACE_ERROR("no property gives the name");
        refusal.outcome = Outcome::nameRequired;
      }
      continue;
    }
    const char *name = parsed.names[index];
    const char *value = parsed.values[index];
    if (found == 10) {
      refusal.outcome = Outcome::duplicateProperty;
      refusal.first = name;
    } else if (found == 1) {
      refusal.outcome = Outcome::emptyProperty;
      refusal.first = name;
    } else if (slot == kDefault) {
      const bool yes = strcasecmp(value, "Y") == 0;
      if (yes || strcasecmp(value, "N") == 0) {
        properties->slots[slot] = {true, yes ? "Y" : "N"};
      } else {
        refusal.outcome = Outcome::badDefault;
      }
    } else if (isHost && *value != '\0') {
      refusal.outcome = checkHostEntry(value);
    }
    if (refusal.outcome == Outcome::done) {
      if (slot != kDefault) {
        properties->slots[slot] = {true, value};
      }
      TRACE_DETAIL("property %s is [%s]", column.name, properties->slots[slot].value.c_str());
    } else if (refusal.first.empty()) {
      refusal.first = name;
      refusal.second = value;
    }
  }
  return refusal;
}

}  // namespace

Refusal checkProperties(const std::vector<std::string> &texts, bool creating,
                        const OutcomeTable &table, char *reply, DestinationProperties *properties) {
  TRACE_ENTRY("checkProperties");
  Refusal result;
  // Running out of memory is a refusal too, so that the exit is traced.
  try {
    result = refuseUnnamed(TRACE_CONTEXT(), texts);
    if (result.outcome == Outcome::done) {
      std::vector<char *> textPointers;
      textPointers.reserve(texts.size());
      for (const std::string &text : texts) {
        textPointers.push_back(const_cast<char *>(text.c_str()));
      }
      ParsedArrays parsed(texts.size());
      result = parseTexts(TRACE_CONTEXT(), textPointers, table, reply, &parsed);
      if (result.outcome == Outcome::done) {
        result = refuseExtraValues(TRACE_CONTEXT(), texts);
      }
      if (result.outcome == Outcome::done) {
        result = readSlots(TRACE_CONTEXT(), parsed, creating, properties);
      }
    }
  } catch (const std::bad_alloc &) {
    result = Refusal(Outcome::noMemory);
  }
  if (result.outcome != Outcome::done) {
    TRACE_ERROR("property [%s] refused: [%s]", result.first.c_str(), result.second.c_str());
  }
  TRACE_EXIT(static_cast<int>(result.outcome));
  return result;
}
