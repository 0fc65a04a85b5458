// SPDX-License-Identifier: Apache-2.0
#include "output/report.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/text.h"
#include "output/destinations.h"

#include "common/texts.h"
#include "common/visible.h"

namespace edhost {

// Turns the outcome of a command into text for people and into records for scripts. For people,
// changeReport puts a heading with the full count over situationsTable, which lays out as many
// rows as situationsShown allows (capped at a terminal, all of them elsewhere) and closes with
// moreSituations and emptiedNote, both empty when they have nothing to tell; refusalReport lists
// refused statements on its own. For scripts, writeRunRecords describes sections whose rows are
// made while writeRecords writes them. The texts for people pass stored values through
// visibleText, the records hand them over unchanged. No state is kept between calls.
std::size_t situationsShown(std::size_t total, bool terminal) {
  return terminal ? std::min(total, kSituationsShownAtATerminal) : total;
}

std::string moreSituations(std::size_t shown, std::size_t total) {
  // Also keeps the unsigned subtraction below from wrapping. With 20 shown of 50 the line reads
  // "... and 30 more (50 situations in all)".
  if (shown >= total) {
    return std::string();
  }
  return "  ... and " + groupedNumber(total - shown) + " more (" + groupedNumber(total) +
         " situations in all)\n";
}

const char kNoDestinationLeft[] = "  <- no destination left";

// Judged by the entries read from the list after the change, not by whether its text is empty: one
// entry is enough for false, even if it names no destination of the store.
bool leftWithoutDestination(const SituationChange &change) {
  std::vector<std::string> left;
  readDestinationEntries(std::string(change.after), &left);
  return left.empty();
}

std::string emptiedNote(std::size_t emptied) {
  if (emptied == 0) {
    return std::string();
  }
  return std::to_string(emptied) + " situation" + (emptied == 1 ? " is" : "s are") +
         " left with no destination at all.\n";
}

// Works in two passes, since a column's width is known only once its last cell was measured: first
// the cells are gathered and measured, then the lines are put together. markEmptied turns on both
// the mark on a row and the closing count.
std::string situationsTable(const SituationChanges &changes, bool terminal, bool markEmptied) {
  const std::size_t shown = situationsShown(changes.size(), terminal);
  std::string text;
  // The table's layout, with the cells kept compactly: a report of many
  // thousands of situations stays cheap.
  const std::array<const char *, 3> headings = {"SITUATION", "DESTINATIONS BEFORE",
                                                "DESTINATIONS AFTER"};
  std::array<std::size_t, 3> widths{};
  Texts cells;
  std::vector<std::size_t> cellWidths;
  // One row more than the situations, for the headings: 10 shown situations make 33 cells. Cells
  // lie row by row, so column c of a row is at row * 3 + c, in cells and cellWidths alike.
  cells.reserve(3 * (shown + 1));
  cellWidths.reserve(3 * (shown + 1));
  auto add = [&](std::size_t c, const std::string &cell) {
    cellWidths.push_back(displayWidth(cell));
    widths[c] = std::max(widths[c], cellWidths.back());
    cells.push_back(cell);
  };
  for (std::size_t c = 0; c < 3; ++c) {
    add(c, headings[c]);
  }
  // Every situation left with none is counted, shown or not.
  std::size_t emptied = 0;
  // Without markEmptied the count stays 0, and emptiedNote then adds nothing.
  if (markEmptied) {
    for (const SituationChange change : changes) {
      emptied += leftWithoutDestination(change) ? 1 : 0;
    }
  }
  for (std::size_t i = 0; i < shown; ++i) {
    const SituationChange change = changes[i];
    add(0, visibleText(std::string(change.name)));
    // The "?" keeps a list that is not known apart from one known to be empty.
    add(1, change.beforeKnown ? visibleText(showDestinations(std::string(change.before))) : "?");
    const bool none = markEmptied && leftWithoutDestination(change);
    add(2, visibleText(showDestinations(std::string(change.after))) +
               (none ? kNoDestinationLeft : ""));
  }
  for (std::size_t row = 0; row * 3 < cells.size(); ++row) {
    const std::size_t start = text.size();
    text += "  ";
    for (std::size_t c = 0; c < 3; ++c) {
      const std::string_view cell = cells[row * 3 + c];
      text.append(cell.data(), cell.size());
      if (c + 1 < 3) {
        // Padding goes by display width, not by bytes, which differ outside ASCII. If the widest
        // name takes 12 columns, the 9 of "SITUATION" are followed by 12 - 9 + 2 = 5 spaces.
        text.append(widths[c] - cellWidths[row * 3 + c] + 2, ' ');
      }
    }
    // An empty last cell would leave the padding of the column before it at the line's end. start
    // keeps the trimming within this row.
    while (text.size() > start && text.back() == ' ') {
      text.pop_back();
    }
    text += '\n';
  }
  return text + moreSituations(shown, changes.size()) + emptiedNote(emptied);
}

std::string changeReport(const SituationChanges &changes, bool dryRun, bool terminal) {
  if (changes.empty()) {
    return std::string();
  }
  // A dry run's report warns as the preview does.
  return std::string(dryRun ? "Would rewrite " : "Rewrote ") + std::to_string(changes.size()) +
         " situation" + (changes.size() == 1 ? "" : "s") + ":\n" +
         situationsTable(changes, terminal, dryRun);
}

// The rows refer to outcome and changes without copying them, which holds because writeRecords
// runs before this returns. The result is that of writeRecords.
bool writeRunRecords(std::FILE *out, const std::string &store, const RunOutcome &outcome,
                     const SituationChanges *changes, ListFormat format) {
  std::vector<RecordSection> sections;
  sections.push_back(
      RecordSection::indexed("outcome", {"command", "id", "status", "result", "key", "message"}, 1,
                             [&outcome](std::size_t, RecordRow *row) {
                               *row = {RecordValue::of(outcome.command),
                                       RecordValue::of(outcome.id),
                                       RecordValue::of(std::to_string(outcome.status)),
                                       RecordValue::of(outcome.result),
                                       RecordValue::of(outcome.key),
                                       RecordValue::of(outcome.message)};
                             }));
  sections.push_back(RecordSection::indexed("messages", {"number", "text"}, outcome.messages.size(),
                                            [&outcome](std::size_t i, RecordRow *row) {
                                              *row = {RecordValue::of(outcome.messages[i].number),
                                                      RecordValue::of(outcome.messages[i].text)};
                                            }));
  // Null leaves the section out altogether; an empty set of changes still gives the section, with
  // no rows.
  if (changes != nullptr) {
    sections.push_back(RecordSection::indexed(
        "situations",
        {"name", "destinations_before", "destinations_after", "sitinfo_before", "sitinfo_after"},
        changes->size(), [changes](std::size_t i, RecordRow *row) {
          const SituationChange change = (*changes)[i];
          const std::string before(change.before);
          const std::string after(change.after);
          std::vector<std::string> listBefore;
          std::vector<std::string> listAfter;
          // Both forms are given: the entries as read, for scripts that compare destinations, and
          // below them the whole text they were read from.
          readDestinationEntries(before, &listBefore);
          readDestinationEntries(after, &listAfter);
          *row = {RecordValue::of(std::string(change.name)), RecordValue::list(listBefore),
                  RecordValue::list(listAfter), RecordValue::of(before), RecordValue::of(after)};
        }));
  }
  return writeRecords(out, store, sections, format);
}

// Skipped statements are only counted, wherever they stand among the refusals, and summed up in
// one last line. No refusals give an empty string.
std::string refusalReport(const std::vector<RefusedStatement> &refusals, const char *heading) {
  std::string text;
  std::size_t skipped = 0;
  std::size_t shown = 0;
  for (const RefusedStatement &refusal : refusals) {
    if (refusal.skipped) {
      ++skipped;
      continue;
    }
    // The heading waits for the first refusal that is listed, so it is written once at most.
    if (shown++ == 0) {
      text += std::string(heading) + ":\n";
    }
    // A refusal that names a situation is told by that name, and its statement text is not shown.
    text += refusal.situation.empty()
                ? "  " + visibleText(refusal.statement)
                : "  the update of situation " + visibleText(refusal.situation);
    text += ": " + visibleText(refusal.message) + "\n";
  }
  if (skipped > 0) {
    text += "  and " + std::to_string(skipped) + " more statement" + (skipped == 1 ? "" : "s") +
            (skipped == 1 ? " was" : " were") + " not run after that.\n";
  }
  return text;
}

}  // namespace edhost
