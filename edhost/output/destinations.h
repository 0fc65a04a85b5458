// SPDX-License-Identifier: Apache-2.0
// A situation's destinations as edhost shows them, read by the delete
// command's own rule (command/destinationlist.h), so that the report, the
// preview and list never disagree with what the command does.
#ifndef EDHOST_OUTPUT_DESTINATIONS_H
#define EDHOST_OUTPUT_DESTINATIONS_H

#include <string>
#include <vector>

#include "common/memo.h"

namespace edhost {

// The entries of the SITINFO's destination list, in order; false, with no
// entries, when it has no destination entry.
bool readDestinationEntries(const std::string &sitinfo, std::vector<std::string> *entries);

// The entries of the SITINFO's destination list joined by ", ", or "(none)".
std::string showDestinations(const std::string &sitinfo);

// readDestinationEntries for many situations in a row: the lists of the
// texts read last are kept, so that the situations that share a SITINFO
// text are read by the rule once.
class DestinationLists {
 public:
  // As readDestinationEntries; the entries are valid until the next call.
  bool read(const std::string &sitinfo, const std::vector<std::string> **entries);

 private:
  struct List {
    bool found = false;
    std::vector<std::string> entries;
  };
  TextMemo<List> lists_;
};

}  // namespace edhost

#endif
