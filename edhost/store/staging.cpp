// SPDX-License-Identifier: Apache-2.0
#include "store/staging.h"

#include <string_view>

#include "common/text.h"

namespace edhost {
namespace {

// The columns of the table: the entry's ordinal (its place in the file),
// its table ('D' or 'S'), its place in its array, its key, a destination's
// ID as a number, which columns it gives ("Y" or "N" each), its destination
// list (joined by ","), then its row's values.
constexpr std::size_t kValues = 13;
// Counts ord, tab, pos, k, did, given and lst. Each entry is therefore 7 + 13 = 20 values, and
// add() must push exactly that many in create()'s column order, since insertRows() tells rows
// apart by width alone.
constexpr std::size_t kFixed = 7;
// Entries a statement sends, and rows a page reads.
constexpr std::size_t kBatch = 2000;
// Also the end test of the SQLite loop in pages(): a page with fewer rows than this is the last.
constexpr std::size_t kPage = 2000;

const char *liveTable(StoreTable table) {
  return table == StoreTable::destinations ? "o4srv.evntserver" : "o4srv.tsitdesc";
}

// Stored in tab and compared in every WHERE that picks one table; the readers take "D" as
// destinations and anything else as situations.
char tableLetter(StoreTable table) { return table == StoreTable::destinations ? 'D' : 'S'; }

// A column's name as both stores know it: lower case and quoted ("interval"
// is a keyword of one of them).
std::string column(const StoreColumn &c) {
  // "HOST1" becomes "\"host1\"". Nothing inside the name is escaped, so a column name must not
  // hold a double quote.
  std::string name = "\"";
  for (const char *p = c.name; *p != '\0'; ++p) {
    name += *p >= 'A' && *p <= 'Z' ? static_cast<char>(*p - 'A' + 'a') : *p;
  }
  return name + "\"";
}

// The number is the column's index in storeColumns(), so v0 is the key of either table and v1 is
// SRVRNAME or SITINFO.
std::string valueColumn(std::size_t c) { return "v" + std::to_string(c); }

// A value read back: NULL as "", any other value after a "v".
std::string marked(const std::string &expression) { return "('v' || " + expression + ")"; }

// Undoes marked(): "" is NULL, "v" is an empty text and "vabc" is "abc". Joining 'v' to NULL gives
// NULL in SQL, which is why the mark keeps the two apart.
void unmark(std::string_view text, StoreValue *out) {
  out->null = text.empty();
  out->text.assign(out->null ? text : text.substr(1));
}

// The value of the staged text as the column's type.
std::string typed(const StoreColumn &c, const std::string &expression) {
  // The v columns are all text, and PostgreSQL does not assign a text expression to an integer
  // column without a cast. NULL stays NULL through it.
  return c.kind == StoreColumn::Kind::integer ? "CAST(" + expression + " AS integer)" : expression;
}

}  // namespace

std::string Staging::table() const {
  // Creating a table in the temporary schema makes it temporary without the TEMP keyword, and
  // naming that schema in each statement keeps a permanent table of the same name from being
  // picked.
  return postgres() ? "pg_temp.edhost_import" : "temp.edhost_import";
}

bool Staging::create(std::string *error) {
  // SQLite makes the column an alias of the rowid only when the type is spelled INTEGER, and
  // reading in ord order then needs no sort.
  std::string sql = "CREATE TABLE " + table() + " (ord " +
                    (postgres() ? "bigint PRIMARY KEY" : "INTEGER PRIMARY KEY") +
                    ", tab text NOT NULL, pos bigint NOT NULL, k text, did integer, given text NOT "
                    "NULL, lst text";
  // Thirteen columns fit the wider table, the destinations; a situation fills v0 to v5 and leaves
  // v6 to v12 NULL.
  for (std::size_t c = 0; c < kValues; ++c) {
    sql += ", " + valueColumn(c) + " text";
  }
  // ON COMMIT DROP needs an open transaction: run on its own, the statement would commit and drop
  // the table at once.
  sql += postgres() ? ") ON COMMIT DROP" : ")";
  StatementResult result;
  return store_.own(sql, {}, &result, error);
}

bool Staging::add(const StagedEntry &entry, std::string *error) {
  const bool destination = entry.table == StoreTable::destinations;
  // Ordinals start at 1 and run on across both tables, so a put() with after = 0 includes the
  // first entry.
  batch_.push_back({false, std::to_string(++ordinal_)});
  batch_.push_back({false, std::string(1, tableLetter(entry.table))});
  batch_.push_back({false, std::to_string(entry.index)});
  // An entry whose key the file does not give gets NULL in k and did; NULL equals nothing, so it
  // joins no stored row and is never reported as a repeat.
  const bool keyed = !entry.given.empty() && entry.given[0];
  batch_.push_back({!keyed, keyed ? entry.row[0].text : std::string()});
  // The ID is kept a second time as an integer so that the joins compare number with number; a
  // situation has none.
  batch_.push_back({!keyed || !destination, keyed && destination ? entry.row[0].text : ""});
  std::string given;
  // One letter a column, in column order: given {true, false, true} becomes "YNY". put() and
  // setSitinfo() address the letters by position.
  for (bool g : entry.given) {
    given += g ? 'Y' : 'N';
  }
  batch_.push_back({false, given});
  std::string list;
  // eachEntry() splits this text at the commas again, so an element is taken to hold none.
  for (std::size_t i = 0; i < entry.list.size(); ++i) {
    list += (i > 0 ? "," : "") + entry.list[i];
  }
  // A list that was given but is empty is stored as "", one that was not given as NULL;
  // eachEntry() needs the difference to set listGiven.
  batch_.push_back({!entry.listGiven, list});
  // Shorter rows are padded with NULL to keep the width of 20; a situation's six values are
  // followed by seven NULLs.
  for (std::size_t c = 0; c < kValues; ++c) {
    batch_.push_back(c < entry.row.size() ? SqlValue{entry.row[c].null, entry.row[c].text}
                                          : SqlValue{true, std::string()});
  }
  // Short-circuit: the first 1999 entries of a batch only return true, and the 2000th sends all
  // 40000 values. What remains after the last full batch waits for finish().
  return ++batched_ < kBatch || send(error);
}

bool Staging::send(std::string *error) {
  // The batch is emptied whether or not the store took it, so a failed batch is not sent again. An
  // empty one, as after exactly 2000 entries, counts as success in Store::insertRows().
  const bool sent = store_.insertRows(table(), kFixed + kValues, batch_, error);
  batch_.clear();
  batched_ = 0;
  return sent;
}

bool Staging::finish(std::string *error) {
  StatementResult result;
  // The two dialects put the schema in different places: SQLite wants it on the index name and the
  // table bare, PostgreSQL the other way round.
  const std::string index = postgres()
                                ? "CREATE INDEX edhost_import_key ON " + table() + " (tab, k)"
                                : "CREATE INDEX temp.edhost_import_key ON edhost_import (tab, k)";
  // The order matters: the rows go first, so that the index is built once over all of them and
  // ANALYZE sees them all. PostgreSQL's autovacuum does not analyze temporary tables, so without
  // this its planner would have to guess their size.
  return send(error) && store_.own(index, {}, &result, error) &&
         (!postgres() || store_.own("ANALYZE " + table(), {}, &result, error));
}

bool Staging::pages(const std::string &select, const std::string &from, const std::string &where,
                    const char *order, std::size_t columns,
                    const std::function<bool(const Texts &values, std::size_t row)> &take,
                    const std::function<bool()> &done, std::string *error) {
  // Callers must select the order column first, because the SQLite branch takes the next page's
  // start from it, and must give a WHERE text that is not empty, because AND is added to it. False
  // from take or done ends the read with false.
  StatementResult result;
  // A name is ordered by its bytes: PostgreSQL needs the "C" collation for that, SQLite compares
  // so by default. Other orders are numbers.
  const bool named = std::string_view(order).find("sitname") != std::string_view::npos;
  // Hands on one page, then calls done once. Values lie flat, so row 3 of 37 columns starts at
  // index 111. An empty page does not reach done, so done has at least one row behind it.
  auto hand = [&]() {
    for (std::size_t row = 0; row < result.rows; ++row) {
      if (!take(result.values, row * columns)) {
        return false;
      }
    }
    return result.rows == 0 || done();
  };
  if (postgres()) {
    // A cursor: the server reads on from where the last page ended.
    const std::string declare = "DECLARE edhost_page NO SCROLL CURSOR FOR SELECT " + select +
                                " FROM " + from + " WHERE " + where + " ORDER BY " + order +
                                (named ? " COLLATE \"C\"" : "");
    if (!store_.own(declare, {}, &result, error)) {
      return false;
    }
    // Ends at the first empty fetch: 4500 rows take four fetches, of 2000, 2000, 500 and 0 rows.
    do {
      if (!store_.own("FETCH FORWARD " + std::to_string(kPage) + " FROM edhost_page", {}, &result,
                      error) ||
          !hand()) {
        return false;
      }
    } while (result.rows > 0);
    return store_.own("CLOSE edhost_page", {}, &result, error);
  }
  // SQLite: each page from the key after the last one, through the index
  // (a number given as a number, or the index is not used).
  std::vector<SqlValue> last;
  // Starting after the last key rather than at an offset means that rows deleted in done() shift
  // nothing. With ordinals 1 to 4500 the pages start after nothing, 2000 and 4000, and the third,
  // of 500 rows, ends the loop.
  for (;;) {
    std::string sql = "SELECT " + select;
    sql += " FROM ";
    sql += from;
    sql += " WHERE ";
    sql += where;
    if (!last.empty()) {
      sql += std::string(" AND ") + order + (named ? " > $1" : " > CAST($1 AS integer)");
    }
    sql += std::string(" ORDER BY ") + order + " LIMIT " + std::to_string(kPage);
    if (!store_.own(sql, last, &result, error) || !hand()) {
      return false;
    }
    if (result.rows < kPage) {
      return true;
    }
    // Copied out of the result, which the next statement overwrites.
    last = {{false, std::string(result.values[(result.rows - 1) * columns])}};
  }
}

bool Staging::eachRepeat(const std::function<void(const StagedEntry &entry)> &take,
                         std::string *error) {
  StagedEntry entry;
  // The first entry with a key is not a repeat: a key at ordinals 1, 4 and 9 reports 4 and 9.
  // Comparing tab as well lets a destination and a situation share a key text.
  return pages(
      "s.ord, s.tab, s.pos, s.k", table() + " s",
      "s.k IS NOT NULL AND EXISTS (SELECT 1 FROM " + table() +
          " r WHERE r.tab = s.tab AND r.k = s.k AND r.ord < s.ord)",
      "s.ord", 4,
      [&](const Texts &v, std::size_t at) {
        entry.table = v[at + 1] == "D" ? StoreTable::destinations : StoreTable::situations;
        entry.index = std::stoul(std::string(v[at + 2]));
        // Only the table, the index and the key are filled in, and the one entry is reused for
        // every call, so take must copy what it keeps.
        entry.row.assign(1, StoreValue{std::string(v[at + 3]), false});
        take(entry);
        return true;
      },
      [] { return true; }, error);
}

bool Staging::destinationKeys(std::vector<std::string> *out, std::string *error) {
  StatementResult result;
  if (!store_.own("SELECT k FROM " + table() + " WHERE tab = 'D' ORDER BY ord", {}, &result,
                  error)) {
    return false;
  }
  // Cleared only once the query has succeeded; a failure leaves the caller's list as it was.
  out->clear();
  for (std::size_t i = 0; i < result.values.size(); ++i) {
    out->emplace_back(result.values[i]);
  }
  return true;
}

bool Staging::eachEntry(const StoreTable *only, const EachEntry &take,
                        const std::function<bool(std::size_t last)> &done, std::string *error) {
  const std::vector<StoreColumn> &d = storeColumns(StoreTable::destinations);
  const std::vector<StoreColumn> &s = storeColumns(StoreTable::situations);
  // Each row holds ord, tab, pos, given and lst at 0 to 4, v0 to v12 at 5 to 17, the stored
  // destination at 18 to 30 and the stored situation at 31 to 36: 37 values. The offsets below
  // depend on this order.
  std::string select = "s.ord, s.tab, s.pos, s.given, " + marked("s.lst");
  for (std::size_t c = 0; c < kValues; ++c) {
    select += ", " + marked("s." + valueColumn(c));
  }
  for (const StoreColumn &c : d) {
    select += ", " + marked("e." + column(c));
  }
  for (const StoreColumn &c : s) {
    select += ", " + marked("t." + column(c));
  }
  const std::size_t columns = 5 + kValues + d.size() + s.size();
  // Left joins keep entries the store has no row for. The test of tab is in each ON, so an entry
  // meets only its own live table and the other one's columns are NULL.
  const std::string from = table() + " s LEFT JOIN " + liveTable(StoreTable::destinations) +
                           " e ON s.tab = 'D' AND e.\"id\" = s.did LEFT JOIN " +
                           liveTable(StoreTable::situations) +
                           " t ON s.tab = 'S' AND t.\"sitname\" = s.k";
  const std::string where =
      only == nullptr ? "1 = 1" : std::string("s.tab = '") + tableLetter(*only) + "'";
  // Both are reused from row to row, so what take receives is valid only during the call.
  StagedEntry entry;
  StoreRow stored;
  std::size_t ordinal = 0;
  return pages(
      select, from, where, "s.ord", columns,
      [&](const Texts &v, std::size_t at) {
        ordinal = std::stoul(std::string(v[at]));
        entry.table = v[at + 1] == "D" ? StoreTable::destinations : StoreTable::situations;
        const bool destination = entry.table == StoreTable::destinations;
        entry.index = std::stoul(std::string(v[at + 2]));
        const std::string_view given = v[at + 3];
        entry.given.assign(given.size(), false);
        for (std::size_t c = 0; c < given.size(); ++c) {
          entry.given[c] = given[c] == 'Y';
        }
        const std::string_view list = v[at + 4];
        // "" means not given, "v" given but empty, and "va,b" the list a, b.
        entry.listGiven = !list.empty();
        entry.list.clear();
        if (list.size() > 1) {
          entry.list = splitText(std::string(list.substr(1)), ',');
        }
        const std::size_t width = destination ? d.size() : s.size();
        entry.row.resize(width);
        for (std::size_t c = 0; c < width; ++c) {
          unmark(v[at + 5 + c], &entry.row[c]);
        }
        // Skips the destination's columns for a situation: the stored row starts at 18 for a
        // destination and at 31 for a situation.
        const std::size_t first = at + 5 + kValues + (destination ? 0 : d.size());
        stored.resize(width);
        for (std::size_t c = 0; c < width; ++c) {
          unmark(v[first + c], &stored[c]);
        }
        // A stored key is not nullable, so NULL there means that the join found no row.
        return take(ordinal, entry, stored[0].null ? nullptr : &stored);
      },
      [&] { return done(ordinal); }, error);
}

bool Staging::eachAbsent(StoreTable which, const std::function<bool(const std::string &key)> &take,
                         const std::function<bool(const std::vector<std::string> &keys)> &done,
                         std::string *error) {
  const bool destination = which == StoreTable::destinations;
  const char *key = destination ? "l.\"id\"" : "l.\"sitname\"";
  std::vector<std::string> keys;
  // The key is read unmarked, since it cannot be NULL. done() may delete the page's keys, as the
  // next page starts after the last of them.
  return pages(
      key, std::string(liveTable(which)) + " l",
      "NOT EXISTS (SELECT 1 FROM " + table() + " s WHERE s.tab = '" + tableLetter(which) +
          "' AND " + (destination ? "s.did = l.\"id\"" : "s.k = l.\"sitname\"") + ")",
      key, 1,
      [&](const Texts &v, std::size_t at) {
        keys.emplace_back(v[at]);
        return take(keys.back());
      },
      [&] {
        const bool ok = done(keys);
        // Emptied after each page, so no more than 2000 keys are held at once.
        keys.clear();
        return ok;
      },
      error);
}

bool Staging::setSitinfo(std::size_t ordinal, const std::string &sitinfo, std::string *error) {
  StatementResult result;
  // SITINFO is the second column, so the value goes to v1 and the second letter becomes Y:
  // "YNYNNN" turns into "YYYNNN". Without that letter put() would keep the stored value. Only for
  // a situation's ordinal, and only once its batch was sent.
  return store_.own("UPDATE " + table() +
                        " SET v1 = $1, given = substr(given, 1, 1) || 'Y' || substr(given, 3) "
                        "WHERE ord = CAST($2 AS integer)",
                    {{false, sitinfo}, {false, std::to_string(ordinal)}}, &result, error);
}

bool Staging::put(StoreTable which, std::size_t after, std::size_t upTo, bool creates, bool changes,
                  std::string *error) {
  const std::vector<StoreColumn> &columns = storeColumns(which);
  const std::string live = liveTable(which);
  const bool destination = which == StoreTable::destinations;
  // The lower bound is left out and the upper one included, so calls with (0, 2000] and (2000,
  // 4000] write no entry twice.
  const std::string range = std::string("s.tab = '") + tableLetter(which) +
                            "' AND s.ord > CAST($1 AS integer) AND s.ord <= CAST($2 AS integer)";
  const std::string match = destination ? "l.\"id\" = s.did" : "l.\"sitname\" = s.k";
  std::string names;
  std::string values;
  std::string sets;
  std::string differs;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const std::string name = column(columns[c]);
    const std::string value = typed(columns[c], "s." + valueColumn(c));
    names += (c > 0 ? ", " : "") + name;
    values += (c > 0 ? ", " : "") + value;
    // The key is what matches the rows, so it is neither set nor compared.
    if (c == 0) {
      continue;
    }
    // substr counts from 1, so HOST1, at index 5, reads letter 6. A column the file does not give
    // is set to its own stored value, which changes nothing.
    std::string chosen = "CASE WHEN substr(s.given, " + std::to_string(c + 1) + ", 1) = 'Y' THEN ";
    chosen += value;
    chosen += " ELSE l.";
    chosen += name;
    chosen += " END";
    sets += sets.empty() ? "" : ", ";
    sets += name;
    sets += " = ";
    sets += chosen;
    // The bracket opened here is closed at the end of the UPDATE; without it the ORs would escape
    // the range and key conditions.
    differs += differs.empty() ? "(l." : " OR l.";
    differs += name;
    // Compares NULL as a value: a NULL host against "a" differs and two NULLs do not. A plain <>
    // would yield NULL and miss the first case.
    differs += postgres() ? " IS DISTINCT FROM " : " IS NOT ";
    differs += chosen;
  }
  const std::vector<SqlValue> bounds{{false, std::to_string(after)}, {false, std::to_string(upTo)}};
  StatementResult result;
  // The entries of a range must have distinct keys, as NOT EXISTS does not see rows the same
  // INSERT adds. Rows just created match the UPDATE too, but they already hold the given values
  // and so are left alone.
  return (!creates ||
          store_.own("INSERT INTO " + live + " (" + names + ") SELECT " + values + " FROM " +
                         table() + " s WHERE " + range + " AND NOT EXISTS (SELECT 1 FROM " + live +
                         " l WHERE " + match + ") ORDER BY s.ord",
                     bounds, &result, error)) &&
         (!changes ||
          store_.own("UPDATE " + live + " AS l SET " + sets + " FROM " + table() + " s WHERE " +
                         range + " AND " + match + " AND " + differs + ")",
                     bounds, &result, error));
}

bool Staging::remove(StoreTable which, const std::vector<std::string> &keys, std::string *error) {
  // An empty IN list is a syntax error in PostgreSQL, so no statement is sent.
  if (keys.empty()) {
    return true;
  }
  std::string sql = std::string("DELETE FROM ") + liveTable(which) + " WHERE " +
                    (which == StoreTable::destinations ? "\"id\"" : "\"sitname\"") + " IN (";
  std::vector<SqlValue> params;
  // Numbers the parameters as it goes: three keys give "$1, $2, $3".
  for (const std::string &k : keys) {
    params.push_back({false, k});
    sql += (params.size() > 1 ? ", $" : "$") + std::to_string(params.size());
  }
  StatementResult result;
  return store_.own(sql + ")", params, &result, error);
}

}  // namespace edhost
