// SPDX-License-Identifier: Apache-2.0
// The report of what a command changed: each situation whose definition it
// rewrote, with its destination list before and after, and the statements
// the store refused.
#ifndef EDHOST_CHANGES_H
#define EDHOST_CHANGES_H

#include <cstdio>
#include <string>
#include <vector>

#include "common/records.h"
#include "output/destinations.h"
#include "output/listing.h"

namespace edhost {

// The one rule for a long list of situations shown to a person: at a
// terminal only the first rows are shown, and a line after them gives the
// count of the rest and of all; elsewhere every row is shown.
constexpr std::size_t kSituationsShownAtATerminal = 20;
std::size_t situationsShown(std::size_t total, bool terminal);
// "  ... and 199,983 more (200,003 situations in all)", or empty when all
// were shown.
std::string moreSituations(std::size_t shown, std::size_t total);

// The situations rewritten, as the preview and the report show them: a
// table of SITUATION, DESTINATIONS BEFORE and DESTINATIONS AFTER, indented,
// shortened at a terminal (moreSituations). With markEmptied, each
// situation left with no destination is marked, and their number said
// (emptiedNote).
std::string situationsTable(const SituationChanges &changes, bool terminal, bool markEmptied);

// The report, made in full before it is shown, so that it can be made
// before the transaction ends: "Rewrote" (or "Would rewrite") and a table,
// shortened at a terminal. Empty when nothing was rewritten. A dry run's
// report warns as the preview before a question does: each situation left
// with no destination is marked, and their number said (emptiedNote).
std::string changeReport(const SituationChanges &changes, bool dryRun, bool terminal);

// How a command's run ended, for a script.
struct RunOutcome {
  std::string command;
  std::string id;                      // the destination ID given, or empty
  int status = 0;                      // edhost's exit status
  const char *result = "";             // done, dry-run, declined, failed or unknown
  std::string key;                     // the reply key as the command left it, or empty
  std::string message;                 // the reply as shown, without its line end
  std::vector<ShownMessage> messages;  // the messages the command showed
};

// Writes the run in a script format (json, csv or tsv): the sections
// outcome (one record) and messages, and, with changes, situations: every
// situation rewritten, with its destination list and SITINFO before and
// after. False when a write to out failed.
bool writeRunRecords(std::FILE *out, const std::string &store, const RunOutcome &outcome,
                     const SituationChanges *changes, ListFormat format);

// The mark after a situation's new destinations when none is left.
extern const char kNoDestinationLeft[];
// Whether a rewritten situation is left with no destination.
bool leftWithoutDestination(const SituationChange &change);
// "N situation(s) is/are left with no destination at all.", or empty for 0.
std::string emptiedNote(std::size_t emptied);

// The statements the store refused, under the heading: each situation whose
// statement was refused, with the store's message; statements not run at
// all are counted. Empty when nothing was refused.
std::string refusalReport(const std::vector<RefusedStatement> &refusals, const char *heading);

}  // namespace edhost

#endif
