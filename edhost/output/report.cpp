// SPDX-License-Identifier: Apache-2.0
#include "output/report.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/text.h"
#include "output/console.h"
#include "output/destinations.h"

#include "output/table.h"
#include "store/texts.h"

namespace edhost {

void printChangeReport(std::FILE *out, const SituationChanges &changes, bool dryRun) {
  if (changes.empty()) {
    return;
  }
  say(out, "%s %zu situation%s:\n", dryRun ? "Would rewrite" : "Rewrote", changes.size(),
      changes.size() == 1 ? "" : "s");
  // The table's layout, with the cells kept compactly and the lines written
  // in large pieces: a report of many thousands of situations stays cheap.
  const std::array<const char *, 3> headings = {"SITUATION", "DESTINATIONS BEFORE",
                                                "DESTINATIONS AFTER"};
  std::array<std::size_t, 3> widths{};
  Texts cells;
  std::vector<std::size_t> cellWidths;
  cells.reserve(3 * (changes.size() + 1));
  cellWidths.reserve(3 * (changes.size() + 1));
  auto add = [&](std::size_t c, const std::string &text) {
    cellWidths.push_back(displayWidth(text));
    widths[c] = std::max(widths[c], cellWidths.back());
    cells.push_back(text);
  };
  for (std::size_t c = 0; c < 3; ++c) {
    add(c, headings[c]);
  }
  for (const SituationChange change : changes) {
    add(0, visibleText(std::string(change.name)));
    add(1, change.beforeKnown ? visibleText(showDestinations(std::string(change.before))) : "?");
    add(2, visibleText(showDestinations(std::string(change.after))));
  }
  std::string text;
  for (std::size_t row = 0; row * 3 < cells.size(); ++row) {
    const std::size_t start = text.size();
    text += "  ";
    for (std::size_t c = 0; c < 3; ++c) {
      const std::string_view cell = cells[row * 3 + c];
      text.append(cell.data(), cell.size());
      if (c + 1 < 3) {
        text.append(widths[c] - cellWidths[row * 3 + c] + 2, ' ');
      }
    }
    while (text.size() > start && text.back() == ' ') {
      text.pop_back();
    }
    text += '\n';
    if (text.size() >= 65536) {
      say(out, "%s", text.c_str());
      text.clear();
    }
  }
  say(out, "%s", text.c_str());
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
