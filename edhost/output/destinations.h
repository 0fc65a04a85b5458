// SPDX-License-Identifier: Apache-2.0
// A situation's destinations as edhost shows them, read by the delete
// command's own rule (command/destinationlist.h), so that the report, the
// preview and list never disagree with what the command does.
#ifndef EDHOST_OUTPUT_DESTINATIONS_H
#define EDHOST_OUTPUT_DESTINATIONS_H

#include <string>
#include <vector>

namespace edhost {

// The entries of the SITINFO's destination list, in order; false, with no
// entries, when it has no destination entry.
bool readDestinationEntries(const std::string &sitinfo, std::vector<std::string> *entries);

// The entries of the SITINFO's destination list joined by ", ", or "(none)".
std::string showDestinations(const std::string &sitinfo);

}  // namespace edhost

#endif
