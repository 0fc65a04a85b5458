// SPDX-License-Identifier: Apache-2.0
#include "output/table.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "common/text.h"
#include "output/console.h"

namespace edhost {
namespace {

// The mark that ends a value cut to fit a terminal: one column wide.
const char kCutMark[] = "\xe2\x80\xa6";

// A value cut to fewer columns than this shows too little to recognise it;
// a table that would need that is shown vertically instead.
constexpr std::size_t kFewestColumns = 6;

// Where the C library has no UTF-8 character type: the zero-width and the
// wide ranges that store texts are likely to hold, the rest 1 column.
std::size_t tableColumns(char32_t c) {
  struct Range {
    char32_t first;
    char32_t last;
  };
  static const Range kZero[] = {{0x0300, 0x036f}, {0x0483, 0x0489}, {0x0591, 0x05bd},
                                {0x0610, 0x061a}, {0x064b, 0x065f}, {0x1ab0, 0x1aff},
                                {0x1dc0, 0x1dff}, {0x200b, 0x200f}, {0x20d0, 0x20ff},
                                {0xfe00, 0xfe0f}, {0xfe20, 0xfe2f}};
  static const Range kWide[] = {{0x1100, 0x115f},   {0x2e80, 0x303e},   {0x3041, 0x33ff},
                                {0x3400, 0x4dbf},   {0x4e00, 0x9fff},   {0xa000, 0xa4cf},
                                {0xac00, 0xd7a3},   {0xf900, 0xfaff},   {0xfe30, 0xfe4f},
                                {0xff00, 0xff60},   {0xffe0, 0xffe6},   {0x1f300, 0x1f64f},
                                {0x1f900, 0x1f9ff}, {0x20000, 0x2fffd}, {0x30000, 0x3fffd}};
  auto within = [c](const Range &r) { return c >= r.first && c <= r.last; };
  if (std::any_of(std::begin(kZero), std::end(kZero), within)) {
    return 0;
  }
  return std::any_of(std::begin(kWide), std::end(kWide), within) ? 2 : 1;
}

// The C library's UTF-8 character type, made once; null where it has none.
class Utf8Locale {
 public:
  Utf8Locale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {}
  ~Utf8Locale() {
    if (locale_ != static_cast<locale_t>(nullptr)) {
      freelocale(locale_);
    }
  }
  Utf8Locale(const Utf8Locale &) = delete;
  Utf8Locale &operator=(const Utf8Locale &) = delete;
  locale_t get() const { return locale_; }

 private:
  locale_t locale_;
};

// The columns of characters by the C library's wcwidth under the UTF-8
// character type, whatever locale the program runs in; the thread's own
// locale comes back when the object goes.
class ColumnRules {
 public:
  ColumnRules() {
    static const Utf8Locale utf8;
    if (utf8.get() != static_cast<locale_t>(nullptr)) {
      saved_ = uselocale(utf8.get());
    }
  }
  ~ColumnRules() {
    if (saved_ != static_cast<locale_t>(nullptr)) {
      uselocale(saved_);
    }
  }
  ColumnRules(const ColumnRules &) = delete;
  ColumnRules &operator=(const ColumnRules &) = delete;

  std::size_t columns(char32_t c) const {
    if (c >= 0x20 && c < 0x7f) {
      return 1;
    }
    if (saved_ == static_cast<locale_t>(nullptr)) {
      return tableColumns(c);
    }
    // Characters it holds unprintable (unassigned ones) show as one box.
    const int width = wcwidth(static_cast<wchar_t>(c));
    return width < 0 ? 1 : static_cast<std::size_t>(width);
  }

 private:
  locale_t saved_ = static_cast<locale_t>(nullptr);
};

// True for a text of printable ASCII only, which shows as it is, a column a
// byte: most texts of a store are, and they need no decoding.
bool isPlainAscii(const std::string &text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// What an escape stands for in place of a character: its columns are its
// length.
constexpr char32_t kEscaped = 0xffffffff;

// Calls show(piece, character) for each character of the text as
// visibleText shows it: the character itself with its code point, or its
// escape with kEscaped.
template <typename Show>
void eachShown(const std::string &text, Show show) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c >= 0x20 && c < 0x7f) {
      show(std::string_view(&text[pos], 1), static_cast<char32_t>(c));
      ++pos;
      continue;
    }
    char32_t codePoint = 0;
    std::size_t length = c < 0x80 ? 0 : utf8Sequence(text, pos, &codePoint);
    if (length > 0 && codePoint > 0x9f) {
      show(std::string_view(&text[pos], length), codePoint);
      pos += length;
      continue;
    }
    if (c == '\n') {
      show("\\n", kEscaped);
    } else if (c == '\t') {
      show("\\t", kEscaped);
    } else if (c == '\r') {
      show("\\r", kEscaped);
    } else {
      // A C0 or C1 control, DEL, or a byte of no character: each byte.
      length = std::max<std::size_t>(length, 1);
      for (std::size_t i = pos; i < pos + length; ++i) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        const char escape[] = {'\\', 'x', kHexDigits[b >> 4], kHexDigits[b & 0x0f]};
        show(std::string_view(escape, sizeof escape), kEscaped);
      }
    }
    pos += std::max<std::size_t>(length, 1);
  }
}

// The text as shown, cut with the mark if it takes more than the columns,
// and the columns it then takes. A cut never splits a character or its
// escape; a combining mark stays with the character it follows.
std::string shownWithin(const std::string &text, std::size_t columns, const ColumnRules &rules,
                        std::size_t *taken) {
  if (isPlainAscii(text)) {
    // One column a byte: no character to decode or escape.
    if (text.size() <= columns) {
      *taken = text.size();
      return text;
    }
    const std::size_t kept = columns > 0 ? columns - 1 : 0;
    *taken = kept + 1;
    return text.substr(0, kept) + kCutMark;
  }
  std::string whole;
  std::string cut;
  std::size_t used = 0;
  std::size_t cutUsed = 0;
  bool cutDone = false;
  eachShown(text, [&](std::string_view piece, char32_t character) {
    const std::size_t width = character == kEscaped ? piece.size() : rules.columns(character);
    if (!cutDone && used + width + 1 > columns) {
      cutDone = true;
      cutUsed = used;
      cut = whole;
    }
    whole.append(piece.data(), piece.size());
    used += width;
  });
  if (used <= columns) {
    *taken = used;
    return whole;
  }
  *taken = cutUsed + 1;
  return cut + kCutMark;
}

std::size_t shownColumns(const std::string &text, const ColumnRules &rules) {
  std::size_t taken = 0;
  shownWithin(text, static_cast<std::size_t>(-1), rules, &taken);
  return taken;
}

// Characters that show as a blank or as nothing: the spaces and the
// invisible format characters of Unicode.
bool blankOrInvisible(char32_t c) {
  return c == 0x00a0 || c == 0x00ad || c == 0x034f || c == 0x061c || c == 0x115f || c == 0x1160 ||
         c == 0x1680 || c == 0x180e || (c >= 0x2000 && c <= 0x200f) ||
         (c >= 0x2028 && c <= 0x202f) || (c >= 0x205f && c <= 0x206f) || c == 0x3000 ||
         c == 0x3164 || c == 0xfeff || c == 0xffa0;
}

void trimEnd(std::string *line) {
  while (!line->empty() && line->back() == ' ') {
    line->pop_back();
  }
}

}  // namespace

std::size_t displayWidth(const std::string &text) {
  if (isPlainAscii(text)) {
    return text.size();
  }
  const ColumnRules rules;
  std::size_t width = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t codePoint = 0;
    const std::size_t length = utf8Sequence(text, pos, &codePoint);
    width += length == 0 ? 1 : rules.columns(codePoint);
    pos += std::max<std::size_t>(length, 1);
  }
  return width;
}

std::string visibleText(const std::string &text) {
  if (isPlainAscii(text)) {
    return text;
  }
  std::string out;
  out.reserve(text.size());
  eachShown(text,
            [&out](std::string_view piece, char32_t) { out.append(piece.data(), piece.size()); });
  return out;
}

std::string shownName(const std::string &name) {
  bool plain = !name.empty();
  std::string quoted = "\"";
  std::size_t pos = 0;
  while (pos < name.size()) {
    char32_t c = 0;
    const std::size_t length = utf8Sequence(name, pos, &c);
    const std::string character = name.substr(pos, std::max<std::size_t>(length, 1));
    pos += character.size();
    if (length > 0 && c > 0x20 && c != '"' && c != '\\' && c != 0x7f && !(c >= 0x80 && c <= 0x9f) &&
        !blankOrInvisible(c)) {
      quoted += character;
      continue;
    }
    plain = false;
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += character;
    } else if (length > 0 && blankOrInvisible(c)) {
      char escape[8];
      (void)std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      quoted += escape;
    } else {
      quoted += visibleText(character);  // a blank as itself, a control escaped
    }
  }
  return plain ? name : quoted + '"';
}

std::string visibleLines(const std::string &text, const std::string &indent) {
  std::vector<std::string> lines = splitText(text, '\n');
  if (lines.size() > 1 && lines.back().empty()) {
    lines.pop_back();
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    std::size_t tabs = 0;
    if (i > 0) {
      out += '\n';
      out += indent;
      tabs = line.find_first_not_of('\t');
      tabs = tabs == std::string::npos ? line.size() : tabs;
      out.append(2 * tabs, ' ');
    }
    out += visibleText(line.substr(tabs));
  }
  return out;
}

Table::Table(std::vector<std::string> headings) : headings_(std::move(headings)) {
  const ColumnRules rules;
  for (const std::string &heading : headings_) {
    widest_.push_back(shownColumns(heading, rules));
  }
}

void Table::allowShortening(std::size_t column) {
  if (shortenable_.size() <= column) {
    shortenable_.resize(column + 1, false);
  }
  shortenable_[column] = true;
}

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
    least[c] = cuttable ? std::min(widths[c], std::max(heading, kFewestColumns)) : widths[c];
  }
  auto lineWidth = [&](const std::vector<std::size_t> &columns) {
    std::size_t total = displayWidth(indent);
    for (std::size_t w : columns) {
      total += w;
    }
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
      text->append(layout.widths[c] - taken + 2, ' ');
    }
  }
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
