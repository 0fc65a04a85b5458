// SPDX-License-Identifier: Apache-2.0
// A situation's destinations as edhost shows them, read by the delete
// command's own rule (command/destinationlist.h), so that the report, the
// preview and list never disagree with what the command does.
#ifndef EDHOST_OUTPUT_DESTINATIONS_H
#define EDHOST_OUTPUT_DESTINATIONS_H

#include <cstddef>
#include <string>
#include <vector>

namespace edhost {

// The entries of the SITINFO's destination list, in order; false, with no
// entries, when it has no destination entry.
bool readDestinationEntries(const std::string &sitinfo, std::vector<std::string> *entries);

// The entries of the SITINFO's destination list joined by ", ", or "(none)".
std::string showDestinations(const std::string &sitinfo);

// readDestinationEntries for many situations in a row: the lists of the
// texts read last are kept (a bounded number of them), so that the many
// situations of a store that share a SITINFO text are read by the rule
// once. Memory stays the same however many texts are read.
class DestinationLists {
 public:
  DestinationLists() : slots_(kSlots) {}
  // As readDestinationEntries; the entries are valid until the next call.
  bool read(const std::string &sitinfo, const std::vector<std::string> **entries);

 private:
  static constexpr std::size_t kSlots = 64;
  struct Slot {
    bool used = false;
    bool found = false;
    std::string sitinfo;
    std::vector<std::string> entries;
  };
  std::vector<Slot> slots_;
};

}  // namespace edhost

#endif
