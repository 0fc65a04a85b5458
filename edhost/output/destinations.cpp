// SPDX-License-Identifier: Apache-2.0
#include "output/destinations.h"

#include <list>

#include "commandkit/internal/destinationlist.h"

namespace edhost {

// Reads a SITINFO's destination list through readDestinationList, then copies it into a vector,
// joins it for display or keeps it in a memo.
bool readDestinationEntries(const std::string &sitinfo, std::vector<std::string> *entries) {
  std::list<std::string> read;
  const bool found = readDestinationList(sitinfo.c_str(), &read);
  entries->assign(read.begin(), read.end());
  return found;
}

std::string showDestinations(const std::string &sitinfo) {
  std::list<std::string> entries;
  // The result is not needed: without entries the text is "(none)" either way.
  readDestinationList(sitinfo.c_str(), &entries);
  std::string out;
  for (const std::string &entry : entries) {
    if (!out.empty()) {
      out += ", ";
    }
    out += entry;
  }
  return out.empty() ? "(none)" : out;
}

bool DestinationLists::read(const std::string &sitinfo, const std::vector<std::string> **entries) {
  const List &list = lists_.get(sitinfo, [](const std::string &text, List *made) {
    // The slot may still hold another text's list, so both fields are overwritten.
    made->found = readDestinationEntries(text, &made->entries);
  });
  *entries = &list.entries;
  return list.found;
}

}  // namespace edhost
