// SPDX-License-Identifier: Apache-2.0
#include "output/destinations.h"

#include <functional>
#include <list>

#include "command/destinationlist.h"

namespace edhost {

bool readDestinationEntries(const std::string &sitinfo, std::vector<std::string> *entries) {
  std::list<std::string> read;
  const bool found = readDestinationList(sitinfo.c_str(), &read);
  entries->assign(read.begin(), read.end());
  return found;
}

std::string showDestinations(const std::string &sitinfo) {
  std::list<std::string> entries;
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
  Slot &slot = slots_[std::hash<std::string>()(sitinfo) % kSlots];
  if (!slot.used || slot.sitinfo != sitinfo) {
    slot.found = readDestinationEntries(sitinfo, &slot.entries);
    slot.sitinfo = sitinfo;
    slot.used = true;
  }
  *entries = &slot.entries;
  return slot.found;
}

}  // namespace edhost
