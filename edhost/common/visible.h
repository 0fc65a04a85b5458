// SPDX-License-Identifier: Apache-2.0
// How edhost shows a stored text on a terminal, in every layer: escaped so
// that it cannot move the cursor or pass for another line, and measured in
// the columns it takes.
#ifndef EDHOST_COMMON_VISIBLE_H
#define EDHOST_COMMON_VISIBLE_H

#include <locale.h>

#include <cstddef>
#include <string>

namespace edhost {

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

// The columns of characters by the C library's wcwidth under the UTF-8
// character type, whatever locale the program runs in, while one is held;
// the thread's own locale comes back when it goes. Where the C library has
// no UTF-8 character type, a table of the common zero-width and wide
// ranges. A table holds one over all its measurements.
class ColumnRules {
 public:
  ColumnRules();
  ~ColumnRules();
  ColumnRules(const ColumnRules &) = delete;
  ColumnRules &operator=(const ColumnRules &) = delete;
  std::size_t columns(char32_t c) const;

 private:
  locale_t saved_ = static_cast<locale_t>(nullptr);
};

// True for a text of printable ASCII only, which shows as it is, a column a
// byte: most texts of a store are, and they need no decoding.
bool isPlainAscii(const std::string &text);

// The text as visibleText shows it, cut with "…" if it takes more than the
// columns, and in *taken the columns it then takes. A cut never splits a
// character or its escape; a combining mark stays with the character it
// follows.
std::string shownWithin(const std::string &text, std::size_t columns, const ColumnRules &rules,
                        std::size_t *taken);

// The columns the text takes as visibleText shows it.
std::size_t shownColumns(const std::string &text, const ColumnRules &rules);

}  // namespace edhost

#endif
