// SPDX-License-Identifier: Apache-2.0
#include "output/listing.h"

#include <algorithm>

#include "common/memo.h"
#include "common/text.h"
#include "output/table.h"

namespace edhost {
namespace {

// The destinations' IDs, sorted: looked up for every entry of every list.
class Ids {
 public:
  explicit Ids(const Listing &listing) {
    for (const DestinationRow &d : listing.destinations) {
      ids_.push_back(d.id);
    }
    std::sort(ids_.begin(), ids_.end());
  }
  bool has(const std::string &id) const { return std::binary_search(ids_.begin(), ids_.end(), id); }

 private:
  std::vector<std::string> ids_;
};

// The entries of the situation's list that name no destination, each once.
void missingEntries(const SituationRow &situation, const Ids &ids,
                    std::vector<std::string> *missing) {
  std::size_t count = 0;
  for (const std::string &entry : situation.destinations) {
    const auto end = missing->begin() + static_cast<std::ptrdiff_t>(count);
    if (ids.has(entry) || std::find(missing->begin(), end, entry) != end) {
      continue;
    }
    if (count < missing->size()) {
      (*missing)[count] = entry;  // into the room of an earlier row's
    } else {
      missing->push_back(entry);
    }
    ++count;
  }
  missing->resize(count);
}

void joinInto(std::string *out, const std::vector<std::string> &items, const char *separator) {
  out->clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      *out += separator;
    }
    *out += items[i];
  }
}

std::string joined(const std::vector<std::string> &items, const char *separator) {
  std::string out;
  joinInto(&out, items, separator);
  return out;
}

// --- The tables for people.

void destinationsCell(const SituationRow &situation, const Ids &ids, std::string *out) {
  if (situation.destinations.empty()) {
    *out = situation.hasList ? "(empty list)" : "(none)";
    return;
  }
  out->clear();
  for (const std::string &entry : situation.destinations) {
    if (!out->empty()) {
      *out += ", ";
    }
    *out += entry.empty() ? "\"\"" : entry;
    if (!ids.has(entry)) {
      *out += " (missing)";
    }
  }
}

void appendTitle(std::string *out, const char *title, std::size_t count) {
  *out += '\n';
  *out += title;
  *out += " (" + std::to_string(count) + "):\n";
}

void appendSection(std::string *out, const char *title, const Table &table, std::size_t width) {
  appendTitle(out, title, table.rows());
  *out += table.empty() ? "  (none)\n" : table.format("  ", width);
}

// The cells of a situation's line, into the room of the last one's. Its
// destinations are those of its SITINFO, so their cell is made once for
// situations that share the text.
void situationCells(const SituationRow &s, const Ids &ids, TextMemo<std::string> *shown,
                    std::vector<std::string> *cells) {
  cells->resize(3);
  (*cells)[0] = s.name;
  (*cells)[1] = shown->get(s.sitinfo, [&s, &ids](const std::string &, std::string *cell) {
    destinationsCell(s, ids, cell);
  });
  (*cells)[2] = s.sitinfo;
}

}  // namespace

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
  // Runs of bytes that need no escape go in whole: the text is UTF-8.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[end]);
      if (c == '"' || c == '\\' || c < 0x20 || c == 0x7f) {
        break;
      }
      ++end;
    }
    out->append(text, pos, end - pos);
    if (end == text.size()) {
      break;
    }
    const unsigned char c = static_cast<unsigned char>(text[end]);
    if (c == '"' || c == '\\') {
      *out += '\\';
      *out += static_cast<char>(c);
    } else if (c == '\n') {
      *out += "\\n";
    } else if (c == '\t') {
      *out += "\\t";
    } else if (c == '\r') {
      *out += "\\r";
    } else {
      char escape[8];
      (void)std::snprintf(escape, sizeof escape, "\\u%04x", c);
      *out += escape;
    }
    pos = end + 1;
  }
  *out += '"';
}

namespace {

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
  for (const RecordSection &section : sections) {
    out += ",\n  \"";
    out += section.name;
    out += "\": [";
    bool first = true;
    const bool read = section.each([&](const RecordRow &row) {
      out += first ? "\n    {" : ",\n    {";
      first = false;
      for (std::size_t c = 0; c < section.columns.size(); ++c) {
        out += c > 0 ? ", \"" : "\"";
        out += section.columns[c];
        out += "\": ";
        appendJsonValue(&out, c < row.size() ? row[c] : RecordValue());
      }
      out += '}';
      sink.pass();
    });
    if (!read) {
      (void)sink.finish();
      return false;
    }
    out += first ? "]" : "\n  ]";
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

// The bytes that a format's field cannot hold as they are: its own, and
// every byte from 0x80 on, which may be part of no character.
struct Specials {
  bool byte[256] = {};
  explicit constexpr Specials(const char *own) {
    for (int c = 0x80; c < 256; ++c) {
      byte[c] = true;
    }
    for (; *own != '\0'; ++own) {
      byte[static_cast<unsigned char>(*own)] = true;
    }
  }
};
constexpr Specials kCsvSpecials(",\"\r\n");
constexpr Specials kTsvSpecials("\\\t\r\n");

// True for a text of ASCII only that holds none of the bytes: it is
// written as it is, which most stored texts are.
bool plainExcept(const std::string &text, const Specials &specials) {
  return std::none_of(text.begin(), text.end(),
                      [&specials](char c) { return specials.byte[static_cast<unsigned char>(c)]; });
}

void appendCsvField(std::string *out, const std::string &stored) {
  if (plainExcept(stored, kCsvSpecials)) {
    *out += stored;
    return;
  }
  // A value that is not UTF-8 text is written escaped, as tsv writes it.
  const std::string text =
      isValidUtf8(stored.data(), stored.size()) ? stored : backslashed(stored, false);
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    *out += text;
    return;
  }
  *out += '"';
  for (char c : text) {
    *out += c;
    if (c == '"') {
      *out += '"';
    }
  }
  *out += '"';
}

void appendTsvField(std::string *out, const std::string &text) {
  if (plainExcept(text, kTsvSpecials)) {
    *out += text;
  } else {
    *out += backslashed(text, true);
  }
}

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
  std::string joinedItems;
  auto field = [&](const RecordValue *value) {
    if (value == nullptr) {
      return;
    }
    if (value->isList) {
      joinInto(&joinedItems, value->items, ",");
    }
    const std::string &text = value->isList ? joinedItems : value->text;
    csv ? appendCsvField(&out, text) : appendTsvField(&out, text);
  };
  auto endLine = [&]() {
    out += csv ? "\r\n" : "\n";
    sink.pass();
  };
  for (std::size_t c = 0; c < header.size(); ++c) {
    out += c > 0 ? (csv ? "," : "\t") : "";
    const RecordValue heading = RecordValue::of(header[c]);
    field(&heading);
  }
  endLine();
  // The values of a line, where they stand in the table; none for the
  // columns of other sections.
  std::vector<const RecordValue *> line(header.size());
  for (const RecordSection &section : sections) {
    // Where each of the section's columns stands in the table.
    std::vector<std::size_t> at;
    for (const std::string &column : section.columns) {
      at.push_back(static_cast<std::size_t>(std::find(header.begin(), header.end(), column) -
                                            header.begin()));
    }
    const RecordValue name = RecordValue::of(section.name);
    const bool read = section.each([&](const RecordRow &row) {
      line.assign(header.size(), nullptr);
      if (!one) {
        line[0] = &name;
      }
      for (std::size_t c = 0; c < row.size() && c < at.size(); ++c) {
        line[at[c]] = &row[c];
      }
      for (std::size_t c = 0; c < line.size(); ++c) {
        out += c > 0 ? (csv ? "," : "\t") : "";
        field(line[c]);
      }
      endLine();
    });
    if (!read) {
      (void)sink.finish();
      return false;
    }
  }
  return sink.finish();
}

// The chosen sections of the listing as records.
std::vector<RecordSection> listingRecords(const Listing &listing, unsigned sections) {
  std::vector<RecordSection> chosen;
  if ((sections & kDestinations) != 0) {
    chosen.push_back(RecordSection::indexed(
        "destinations", {"id", "name", "type", "default", "description", "hosts"},
        listing.destinations.size(), [&listing](std::size_t i, RecordRow *row) {
          const DestinationRow &d = listing.destinations[i];
          *row = {RecordValue::of(d.id),          RecordValue::of(d.name),
                  RecordValue::of(d.type),        RecordValue::of(d.isDefault),
                  RecordValue::of(d.description), RecordValue::list(d.hosts)};
        }));
  }
  if ((sections & kSituations) != 0) {
    chosen.push_back(
        {"situations",
         {"name", "destinations", "missing", "sitinfo"},
         [&listing, ids = Ids(listing)](const std::function<void(const RecordRow &)> &emit) {
           if (!listing.situations) {
             return true;
           }
           // One row, its room kept from one situation to the next.
           RecordRow row = {RecordValue::of(""), RecordValue::list({}), RecordValue::list({}),
                            RecordValue::of("")};
           // Its destinations are those of its SITINFO: the missing ones are
           // found once for situations that share the text.
           TextMemo<std::vector<std::string>> missing;
           return listing.situations([&](const SituationRow &s) {
             row[0].text = s.name;
             row[1].items = s.destinations;
             row[2].items = missing.get(
                 s.sitinfo, [&s, &ids](const std::string &, std::vector<std::string> *out) {
                   missingEntries(s, ids, out);
                 });
             row[3].text = s.sitinfo;
             emit(row);
           });
         }});
  }
  if ((sections & kAdministrators) != 0) {
    chosen.push_back(RecordSection::indexed(
        "administrators", {"account", "granted_by", "granted_at"}, listing.administrators.size(),
        [&listing](std::size_t i, RecordRow *row) {
          const AdministratorRow &a = listing.administrators[i];
          *row = {RecordValue::of(a.account), RecordValue::of(a.grantedBy),
                  RecordValue::of(a.grantedAt)};
        }));
  }
  return chosen;
}

// The tables for people. The situations are read twice: first to count
// and measure them, which reads every one before anything is written, then
// to print them.
bool writeTables(std::FILE *stream, const Listing &listing, unsigned sections, std::size_t width) {
  const Ids ids(listing);
  Table situations({"NAME", "DESTINATIONS", "SITINFO"});
  situations.allowShortening(2);
  std::vector<std::string> cells;
  TextMemo<std::string> shown;
  if ((sections & kSituations) != 0 && listing.situations &&
      !listing.situations([&](const SituationRow &s) {
        situationCells(s, ids, &shown, &cells);
        situations.measure(cells);
      })) {
    return false;
  }
  Sink sink(stream);
  std::string &out = sink.text();
  out = "Store " + visibleText(listing.store) + "\n";
  if ((sections & kDestinations) != 0) {
    Table table({"ID", "NAME", "TYPE", "DEFAULT", "HOSTS", "DESCRIPTION"});
    table.allowShortening(1);
    table.allowShortening(4);
    table.allowShortening(5);
    for (const DestinationRow &d : listing.destinations) {
      table.add({d.id, d.name, d.type, d.isDefault, joined(d.hosts, ", "), d.description});
    }
    appendSection(&out, "Event destinations", table, width);
  }
  if ((sections & kSituations) != 0) {
    // The destination lists stay whole: a missing destination must show.
    appendTitle(&out, "Situations", situations.rows());
    if (situations.empty()) {
      out += "  (none)\n";
    } else {
      const TableLayout layout = situations.layout("  ", width);
      situations.appendHeadings(&out, layout);
      bool first = true;
      // The rows are the same as those measured: the reader's snapshot.
      if (!listing.situations([&](const SituationRow &s) {
            situationCells(s, ids, &shown, &cells);
            situations.appendRow(&out, layout, cells, first);
            first = false;
            sink.pass();
          })) {
        (void)sink.finish();
        return false;
      }
    }
  }
  if ((sections & kAdministrators) != 0) {
    Table table({"ACCOUNT", "GRANTED BY", "GRANTED AT"});
    for (const AdministratorRow &a : listing.administrators) {
      table.add(
          {shownName(a.account), a.grantedBy.empty() ? "" : shownName(a.grantedBy), a.grantedAt});
    }
    appendSection(&out, "Administrators", table, width);
  }
  return sink.finish();
}

}  // namespace

bool writeListing(std::FILE *out, const Listing &listing, ListFormat format, unsigned sections,
                  std::size_t width) {
  if (format != ListFormat::table) {
    return writeRecords(out, listing.store, listingRecords(listing, sections), format);
  }
  return writeTables(out, listing, sections, width);
}

RecordSection RecordSection::indexed(const char *name, std::vector<std::string> columns,
                                     std::size_t count,
                                     std::function<void(std::size_t i, RecordRow *row)> row) {
  const std::size_t width = columns.size();
  return {name, std::move(columns),
          [count, width, row = std::move(row)](const std::function<void(const RecordRow &)> &emit) {
            RecordRow values;
            for (std::size_t i = 0; i < count; ++i) {
              values.assign(width, RecordValue());
              row(i, &values);
              emit(values);
            }
            return true;
          }};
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
