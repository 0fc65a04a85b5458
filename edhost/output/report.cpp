#include "output/report.h"

#include <algorithm>
#include <array>

#include "common/text.h"
#include "output/console.h"
#include "output/destinations.h"

#include "output/table.h"

namespace edhost {

void printChangeReport(std::FILE *out, const SituationChanges &changes, bool dryRun) {
  if (changes.empty()) {
    return;
  }
  say(out, "%s %zu situation%s:\n", dryRun ? "Would rewrite" : "Rewrote", changes.size(),
      changes.size() == 1 ? "" : "s");
  // Written a line at a time, in the table's layout, so that a report of
  // many thousands of situations is never held whole.
  const std::array<const char *, 3> headings = {"SITUATION", "DESTINATIONS BEFORE",
                                                "DESTINATIONS AFTER"};
  auto cells = [](const SituationChange &change) {
    return std::array<std::string, 3>{visibleText(change.name),
                                      change.beforeKnown ? showDestinations(change.before) : "?",
                                      visibleText(showDestinations(change.after))};
  };
  std::array<std::size_t, 3> widths{};
  for (std::size_t c = 0; c < 3; ++c) {
    widths[c] = displayWidth(headings[c]);
  }
  for (const SituationChange &change : changes) {
    const std::array<std::string, 3> row = cells(change);
    for (std::size_t c = 0; c < 3; ++c) {
      widths[c] = std::max(widths[c], displayWidth(row[c]));
    }
  }
  auto line = [&](const std::array<std::string, 3> &row) {
    std::string text = "  ";
    for (std::size_t c = 0; c < 3; ++c) {
      text += row[c];
      if (c + 1 < 3) {
        text.append(widths[c] - displayWidth(row[c]) + 2, ' ');
      }
    }
    while (!text.empty() && text.back() == ' ') {
      text.pop_back();
    }
    text += '\n';
    say(out, "%s", text.c_str());
  };
  line({headings[0], headings[1], headings[2]});
  for (const SituationChange &change : changes) {
    line(cells(change));
  }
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
