// The report of what a command changed: each situation whose definition it
// rewrote, with its destination list before and after, and the statements
// the store refused.
#ifndef EDHOST_CHANGES_H
#define EDHOST_CHANGES_H

#include <cstdio>
#include <string>
#include <vector>

#include "output/destinations.h"
#include "services/changes.h"
#include "services/session.h"

namespace edhost {

// The report, made in full before it is shown, so that it can be made
// before the transaction ends: "Rewrote" (or "Would rewrite") and a table.
// Empty when nothing was rewritten. A dry run's report warns as the preview
// before a question does: each situation left with no destination is
// marked, and their number said (emptiedNote).
std::string changeReport(const SituationChanges &changes, bool dryRun);

// The mark after a situation's new destinations when none is left.
extern const char kNoDestinationLeft[];
// Whether a rewritten situation is left with no destination.
bool leftWithoutDestination(const SituationChange &change);
// "N situation(s) is/are left with no destination at all.", or empty for 0.
std::string emptiedNote(std::size_t emptied);

// The statements the store refused, under the heading: each situation whose
// statement was refused, with the store's message; statements not run at
// all are counted. Empty when nothing was refused.
std::string refusalReport(const std::vector<Refusal> &refusals, const char *heading);

}  // namespace edhost

#endif
