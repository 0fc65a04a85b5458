// Aligned text tables for the listings and the change report.
#ifndef EDHOST_TABLE_H
#define EDHOST_TABLE_H

#include <cstdio>
#include <string>
#include <vector>

namespace edhost {

class Table {
 public:
  explicit Table(std::vector<std::string> headings) : headings_(std::move(headings)) {}
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  bool empty() const { return rows_.empty(); }
  // Prints the headings and the rows, columns padded to their widest text;
  // the last column is not padded.
  void print(std::FILE *out, const std::string &indent) const;

 private:
  std::vector<std::string> headings_;
  std::vector<std::vector<std::string>> rows_;
};

// The text with every control character written as a C escape ("\n",
// "\x1b"), so that texts from a store never move the cursor or change the
// terminal.
std::string visibleText(const std::string &text);

// The number of characters a UTF-8 text takes on a terminal, one per
// character.
std::size_t displayWidth(const std::string &text);

}  // namespace edhost

#endif
