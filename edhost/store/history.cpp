// SPDX-License-Identifier: Apache-2.0
#include "store/history.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include "common/text.h"

namespace edhost {
namespace history {
namespace {

using Dialect = Store::Dialect;

// One recorded table. The code is the letter stored in the history's tbl column, and the order of
// columns is the order of the literals in a stored row image. restore() binds those literals by
// position and checks their number alone, so reordering columns here would put values of older
// history rows into the wrong columns.
struct TableInfo {
  char code;
  const char *name;  // in the schema o4srv
  const char *noun;
  std::vector<std::string> columns;  // the key first
};

// Adding or removing a column changes what image() writes: restore() then refuses images recorded
// before, because their number of values no longer fits, and conflicts() sees them as different
// from the present rows.
const TableInfo kTables[] = {
    {'D',
     "evntserver",
     "destination",
     {"id", "srvrname", "description", "srvrtype", "defaultsrvr", "host1", "host2", "host3",
      "host4", "host5", "host6", "host7", "host8"}},
    {'S',
     "tsitdesc",
     "situation",
     {"sitname", "sitinfo", "description", "condition", "interval", "autostart"}},
    {'A', "edhost_admins", "administrator", {"account", "granted_by", "granted_at"}},
};

// Returns null for a code without an entry, such as the 'H' that prune() records, so callers have
// to test the result before they use it.
const TableInfo *tableOf(char code) {
  for (const TableInfo &t : kTables) {
    if (t.code == code) {
      return &t;
    }
  }
  return nullptr;
}

// INTERVAL is a keyword in PostgreSQL, so the column of that name is quoted wherever a statement
// lists columns. The key columns go into SQL without this call, which works because none of them
// needs quotes.
std::string column(const std::string &name) { return name == "interval" ? "\"interval\"" : name; }

// The values of the row that prefix (OLD, NEW, or a table's alias) names,
// as one text of SQL literals. SQLite: one printf() call, the cheapest
// expression for a trigger that is compiled into every statement that
// fires it; every value is written as a text literal (NULL as NULL), which
// the columns' affinity turns back into a number where it was one.
std::string image(Dialect dialect, const TableInfo &table, const std::string &prefix) {
  std::string format;
  std::string values;
  // Builds the format and the argument list side by side, so that both have one entry per column.
  // For edhost_admins and OLD on SQLite the result is printf('%Q,%Q,%Q', OLD.account,
  // OLD.granted_by, OLD.granted_at).
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const std::string value = prefix + "." + column(table.columns[i]);
    format += i == 0 ? "%Q" : ",%Q";
    values += (i == 0 ? "" : ", ") +
              (dialect == Dialect::sqlite ? value : "pg_catalog.quote_nullable(" + value + ")");
  }
  // concat_ws leaves out null arguments, which would shift the later values to the left.
  // quote_nullable prevents that by turning a null into the word NULL, so the number of values
  // stays that of the columns and parseImage() can read them back by position.
  return dialect == Dialect::sqlite ? "printf('" + format + "', " + values + ")"
                                    : "pg_catalog.concat_ws(',', " + values + ")";
}

// The history keeps keys as text whatever the type of the key column. PostgreSQL needs the cast
// for that, while SQLite's TEXT affinity converts the value when it is stored.
std::string keyOf(Dialect dialect, const TableInfo &table, const std::string &prefix) {
  const std::string key = prefix + "." + table.columns[0];
  return dialect == Dialect::sqlite ? key : key + "::text";
}

// SQLite: the change a trigger records a row in. While edhost's transaction
// is open, EDHOST_OPEN's one row (row ID 1) holds its number; otherwise (the
// sqlite3 shell) the row is recorded without one, and EDHOST_REC_OUTSIDE
// gives it the change of its statement, found by the statement's time,
// which SQLite keeps the same for the whole of one statement. Each trigger
// is one INSERT: SQLite compiles a statement's triggers into it, once for
// every statement that fires them.
const char kSqliteCurrent[] = "(SELECT N FROM EDHOST_OPEN WHERE rowid = 1)";

// Writes the insert, delete and update triggers of one table. The table names inside the bodies
// carry no schema, because SQLite does not allow a qualified target there; they resolve in the
// database the trigger belongs to, here O4SRV.
std::string sqliteTriggers(const TableInfo &table) {
  const std::string name = std::string("EDHOST_REC_") + table.name;
  const std::string record =
      "INSERT INTO EDHOST_HISTORY (CHANGE_NO, TBL, ROW_KEY, ROW_BEFORE, ROW_AFTER) ";
  const std::string values = "VALUES (" + std::string(kSqliteCurrent) + ", '" + table.code + "', ";
  const std::string oldKey = keyOf(Dialect::sqlite, table, "OLD");
  const std::string newKey = keyOf(Dialect::sqlite, table, "NEW");
  const std::string oldImage = image(Dialect::sqlite, table, "OLD");
  const std::string newImage = image(Dialect::sqlite, table, "NEW");
  // The situations' SITINFO, which the delete command rewrites, has a
  // trigger of its own: an UPDATE that sets it alone (the common one)
  // compiles that trigger only. It records the row when nothing else of it
  // changed; the trigger of the other columns records every other change.
  const bool hot = table.code == 'S';
  // others is the column list the update trigger listens to, key included. sameRest and
  // changedRest are opposite tests over the columns that are neither the key nor a situation's
  // sitinfo; they divide the updates between the two update triggers of the situations.
  std::string others;
  std::string sameRest;
  std::string changedRest;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const std::string &c = table.columns[i];
    if (hot && c == "sitinfo") {
      continue;
    }
    others += (others.empty() ? "" : ", ") + column(c);
    // The key stays out of both tests because the triggers compare it themselves, to tell a
    // changed row from a renamed one.
    if (i > 0) {
      const std::string o = "OLD." + column(c);
      const std::string n = "NEW." + column(c);
      // IS and IS NOT treat two NULLs as equal. With = a row holding a NULL would make the whole
      // test NULL, and the trigger would skip a change it has to record.
      sameRest.append(" AND ").append(o).append(" IS ").append(n);
      changedRest.append(changedRest.empty() ? "" : " OR ").append(o).append(" IS NOT ").append(n);
    }
  }
  std::string sql;
  sql += "CREATE TRIGGER O4SRV." + name + "_I AFTER INSERT ON " + table.name + " BEGIN " + record +
         values + newKey + ", NULL, " + newImage + "); END;\n";
  sql += "CREATE TRIGGER O4SRV." + name + "_D AFTER DELETE ON " + table.name + " BEGIN " + record +
         values + oldKey + ", " + oldImage + ", NULL); END;\n";
  // An UPDATE that sets sitinfo and autostart fires both triggers, yet the row is recorded once:
  // if autostart keeps its value, the WHEN here holds and the other trigger's test fails; if
  // autostart changes, it is the other way round.
  if (hot) {
    sql += "CREATE TRIGGER O4SRV." + name + "_S AFTER UPDATE OF sitinfo ON " + table.name +
           " WHEN " + oldKey + " IS " + newKey + sameRest + " BEGIN " + record + values + oldKey +
           ", " + oldImage + ", " + newImage + "); END;\n";
  }
  // A new key is the old row's removal and the new one's arrival.
  const std::string select = "SELECT " + std::string(kSqliteCurrent) + ", '" + table.code + "', ";
  // The two INSERTs have opposite key conditions, so at most one of them writes for an updated
  // row. Renaming key A to B takes the second and records two rows, A with its old image and no
  // new one, and B with its new image and no old one. restore() can undo these as an INSERT and a
  // DELETE without a case for renamed keys.
  sql += "CREATE TRIGGER O4SRV." + name + "_U AFTER UPDATE OF " + others + " ON " + table.name +
         " BEGIN " + record + select + oldKey + ", " + oldImage + ", " + newImage + " WHERE " +
         oldKey + " IS " + newKey + (hot ? " AND (" + changedRest + ")" : "") + "; " + record +
         select + oldKey + ", " + oldImage + ", NULL WHERE " + oldKey + " IS NOT " + newKey +
         " UNION ALL " + select + newKey + ", NULL, " + newImage + " WHERE " + oldKey + " IS NOT " +
         newKey + "; END;\n";
  return sql;
}

// One function serves inserts, updates and deletes of a table. It runs with its owner's rights,
// since PUBLIC may read the history but not write it, and its search path is pg_catalog alone, so
// the names from o4srv have to be written in full.
std::string postgresTrigger(const TableInfo &table) {
  const std::string function = std::string("o4srv.edhost_record_") + table.name;
  const std::string code = std::string("'") + table.code + "'";
  // There is no column list, so the values have to follow the column order of edhost_history:
  // change number, table, key, image before, image after. The text ends inside an open parenthesis
  // that the code below closes.
  const std::string insert = "INSERT INTO o4srv.edhost_history VALUES (n, " + code + ", ";
  const std::string oldKey = keyOf(Dialect::postgres, table, "OLD");
  const std::string newKey = keyOf(Dialect::postgres, table, "NEW");
  const std::string oldImage = image(Dialect::postgres, table, "OLD");
  const std::string newImage = image(Dialect::postgres, table, "NEW");
  // n is set once, before the branches, so both rows of a changed key get the same change number.
  // The return value of an AFTER row trigger is ignored, hence RETURN NULL. CREATE OR REPLACE, and
  // the DROP before the CREATE TRIGGER, let the script run again over an earlier installation.
  return "CREATE OR REPLACE FUNCTION " + function +
         "() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog "
         "AS $edhost$\nDECLARE n bigint := o4srv.edhost_change();\nBEGIN\n"
         "  IF TG_OP = 'INSERT' THEN\n    " +
         insert + newKey + ", NULL, " + newImage +
         ");\n"
         "  ELSIF TG_OP = 'DELETE' THEN\n    " +
         insert + oldKey + ", " + oldImage +
         ", NULL);\n"
         "  ELSIF " +
         oldKey + " = " + newKey + " THEN\n    " + insert + oldKey + ", " + oldImage + ", " +
         newImage + ");\n  ELSE\n    " + insert + oldKey + ", " + oldImage + ", NULL), (n, " +
         code + ", " + newKey + ", NULL, " + newImage +
         ");\n  END IF;\n  RETURN NULL;\nEND $edhost$;\n"
         "REVOKE ALL ON FUNCTION " +
         function + "() FROM PUBLIC;\nDROP TRIGGER IF EXISTS edhost_record ON o4srv." + table.name +
         ";\nCREATE TRIGGER edhost_record AFTER INSERT OR UPDATE OR DELETE ON o4srv." + table.name +
         " FOR EACH ROW EXECUTE FUNCTION " + function + "();\n";
}

// Text without leading digits gives 0, and a value beyond the range of long long is clamped to its
// limit, as strtoll does; neither is reported.
long long number(const std::string &text) { return std::strtoll(text.c_str(), nullptr, 10); }

// SQLite already stores the time as UTC text with milliseconds. PostgreSQL's timestamptz is
// brought to the same form here, so a Change looks alike from both databases.
std::string atColumn(Dialect dialect) {
  return dialect == Dialect::sqlite ? "c.made_at"
                                    : "pg_catalog.to_char(c.made_at AT TIME ZONE 'UTC', "
                                      "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')";
}

// The order of these columns is the one changeFrom() reads by index. The coalesce calls matter for
// changes made outside edhost, which have no host, command or words, and on SQLite no account
// either. The text ends after the alias c, so that callers can append their WHERE.
const char kChangeColumns[] =
    "c.change_no, %AT%, coalesce(c.account, ''), coalesce(c.host, ''), coalesce(c.command, ''), "
    "coalesce(c.words, ''), coalesce(c.undoes, 0) FROM o4srv.edhost_changes c";

std::string changeQuery(Dialect dialect) {
  std::string sql = std::string("SELECT ") + kChangeColumns;
  const std::size_t at = sql.find("%AT%");
  return sql.replace(at, 4, atColumn(dialect));
}

// The values of a result lie row after row in one array: with 7 columns, column 2 of row 3 is at 3
// * 7 + 2 = 23.
Change changeFrom(const StatementResult &r, std::size_t row) {
  const std::size_t n = r.columns.size();
  auto v = [&](std::size_t c) { return std::string(r.values[row * n + c]); };
  Change change;
  change.number = number(v(0));
  change.at = v(1);
  change.account = v(2);
  change.host = v(3);
  change.command = v(4);
  change.words = v(5);
  change.undoes = number(v(6));
  return change;
}

std::string plural(long long count, const std::string &noun) {
  return count == 1 ? noun : noun + "s";
}

// "deleted destination 10, rewrote 40 situations".
std::string summaryOf(const std::vector<std::vector<std::string>> &groups) {
  // A group is a table code, a kind, a count and a key. The key is used when it stands for a
  // single row or a pruning: {"D", "0", "1", "10"} gives "created destination 10", while a count
  // of 3 gives "created 3 destinations". list() has the database count the groups, show() counts
  // them itself.
  std::string text;
  for (const std::vector<std::string> &g : groups) {
    const char table = g[0].empty() ? '?' : g[0][0];
    const int kind = static_cast<int>(number(g[1]));  // 0 added, 1 changed, 2 removed
    const long long count = number(g[2]);
    const char *noun = tableNoun(table);
    std::string verb;
    if (table == 'A') {
      verb = kind == 0 ? "granted" : kind == 2 ? "revoked" : "changed administrator";
    } else if (table == 'S') {
      verb = kind == 0 ? "added" : kind == 2 ? "removed" : "rewrote";
    } else {
      verb = kind == 0 ? "created" : kind == 2 ? "deleted" : "changed";
    }
    std::string what;
    // This has to come before the count is looked at: a pruning is stored as one removed row whose
    // key is the cut-off time, and would otherwise read like the deletion of a row.
    if (table == kPruned) {
      what = "pruned the history before " + g[3];
    } else if (table == 'A') {
      what = verb + " " + (count == 1 ? g[3] : std::to_string(count) + " administrators");
    } else if (count == 1) {
      what = verb + " " + noun + " " + g[3];
    } else {
      what = verb + " " + std::to_string(count) + " " + plural(count, noun);
    }
    text += (text.empty() ? "" : ", ") + what;
  }
  // A change can exist without history rows, for example when its transaction touched none of the
  // recorded tables.
  return text.empty() ? "no rows" : text;
}

// An empty word is not plain, because unquoted it would vanish from the command line; shellWord()
// writes it as ''. Bytes outside ASCII are not in the list either, so words that hold them are
// quoted.
bool wordIsPlain(const std::string &word) {
  if (word.empty()) {
    return false;
  }
  for (unsigned char c : word) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::string("-_./:=,+@%").find(static_cast<char>(c)) != std::string::npos;
    if (!plain) {
      return false;
    }
  }
  return true;
}

std::string shellWord(const std::string &word) {
  if (wordIsPlain(word)) {
    return word;
  }
  std::string text = "'";
  for (char c : word) {
    // A quote cannot be escaped inside single quotes, so the text is closed, an escaped quote
    // added and the text opened again: it's becomes 'it'\''s'.
    text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return text + "'";
}

// Reads exactly count decimal digits. *value is left alone on failure, and a position past the end
// of the text fails rather than being read, which lets parseTime() call this before it has checked
// the length.
bool digits(const std::string &text, std::size_t at, std::size_t count, int *value) {
  if (at + count > text.size()) {
    return false;
  }
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

}  // namespace

// The function with its argument type, as postgresObjects() creates it; the two have to change
// together.
const char kPruneFunction[] = "o4srv.edhost_prune(timestamptz)";

std::string sqliteObjects() {
  // AUTOINCREMENT keeps the number of a pruned change from being given out again, so numbers keep
  // following the order of the changes. EDHOST_HISTORY accepts a null CHANGE_NO because an outside
  // row arrives without one. Its first row creates the change of the statement; for later rows the
  // unique STAMP makes the INSERT OR IGNORE do nothing, and the UPDATE finds the same change. The
  // CREATE statements have no IF NOT EXISTS, so a second run fails.
  std::string sql = R"sql(
CREATE TABLE O4SRV.EDHOST_CHANGES (
  CHANGE_NO INTEGER PRIMARY KEY AUTOINCREMENT,
  MADE_AT   TEXT NOT NULL,
  ACCOUNT   TEXT,
  HOST      TEXT,
  COMMAND   TEXT,
  WORDS     TEXT,
  OUTSIDE   INTEGER NOT NULL DEFAULT 0,
  UNDOES    INTEGER,
  STAMP     REAL
);
CREATE UNIQUE INDEX O4SRV.EDHOST_CHANGES_STAMP ON EDHOST_CHANGES (STAMP) WHERE STAMP IS NOT NULL;
CREATE TABLE O4SRV.EDHOST_OPEN (N INTEGER NOT NULL);
CREATE TABLE O4SRV.EDHOST_HISTORY (
  CHANGE_NO  INTEGER,
  TBL        TEXT NOT NULL,
  ROW_KEY    TEXT NOT NULL,
  ROW_BEFORE TEXT,
  ROW_AFTER  TEXT
);
CREATE INDEX O4SRV.EDHOST_HISTORY_CHANGE ON EDHOST_HISTORY (CHANGE_NO);
-- A row recorded outside edhost's transaction: the change of its statement.
CREATE TRIGGER O4SRV.EDHOST_REC_OUTSIDE AFTER INSERT ON EDHOST_HISTORY
WHEN NEW.CHANGE_NO IS NULL BEGIN
INSERT OR IGNORE INTO EDHOST_CHANGES (MADE_AT, OUTSIDE, STAMP)
  VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 1, julianday('now'));
UPDATE EDHOST_HISTORY SET CHANGE_NO = (SELECT CHANGE_NO FROM EDHOST_CHANGES
  WHERE STAMP = julianday('now')) WHERE rowid = NEW.rowid;
END;
)sql";
  // The recorded tables have to exist before this part runs, as SQLite refuses a trigger on a
  // table it cannot find.
  for (const TableInfo &t : kTables) {
    sql += sqliteTriggers(t);
  }
  return sql;
}

std::string postgresObjects() {
  // A transaction is one change here: the first recorded row makes edhost_change() insert it under
  // the transaction's ID, later rows find it by that ID. The edhost.* settings supply the command
  // and its details; without edhost.command the change counts as made outside. The account comes
  // from session_user, because current_user would be the owner inside a SECURITY DEFINER function.
  // $ADMINS has to be replaced by the role's name before the server can run the text.
  std::string sql = R"sql(
CREATE TABLE IF NOT EXISTS o4srv.edhost_changes (
  change_no bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  txid      bigint NOT NULL UNIQUE,
  made_at   timestamptz NOT NULL,
  account   text NOT NULL,
  host      text,
  command   text,
  words     text,
  outside   boolean NOT NULL,
  undoes    bigint
);
CREATE TABLE IF NOT EXISTS o4srv.edhost_history (
  change_no  bigint NOT NULL,
  tbl        text NOT NULL,
  row_key    text NOT NULL,
  row_before text,
  row_after  text
);
CREATE INDEX IF NOT EXISTS edhost_history_change ON o4srv.edhost_history (change_no);
REVOKE ALL ON o4srv.edhost_changes, o4srv.edhost_history FROM PUBLIC;
GRANT SELECT ON o4srv.edhost_changes, o4srv.edhost_history TO PUBLIC;
CREATE OR REPLACE FUNCTION o4srv.edhost_change() RETURNS bigint
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $edhost$
DECLARE
  n bigint;
  c text := nullif(current_setting('edhost.command', true), '');
  u text := current_setting('edhost.undoes', true);
BEGIN
  SELECT change_no INTO n FROM o4srv.edhost_changes WHERE txid = txid_current();
  IF n IS NULL THEN
    INSERT INTO o4srv.edhost_changes (txid, made_at, account, host, command, words, outside, undoes)
    VALUES (txid_current(), transaction_timestamp(), session_user,
            CASE WHEN c IS NOT NULL THEN nullif(current_setting('edhost.host', true), '') END,
            c, CASE WHEN c IS NOT NULL THEN current_setting('edhost.words', true) END, c IS NULL,
            CASE WHEN c IS NOT NULL AND u ~ '^[0-9]{1,18}$' THEN u::bigint END)
    RETURNING change_no INTO n;
  END IF;
  RETURN n;
END $edhost$;
REVOKE ALL ON FUNCTION o4srv.edhost_change() FROM PUBLIC;
)sql";
  for (const TableInfo &t : kTables) {
    // The function below writes the image of an administrator itself, as account, granting user
    // and NULL. That has to stay the order of the 'A' columns in kTables.
    if (t.code != 'A') {
      sql += postgresTrigger(t);
    }
  }
  // Membership of the administrator role fires no trigger: edhost's grant
  // and revoke record it through this, which checks the claim against the
  // catalog.
  sql += R"sql(
CREATE OR REPLACE FUNCTION o4srv.edhost_record_membership(account text, granting boolean)
  RETURNS void LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $edhost$
DECLARE
  member boolean := EXISTS (SELECT FROM pg_auth_members m JOIN pg_roles r ON r.oid = m.member
                            WHERE m.roleid = '$ADMINS'::regrole AND r.rolname = account);
  image text := quote_nullable(account) || ',' || quote_nullable(session_user::text) || ',NULL';
BEGIN
  -- Called just before the GRANT or REVOKE: the role must be where the
  -- change starts from.
  IF member = granting THEN
    RAISE EXCEPTION 'the recorded change of % does not match the catalog', account;
  END IF;
  INSERT INTO o4srv.edhost_history VALUES (o4srv.edhost_change(), 'A', account,
    CASE WHEN granting THEN NULL ELSE image END, CASE WHEN granting THEN image END);
END $edhost$;
REVOKE ALL ON FUNCTION o4srv.edhost_record_membership(text, boolean) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION o4srv.edhost_record_membership(text, boolean) TO $ADMINS;
-- Removes the changes made before the time, then records the pruning as a
-- change of its own. It runs as the owner role; nobody may call it but a
-- superuser and the roles the database administrator grants EXECUTE on it.
CREATE OR REPLACE FUNCTION o4srv.edhost_prune(before timestamptz)
  RETURNS bigint LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS $edhost$
DECLARE
  removed bigint;
BEGIN
  DELETE FROM o4srv.edhost_history h USING o4srv.edhost_changes c
    WHERE h.change_no = c.change_no AND c.made_at < before AND c.txid <> txid_current();
  DELETE FROM o4srv.edhost_changes WHERE made_at < before AND txid <> txid_current();
  GET DIAGNOSTICS removed = ROW_COUNT;
  INSERT INTO o4srv.edhost_history VALUES (o4srv.edhost_change(), 'H',
    to_char(before AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
    quote_literal(removed::text), NULL);
  RETURN removed;
END $edhost$;
REVOKE ALL ON FUNCTION o4srv.edhost_prune(timestamptz) FROM PUBLIC;
)sql";
  return sql;
}

ChangeClaim claimOf(const std::string &command, const std::vector<std::string> &words,
                    long long undoes) {
  ChangeClaim claim;
  claim.command = command;
  claim.words = shellWord(command);
  // A connection string is stored as Store::shownName() gives it, because the words end up in a
  // table that PUBLIC may read on PostgreSQL. The replacement comes before the quoting, so that
  // the blanks or asterisks in the shown form are quoted as well.
  for (const std::string &word : words) {
    claim.words += " " + shellWord(Store::isConnectionString(word) ? Store::shownName(word) : word);
  }
  // The last byte is kept out of gethostname's reach and stays zero, since POSIX does not promise
  // a terminator when the name is cut short. If the call fails, the claim goes without a host from
  // here.
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    claim.host = host;
  }
  claim.undoes = undoes;
  return claim;
}

// PostgreSQL does the whole work in edhost_prune(). SQLite takes three statements that rely on
// edhost's transaction being open: with EDHOST_OPEN empty, the comparison with its number is NULL
// and no change is deleted. *removed counts changes, not history rows.
bool prune(Store &store, const std::string &before, long long *removed, std::string *error) {
  StatementResult r;
  if (store.dialect() == Dialect::postgres) {
    if (!store.own("SELECT o4srv.edhost_prune($1::timestamptz)", {{false, before}}, &r, error) ||
        r.rows != 1) {
      return false;
    }
    *removed = number(std::string(r.values[0]));
    return true;
  }
  // The change being made is never pruned: its number is in EDHOST_OPEN.
  const std::string older =
      "FROM o4srv.EDHOST_CHANGES WHERE MADE_AT < $1 AND CHANGE_NO <> (SELECT N FROM "
      "o4srv.EDHOST_OPEN WHERE rowid = 1)";
  // The history rows go first, since they are found through their changes; in the opposite order
  // the subquery would find nothing and the rows would be left without a change.
  if (!store.own(
          "DELETE FROM o4srv.EDHOST_HISTORY WHERE CHANGE_NO IN (SELECT CHANGE_NO " + older + ")",
          {{false, before}}, &r, error) ||
      !store.own("DELETE " + older, {{false, before}}, &r, error)) {
    return false;
  }
  *removed = r.changed;
  // The pruning is recorded as a row of table 'H' with the cut-off time as key and the quoted
  // number of removed changes as its image before. That is an image of one value, which
  // parseImage() reads like the others.
  return store.own(
      "INSERT INTO o4srv.EDHOST_HISTORY (CHANGE_NO, TBL, ROW_KEY, ROW_BEFORE, "
      "ROW_AFTER) VALUES ((SELECT N FROM o4srv.EDHOST_OPEN WHERE rowid = 1), 'H', "
      "$1, quote($2), NULL)",
      {{false, before}, {false, std::to_string(*removed)}}, &r, error);
}

const char *tableNoun(char table) {
  if (table == kPruned) {
    return "history";
  }
  const TableInfo *t = tableOf(table);
  return t != nullptr ? t->noun : "row";
}

const std::vector<std::string> &columnsOf(char table) {
  // The result is a reference, so an unknown code needs an empty list that outlives the call.
  static const std::vector<std::string> none;
  const TableInfo *t = tableOf(table);
  return t != nullptr ? t->columns : none;
}

bool list(Store &store, const Filter &filter, std::vector<Change> *out, std::string *error) {
  const Dialect dialect = store.dialect();
  // The condition that is true for all rows lets each filter below append its part with AND,
  // whether or not another came first.
  std::string sql = changeQuery(dialect) + " WHERE 1 = 1";
  std::vector<SqlValue> params;
  // Stores a value and returns its placeholder, numbered by its position in params. With since and
  // command set but no account, they become $1 and $2, and the texts themselves stay out of the
  // SQL.
  auto param = [&](const std::string &value) {
    params.push_back({false, value});
    return "$" + std::to_string(params.size());
  };
  // SQLite compares this as text, so since has to be in the stored form, which is the one
  // parseTime() writes; PostgreSQL compares times after the cast.
  if (!filter.since.empty()) {
    sql += " AND c.made_at >= " + param(filter.since) +
           (dialect == Dialect::postgres ? "::timestamptz" : "");
  }
  if (!filter.account.empty()) {
    sql += " AND c.account = " + param(filter.account);
  }
  if (!filter.command.empty()) {
    sql += " AND c.command = " + param(filter.command);
  }
  sql += " ORDER BY c.change_no DESC";
  // A limit of zero or less means no limit.
  if (filter.limit > 0) {
    sql += " LIMIT " + std::to_string(filter.limit);
  }
  StatementResult r;
  if (!store.own(sql, params, &r, error)) {
    return false;
  }
  for (std::size_t row = 0; row < r.rows; ++row) {
    out->push_back(changeFrom(r, row));
  }
  // The second query takes its range from the first and last change, which an empty list does not
  // have.
  if (out->empty()) {
    return true;
  }
  // What each change did, counted by table and kind, for its summary.
  StatementResult g;
  // The list runs from the newest change down, so back() is the lowest number and front() the
  // highest; this relies on *out being empty when list() is called. With changes 9 and 4 listed,
  // the range also brings the groups of 5 to 8, which are then not looked up. min(row_key) is the
  // row's own key when the count is 1.
  if (!store.own("SELECT change_no, tbl, CASE WHEN row_before IS NULL THEN 0 WHEN row_after IS "
                 "NULL THEN 2 ELSE 1 END, count(*), min(row_key) FROM o4srv.edhost_history WHERE "
                 "change_no BETWEEN $1 AND $2 GROUP BY 1, 2, 3 ORDER BY 1, 2, 3",
                 {{false, std::to_string(out->back().number)},
                  {false, std::to_string(out->front().number)}},
                 &g, error)) {
    return false;
  }
  std::map<long long, std::vector<std::vector<std::string>>> groups;
  for (std::size_t row = 0; row < g.rows; ++row) {
    auto v = [&](std::size_t c) { return std::string(g.values[row * 5 + c]); };
    groups[number(v(0))].push_back({v(1), v(2), v(3), v(4)});
  }
  for (Change &c : *out) {
    // For a change without history rows the lookup makes an empty entry, which summaryOf() turns
    // into "no rows".
    c.summary = summaryOf(groups[c.number]);
  }
  return true;
}

// An unknown number is not an error: the result is true with *found false. The result is false
// when a query fails or a stored image cannot be read, and rows may then already hold some of the
// change.
bool show(Store &store, long long number, Change *change, std::vector<Row> *rows, bool *found,
          std::string *error) {
  StatementResult r;
  if (!store.own(changeQuery(store.dialect()) + " WHERE c.change_no = $1",
                 {{false, std::to_string(number)}}, &r, error)) {
    return false;
  }
  *found = r.rows == 1;
  if (!*found) {
    return true;
  }
  *change = changeFrom(r, 0);
  StatementResult h;
  if (!store.own("SELECT tbl, row_key, row_before IS NULL, coalesce(row_before, ''), row_after IS "
                 "NULL, coalesce(row_after, '') FROM o4srv.edhost_history WHERE change_no = $1 "
                 "ORDER BY tbl, row_key",
                 {{false, std::to_string(number)}}, &h, error)) {
    return false;
  }
  std::map<char, std::vector<std::vector<std::string>>> groups;
  for (std::size_t row = 0; row < h.rows; ++row) {
    std::vector<std::string> v;
    for (std::size_t c = 0; c < 6; ++c) {
      v.emplace_back(h.values[row * 6 + c]);
    }
    Row out;
    out.table = v[0].empty() ? '?' : v[0][0];
    out.key = v[1];
    // A boolean is "1" on SQLite and "t" on PostgreSQL.
    out.hasBefore = !(v[2] == "1" || v[2] == "t");
    out.hasAfter = !(v[4] == "1" || v[4] == "t");
    // An absent image arrives as empty text, which parseImage() refuses, so the flags decide first
    // whether there is one to read.
    if ((out.hasBefore && !parseImage(v[3], &out.before)) ||
        (out.hasAfter && !parseImage(v[5], &out.after))) {
      *error = "the history of change " + std::to_string(number) + " holds a row of " +
               tableNoun(out.table) + " " + out.key + " that is not in edhost's form";
      return false;
    }
    rows->push_back(std::move(out));
  }
  // Builds the groups that list() gets from its GROUP BY. The rows come sorted by key, so the
  // first key of a group is the one min(row_key) would give.
  std::vector<std::vector<std::string>> counted;
  for (const Row &row : *rows) {
    const std::string kind = !row.hasBefore ? "0" : !row.hasAfter ? "2" : "1";
    bool merged = false;
    for (std::vector<std::string> &c : counted) {
      if (c[0][0] == row.table && c[1] == kind) {
        // The parameter number hides the function of that name, hence the qualified call.
        c[2] = std::to_string(history::number(c[2]) + 1);
        merged = true;
      }
    }
    if (!merged) {
      counted.push_back({std::string(1, row.table), kind, "1", row.key});
    }
  }
  change->summary = summaryOf(counted);
  return true;
}

// Finds the rows that no longer look as the change left them, by comparing their present image
// with the recorded row_after. Each comes with the number of the next change that recorded the
// same row, or 0 when there is none. The comparison is one of texts, so image() has to write here
// exactly what it writes in the triggers.
bool conflicts(Store &store, long long number, std::vector<Conflict> *out, std::string *error) {
  const Dialect dialect = store.dialect();
  for (const TableInfo &t : kTables) {
    // restore() refuses administrators, so they are not compared here.
    if (t.code == 'A') {
      continue;
    }
    const std::string keyMatch = dialect == Dialect::sqlite
                                     ? "t." + t.columns[0] + " = h.row_key"
                                     : "t." + t.columns[0] + "::text = h.row_key";
    // A missing row comes out of the LEFT JOIN with a null key. Without the CASE its image would
    // be the text NULL,NULL,... instead of a null, and a row that the change deleted and that is
    // still gone would count as a conflict.
    const std::string now = "CASE WHEN t." + t.columns[0] + " IS NULL THEN NULL ELSE " +
                            image(dialect, t, "t") + " END";
    // Null-safe, because a null stands for "no such row" on both sides. If the change deleted
    // destination 10 and it is still gone, null meets null and nothing is reported; if it has been
    // created again, its image differs from null and it is.
    const std::string differs = dialect == Dialect::sqlite ? " IS NOT " : " IS DISTINCT FROM ";
    std::string sql =
        "SELECT h.row_key, coalesce((SELECT min(l.change_no) FROM o4srv.edhost_history l "
        "WHERE l.tbl = h.tbl AND l.row_key = h.row_key AND l.change_no > h.change_no), 0) "
        "FROM o4srv.edhost_history h LEFT JOIN o4srv." +
        std::string(t.name) + " t ON " + keyMatch + " WHERE h.change_no = $1 AND h.tbl = '" +
        t.code;
    sql.append("' AND (").append(now).append(")").append(differs).append(
        "h.row_after ORDER BY h.row_key");
    StatementResult r;
    if (!store.own(sql, {{false, std::to_string(number)}}, &r, error)) {
      return false;
    }
    for (std::size_t row = 0; row < r.rows; ++row) {
      out->push_back({t.code, std::string(r.values[row * 2]),
                      history::number(std::string(r.values[row * 2 + 1]))});
    }
  }
  return true;
}

// Writes back the rows as they were before a change. It stops at the first failure with the
// earlier rows already written, so the caller needs a transaction to take them back. The tables'
// triggers fire for these statements too, which records the undoing as a change.
bool restore(Store &store, const std::vector<Row> &rows, std::string *error) {
  for (const Row &row : rows) {
    const TableInfo *t = tableOf(row.table);
    if (t == nullptr || t->code == 'A') {
      *error = std::string("a change of the ") + tableNoun(row.table) + "s cannot be undone here";
      return false;
    }
    const std::string table = std::string("o4srv.") + t->name;
    std::string sql;
    std::vector<SqlValue> params;
    // The images that exist tell what to reverse: none before means the row was added and is
    // deleted, none after means it was removed and is inserted, and both mean an update. A row to
    // be deleted needs its key alone, so it passes before the number of values is checked.
    if (!row.hasBefore) {
      sql = "DELETE FROM " + table + " WHERE " + t->columns[0] + " = $1";
      params.push_back({false, row.key});
    } else if (row.before.size() != t->columns.size()) {
      *error = "the history holds a row of " + std::string(t->noun) + " " + row.key +
               " with the wrong number of values";
      return false;
    } else if (!row.hasAfter) {
      std::string names;
      std::string values;
      // Placeholder i + 1 belongs to column i, so the parsed image serves as the parameters
      // unchanged.
      for (std::size_t i = 0; i < t->columns.size(); ++i) {
        names += (i == 0 ? "" : ", ") + column(t->columns[i]);
        values += (i == 0 ? "$" : ", $") + std::to_string(i + 1);
      }
      sql = "INSERT INTO " + table;
      sql.append(" (").append(names).append(") VALUES (").append(values).append(")");
      params = row.before;
    } else {
      std::string set;
      // Starts after the key, which is $1 in the WHERE. For a situation this gives SET sitinfo =
      // $2 up to autostart = $6 WHERE sitname = $1, again with the whole image as parameters. The
      // key itself needs no SET, since a changed key is recorded as two rows and does not come
      // here.
      for (std::size_t i = 1; i < t->columns.size(); ++i) {
        set += (i == 1 ? "" : ", ") + column(t->columns[i]) + " = $" + std::to_string(i + 1);
      }
      sql = "UPDATE " + table;
      sql.append(" SET ").append(set).append(" WHERE ").append(t->columns[0]).append(" = $1");
      params = row.before;
    }
    StatementResult r;
    if (!store.own(sql, params, &r, error)) {
      *error = std::string(t->noun) + " " + row.key + ": " + *error;
      return false;
    }
  }
  return true;
}

// Reads the comma-separated literals that image() writes, the reverse of it: '10',NULL,'it''s'
// gives 10, a null and it's. An empty text or a comma at the end is refused, because a value has
// to follow. After a failure *values holds those read so far.
bool parseImage(const std::string &text, std::vector<SqlValue> *values) {
  values->clear();
  std::size_t i = 0;
  const std::size_t n = text.size();
  for (;;) {
    SqlValue value;
    if (text.compare(i, 4, "NULL") == 0) {
      value.null = true;
      i += 4;
    } else if (i < n && (text[i] == '\'' || ((text[i] == 'E' || text[i] == 'X') && i + 1 < n &&
                                             text[i + 1] == '\''))) {
      // A text literal; E'...' has its backslashes doubled too, X'...' is
      // a blob in hex.
      const char kind = text[i] == '\'' ? '\0' : text[i];
      // Steps over the opening quote, and over the letter before it if there is one.
      i += kind == '\0' ? 1 : 2;
      std::string raw;
      for (;;) {
        // The text ended inside the literal.
        if (i >= n) {
          return false;
        }
        if (text[i] == '\'') {
          // Two quotes stand for one within the text; a single one ends the literal.
          if (i + 1 < n && text[i + 1] == '\'') {
            raw += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        // PostgreSQL's quoting functions write the E form when a text holds a backslash. The byte
        // after a backslash is taken as it is, so a doubled one becomes one again.
        if (kind == 'E' && text[i] == '\\' && i + 1 < n) {
          raw += text[i + 1];
          i += 2;
          continue;
        }
        raw += text[i++];
      }
      if (kind == 'X') {
        if (raw.size() % 2 != 0) {
          return false;
        }
        // Two hex digits make one byte: X'4142' gives AB.
        for (std::size_t h = 0; h < raw.size(); h += 2) {
          const int hi = hexValue(raw[h]);
          const int lo = hexValue(raw[h + 1]);
          if (hi < 0 || lo < 0) {
            return false;
          }
          value.text += static_cast<char>(hi * 16 + lo);
        }
      } else {
        value.text = std::move(raw);
      }
    } else {
      // A number, as SQLite's quote() writes one.
      const std::size_t end = text.find(',', i);
      value.text = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
      // Checks which characters occur, not whether they form a number, and keeps them as text.
      if (value.text.empty() ||
          value.text.find_first_not_of("0123456789+-.eE") != std::string::npos) {
        return false;
      }
      i += value.text.size();
    }
    values->push_back(std::move(value));
    // Reaching the end is a success right after a value and nowhere else.
    if (i == n) {
      return true;
    }
    if (text[i] != ',') {
      return false;
    }
    ++i;
  }
}

// Takes a date, optionally followed by T or a blank with hours, minutes and optional seconds, and
// then by Z or an offset. Without a time it means midnight, without a zone UTC. Fractions of a
// second are refused. *utc is written on success alone.
bool parseTime(const std::string &text, std::string *utc) {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  // The order matters: the length is checked before positions 4 and 7 are read.
  if (!digits(text, 0, 4, &year) || text.size() < 10 || text[4] != '-' ||
      !digits(text, 5, 2, &month) || text[7] != '-' || !digits(text, 8, 2, &day)) {
    return false;
  }
  std::size_t i = 10;
  if (i < text.size() && (text[i] == 'T' || text[i] == ' ')) {
    if (!digits(text, i + 1, 2, &hour) || i + 3 >= text.size() || text[i + 3] != ':' ||
        !digits(text, i + 4, 2, &minute)) {
      return false;
    }
    // The separator, two digits, the colon and two digits make 6 characters; the seconds with
    // their colon make 3 more.
    i += 6;
    if (i < text.size() && text[i] == ':') {
      if (!digits(text, i + 1, 2, &second)) {
        return false;
      }
      i += 3;
    }
  }
  long offset = 0;  // seconds east of UTC
  if (i < text.size()) {
    if (text[i] == 'Z' && i + 1 == text.size()) {
      ++i;
    } else if (text[i] == '+' || text[i] == '-') {
      int oh = 0;
      int om = 0;
      // Finds the minutes of the offset with or without a colon: in +02:30 they start 4 characters
      // after the sign, in +0230 3 after it. In a shorter text the sign itself is compared with
      // the colon, which avoids reading past the end, and the digits() calls then fail.
      const std::size_t m = text[i + 3 < text.size() ? i + 3 : i] == ':' ? i + 4 : i + 3;
      if (!digits(text, i + 1, 2, &oh) || !digits(text, m, 2, &om) || m + 2 != text.size() ||
          oh > 23 || om > 59) {
        return false;
      }
      // East of UTC is positive: +02:30 gives 2 * 3600 + 30 * 60 = 9000.
      offset = (oh * 3600L + om * 60L) * (text[i] == '-' ? -1 : 1);
      i = text.size();
    } else {
      return false;
    }
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
    return false;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC whatever the time zone of the process, so this is the time as
  // written, with the offset still in it.
  const time_t local = timegm(&tm);
  std::tm check{};
  // timegm folds an impossible day (31 April) into the next month.
  if (gmtime_r(&local, &check) == nullptr || check.tm_mday != day) {
    return false;
  }
  // 12:00 at +02:30 is 09:30 UTC, so the offset is subtracted. The day may change by this, which
  // is why the check of the day comes before it.
  const time_t at = local - offset;
  std::tm out{};
  if (gmtime_r(&at, &out) == nullptr) {
    return false;
  }
  // The milliseconds are written as .000 to give the text the same width as the times SQLite
  // stores, so that comparing the texts compares the times.
  char buffer[64];
  (void)std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.000Z",
                      out.tm_year + 1900, out.tm_mon + 1, out.tm_mday, out.tm_hour, out.tm_min,
                      out.tm_sec);
  *utc = buffer;
  return true;
}

}  // namespace history
}  // namespace edhost
