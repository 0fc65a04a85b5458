// The report of what a command changed: each situation whose definition it
// rewrote, with its destination list before and after, and the statements
// the store refused.
#ifndef EDHOST_CHANGES_H
#define EDHOST_CHANGES_H

#include <cstdio>
#include <string>
#include <vector>

#include "services/changes.h"
#include "services/session.h"

namespace edhost {

// The destination list of a SITINFO text: the value of its first TDST entry,
// as stored; empty when it has none.
std::string destinationList(const std::string &sitinfo);

// The entries of a SITINFO's destination list as the delete command reads
// them; false when it has no destination list.
bool readDestinationEntries(const std::string &sitinfo, std::vector<std::string> *entries);

// A destination list with its entries joined by ", ", or "(none)".
std::string showDestinations(const std::string &list);

void printChangeReport(std::FILE *out, const std::vector<SituationChange> &changes, bool dryRun);

// The statements the store refused: each situation whose statement was
// refused, with the store's message; statements not run at all are counted.
void printRefusals(std::FILE *out, const std::vector<Refusal> &refusals);

}  // namespace edhost

#endif
