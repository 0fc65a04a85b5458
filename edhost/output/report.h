// SPDX-License-Identifier: Apache-2.0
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

void printChangeReport(std::FILE *out, const SituationChanges &changes, bool dryRun);

// The statements the store refused: each situation whose statement was
// refused, with the store's message; statements not run at all are counted.
void printRefusals(std::FILE *out, const std::vector<Refusal> &refusals);

}  // namespace edhost

#endif
