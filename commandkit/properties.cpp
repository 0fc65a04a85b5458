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

}  // namespace

Refusal checkProperties(const std::vector<std::string> &texts, bool creating,
                        const OutcomeTable &table, char *reply, DestinationProperties *properties) {
  TRACE_ENTRY("checkProperties");
  Refusal result;
  // Running out of memory is a refusal too, so that the exit is traced.
  try {
    result = [&]() -> Refusal {
      Refusal refusal;
      // The parser skips a leading "=", so that "=x" would be taken for the
      // name x: a text with nothing before its "=" names no property, and
      // is refused as given.
      for (const std::string &text : texts) {
        if (!text.empty() && text[0] == '=') {
          TRACE_ERROR("property [%s] has no name", text.c_str());
          refusal.outcome = Outcome::malformedProperty;
          refusal.first = text;
          return refusal;
        }
      }
      const int count = static_cast<int>(texts.size());
      std::vector<char *> textPointers;
      textPointers.reserve(texts.size());
      for (const std::string &text : texts) {
        textPointers.push_back(const_cast<char *>(text.c_str()));
      }
      ParsedArrays parsed(texts.size());
      const OutcomeEntry &malformed = outcomeEntry(table, Outcome::malformedProperty);
      const OutcomeEntry &unknown = outcomeEntry(table, Outcome::unknownProperty);
      if (parsePropertiesIntoParallelArrays(count, textPointers.data(), malformed.number,
                                            unknown.number, parsed.names.data(),
                                            parsed.values.data(), &reply) != 0) {
        refusal.written = true;
        refusal.outcome = Outcome::malformedProperty;
        if (startsWithKeyOf(reply, unknown.number)) {
          refusal.outcome = Outcome::unknownProperty;
          // The refused text is the last one whose name the parser stored.
          const char *name = nullptr;
          for (int i = 0; i < count && parsed.names[i] != nullptr; ++i) {
            name = parsed.names[i];
          }
          if (name != nullptr &&
              (strcasecmp(name, "ID") == 0 || strcasecmp(name, "SERVERID") == 0)) {
            TRACE_ERROR("property [%s] names the ID", name);
            refusal.outcome = Outcome::idProperty;
            refusal.first = name;
            refusal.written = false;
          }
        }
        return refusal;
      }
      for (const std::string &text : texts) {
        if (hasExtraValue(text)) {
          TRACE_ERROR("property [%s] has more than one value", text.c_str());
          refusal.outcome = Outcome::extraValue;
          refusal.first = text;
          return refusal;
        }
      }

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
    }();
  } catch (const std::bad_alloc &) {
    result = Refusal(Outcome::noMemory);
  }
  if (result.outcome != Outcome::done) {
    TRACE_ERROR("property [%s] refused: [%s]", result.first.c_str(), result.second.c_str());
  }
  TRACE_EXIT(static_cast<int>(result.outcome));
  return result;
}
