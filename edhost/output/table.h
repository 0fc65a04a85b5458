// SPDX-License-Identifier: Apache-2.0
// Aligned text tables for the listings and the change report, their texts
// shown and measured as common/visible.h shows them (which this header
// brings with it).
#ifndef EDHOST_TABLE_H
#define EDHOST_TABLE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "common/visible.h"

namespace edhost {

// How a table's lines are laid out: the indent, each column's width, or
// "HEADING: value" lines when the columns cannot fit.
struct TableLayout {
  std::string indent;
  std::vector<std::size_t> widths;
  bool vertical = false;
  std::size_t labelWidth = 0;
};

class Table {
 public:
  explicit Table(std::vector<std::string> headings);
  // Lets the column's values be cut to fit a terminal; the others (keys such
  // as IDs and names) are always shown whole.
  void allowShortening(std::size_t column);
  void add(std::vector<std::string> row) {
    measure(row);
    rows_.push_back(std::move(row));
  }
  bool empty() const { return measured_ == 0; }
  // The headings and the rows, each line starting with the indent, columns
  // padded to their widest text in display columns; the last column is not
  // padded. With a width (a terminal's), every line fits it: the widest
  // shortenable columns are cut with "…"; when even that leaves too few
  // columns for a value, each row is shown as "HEADING: value" lines
  // instead, rows separated by a blank line, values whole. Width 0 gives
  // the table with every value whole.
  std::string format(const std::string &indent, std::size_t width) const;

  // A table of more rows than may be held is written in two passes over
  // them: measure() each row, then take the layout, then appendRow() each
  // row in the same order, first marking the first. format() is the same
  // over the rows added.
  void measure(const std::vector<std::string> &row);
  std::size_t rows() const { return measured_; }
  TableLayout layout(const std::string &indent, std::size_t width) const;
  void appendHeadings(std::string *out, const TableLayout &layout) const;
  void appendRow(std::string *text, const TableLayout &layout, const std::vector<std::string> &row,
                 bool first) const;

 private:
  std::vector<std::string> headings_;
  std::vector<bool> shortenable_;
  std::vector<std::vector<std::string>> rows_;
  // The columns at their widest, headings and every row measured.
  std::vector<std::size_t> widest_;
  std::size_t measured_ = 0;
};

}  // namespace edhost

#endif
