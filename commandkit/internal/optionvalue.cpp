// SPDX-License-Identifier: Apache-2.0
#include "commandkit/internal/optionvalue.h"

#include <strings.h>

#include <cstring>

const char *joinedOptionValue(const char *word, const char *longName, const char *shortName) {
  if (word == nullptr) {
    return nullptr;
  }
  if (longName != nullptr) {
    const std::size_t length = std::strlen(longName);
    if (length > 0 && strncasecmp(word, longName, length) == 0 && word[length] == '=') {
      return word + length + 1;
    }
  }
  if (shortName != nullptr) {
    const std::size_t length = std::strlen(shortName);
    // "-x" joined to its value: the value is what follows, after one "=".
    if (length > 0 && strncasecmp(word, shortName, length) == 0 && word[length] != '\0') {
      const char *value = word + length;
      return *value == '=' ? value + 1 : value;
    }
  }
  return nullptr;
}
