// SPDX-License-Identifier: Apache-2.0
// What `list` shows: a store's event destinations, situations and
// administrators, as aligned tables for people or in a stable form for
// scripts.
//
// The script formats. Every value is the stored text, whole.
//   Columns, in this order:
//     destinations:   id, name, type, default, description, hosts
//     situations:     name, destinations, missing, sitinfo
//     administrators: account, granted_by, granted_at
//   destinations of a situation holds the entries of its destination list
//   as read; missing holds those of them that name no destination of the
//   store (an entry names a destination only when it is that destination's
//   ID text exactly: "07" does not name 7), each once, in list order.
//
//   json: one object {"store": "...", "destinations": [...],
//     "situations": [...], "administrators": [...]} with the chosen
//     sections only, each an array of objects keyed by the column names.
//     Every value is a string, but hosts, destinations and missing, which
//     are arrays of strings (empty for a situation without a destination
//     list). Quotes, backslashes and control characters are escaped, and
//     every character from U+0080 on is written as itself. A value that is
//     not UTF-8 text (a store may hold one that edhost never let in) is
//     written as the object {"bytes": "BASE64"} in place of the string:
//     its bytes whole, in base64 with padding (RFC 4648), so that no byte
//     is ever passed off as a character.
//   csv: RFC 4180: a header row of the column names, then a row a record,
//     lines ending in CRLF; a field holding a comma, a quote, CR or LF is
//     quoted, its quotes doubled. hosts, destinations and missing are
//     joined by ",". UTF-8 text is written as stored; a value that is not
//     is written as tsv escapes it (\\ and \xHH), the only escapes csv has.
//   tsv: a header row, then a row a record, fields separated by a tab,
//     lines ending in LF; in a field a tab, LF, CR and backslash are written
//     \t, \n, \r and \\, and a byte that is part of no UTF-8 character
//     \xHH. Lists are joined by "," as in csv.
//   With more than one section, csv and tsv give one table: its first
//   column is section ("destinations", "situations" or "administrators"),
//   followed by the columns of the chosen sections in the order above, name
//   once (a destination's or a situation's); a row leaves the columns of
//   the other sections empty. A script that wants one kind of record asks
//   for its section alone and gets its columns only.
#ifndef EDHOST_LISTING_H
#define EDHOST_LISTING_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/records.h"

namespace edhost {

// A destination and an administrator as the store gives them.
using DestinationRow = Destination;
using AdministratorRow = Administrator;

struct SituationRow {
  std::string name;
  std::string sitinfo;
  bool hasList = false;  // whether its SITINFO has a destination list at all
  // The entries of its destination list, exactly as the delete command
  // reads them.
  std::vector<std::string> destinations;
};

// Rows read one at a time: read(take) hands each row to take in order, and
// is false when reading them failed (the reader keeps its own message). It
// may be called more than once, and gives the same rows every time.
template <typename Row>
using RowSource = std::function<bool(const std::function<void(const Row &)> &take)>;

// The rows of a vector as a source.
template <typename Row>
RowSource<Row> rowsOf(std::vector<Row> rows) {
  return [held = std::move(rows)](const std::function<void(const Row &)> &take) {
    for (const Row &row : held) {
      take(row);
    }
    return true;
  };
}

// All destinations of the store, also when only the situations are shown:
// they tell which entries of a destination list name none. The situations
// are read as they are written, never held: the script formats read them
// once, the table twice (first to measure its columns, then to print).
struct Listing {
  std::string store;
  std::vector<DestinationRow> destinations;
  RowSource<SituationRow> situations;  // none when unset
  std::vector<AdministratorRow> administrators;
};

enum class ListFormat { table, json, csv, tsv };

enum ListSection : unsigned { kDestinations = 1, kSituations = 2, kAdministrators = 4, kAll = 7 };

// Writes the chosen sections of the listing. For the table, width is the
// terminal's: every line fits it (values cut with "…", or a section shown as
// "HEADING: value" lines when a table cannot fit); 0, when the output is no
// terminal, gives every value whole. The script formats ignore it.
// False when a write to out failed or the situations could not be read; in
// a table nothing of the sections is written before they were read once.
bool writeListing(std::FILE *out, const Listing &listing, ListFormat format, unsigned sections,
                  std::size_t width);

// The text as a JSON value by the rules above: a string, or {"bytes":
// "BASE64"} for bytes that are not UTF-8 text. The one JSON writer of
// edhost's values, for list, the reports and export.
void appendJson(std::string *out, const std::string &text);

// The format named by "table", "json", "csv" or "tsv".
bool parseListFormat(const std::string &text, ListFormat *format);

// --- Records for scripts, written by the rules above: the listing's, and
// the report of a command's run.

// A value of a record: a text, or a list of texts (a json array; joined by
// "," in csv and tsv).
struct RecordValue {
  std::string text;
  std::vector<std::string> items;
  bool isList = false;

  static RecordValue of(std::string text) { return {std::move(text), {}, false}; }
  static RecordValue list(std::vector<std::string> items) { return {{}, std::move(items), true}; }
};
using RecordRow = std::vector<RecordValue>;

// A section of records: its name, its columns, and its rows, each made when
// it is written: each(emit) calls emit once a row, its values one a column,
// so that many thousands of records take no more room than one; false when
// the rows could not be read.
struct RecordSection {
  const char *name;
  std::vector<std::string> columns;
  std::function<bool(const std::function<void(const RecordRow &row)> &emit)> each;

  // A section of count rows, row i made by row(i, &values).
  static RecordSection indexed(const char *name, std::vector<std::string> columns,
                               std::size_t count,
                               std::function<void(std::size_t i, RecordRow *row)> row);
};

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

// Writes the sections in a script format (json, csv or tsv): json holds the
// store and each section by its name; csv and tsv a table of one section's
// columns, or of several with the section column first. False when a write
// to out failed or a section's rows could not be read.
bool writeRecords(std::FILE *out, const std::string &store,
                  const std::vector<RecordSection> &sections, ListFormat format);

}  // namespace edhost

#endif
