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

// The name of a SITINFO entry: its text before its first "=".
inline std::string entryName(const std::string &entry) { return entry.substr(0, entry.find('=')); }

// The destination list as every reader takes it: the list of the first entry
// named TDST, up to the next "=" after the run that follows the name, split
// at ",". False when no entry is named TDST.
inline bool destinationList(const std::string &sitinfo, std::vector<std::string> &list) {
  list.clear();
  for (const std::string &entry : tokens(sitinfo, ';')) {
    if (entryName(entry) != "TDST") {
      continue;
    }
    std::size_t start = 4;
    while (start < entry.size() && entry[start] == '=') {
      ++start;
    }
    const std::size_t end = entry.find('=', start);
    list = tokens(entry.substr(start, end == std::string::npos ? std::string::npos : end - start),
                  ',');
    return true;
  }
  return false;
}

// The rewrite of one situation's SITINFO when the identifier is deleted:
// the first TDST entry gives way to the new list, or goes when none is
// left, and every later TDST entry goes.
struct Rewrite {
  bool rewritten = false;
  std::string newList;
  std::string newSitinfo;
};

inline Rewrite rewrite(const std::string &sitinfo, const std::string &id) {
  Rewrite r;
  std::vector<std::string> list;
  if (!destinationList(sitinfo, list)) {
    return r;
  }
  std::vector<std::string> kept;
  for (const std::string &e : list) {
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
  bool first = true;
  for (const std::string &entry : tokens(sitinfo, ';')) {
    if (entryName(entry) != "TDST") {
      r.newSitinfo += entry + ";";
    } else if (first) {
      first = false;
      if (!r.newList.empty()) {
        r.newSitinfo += "TDST=" + r.newList + ";";
      }
    }
  }
  return r;
}

// What a rewrite must give, judged on the text written rather than built
// again: read as every reader reads it, the new SITINFO names the old list
// less the identifier and the entries of more than three characters, and
// nothing else; it holds at most one TDST entry; its other entries are the
// old ones in their order; each entry is followed by one ";". The empty
// text when the new SITINFO is sound, otherwise what is wrong with it.
inline std::string rewriteFault(const std::string &sitinfo, const std::string &id,
                                const std::string &newSitinfo) {
  std::vector<std::string> before;
  destinationList(sitinfo, before);
  std::vector<std::string> expected;
  for (const std::string &e : before) {
    if (e != id && e.size() <= 3) {
      expected.push_back(e);
    }
  }
  std::vector<std::string> after;
  const bool named = destinationList(newSitinfo, after);
  if (after != expected) {
    return "readers take [" + join(after, ",") + "], not [" + join(expected, ",") + "]";
  }
  if (named && expected.empty()) {
    return "a TDST entry with no destination is kept";
  }
  std::vector<std::string> othersBefore;
  std::vector<std::string> othersAfter;
  std::size_t destinationEntries = 0;
  for (const std::string &entry : tokens(sitinfo, ';')) {
    if (entryName(entry) != "TDST") {
      othersBefore.push_back(entry);
    }
  }
  const std::vector<std::string> entries = tokens(newSitinfo, ';');
  for (const std::string &entry : entries) {
    if (entryName(entry) == "TDST") {
      ++destinationEntries;
    } else {
      othersAfter.push_back(entry);
    }
  }
  if (destinationEntries > 1) {
    return std::to_string(destinationEntries) + " TDST entries";
  }
  if (othersAfter != othersBefore) {
    return "the other entries changed";
  }
  if (newSitinfo != (entries.empty() ? std::string() : join(entries, ";") + ";")) {
    return "not each entry followed by one \";\"";
  }
  return std::string();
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
