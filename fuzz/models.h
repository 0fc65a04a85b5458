// SPDX-License-Identifier: Apache-2.0
// Slow, obviously correct models of the library's rules, against which the
// fuzz targets judge what the library did.
#ifndef DED_FUZZ_MODELS_H
#define DED_FUZZ_MODELS_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace model {

// Stops the run with a message; libFuzzer then keeps the input as a finding.
[[noreturn]] inline void fail(const std::string &what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

inline void require(bool ok, const std::string &what) {
  if (!ok) {
    fail(what);
  }
}

// The tokens of a text: maximal runs of characters other than the separator.
inline std::vector<std::string> tokens(const std::string &text, char separator) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == separator) {
      if (!current.empty()) {
        out.push_back(current);
      }
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) {
    out.push_back(current);
  }
  return out;
}

inline std::string join(const std::vector<std::string> &parts, const std::string &separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    out += (i == 0 ? "" : separator) + parts[i];
  }
  return out;
}

inline bool equalsIgnoringCase(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) {
      return false;
    }
  }
  return true;
}

// Reads a single-quoted SQL literal at text[pos]; on success returns the
// value and moves pos past the closing quote.
inline bool readLiteral(const std::string &text, std::size_t &pos, std::string &value) {
  if (pos >= text.size() || text[pos] != '\'') {
    return false;
  }
  value.clear();
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] == '\'') {
      if (i + 1 < text.size() && text[i + 1] == '\'') {
        value += '\'';
        ++i;
        continue;
      }
      pos = i + 1;
      return true;
    }
    value += text[i];
  }
  return false;
}

inline bool startsWith(const std::string &s, const std::string &prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

inline bool endsWith(const std::string &s, const std::string &suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The rewrite of one situation's SITINFO when the identifier is deleted.
struct Rewrite {
  bool rewritten = false;
  std::string newList;
  std::string newSitinfo;
};

inline Rewrite rewrite(const std::string &sitinfo, const std::string &id) {
  Rewrite r;
  const std::vector<std::string> entries = tokens(sitinfo, ';');
  std::size_t dest = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].substr(0, entries[i].find('=')) == "TDST") {
      dest = i;
      break;
    }
  }
  if (dest == entries.size()) {
    return r;
  }
  const std::string &entry = entries[dest];
  std::size_t start = 4;
  while (start < entry.size() && entry[start] == '=') {
    ++start;
  }
  const std::size_t end = entry.find('=', start);
  const std::string list =
      entry.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::vector<std::string> kept;
  for (const std::string &e : tokens(list, ',')) {
    if (e == id) {
      r.rewritten = true;
    } else if (e.size() <= 3) {
      kept.push_back(e);
    }
  }
  if (!r.rewritten) {
    return r;
  }
  r.newList = join(kept, ",");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i != dest) {
      r.newSitinfo += entries[i] + ";";
    } else if (!r.newList.empty()) {
      r.newSitinfo += "TDST=" + r.newList + ";";
    }
  }
  return r;
}

// atol's reading of a number, with a flag for a value beyond 64 bits.
struct Number {
  long long value = 0;
  bool overflow = false;
};

inline Number readNumber(const std::string &text) {
  Number n;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate as a negative number, which reaches the lowest value.
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int d = text[i] - '0';
    if (v < (-9223372036854775807LL - 1 + d) / 10) {
      n.overflow = true;
      return n;
    }
    v = v * 10 - d;
  }
  if (!negative) {
    if (v == -9223372036854775807LL - 1) {
      n.overflow = true;
      return n;
    }
    v = -v;
  }
  n.value = v;
  return n;
}

}  // namespace model

#endif
