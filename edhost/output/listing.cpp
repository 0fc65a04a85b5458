// SPDX-License-Identifier: Apache-2.0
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

// The text written in pieces: each piece is sent on once enough has
// gathered, so that a report of many thousands of records is never held
// whole.
class Sink {
 public:
  explicit Sink(std::FILE *out) : out_(out) {}
  std::string &text() { return text_; }
  // Sends what has gathered once there is enough of it.
  void pass() {
    if (text_.size() >= kChunk) {
      send();
    }
  }
  bool finish() {
    send();
    return ok_ && std::fflush(out_) == 0 && std::ferror(out_) == 0;
  }

 private:
  static constexpr std::size_t kChunk = 1 << 16;
  void send() {
    // Written whole by fwrite: a value may hold a NUL byte.
    ok_ = ok_ && std::fwrite(text_.data(), 1, text_.size(), out_) == text_.size();
    text_.clear();
  }
  std::FILE *out_;
  std::string text_;
  bool ok_ = true;
};

void appendJsonValue(std::string *out, const RecordValue &value) {
  if (value.isList) {
    appendJsonArray(out, value.items);
  } else {
    appendJson(out, value.text);
  }
}

// {"store": ..., "section": [{"column": value, ...}, ...], ...}, one record
// a line.
bool writeJson(std::FILE *stream, const std::string &store,
               const std::vector<RecordSection> &sections) {
  Sink sink(stream);
  std::string &out = sink.text();
  out += "{\n  \"store\": ";
  appendJson(&out, store);
  RecordRow row;
  for (const RecordSection &section : sections) {
    out += ",\n  \"";
    out += section.name;
    out += "\": [";
    for (std::size_t i = 0; i < section.rows; ++i) {
      row.assign(section.columns.size(), RecordValue());
      section.row(i, &row);
      out += i > 0 ? ",\n    {" : "\n    {";
      for (std::size_t c = 0; c < section.columns.size(); ++c) {
        out += c > 0 ? ", \"" : "\"";
        out += section.columns[c];
        out += "\": ";
        appendJsonValue(&out, row[c]);
      }
      out += '}';
      sink.pass();
    }
    out += section.rows == 0 ? "]" : "\n  ]";
  }
  out += "\n}\n";
  return sink.finish();
}

// --- CSV and TSV.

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

// One table: the columns of the one section, or the section column and
// the columns of every section, each name once.
bool writeDelimited(std::FILE *stream, const std::vector<RecordSection> &sections, bool csv) {
  Sink sink(stream);
  std::string &out = sink.text();
  if (sections.empty()) {
    return sink.finish();
  }
  const bool one = sections.size() == 1;
  std::vector<std::string> header;
  if (!one) {
    header.emplace_back("section");
  }
  for (const RecordSection &section : sections) {
    for (const std::string &column : section.columns) {
      if (std::find(header.begin(), header.end(), column) == header.end()) {
        header.push_back(column);
      }
    }
  }
  auto field = [csv](const RecordValue &value) {
    const std::string text = value.isList ? joined(value.items, ",") : value.text;
    return csv ? csvField(text) : tsvField(text);
  };
  auto endLine = [&]() {
    out += csv ? "\r\n" : "\n";
    sink.pass();
  };
  for (std::size_t c = 0; c < header.size(); ++c) {
    out += c > 0 ? (csv ? "," : "\t") : "";
    out += field(RecordValue::of(header[c]));
  }
  endLine();
  RecordRow row;
  std::vector<RecordValue> line(header.size());
  for (const RecordSection &section : sections) {
    // Where each of the section's columns stands in the table.
    std::vector<std::size_t> at;
    for (const std::string &column : section.columns) {
      at.push_back(static_cast<std::size_t>(std::find(header.begin(), header.end(), column) -
                                            header.begin()));
    }
    for (std::size_t i = 0; i < section.rows; ++i) {
      row.assign(section.columns.size(), RecordValue());
      section.row(i, &row);
      line.assign(header.size(), RecordValue());
      if (!one) {
        line[0] = RecordValue::of(section.name);
      }
      for (std::size_t c = 0; c < row.size(); ++c) {
        line[at[c]] = std::move(row[c]);
      }
      for (std::size_t c = 0; c < line.size(); ++c) {
        out += c > 0 ? (csv ? "," : "\t") : "";
        out += field(line[c]);
      }
      endLine();
    }
  }
  return sink.finish();
}

// The chosen sections of the listing as records.
std::vector<RecordSection> listingRecords(const Listing &listing, unsigned sections) {
  std::vector<RecordSection> chosen;
  if ((sections & kDestinations) != 0) {
    chosen.push_back({"destinations",
                      {"id", "name", "type", "default", "description", "hosts"},
                      listing.destinations.size(),
                      [&listing](std::size_t i, RecordRow *row) {
                        const DestinationRow &d = listing.destinations[i];
                        *row = {RecordValue::of(d.id),          RecordValue::of(d.name),
                                RecordValue::of(d.type),        RecordValue::of(d.isDefault),
                                RecordValue::of(d.description), RecordValue::list(d.hosts)};
                      }});
  }
  if ((sections & kSituations) != 0) {
    chosen.push_back({"situations",
                      {"name", "destinations", "missing", "sitinfo"},
                      listing.situations.size(),
                      [&listing, ids = destinationIds(listing)](std::size_t i, RecordRow *row) {
                        const SituationRow &s = listing.situations[i];
                        *row = {RecordValue::of(s.name), RecordValue::list(s.destinations),
                                RecordValue::list(missingEntries(s, ids)),
                                RecordValue::of(s.sitinfo)};
                      }});
  }
  if ((sections & kAdministrators) != 0) {
    chosen.push_back({"administrators",
                      {"account", "granted_by", "granted_at"},
                      listing.administrators.size(),
                      [&listing](std::size_t i, RecordRow *row) {
                        const AdministratorRow &a = listing.administrators[i];
                        *row = {RecordValue::of(a.account), RecordValue::of(a.grantedBy),
                                RecordValue::of(a.grantedAt)};
                      }});
  }
  return chosen;
}

}  // namespace

bool writeListing(std::FILE *out, const Listing &listing, ListFormat format, unsigned sections,
                  std::size_t width) {
  if (format != ListFormat::table) {
    return writeRecords(out, listing.store, listingRecords(listing, sections), format);
  }
  const std::string text = tableText(listing, sections, width);
  const std::size_t written = std::fwrite(text.data(), 1, text.size(), out);
  const bool flushed = std::fflush(out) == 0;
  return written == text.size() && flushed && std::ferror(out) == 0;
}

bool writeRecords(std::FILE *out, const std::string &store,
                  const std::vector<RecordSection> &sections, ListFormat format) {
  return format == ListFormat::json ? writeJson(out, store, sections)
                                    : writeDelimited(out, sections, format == ListFormat::csv);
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
