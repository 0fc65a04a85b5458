#include "output/listing.h"

#include <algorithm>
#include <set>

#include "common/text.h"
#include "output/table.h"

namespace edhost {
namespace {

using Ids = std::set<std::string>;

Ids destinationIds(const Listing &listing) {
  Ids ids;
  for (const DestinationRow &d : listing.destinations) {
    ids.insert(d.id);
  }
  return ids;
}

// The entries of the situation's list that name no destination, each once.
std::vector<std::string> missingEntries(const SituationRow &situation, const Ids &ids) {
  std::vector<std::string> missing;
  for (const std::string &entry : situation.destinations) {
    if (ids.count(entry) == 0 &&
        std::find(missing.begin(), missing.end(), entry) == missing.end()) {
      missing.push_back(entry);
    }
  }
  return missing;
}

std::string joined(const std::vector<std::string> &items, const char *separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += separator;
    }
    out += items[i];
  }
  return out;
}

// --- The tables for people.

std::string destinationsCell(const SituationRow &situation, const Ids &ids) {
  if (situation.destinations.empty()) {
    return situation.hasList ? "(empty list)" : "(none)";
  }
  std::string out;
  for (const std::string &entry : situation.destinations) {
    if (!out.empty()) {
      out += ", ";
    }
    out += entry.empty() ? "\"\"" : entry;
    if (ids.count(entry) == 0) {
      out += " (missing)";
    }
  }
  return out;
}

void appendSection(std::string *out, const char *title, std::size_t count, const Table &table,
                   std::size_t width) {
  *out += '\n';
  *out += title;
  *out += " (" + std::to_string(count) + "):\n";
  *out += table.empty() ? "  (none)\n" : table.format("  ", width);
}

std::string tableText(const Listing &listing, unsigned sections, std::size_t width) {
  std::string out = "Store " + visibleText(listing.store) + "\n";
  if ((sections & kDestinations) != 0) {
    Table table({"ID", "NAME", "TYPE", "DEFAULT", "HOSTS", "DESCRIPTION"});
    table.allowShortening(1);
    table.allowShortening(4);
    table.allowShortening(5);
    for (const DestinationRow &d : listing.destinations) {
      table.add({d.id, d.name, d.type, d.isDefault, joined(d.hosts, ", "), d.description});
    }
    appendSection(&out, "Event destinations", listing.destinations.size(), table, width);
  }
  if ((sections & kSituations) != 0) {
    // The destination lists stay whole: a missing destination must show.
    const Ids ids = destinationIds(listing);
    Table table({"NAME", "DESTINATIONS", "SITINFO"});
    table.allowShortening(2);
    for (const SituationRow &s : listing.situations) {
      table.add({s.name, destinationsCell(s, ids), s.sitinfo});
    }
    appendSection(&out, "Situations", listing.situations.size(), table, width);
  }
  if ((sections & kAdministrators) != 0) {
    Table table({"ACCOUNT", "GRANTED BY", "GRANTED AT"});
    for (const AdministratorRow &a : listing.administrators) {
      table.add(
          {shownName(a.account), a.grantedBy.empty() ? "" : shownName(a.grantedBy), a.grantedAt});
    }
    appendSection(&out, "Administrators", listing.administrators.size(), table, width);
  }
  return out;
}

// --- JSON.

void appendJson(std::string *out, const std::string &text) {
  if (!isValidUtf8(text.data(), text.size())) {
    // Bytes that are not UTF-8 text: an object that says they are bytes,
    // holding them whole.
    *out += "{\"bytes\": \"";
    *out += toBase64(text);
    *out += "\"}";
    return;
  }
  *out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += static_cast<char>(c);
    } else if (c == '\n') {
      *out += "\\n";
    } else if (c == '\t') {
      *out += "\\t";
    } else if (c == '\r') {
      *out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      (void)std::snprintf(escape, sizeof escape, "\\u%04x", c);
      *out += escape;
    } else {
      char32_t codePoint = 0;
      const std::size_t length = utf8Sequence(text, pos, &codePoint);
      out->append(text, pos, length);
      pos += length;
      continue;
    }
    ++pos;
  }
  *out += '"';
}

void appendJsonArray(std::string *out, const std::vector<std::string> &items) {
  *out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      *out += ", ";
    }
    appendJson(out, items[i]);
  }
  *out += ']';
}

// One member of an object: `"key": ` and then the caller's value.
void appendKey(std::string *out, const char *key, bool first) {
  if (!first) {
    *out += ", ";
  }
  *out += '"';
  *out += key;
  *out += "\": ";
}

// The records of a section, one to a line.
template <typename Row, typename Write>
void appendJsonSection(std::string *out, const char *key, const std::vector<Row> &rows,
                       Write write) {
  *out += ",\n  \"";
  *out += key;
  *out += "\": [";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    *out += i > 0 ? ",\n    {" : "\n    {";
    write(rows[i]);
    *out += '}';
  }
  *out += rows.empty() ? "]" : "\n  ]";
}

std::string jsonText(const Listing &listing, unsigned sections) {
  std::string out = "{\n  \"store\": ";
  appendJson(&out, listing.store);
  if ((sections & kDestinations) != 0) {
    appendJsonSection(&out, "destinations", listing.destinations, [&out](const DestinationRow &d) {
      appendKey(&out, "id", true);
      appendJson(&out, d.id);
      appendKey(&out, "name", false);
      appendJson(&out, d.name);
      appendKey(&out, "type", false);
      appendJson(&out, d.type);
      appendKey(&out, "default", false);
      appendJson(&out, d.isDefault);
      appendKey(&out, "description", false);
      appendJson(&out, d.description);
      appendKey(&out, "hosts", false);
      appendJsonArray(&out, d.hosts);
    });
  }
  if ((sections & kSituations) != 0) {
    const Ids ids = destinationIds(listing);
    appendJsonSection(&out, "situations", listing.situations, [&](const SituationRow &s) {
      appendKey(&out, "name", true);
      appendJson(&out, s.name);
      appendKey(&out, "destinations", false);
      appendJsonArray(&out, s.destinations);
      appendKey(&out, "missing", false);
      appendJsonArray(&out, missingEntries(s, ids));
      appendKey(&out, "sitinfo", false);
      appendJson(&out, s.sitinfo);
    });
  }
  if ((sections & kAdministrators) != 0) {
    appendJsonSection(&out, "administrators", listing.administrators,
                      [&out](const AdministratorRow &a) {
                        appendKey(&out, "account", true);
                        appendJson(&out, a.account);
                        appendKey(&out, "granted_by", false);
                        appendJson(&out, a.grantedBy);
                        appendKey(&out, "granted_at", false);
                        appendJson(&out, a.grantedAt);
                      });
  }
  out += "\n}\n";
  return out;
}

// --- CSV and TSV.

// A section as rows of texts under its column names.
struct Records {
  const char *section;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

std::vector<Records> chosenRecords(const Listing &listing, unsigned sections) {
  std::vector<Records> chosen;
  if ((sections & kDestinations) != 0) {
    Records r{"destinations", {"id", "name", "type", "default", "description", "hosts"}, {}};
    for (const DestinationRow &d : listing.destinations) {
      r.rows.push_back({d.id, d.name, d.type, d.isDefault, d.description, joined(d.hosts, ",")});
    }
    chosen.push_back(std::move(r));
  }
  if ((sections & kSituations) != 0) {
    const Ids ids = destinationIds(listing);
    Records r{"situations", {"name", "destinations", "missing", "sitinfo"}, {}};
    for (const SituationRow &s : listing.situations) {
      r.rows.push_back(
          {s.name, joined(s.destinations, ","), joined(missingEntries(s, ids), ","), s.sitinfo});
    }
    chosen.push_back(std::move(r));
  }
  if ((sections & kAdministrators) != 0) {
    Records r{"administrators", {"account", "granted_by", "granted_at"}, {}};
    for (const AdministratorRow &a : listing.administrators) {
      r.rows.push_back({a.account, a.grantedBy, a.grantedAt});
    }
    chosen.push_back(std::move(r));
  }
  return chosen;
}

// The text with each backslash written \\ and each byte that is part of no
// character \xHH; with whitespace also tab, LF and CR as \t, \n and \r.
std::string backslashed(const std::string &text, bool whitespace) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    char32_t codePoint = 0;
    const std::size_t length = utf8Sequence(text, pos, &codePoint);
    if (c == '\\') {
      out += "\\\\";
    } else if (whitespace && c == '\t') {
      out += "\\t";
    } else if (whitespace && c == '\n') {
      out += "\\n";
    } else if (whitespace && c == '\r') {
      out += "\\r";
    } else if (length == 0) {
      const char escape[] = {'\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 0x0f]};
      out.append(escape, sizeof escape);
    } else {
      out.append(text, pos, length);
      pos += length;
      continue;
    }
    ++pos;
  }
  return out;
}

std::string csvField(const std::string &stored) {
  // A value that is not UTF-8 text is written escaped, as tsv writes it.
  std::string text =
      isValidUtf8(stored.data(), stored.size()) ? stored : backslashed(stored, false);
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  std::string out = "\"";
  for (char c : text) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  return out + '"';
}

std::string tsvField(const std::string &text) { return backslashed(text, true); }

std::string delimitedText(const Listing &listing, unsigned sections, bool csv) {
  const std::vector<Records> chosen = chosenRecords(listing, sections);
  std::vector<std::vector<std::string>> lines;
  if (chosen.size() == 1) {
    lines.push_back(chosen[0].columns);
    lines.insert(lines.end(), chosen[0].rows.begin(), chosen[0].rows.end());
  } else if (!chosen.empty()) {
    std::vector<std::string> header{"section"};
    for (const Records &r : chosen) {
      for (const std::string &column : r.columns) {
        if (std::find(header.begin(), header.end(), column) == header.end()) {
          header.push_back(column);
        }
      }
    }
    lines.push_back(header);
    for (const Records &r : chosen) {
      for (const auto &row : r.rows) {
        std::vector<std::string> line(header.size());
        line[0] = r.section;
        for (std::size_t c = 0; c < r.columns.size(); ++c) {
          const auto at = std::find(header.begin(), header.end(), r.columns[c]);
          line[static_cast<std::size_t>(at - header.begin())] = row[c];
        }
        lines.push_back(std::move(line));
      }
    }
  }
  std::string out;
  for (const auto &line : lines) {
    for (std::size_t c = 0; c < line.size(); ++c) {
      if (c > 0) {
        out += csv ? ',' : '\t';
      }
      out += csv ? csvField(line[c]) : tsvField(line[c]);
    }
    out += csv ? "\r\n" : "\n";
  }
  return out;
}

bool written(std::FILE *out, const std::string &text) {
  // Written whole by fwrite: a value may hold a NUL byte.
  const std::size_t count = std::fwrite(text.data(), 1, text.size(), out);
  const bool flushed = std::fflush(out) == 0;
  return count == text.size() && flushed && std::ferror(out) == 0;
}

}  // namespace

bool writeRecords(std::FILE *out, ListFormat format, const std::string &store, const char *key,
                  const std::vector<std::string> &columns,
                  const std::vector<std::vector<std::string>> &rows) {
  std::string text;
  if (format == ListFormat::json) {
    text = "{\"store\": ";
    appendJson(&text, store);
    text += ",\n  \"";
    text += key;
    text += "\": [";
    for (std::size_t r = 0; r < rows.size(); ++r) {
      text += r > 0 ? ",\n    {" : "\n    {";
      for (std::size_t c = 0; c < columns.size(); ++c) {
        appendKey(&text, columns[c].c_str(), c == 0);
        appendJson(&text, rows[r][c]);
      }
      text += '}';
    }
    text += rows.empty() ? "]\n}\n" : "\n  ]\n}\n";
  } else {
    const bool csv = format == ListFormat::csv;
    std::vector<std::vector<std::string>> lines{columns};
    lines.insert(lines.end(), rows.begin(), rows.end());
    for (const auto &line : lines) {
      for (std::size_t c = 0; c < line.size(); ++c) {
        if (c > 0) {
          text += csv ? ',' : '\t';
        }
        text += csv ? csvField(line[c]) : tsvField(line[c]);
      }
      text += csv ? "\r\n" : "\n";
    }
  }
  return written(out, text);
}

bool writeListing(std::FILE *out, const Listing &listing, ListFormat format, unsigned sections,
                  std::size_t width) {
  std::string text;
  switch (format) {
    case ListFormat::table:
      text = tableText(listing, sections, width);
      break;
    case ListFormat::json:
      text = jsonText(listing, sections);
      break;
    case ListFormat::csv:
      text = delimitedText(listing, sections, true);
      break;
    case ListFormat::tsv:
      text = delimitedText(listing, sections, false);
      break;
  }
  // Written whole by fwrite: a value may hold a NUL byte.
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), out);
  const bool flushed = std::fflush(out) == 0;
  return written == text.size() && flushed && std::ferror(out) == 0;
}

bool parseListFormat(const std::string &text, ListFormat *format) {
  static const struct {
    const char *name;
    ListFormat format;
  } kFormats[] = {{"table", ListFormat::table},
                  {"json", ListFormat::json},
                  {"csv", ListFormat::csv},
                  {"tsv", ListFormat::tsv}};
  for (const auto &f : kFormats) {
    if (text == f.name) {
      *format = f.format;
      return true;
    }
  }
  return false;
}

}  // namespace edhost
