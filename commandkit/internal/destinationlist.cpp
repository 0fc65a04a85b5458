// SPDX-License-Identifier: Apache-2.0
#include "commandkit/internal/destinationlist.h"

#include <cstring>

#include "commandkit/internal/tokenize.h"

bool isDestinationEntry(const char *entry) {
  // The four-character match comes first, so entry[4] is at worst the terminator; "TDSTX=7" is
  // refused.
  return std::strncmp(entry, "TDST", 4) == 0 && (entry[4] == '=' || entry[4] == '\0');
}

bool readDestinationList(const char *sitinfo, std::list<std::string> *entries) {
  entries->clear();
  // A copy, because cutting the list below writes into it.
  std::string work(sitinfo);
  char *cursor = &work[0];
  char *entry = nullptr;
  // Only the first destination entry counts; later ones are not read.
  while ((entry = nextToken(&cursor, ';')) != nullptr && !isDestinationEntry(entry)) {
  }
  if (entry == nullptr) {
    return false;
  }
  // The list runs from after the "=" that follow the name up to the next "=".
  char *list = entry + 4;
  while (*list == '=') {
    ++list;
  }
  // Text from a further "=" on is cut off: "TDST==3,7=x" leaves "3,7".
  char *end = std::strchr(list, '=');
  if (end != nullptr) {
    *end = '\0';
  }
  while (char *destination = nextToken(&list, ',')) {
    entries->emplace_back(destination);
  }
  return true;
}

bool sitinfoNames(const char *sitinfo, const char *identifier) {
  std::list<std::string> entries;
  if (!readDestinationList(sitinfo, &entries)) {
    return false;
  }
  for (const std::string &destination : entries) {
    // Whole entries are compared as text, so "7" matches neither "71" nor "07".
    if (destination == identifier) {
      return true;
    }
  }
  return false;
}
