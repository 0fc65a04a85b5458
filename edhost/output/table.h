// SPDX-License-Identifier: Apache-2.0
// Aligned text tables for the listings and the change report, and the rules
// by which edhost shows a stored text on a terminal.
#ifndef EDHOST_TABLE_H
#define EDHOST_TABLE_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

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

// The text with every control character (C0, DEL and C1) and every byte
// that is not part of well-formed UTF-8 written as a C escape ("\n",
// "\x1b", "\xff"), so that texts from a store never move the cursor or
// change the terminal, and what is shown is always valid UTF-8.
std::string visibleText(const std::string &text);

// An account or role name as edhost shows it: as it is when it is made of
// visible characters only, or else in double quotes, so that " root",
// "root " and "root" never look alike. Inside the quotes a quote and a
// backslash are written \" and \\, controls and bytes of no character as
// visibleText writes them, and characters that show as a blank or as
// nothing (U+00A0, U+200B, U+FEFF, ...) as \u and their four hex digits.
// The empty name shows as "".
std::string shownName(const std::string &name);

// A message of several lines, such as the client library's, with each line
// shown as visibleText shows it and its line breaks kept: every line after
// the first starts with the indent, each tab that starts a line shows as two
// spaces, and a final line break is left out. Every other control
// character stays escaped, so that no line can pass for one of edhost's.
std::string visibleLines(const std::string &text, const std::string &indent = "  ");

// The number of columns a text takes on a terminal: East Asian wide and
// fullwidth characters take 2, combining marks 0, others 1; a byte that is
// not part of well-formed UTF-8 counts 1.
std::size_t displayWidth(const std::string &text);

}  // namespace edhost

#endif
