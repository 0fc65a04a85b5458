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

#include "store/store.h"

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

// All destinations of the store, also when only the situations are shown:
// they tell which entries of a destination list name none.
struct Listing {
  std::string store;
  std::vector<DestinationRow> destinations;
  std::vector<SituationRow> situations;
  std::vector<AdministratorRow> administrators;
};

enum class ListFormat { table, json, csv, tsv };

enum ListSection : unsigned { kDestinations = 1, kSituations = 2, kAdministrators = 4, kAll = 7 };

// Writes the chosen sections of the listing. For the table, width is the
// terminal's: every line fits it (values cut with "…", or a section shown as
// "HEADING: value" lines when a table cannot fit); 0, when the output is no
// terminal, gives every value whole. The script formats ignore it.
// False when a write to out failed.
bool writeListing(std::FILE *out, const Listing &listing, ListFormat format, unsigned sections,
                  std::size_t width);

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
// it is written (row i into *row, one value a column), so that many
// thousands of records take no more room than their text.
struct RecordSection {
  const char *name;
  std::vector<std::string> columns;
  std::size_t rows = 0;
  std::function<void(std::size_t i, RecordRow *row)> row;
};

// Writes the sections in a script format (json, csv or tsv): json holds the
// store and each section by its name; csv and tsv a table of one section's
// columns, or of several with the section column first. False when a write
// to out failed.
bool writeRecords(std::FILE *out, const std::string &store,
                  const std::vector<RecordSection> &sections, ListFormat format);

}  // namespace edhost

#endif
