// SPDX-License-Identifier: Apache-2.0
#include "output/table.h"

#include <algorithm>
#include <cstdio>

#include "common/visible.h"
#include "output/console.h"

namespace edhost {
namespace {

// A value cut to fewer columns than this shows too little to recognise it;
// a table that would need that is shown vertically instead.
constexpr std::size_t kFewestColumns = 6;

void trimEnd(std::string *line) {
  while (!line->empty() && line->back() == ' ') {
    line->pop_back();
  }
}

}  // namespace

// The headings give the starting widths, so an uncut column is at least as wide as its heading,
// and widest_ has one entry for each heading, which bounds measure().
Table::Table(std::vector<std::string> headings) : headings_(std::move(headings)) {
  const ColumnRules rules;
  for (const std::string &heading : headings_) {
    widest_.push_back(shownColumns(heading, rules));
  }
}

// The flags grow only as far as the highest column named; layout() takes a column past their end
// as one that must stay whole.
void Table::allowShortening(std::size_t column) {
  if (shortenable_.size() <= column) {
    shortenable_.resize(column + 1, false);
  }
  shortenable_[column] = true;
}

// Cells beyond the headings are ignored, and a short row leaves the remaining widths as they were.
void Table::measure(const std::vector<std::string> &row) {
  ++measured_;
  for (std::size_t c = 0; c < widest_.size() && c < row.size(); ++c) {
    const std::string &value = row[c];
    if (isPlainAscii(value)) {
      widest_[c] = std::max(widest_[c], value.size());
    } else {
      const ColumnRules rules;
      widest_[c] = std::max(widest_[c], shownColumns(value, rules));
    }
  }
}

TableLayout Table::layout(const std::string &indent, std::size_t width) const {
  const ColumnRules rules;
  const std::size_t count = headings_.size();
  TableLayout layout;
  layout.indent = indent;
  // Every column at its widest, and at the least a cut may leave it.
  std::vector<std::size_t> &widths = layout.widths;
  widths = widest_;
  std::vector<std::size_t> least(count, 0);
  for (std::size_t c = 0; c < count; ++c) {
    const std::size_t heading = shownColumns(headings_[c], rules);
    const bool cuttable = c < shortenable_.size() && shortenable_[c];
    // The outer min keeps the floor from exceeding the column's own width: with a heading of 4, a
    // widest value of 30 gives a floor of 6, but a widest value of 5 gives 5.
    least[c] = cuttable ? std::min(widths[c], std::max(heading, kFewestColumns)) : widths[c];
  }
  auto lineWidth = [&](const std::vector<std::size_t> &columns) {
    std::size_t total = displayWidth(indent);
    for (std::size_t w : columns) {
      total += w;
    }
    // Two spaces separate neighbouring columns; without the test for no columns, the unsigned
    // count - 1 would wrap.
    return total + (count > 0 ? 2 * (count - 1) : 0);
  };
  if (width > 0 && lineWidth(widths) > width) {
    if (lineWidth(least) > width) {
      layout.vertical = true;
      for (const std::string &heading : headings_) {
        layout.labelWidth = std::max(layout.labelWidth, shownColumns(heading, rules));
      }
      return layout;
    }
    // Take a column at a time from the widest column that may give one,
    // the rightmost of equals: descriptions go before names.
    for (std::size_t excess = lineWidth(widths) - width; excess > 0; --excess) {
      // count stands for "none found yet". The floors are known to fit, so while excess remains
      // some column is above its floor and widths[widest] stays in range. Widths 10 and 12 with
      // floors of 6 and an excess of 3 become 10 and 9: the second gives two, then wins the tie.
      std::size_t widest = count;
      for (std::size_t c = 0; c < count; ++c) {
        if (widths[c] > least[c] && (widest == count || widths[c] >= widths[widest])) {
          widest = c;
        }
      }
      --widths[widest];
    }
  }
  return layout;
}

void Table::appendHeadings(std::string *out, const TableLayout &layout) const {
  if (!layout.vertical) {
    appendRow(out, layout, headings_, true);
  }
}

void Table::appendRow(std::string *text, const TableLayout &layout,
                      const std::vector<std::string> &row, bool first) const {
  static const std::string kNone;
  const std::size_t count = headings_.size();
  // Cells missing from a short row read as empty; kNone is static so that the returned reference
  // stays valid.
  auto cell = [&row](std::size_t c) -> const std::string & {
    return c < row.size() ? row[c] : kNone;
  };
  const ColumnRules rules;
  if (layout.vertical) {
    if (!first) {
      *text += '\n';
    }
    for (std::size_t c = 0; c < count; ++c) {
      std::string out = layout.indent + visibleText(headings_[c]) + ':';
      // Values line up one space after the longest label's colon: with a labelWidth of 11, a
      // heading of 2 columns gets 10 spaces.
      out.append(layout.labelWidth - shownColumns(headings_[c], rules) + 1, ' ');
      out += visibleText(cell(c));
      trimEnd(&out);
      *text += out;
      *text += '\n';
    }
    return;
  }
  const std::size_t start = text->size();
  *text += layout.indent;
  for (std::size_t c = 0; c < count; ++c) {
    std::size_t taken = 0;
    const std::string &value = cell(c);
    if (value.size() <= layout.widths[c] && isPlainAscii(value)) {
      *text += value;  // whole, a column a byte
      taken = value.size();
    } else {
      *text += shownWithin(value, layout.widths[c], rules, &taken);
    }
    if (c + 1 < count) {
      // Fills up to the column's width plus the gap: width 8 with 5 taken gives 5 spaces. taken
      // must not exceed the width, or the unsigned subtraction wraps.
      text->append(layout.widths[c] - taken + 2, ' ');
    }
  }
  // Stopping at start leaves the caller's earlier text alone; a row of empty cells loses its
  // indent too.
  while (text->size() > start && text->back() == ' ') {
    text->pop_back();
  }
  *text += '\n';
}

std::string Table::format(const std::string &indent, std::size_t width) const {
  const TableLayout shape = layout(indent, width);
  std::string text;
  appendHeadings(&text, shape);
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    appendRow(&text, shape, rows_[r], r == 0);
  }
  return text;
}

}  // namespace edhost
