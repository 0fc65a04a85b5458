#include "output/report.h"

#include "common/text.h"
#include "output/console.h"
#include "output/destinations.h"

#include "output/table.h"

namespace edhost {

void printChangeReport(std::FILE *out, const std::vector<SituationChange> &changes, bool dryRun) {
  if (changes.empty()) {
    return;
  }
  say(out, "%s %zu situation%s:\n", dryRun ? "Would rewrite" : "Rewrote", changes.size(),
      changes.size() == 1 ? "" : "s");
  Table table({"SITUATION", "DESTINATIONS BEFORE", "DESTINATIONS AFTER"});
  for (const SituationChange &change : changes) {
    table.add({change.name, change.beforeKnown ? showDestinations(change.before) : "?",
               showDestinations(change.after)});
  }
  table.print(out, "  ");
}

void printRefusals(std::FILE *out, const std::vector<Refusal> &refusals) {
  std::size_t skipped = 0;
  std::size_t shown = 0;
  for (const Refusal &refusal : refusals) {
    if (refusal.skipped) {
      ++skipped;
      continue;
    }
    if (shown++ == 0) {
      say(out, "The store refused:\n");
    }
    if (!refusal.situation.empty()) {
      say(out, "  the update of situation %s: %s\n", visibleText(refusal.situation).c_str(),
          visibleText(refusal.message).c_str());
    } else {
      say(out, "  %s: %s\n", visibleText(refusal.statement).c_str(),
          visibleText(refusal.message).c_str());
    }
  }
  if (skipped > 0) {
    say(out, "  and %zu more statement%s %s not run after that.\n", skipped,
        skipped == 1 ? "" : "s", skipped == 1 ? "was" : "were");
  }
}

}  // namespace edhost
