// SPDX-License-Identifier: Apache-2.0
#include "cli/history.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/builtins.h"
#include "cli/commit.h"
#include "common/text.h"
#include "output/console.h"
#include "output/listing.h"
#include "output/table.h"
#include "services/display.h"
#include "store/history.h"
#include "store/store.h"

namespace edhost {

// Lists recorded changes, shows one change cell by cell, prunes old changes and undoes a change.
// Each command runs in two steps: readHistoryWords or readUndoWords turns the arguments into a
// struct without touching a store, then runHistory or runUndo works from that struct on a store
// handed to it. Listing and showing only read. Pruning and undoing work inside a store transaction
// that ends in commitChange or a rollback, and a dry run does the real work before rolling back.
// Results go to stdout, errors to stderr, and the functions return an exit status.
const char kHistoryUsage[] =
    "history [CHANGE] [--since DATE] [--account A] [--command C]\n"
    "                     [--limit N] [[--store] STORE]\n"
    "       edhost history --prune-before DATE [[--store] STORE]";
// usage() prints "edhost " in front of these texts, so they start at the command word; a further
// form on a line of its own has to spell out "edhost" itself.
const char kUndoUsage[] = "undo CHANGE [--yes] [[--store] STORE]";

namespace {

// Returns the exit status so that a caller can write "return usage(...)". The message is printed
// as given, so callers pass user text through visibleText first.
int usage(const char *command, const char *usageText, const std::string &message) {
  say(stderr, "edhost %s: %s\nUsage: edhost %s\n", command, message.c_str(), usageText);
  return kExitUsage;
}

// Eighteen digits at most keeps std::stoll from overflowing: 999999999999999999 fits in a long
// long, while some 19-digit numbers do not. Signs and blanks are refused too, so a caller that has
// tested a text here can convert it without catching exceptions.
bool isNumber(const std::string &text) {
  return !text.empty() && text.size() <= 18 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// The words of a built-in that reads its own options: each option with its
// value (--name VALUE or --name=VALUE), the flags, and the operands.
struct Words {
  // Pairs stay in the order given and repeats are kept, with the dashes still in the name; it is
  // for the reader of the pairs to decide what a repeat means.
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> flags;
  std::vector<std::string> operands;
};

// Sorts the arguments into out in one pass. On false, error holds the reason and out may be partly
// filled, so it should not be used. With "--limit" among valued, both "--limit 5" and "--limit=5"
// give the pair ("--limit", "5").
bool readWords(const std::vector<std::string> &args, const std::vector<std::string> &valued,
               const std::vector<std::string> &flags, Words *out, std::string *error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    // An empty argument or a lone "-" counts as an operand; the size test also comes first so that
    // arg[0] is never read from an empty text.
    if (arg.size() < 2 || arg[0] != '-') {
      out->operands.push_back(arg);
      continue;
    }
    // Only the first '=' splits, so a value may contain more of them. Without one, equals is npos
    // and substr returns the whole argument.
    const std::size_t equals = arg.find('=');
    const std::string option = arg.substr(0, equals);
    bool known = false;
    for (const std::string &name : valued) {
      if (option != name) {
        continue;
      }
      known = true;
      if (equals != std::string::npos) {
        out->values.emplace_back(option, arg.substr(equals + 1));
      } else if (i + 1 < args.size()) {
        // The increment consumes the next argument so that the outer loop does not read it again.
        // It is taken whatever it looks like: "--account --limit" makes "--limit" the account.
        out->values.emplace_back(option, args[++i]);
      } else {
        *error = "option " + option + " needs a value";
        return false;
      }
    }
    for (const std::string &name : flags) {
      // The whole argument is compared, not the part before '=', so a flag given with a value
      // stays unknown and is refused below.
      if (arg == name) {
        known = true;
        out->flags.push_back(arg);
      }
    }
    if (!known) {
      *error = "unknown option " + visibleText(arg);
      return false;
    }
  }
  return true;
}

// An empty command marks a change made outside edhost; otherwise the full words are shown, not
// just the command. The result is raw text, which callers pass through visibleText.
std::string commandOf(const history::Change &c) {
  return c.command.empty() ? "(outside edhost)" : c.words;
}

std::string accountOf(const history::Change &c) {
  return c.account.empty() ? "(unknown)" : shownName(c.account);
}

// A null in a row that exists prints as NULL; addRow prints "-" where there is no value on that
// side at all.
std::string valueText(const SqlValue &v) { return v.null ? "NULL" : visibleText(v.text); }

// What one row was and became, column by column: every column for a row
// that came or went, the changed ones for a row that was rewritten.
void addRow(Table *table, const history::Row &row) {
  const std::vector<std::string> &columns = history::columnsOf(row.table);
  const std::string what = std::string(history::tableNoun(row.table)) + " " + visibleText(row.key);
  bool first = true;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // A null pointer stands for "no value on this side": the row did not exist then, or its
    // recorded values are fewer than the table's columns. The size test keeps a short row from
    // being read past its end.
    const SqlValue *before = row.hasBefore && c < row.before.size() ? &row.before[c] : nullptr;
    const SqlValue *after = row.hasAfter && c < row.after.size() ? &row.after[c] : nullptr;
    // The null marks are compared along with the texts, so a cell going from null to an empty text
    // still counts as changed.
    if (before != nullptr && after != nullptr && before->null == after->null &&
        before->text == after->text) {
      continue;
    }
    // Leaves out cells with nothing to tell, such as a null column of a row that was just added:
    // before is absent and after is null.
    if ((before == nullptr || before->null) && (after == nullptr || after->null)) {
      continue;
    }
    // Only the row's first printed line names it; the lines under it leave that cell blank, so
    // they read as one group.
    table->add({first ? what : "", columns[c], before != nullptr ? valueText(*before) : "-",
                after != nullptr ? valueText(*after) : "-"});
    first = false;
  }
  // No column was printed, yet the row still gets one line, so that every row of the change
  // appears in the table.
  if (first) {
    table->add({what, "", "(unchanged)", "(unchanged)"});
  }
}

void describe(const history::Change &c) {
  say(stdout, "Change %lld  %s  %s\n", c.number, c.at.c_str(), accountOf(c).c_str());
  // The command and the machine are marked "as the client said" because they are the client's own
  // claim, not something the store established.
  say(stdout, "  command: %s%s\n", visibleText(commandOf(c)).c_str(),
      c.command.empty() ? "" : " (as the client said)");
  if (!c.host.empty()) {
    say(stdout, "  machine: %s (as the client said)\n", visibleText(c.host).c_str());
  }
  if (c.undoes > 0) {
    say(stdout, "  undoes change %lld\n", c.undoes);
  }
  say(stdout, "  %s\n", c.summary.c_str());
}

// Rows of texts in a script format, as one section of records.
bool writeTexts(ListFormat format, const std::string &store, const char *name,
                std::vector<std::string> columns,
                const std::vector<std::vector<std::string>> &rows) {
  // The lambda holds rows by reference, which works because writeRecords runs before this function
  // returns. Cells are filled by position, so each row must list its texts in the order of columns
  // and hold no more of them.
  RecordSection section = RecordSection::indexed(
      name, std::move(columns), rows.size(), [&rows](std::size_t i, RecordRow *row) {
        for (std::size_t c = 0; c < rows[i].size(); ++c) {
          (*row)[c] = RecordValue::of(rows[i][c]);
        }
      });
  return writeRecords(stdout, store, {section}, format);
}

// Tells a failed read from a change that does not exist: the first is a store failure, the second
// a usage error, since the number came from the command line.
int showOne(Store &store, long long number, ListFormat format) {
  history::Change change;
  std::vector<history::Row> rows;
  bool found = false;
  std::string error;
  if (!history::show(store, number, &change, &rows, &found, &error)) {
    say(stderr, "edhost: cannot read the history of %s: %s\n",
        visibleText(store.location()).c_str(), visibleText(error).c_str());
    return kExitStoreFailure;
  }
  if (!found) {
    say(stderr, "edhost history: %s has no change %lld.\n", visibleText(store.location()).c_str(),
        number);
    return kExitUsage;
  }
  // Script formats get one record per column of each row, unchanged columns included, unlike the
  // table. A row with three columns gives three records that share the change, table and key.
  if (format != ListFormat::table) {
    std::vector<std::vector<std::string>> records;
    for (const history::Row &row : rows) {
      const std::vector<std::string> &columns = history::columnsOf(row.table);
      for (std::size_t c = 0; c < columns.size(); ++c) {
        // A null and an absent value both become an empty text here, so these records do not show
        // the difference that the table shows with NULL and "-".
        auto text = [](bool has, const std::vector<SqlValue> &values, std::size_t i) {
          return has && i < values.size() && !values[i].null ? values[i].text : std::string();
        };
        records.push_back({std::to_string(change.number), history::tableNoun(row.table), row.key,
                           columns[c], text(row.hasBefore, row.before, c),
                           text(row.hasAfter, row.after, c)});
      }
    }
    if (!writeTexts(format, store.location(), "rows",
                    {"change", "table", "key", "column", "before", "after"}, records)) {
      noteWriteFailure(stdout);
      return kExitCannotWrite;
    }
    return kExitOk;
  }
  describe(change);
  Table table({"ROW", "COLUMN", "BEFORE", "AFTER"});
  for (const history::Row &row : rows) {
    addRow(&table, row);
  }
  say(stdout, "%s", table.format("  ", 0).c_str());
  return kExitOk;
}

// Removes the changes made before the time, as one recorded change. On
// SQLite an administrator may; on PostgreSQL the owner role's function
// decides, which a superuser or a role granted EXECUTE on it may call.
int pruneHistory(Store &store, const Options &options, const std::string &before) {
  const std::string where = visibleText(store.location());
  std::string error;
  const bool postgres = store.dialect() == Store::Dialect::postgres;
  // SQLite has no roles of its own to refuse the prune, so the check is made here, before the
  // transaction starts. On PostgreSQL the refusal comes back as an error from history::prune.
  if (!postgres) {
    bool administrator = false;
    if (!store.isAdministrator(store.account(), &administrator, &error)) {
      say(stderr, "edhost: cannot read the administrators of %s: %s\n", where.c_str(),
          visibleText(error).c_str());
      return kExitStoreFailure;
    }
    if (!administrator) {
      say(stderr,
          "edhost: %s %s is not an administrator of %s; ask an administrator to prune its "
          "history.\n",
          store.accountKind(), shownName(store.account()).c_str(), where.c_str());
      return kExitNotPermitted;
    }
  }
  store.setClaim(history::claimOf("history", options.args));
  StoreFault fault;
  if (!store.beginHistoryChange(&fault)) {
    say(stderr, "edhost: cannot prune the history of %s: %s; nothing was changed.\n", where.c_str(),
        visibleText(fault.message).c_str());
    return kExitStoreFailure;
  }
  long long removed = 0;
  if (!history::prune(store, before, &removed, &error)) {
    // The rollback's own error is dropped so that the message below reports the error that caused
    // it.
    std::string ignored;
    store.rollback(&ignored);
    // The error arrives only as text, so a refusal is recognised by PostgreSQL's wording. It gets
    // its own status and advice; other errors are reported as store failures.
    if (postgres && error.find("permission denied") != std::string::npos) {
      say(stderr,
          "edhost: %s %s may not prune the history of %s: only a superuser, or a role that "
          "the database administrator allowed with GRANT EXECUTE ON FUNCTION %s TO ROLE, may "
          "prune it. Nothing was changed.\n",
          store.accountKind(), shownName(store.account()).c_str(), where.c_str(),
          history::kPruneFunction);
      return kExitNotPermitted;
    }
    say(stderr, "edhost: cannot prune the history of %s: %s; nothing was changed.\n", where.c_str(),
        visibleText(error).c_str());
    return kExitStoreFailure;
  }
  // The prune has already run inside the transaction, so removed is the real count and not an
  // estimate; the rollback then puts the changes back.
  if (options.dryRun) {
    std::string ignored;
    store.rollback(&ignored);
    say(stdout, "Dry run: would remove %lld change%s made before %s; nothing was changed.\n",
        removed, removed == 1 ? "" : "s", before.c_str());
    return kExitOk;
  }
  // A commit can fail in two ways. When the outcome is unknown, the change may have been kept, so
  // the user is pointed to edhost history; only otherwise may the message say that the store is
  // unchanged.
  if (!commitChange(store, &fault)) {
    if (fault.outcomeUnknown) {
      return tellOutcomeUnknown("history --prune-before", where.c_str(), fault, "edhost history");
    }
    say(stderr, "edhost: the store failed while the history was pruned: %s; %s is unchanged.\n",
        visibleText(fault.message).c_str(), where.c_str());
    return kExitStoreFailure;
  }
  say(stdout, "Removed %lld change%s made before %s from the history of %s.\n", removed,
      removed == 1 ? "" : "s", before.c_str(), where.c_str());
  return kExitOk;
}

// The changes listed, in the format asked for.
int listChanges(const Store &store, const HistoryWords &words,
                const std::vector<history::Change> &changes) {
  const history::Filter &filter = words.filter;
  if (words.format != ListFormat::table) {
    std::vector<std::vector<std::string>> records;
    records.reserve(changes.size());
    for (const history::Change &c : changes) {
      // Records carry the raw fields instead of the table's placeholders. For a change made
      // outside edhost the table shows "(outside edhost)", while a record has an empty command and
      // "yes" under outside. The order must match the column names passed to writeTexts below.
      records.push_back({std::to_string(c.number), c.at, c.account, c.host, c.command, c.words,
                         c.command.empty() ? "yes" : "no",
                         c.undoes > 0 ? std::to_string(c.undoes) : "", c.summary});
    }
    if (!writeTexts(words.format, store.location(), "changes",
                    {"change", "time", "account", "machine", "command", "words", "outside",
                     "undoes", "summary"},
                    records)) {
      noteWriteFailure(stdout);
      return kExitCannotWrite;
    }
    return kExitOk;
  }
  // Reached only for the table format; script formats write their section even with no rows. "That
  // matches" is added when a since, account or command filter was given, as the history itself may
  // then not be empty.
  if (changes.empty()) {
    say(stdout, "%s has no recorded change%s.\n", visibleText(store.location()).c_str(),
        filter.since.empty() && filter.account.empty() && filter.command.empty() ? ""
                                                                                 : " that matches");
    return kExitOk;
  }
  Table table({"CHANGE", "TIME (UTC)", "ACCOUNT", "COMMAND", "WHAT"});
  table.allowShortening(3);
  for (const history::Change &c : changes) {
    table.add({std::to_string(c.number), c.at, accountOf(c), visibleText(commandOf(c)), c.summary});
  }
  say(stdout, "%s", table.format("", 0).c_str());
  return kExitOk;
}

}  // namespace

// Fills read and returns kExitOk, or says what is wrong and returns kExitUsage. The change number
// in read must be 0 on entry, because 0 is what marks it as not yet given.
int readHistoryWords(const Options &options, HistoryWords *read) {
  Words words;
  std::string error;
  if (!readWords(options.args, {"--since", "--account", "--command", "--limit", "--prune-before"},
                 {}, &words, &error)) {
    return usage("history", kHistoryUsage, error);
  }
  std::string &pruneBefore = read->pruneBefore;
  history::Filter &filter = read->filter;
  if (!options.format.empty() && !parseListFormat(options.format, &read->format)) {
    return usage("history", kHistoryUsage,
                 "unknown format " + visibleText(options.format) + " (table, json, csv or tsv)");
  }
  // Values are applied in the order given, so a later --account, --command or --limit replaces an
  // earlier one.
  for (const auto &[option, value] : words.values) {
    if (option == "--since" && !history::parseTime(value, &filter.since)) {
      return usage("history", kHistoryUsage,
                   "not an ISO 8601 date or time: '" + visibleText(value) +
                       "' (such as 2024-05-01, 2024-05-01T08:30 or 2024-05-01T08:30:00+02:00)");
    }
    if (option == "--prune-before" && !history::parseTime(value, &pruneBefore)) {
      return usage("history", kHistoryUsage,
                   "not an ISO 8601 date or time: '" + visibleText(value) +
                       "' (such as 2024-05-01, 2024-05-01T08:30 or 2024-05-01T08:30:00+02:00)");
    }
    if (option == "--account") {
      filter.account = value;
    } else if (option == "--command") {
      filter.command = value;
    } else if (option == "--limit") {
      // A limit must be above zero: "0" and "000" consist of zeros only and are refused, while
      // "050" passes and gives 50.
      if (!isNumber(value) || value.find_first_not_of('0') == std::string::npos) {
        return usage("history", kHistoryUsage, "not a count: '" + visibleText(value) + "'");
      }
      filter.limit = std::stoll(value);
    }
  }
  long long &change = read->change;
  for (const std::string &operand : words.operands) {
    // The first number above zero is the change, and everything after it is a store, even if it is
    // made of digits: "12 34" means change 12 and a store named 34. A number too long for isNumber
    // is taken as a store as well.
    if (isNumber(operand) && change == 0) {
      change = std::stoll(operand);
    } else {
      read->stores.push_back(operand);
    }
  }
  // The pair for --prune-before is itself in values, so a size above 1 means another option, or
  // --prune-before given twice. Store operands are still allowed.
  if (!pruneBefore.empty() && (change > 0 || words.values.size() > 1 || !options.format.empty())) {
    return usage("history", kHistoryUsage, "--prune-before takes no other option or change");
  }
  return kExitOk;
}

// A prune time decides first, then a change number; without either, the changes are listed. The
// since, account, command and limit filters take part only in the listing.
int runHistory(const Options &options, const HistoryWords &words, Store &store) {
  if (!words.pruneBefore.empty()) {
    return pruneHistory(store, options, words.pruneBefore);
  }
  if (words.change > 0) {
    return showOne(store, words.change, words.format);
  }
  std::vector<history::Change> changes;
  std::string error;
  if (!history::list(store, words.filter, &changes, &error)) {
    say(stderr, "edhost: cannot read the history of %s: %s\n",
        visibleText(store.location()).c_str(), visibleText(error).c_str());
    return kExitStoreFailure;
  }
  return listChanges(store, words, changes);
}

// Passes no option names to readWords, so any option still in options.args is refused as unknown;
// --yes reaches confirmUndo through options.yes instead.
int readUndoWords(const Options &options, UndoWords *read) {
  Words words;
  std::string error;
  if (!readWords(options.args, {}, {}, &words, &error)) {
    return usage("undo", kUndoUsage, error);
  }
  // The order of the tests matters: the operand must exist before it is read, and must pass
  // isNumber before std::stoll, which would throw on other text. Zero is refused because it names
  // no change.
  if (words.operands.empty() || !isNumber(words.operands[0]) ||
      std::stoll(words.operands[0]) == 0) {
    return usage("undo", kUndoUsage, "name the number of one change (see edhost history)");
  }
  read->number = std::stoll(words.operands[0]);
  read->stores.assign(words.operands.begin() + 1, words.operands.end());
  return kExitOk;
}

namespace {

// The change to undo, read with its rows, when it can be undone: kExitOk,
// or the status of why not, said.
int readUndoable(Store &store, long long number, const std::string &where, history::Change *change,
                 std::vector<history::Row> *rows) {
  std::string error;
  bool found = false;
  if (!history::show(store, number, change, rows, &found, &error)) {
    say(stderr, "edhost: cannot read the history of %s: %s; nothing was changed.\n", where.c_str(),
        visibleText(error).c_str());
    return kExitStoreFailure;
  }
  if (!found) {
    say(stderr, "edhost undo: %s has no change %lld; nothing was changed.\n", where.c_str(),
        number);
    return kExitUsage;
  }
  // Checks every row before anything is restored: one row of either kind refuses the whole undo,
  // so a change is never put back in part.
  for (const history::Row &row : *rows) {
    if (row.table == history::kPruned) {
      say(stderr,
          "edhost undo: change %lld pruned the history; what it removed cannot be put back. "
          "Nothing was changed.\n",
          number);
      return kExitUsage;
    }
    if (row.table == 'A') {
      say(stderr,
          "edhost undo: change %lld changed the administrators; undo that with edhost grant or "
          "edhost revoke. Nothing was changed.\n",
          number);
      return kExitNotPermitted;
    }
  }
  return kExitOk;
}

// kExitOk when no later change touched a row the change did, else
// kExitConflict with each such row listed.
int checkNoLaterChange(Store &store, long long number, const std::string &where) {
  std::string error;
  std::vector<history::Conflict> conflicts;
  if (!history::conflicts(store, number, &conflicts, &error)) {
    say(stderr, "edhost: cannot check change %lld on %s: %s; nothing was changed.\n", number,
        where.c_str(), visibleText(error).c_str());
    return kExitStoreFailure;
  }
  if (!conflicts.empty()) {
    say(stderr,
        "edhost undo: change %lld cannot be undone: %zu row%s it changed %s been changed since; "
        "nothing was changed.\n",
        number, conflicts.size(), conflicts.size() == 1 ? "" : "s",
        conflicts.size() == 1 ? "has" : "have");
    for (const history::Conflict &c : conflicts) {
      const std::string row = std::string(history::tableNoun(c.table)) + " " + visibleText(c.key);
      // A later number above zero names the change that touched the row. Otherwise the row differs
      // from what this change left, with no recorded change to explain it.
      if (c.later > 0) {
        say(stderr, "  %s: changed by change %lld\n", row.c_str(), c.later);
      } else {
        say(stderr, "  %s: not as change %lld left it, and no later change is recorded\n",
            row.c_str(), number);
      }
    }
    return kExitConflict;
  }
  return kExitOk;
}

// The preview: what each row becomes again.
void showUndo(const std::string &where, long long number, const history::Change &change,
              const std::vector<history::Row> &rows) {
  say(stdout, "Store %s\nUndoing change %lld (%s, %s: %s) puts back:\n", where.c_str(), number,
      change.at.c_str(), visibleText(commandOf(change)).c_str(), change.summary.c_str());
  Table table({"ROW", "COLUMN", "NOW", "AFTER THE UNDO"});
  for (const history::Row &row : rows) {
    // Swaps a copy, because restore later needs rows in their recorded direction. A cell changed
    // from "a" to "b" shows "b" under NOW and "a" under AFTER THE UNDO; a row the change added
    // shows "-" there. NOW is true only because checkNoLaterChange has already passed.
    history::Row reversed = row;
    std::swap(reversed.hasBefore, reversed.hasAfter);
    std::swap(reversed.before, reversed.after);
    addRow(&table, reversed);
  }
  say(stdout, "%s", table.format("  ", 0).c_str());
}

// Whether the undo goes ahead: asked unless --yes; kExitOk, or the status
// of a question unanswered or declined, said.
int confirmUndo(const Options &options, long long number) {
  // A dry run keeps nothing, so there is nothing to confirm.
  if (options.dryRun) {
    return kExitOk;
  }
  // Starting from forbidden covers --no-input, where no question is asked. With both --yes and
  // --no-input, --yes wins.
  Answer answer = options.yes ? Answer::yes : Answer::forbidden;
  if (!options.yes && !options.noInput) {
    Answering answering;
    answering.goAhead = "undo it";
    answering.stop = "keep it";
    answer = askYesNo("Undo change " + std::to_string(number) + "? [y/n] ", answering);
    closePromptLine();
  }
  // No answer is a usage error that --yes would cure; an answer other than yes is the user's
  // choice and gets its own status below, on stdout.
  if (answer == Answer::missing || answer == Answer::forbidden) {
    say(stderr,
        "edhost: undo asks for confirmation, but %s; nothing was changed. Give --yes to undo "
        "it without asking.\n",
        answer == Answer::forbidden
            ? "--no-input forbids asking"
            : "standard input, which is not a terminal, ended before an answer");
    return kExitUsage;
  }
  if (answer != Answer::yes) {
    say(stdout, "Change %lld was not undone; nothing was changed.\n", number);
    return kExitDeclined;
  }
  return kExitOk;
}

}  // namespace

// Reading the change, checking for later changes, previewing, asking and restoring all happen in
// one transaction, which stays open while the user is being asked. The order must hold: the
// preview relies on the conflict check, and restore on both the check and the consent.
int runUndo(const Options &options, const UndoWords &words, Store &store) {
  const long long number = words.number;
  std::string error;
  const std::string where = visibleText(store.location());
  store.setClaim(history::claimOf("undo", options.args, number));
  StoreFault fault;
  if (!store.begin(true, &fault)) {
    say(stderr, "edhost: cannot start the undo on %s: %s; nothing was changed.\n", where.c_str(),
        visibleText(fault.message).c_str());
    return kExitStoreFailure;
  }
  // Ends an early exit after begin: rolls back if a transaction is still open, then passes the
  // status through. A rollback error is dropped, since the reason for stopping has already been
  // said.
  auto stop = [&](int exitStatus) {
    std::string ignored;
    if (store.inTransaction()) {
      store.rollback(&ignored);
    }
    return exitStatus;
  };
  history::Change change;
  std::vector<history::Row> rows;
  int status = readUndoable(store, number, where, &change, &rows);
  if (status == kExitOk) {
    status = checkNoLaterChange(store, number, where);
  }
  if (status != kExitOk) {
    return stop(status);
  }
  showUndo(where, number, change, rows);
  if (const int confirmed = confirmUndo(options, number); confirmed != kExitOk) {
    return stop(confirmed);
  }
  // Runs in a dry run too, so a restore that would fail is reported there as well.
  if (!history::restore(store, rows, &error)) {
    say(stderr, "edhost: the undo of change %lld failed: %s; nothing was changed.\n", number,
        visibleText(error).c_str());
    return stop(kExitStoreFailure);
  }
  // The rollback in stop() takes back what restore just wrote.
  if (options.dryRun) {
    say(stdout, "Dry run: nothing was changed; %s is unchanged.\n", where.c_str());
    return stop(kExitOk);
  }
  // As in pruneHistory, the store is called unchanged only when the commit is known to have
  // failed.
  if (!commitChange(store, &fault)) {
    if (fault.outcomeUnknown) {
      return tellOutcomeUnknown("undo", where.c_str(), fault, "edhost history");
    }
    say(stderr, "edhost: the store failed while the undo ran: %s; %s is unchanged.\n",
        visibleText(fault.message).c_str(), where.c_str());
    return kExitStoreFailure;
  }
  say(stdout, "Change %lld was undone.\n", number);
  return kExitOk;
}

}  // namespace edhost
