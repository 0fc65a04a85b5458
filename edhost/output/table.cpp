#include "output/table.h"

#include <algorithm>

#include "output/console.h"

namespace edhost {

std::size_t displayWidth(const std::string &text) {
  std::size_t width = 0;
  for (unsigned char c : text) {
    if ((c & 0xc0) != 0x80) {
      ++width;
    }
  }
  return width;
}

std::string visibleText(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7f) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

void Table::print(std::FILE *out, const std::string &indent) const {
  std::vector<std::size_t> widths(headings_.size(), 0);
  auto measure = [&widths](const std::vector<std::string> &row) {
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      widths[c] = std::max(widths[c], displayWidth(visibleText(row[c])));
    }
  };
  measure(headings_);
  for (const auto &row : rows_) {
    measure(row);
  }
  auto line = [&](const std::vector<std::string> &row) {
    std::string text = indent;
    for (std::size_t c = 0; c < widths.size(); ++c) {
      const std::string cell = c < row.size() ? visibleText(row[c]) : std::string();
      text += cell;
      if (c + 1 < widths.size()) {
        text.append(widths[c] - displayWidth(cell) + 2, ' ');
      }
    }
    while (!text.empty() && text.back() == ' ') {
      text.pop_back();
    }
    text += '\n';
    say(out, "%s", text.c_str());
  };
  line(headings_);
  for (const auto &row : rows_) {
    line(row);
  }
}

}  // namespace edhost
