// SPDX-License-Identifier: Apache-2.0
#include "cli/builtins.h"

#include "cli/history.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/commandwords.h"
#include "cli/exchange.h"
#include "cli/values.h"
#include "common/text.h"
#include "common/visible.h"
#include "output/console.h"
#include "output/destinations.h"
#include "output/listing.h"
#include "output/report.h"
#include "services/tracing.h"
#include "store/history.h"
#include "store/sample.h"
#include "store/store.h"

namespace edhost {

struct BuiltinCall {
  explicit BuiltinCall(const Options &given) : options(given), format(given.format) {}
  const Options &options;
  std::vector<std::string> operands;  // the command's operands, options taken out
  bool sample = false;                // init --sample
  bool force = false;                 // grant --force
  std::string format;                 // --format, for list
  std::string uses;                   // list --uses
  bool usesGiven = false;
  unsigned sections = 0;          // list's sections named, or 0 for all
  std::string store;              // the store's name, as its words named it
  std::unique_ptr<Store> opened;  // the store, for a built-in that needs it
  std::string account;            // grant's and revoke's
  ListFormat listFormat = ListFormat::table;
  HistoryWords history;
  UndoWords undo;
};

namespace {

int storeWords(const Builtin &, BuiltinCall &);
int init(const Builtin &, BuiltinCall &);
int listWords(const Builtin &, BuiltinCall &);
int list(const Builtin &, BuiltinCall &);
int accountWords(const Builtin &, BuiltinCall &);
int changeAdministrators(const Builtin &, BuiltinCall &);
int upgrade(const Builtin &, BuiltinCall &);
int historyWords(const Builtin &, BuiltinCall &);
int historyBuiltin(const Builtin &, BuiltinCall &);
int undoWords(const Builtin &, BuiltinCall &);
int undoBuiltin(const Builtin &, BuiltinCall &);
int exportCommand(const Builtin &, BuiltinCall &call) { return exportStore(call.options); }
int importCommand(const Builtin &, BuiltinCall &call) { return importStore(call.options); }

// The built-in commands, with what each needs; the help text is made from
// this table. export and import read their words, open their store and
// check the administrator themselves (import reads its file first).
const Builtin kBuiltins[] = {
    {"init", "init [--store] STORE [--sample]", "create a store (--sample: with a set of examples)",
     storeWords, init, kNeedsNothing, "--sample",
     "Creates the tables for event destinations and situations, with the default\n"
     "destination 0, and makes the account that runs it the store's first\n"
     "administrator.\n"
     "--sample adds a small set of destinations and situations to try the commands on.\n"
     "STORE is a file path (the embedded store; the file must not exist yet and is\n"
     "created with the mode 0660 as limited by the umask) or a PostgreSQL connection\n"
     "string, for a database that does not hold a store yet.\n"},
    {"list", "list [SECTION...] [--format F] [--uses ID] [[--store] STORE]",
     "show the destinations, situations and administrators", listWords, list, kNeedsStore, "--uses",
     "Shows the event destinations, the situations with their destination lists, and\n"
     "the administrators of the store, or only the sections named: destinations,\n"
     "situations, admins. Destinations that a situation names but that do not exist\n"
     "are marked. On a terminal the tables fit its width; through a pipe every value\n"
     "is shown whole. --format json, csv or tsv writes stable columns for scripts.\n"
     "--uses ID shows exactly the situations whose destination list names the\n"
     "destination, by the delete command's own rule. Anyone who may read the store\n"
     "may list it.\n"},
    {"grant", "grant ACCOUNT [--force] [--store STORE]", "make an account an administrator",
     accountWords, changeAdministrators, kNeedsAdministrator, "--force",
     "Makes ACCOUNT one of the store's administrators, who may run commands that\n"
     "change the store: an operating-system account for a store file, a database role\n"
     "for PostgreSQL. Only an administrator may grant. An account that does not exist\n"
     "is refused unless --force is given (for an account that will exist later).\n"},
    {"revoke", "revoke ACCOUNT [--store STORE]", "take administration away from an account",
     accountWords, changeAdministrators, kNeedsAdministrator, "",
     "Takes ACCOUNT out of the store's administrators. Only an administrator may\n"
     "revoke, and the last administrator that exists as an account cannot be removed.\n"},
    {"upgrade", "upgrade [--store] STORE", "bring a store to the form this edhost makes",
     storeWords, upgrade, kNamesStore, "",
     "Brings a PostgreSQL store made by an earlier edhost to the current form, in\n"
     "which the store's objects belong to a role of their own that nobody logs in as,\n"
     "and makes the store's LIKE dialect again where it was changed. It is run by the\n"
     "role that owns the earlier store's objects while that role may create roles, or\n"
     "by a superuser. A store made before the history of its changes, a file or a\n"
     "PostgreSQL store, gains it (run by the owner of the file or of the store's\n"
     "objects); nothing of the store is lost. A store in the current form is left as\n"
     "it is.\n"},
    {"history", kHistoryUsage, "show the changes made to the store", historyWords, historyBuiltin,
     kNeedsStore, "*",
     "Lists the changes recorded in the store, newest first: number, time (UTC),\n"
     "account, command and what it changed. --since DATE (ISO 8601, UTC unless a zone\n"
     "is given), --account, --command and --limit choose which; --format json, csv or\n"
     "tsv writes them for scripts. With CHANGE, shows that change with each row before\n"
     "and after. The account and the time are the store's; the command and the\n"
     "machine are what the client said. A change made outside edhost is shown as such.\n"
     "--prune-before DATE removes the changes made before DATE, as a change of its\n"
     "own: on a store file an administrator may; on PostgreSQL a superuser, or a role\n"
     "the database administrator granted EXECUTE on o4srv.edhost_prune(timestamptz).\n"},
    {"undo", kUndoUsage, "undo a recorded change", undoWords, undoBuiltin, kNeedsAdministrator, "*",
     "Puts back every row that the change touched as it was before it: a deleted\n"
     "destination comes back with its ID and properties, each rewritten situation\n"
     "gets back its SITINFO, a created row is removed. When a later change touched one\n"
     "of those rows nothing is changed, each such row is listed with the later change,\n"
     "and the exit status is 76. Shows what it will put back and asks first, unless\n"
     "--yes is given; --dry-run changes nothing. The undo is itself recorded, and may\n"
     "be undone. Only an administrator may undo. grant and revoke are undone by\n"
     "revoke and grant.\n"},
    {"export", "export [--output FILE [--force]] [[--store] STORE]",
     "write the destinations and situations as one JSON document", nullptr, exportCommand,
     kNamesStore, "--output --force",
     "Writes every column of the store's event destinations (by ID) and situations\n"
     "(by name), and for information its administrators, as one JSON document with a\n"
     "format and a version, read from one snapshot of the store. Every value is\n"
     "written exactly as stored; bytes that are not UTF-8 text as {\"bytes\":\n"
     "\"BASE64\"}. --output FILE writes the file (beside it first, then renamed over\n"
     "it); an existing file is replaced only with --force. Anyone who may read the\n"
     "store may export it.\n"},
    {"import", "import FILE|- [--replace|--exact] [--allow-missing] [STORE]",
     "bring a file's destinations and situations into the store", nullptr, importCommand,
     kNamesStore, "--replace --exact --allow-missing",
     "Brings the destinations and situations of a file written by export (or by hand)\n"
     "into the store, all or nothing, after checking every entry: a bad one is\n"
     "reported with its place (destinations[3].HOST1: ...) and nothing is changed. By\n"
     "default it adds what the store lacks and refuses entries that exist with other\n"
     "values, unless --replace; --exact makes the store equal to the file, deleting\n"
     "what the file lacks (but the default destination 0). Columns left out take\n"
     "their defaults in a new row and are kept in a changed one. A situation may give\n"
     "its destination list as the field \"destinations\" (an array of IDs), which must\n"
     "agree with its SITINFO's TDST entry; alone, it becomes that entry. A list\n"
     "naming a destination that neither the store nor the file has is refused\n"
     "(--allow-missing: warned about). The plan is shown first (whole with --format\n"
     "json, csv or tsv) and import asks before it changes anything, unless --yes;\n"
     "--dry-run shows the plan only. Only an administrator may import.\n"},
};

int usageError(const Builtin &builtin, const std::string &message) {
  say(stderr, "edhost %s: %s\nUsage: edhost %s\n", builtin.name, message.c_str(), builtin.usage);
  return kExitUsage;
}

// Why the store of the command could not be resolved, with the status.
int storeNotResolved(const Builtin &builtin, int status, const std::string &error) {
  if (status == kExitUsage) {
    return usageError(builtin, error);
  }
  say(stderr, "edhost %s: %s\n", builtin.name, error.c_str());
  return status;
}

// Names the store from the options and the operands that may name it;
// kExitOk, or the status of the error, said.
int nameStore(const Builtin &builtin, BuiltinCall &call, const std::vector<std::string> &operands) {
  std::string error;
  const int resolved = resolveStore(call.options, operands, &call.store, &error).status;
  return resolved == kExitOk ? kExitOk : storeNotResolved(builtin, resolved, error);
}

// The words of a built-in whose operands may only name its store.
int storeWords(const Builtin &builtin, BuiltinCall &call) {
  return nameStore(builtin, call, call.operands);
}

// The sections of list, in the order of its help.
const struct {
  const char *name;
  ListSection section;
} kSections[] = {
    {"destinations", kDestinations},
    {"situations", kSituations},
    {"admins", kAdministrators},
};

// Why an operand of list that is no section cannot be its store, or empty.
// It is a mistyped section when it is close to a section's name and the
// store is named otherwise (by --store, or by a later operand) or no file of
// that name exists.
std::string unknownSection(const BuiltinCall &call) {
  std::vector<std::vector<std::string>> names;
  for (const auto &s : kSections) {
    names.push_back({s.name});
  }
  const std::vector<std::string> &operands = call.operands;
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const std::string &word = operands[i];
    const std::string hint = didYouMean(word, names);
    const bool storeElsewhere = call.options.storeGiven || i + 1 < operands.size();
    if (!hint.empty() && (storeElsewhere || access(word.c_str(), F_OK) != 0)) {
      return "unknown section '" + visibleText(word) + "'" + hint +
             " (the sections are destinations, situations and admins)";
    }
  }
  return std::string();
}

// The width a table must fit: the terminal's, or 0 when the output is no
// terminal.
std::size_t terminalWidth(std::FILE *out) {
  const int fd = fileno(out);
  if (isatty(fd) == 0) {
    return 0;
  }
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  const char *columns = std::getenv("COLUMNS");
  const long n = columns != nullptr ? std::strtol(columns, nullptr, 10) : 0;
  return n > 0 ? static_cast<std::size_t>(n) : 80;
}

// The failure is reported when edhost ends, with every other write's.
int writeFailed() {
  noteWriteFailure(stdout);
  return kExitCannotWrite;
}

int init(const Builtin &, BuiltinCall &call) {
  const std::string &name = call.store;
  std::string error;
  if (call.options.dryRun) {
    say(stdout,
        "Dry run: would create the store %s%s, with the default destination 0; the account "
        "running this would be its first administrator. Nothing was created.\n",
        visibleText(Store::shownName(name)).c_str(),
        call.sample ? " with sample destinations and situations" : "");
    return kExitOk;
  }
  std::unique_ptr<Store> store = Store::create(name, &error);
  if (store == nullptr) {
    say(stderr, "edhost: cannot create store %s: %s\n", visibleText(Store::shownName(name)).c_str(),
        visibleLines(error).c_str());
    return kExitCannotCreate;
  }
  store->setClaim(history::claimOf("init", call.options.args));
  if (!fillStore(*store, call.sample, &error)) {
    say(stderr, "edhost: created store %s but could not fill it: %s\n",
        visibleText(store->location()).c_str(), visibleText(error).c_str());
    return kExitStoreFailure;
  }
  say(stdout, "Created store %s with the default destination 0%s; administrator: %s.\n",
      visibleText(store->location()).c_str(),
      call.sample ? " and sample destinations and situations" : "",
      shownName(store->account()).c_str());
  return kExitOk;
}

// list's words: its sections, its store, its format and the destination
// of --uses, as the delete command compares it (its identifier text);
// kExitOk, or the status of the error, said.
int listWords(const Builtin &builtin, BuiltinCall &call) {
  if (const std::string section = unknownSection(call); !section.empty()) {
    return usageError(builtin, section);
  }
  if (const int named = nameStore(builtin, call, call.operands); named != kExitOk) {
    return named;
  }
  if (!call.format.empty() && !parseListFormat(call.format, &call.listFormat)) {
    return usageError(builtin,
                      "unknown format " + visibleText(call.format) + " (table, json, csv or tsv)");
  }
  std::string uses;
  if (call.usesGiven && !readIdDigits(call.uses, &uses)) {
    return usageError(builtin, "not a destination ID: '" + visibleText(call.uses) + "'");
  }
  call.uses = uses;  // as the delete command compares it
  return kExitOk;
}

// The destinations and the administrators of the sections listed, after
// the check for damage that the script formats need: they write each
// situation as it is read, so nothing read from a damaged store is shown
// (the table's first reading of the situations is that check).
bool readListing(Store &store, unsigned sections, ListFormat format, Listing *listing,
                 std::string *error) {
  listing->store = store.location();
  return store.destinations(&listing->destinations, error) &&
         ((sections & kSituations) == 0 || format == ListFormat::table || store.intact(error)) &&
         ((sections & kAdministrators) == 0 ||
          store.administrators(&listing->administrators, error));
}

int list(const Builtin &, BuiltinCall &call) {
  std::string error;
  const ListFormat format = call.listFormat;
  const std::string &uses = call.uses;
  std::unique_ptr<Store> &store = call.opened;
  unsigned sections = call.sections != 0 ? call.sections : kAll;
  if (call.usesGiven && call.sections == 0) {
    sections = kSituations;
  }
  // One read-only transaction: the situations are read as they are
  // written, the table's twice, and every read sees the same rows.
  StoreFault fault;
  if (!store->begin(false, &fault)) {
    say(stderr, "edhost: cannot read store %s: %s\n", visibleText(store->location()).c_str(),
        visibleText(fault.message).c_str());
    return kExitStoreFailure;
  }
  auto cannotRead = [&]() {
    say(stderr, "edhost: cannot read store %s: %s\n", visibleText(store->location()).c_str(),
        visibleText(error).c_str());
    return kExitStoreFailure;
  };
  Listing listing;
  if (!readListing(*store, sections, format, &listing, &error)) {
    return cannotRead();
  }
  // The situations that name a destination that does not exist are listed
  // all the same: they are what a cleanup would have to mend.
  if (call.usesGiven && std::none_of(listing.destinations.begin(), listing.destinations.end(),
                                     [&](const Destination &d) { return d.id == uses; })) {
    say(stderr,
        "edhost list: destination %s does not exist in %s; the situations that name it are "
        "listed all the same.\n",
        uses.c_str(), visibleText(store->location()).c_str());
  }
  DestinationLists lists;
  listing.situations = [&](const std::function<void(const SituationRow &)> &take) {
    SituationRow row;
    return store->eachSituation(
        [&](const Situation &s) {
          // An entry is a piece of the text: a SITINFO without the ID's
          // digits names no such destination, and needs no reading.
          if (call.usesGiven && s.sitinfo.find(uses) == std::string::npos) {
            return;
          }
          const std::vector<std::string> *entries = nullptr;
          row.hasList = lists.read(s.sitinfo, &entries);
          if (call.usesGiven &&
              std::find(entries->begin(), entries->end(), uses) == entries->end()) {
            return;
          }
          row.destinations = *entries;
          row.name = s.name;
          row.sitinfo = s.sitinfo;
          take(row);
        },
        &error);
  };
  const std::size_t width = format == ListFormat::table ? terminalWidth(stdout) : 0;
  const bool written = writeListing(stdout, listing, format, sections, width);
  if (!error.empty()) {
    return cannotRead();
  }
  if (!written) {
    return writeFailed();
  }
  std::string ignored;
  (void)store->rollback(&ignored);
  return kExitOk;
}

// Whether the account may be granted: one that is an administrator already
// or exists, or, with --force on a store file, one that will exist later;
// kExitOk when it may, else the status, said.
int mayGrant(const BuiltinCall &call, Store &store, const std::string &account,
             const std::string &where) {
  const std::string shown = shownName(account);
  bool already = false;
  std::string error;
  if (!store.isAdministrator(account, &already, &error)) {
    say(stderr, "edhost: cannot read the administrators of %s: %s\n", where.c_str(),
        visibleText(error).c_str());
    return kExitStoreFailure;
  }
  if (already) {
    return kExitOk;
  }
  bool exists = false;
  if (!store.accountExists(account, &exists, &error)) {
    say(stderr, "edhost: cannot look up %s %s: %s\n", store.accountKind(), shown.c_str(),
        visibleText(error).c_str());
    return kExitStoreFailure;
  }
  if (!exists && !store.grantsToFutureAccounts()) {
    // The database grants only to roles that exist.
    say(stderr, "edhost grant: there is no role %s; create it first (CREATE ROLE).\n",
        shown.c_str());
    return kExitUsage;
  }
  if (!exists && !call.force) {
    say(stderr,
        "edhost grant: there is no %s %s; give --force to grant it to one that will exist "
        "later.\n",
        store.accountKind(), shown.c_str());
    return kExitUsage;
  }
  return kExitOk;
}

// Says how the grant or revoke ended; the exit status.
int tellAdministratorChange(const Builtin &builtin, Store::Change change, bool dryRun,
                            const std::string &shown, const std::string &where,
                            const std::string &error) {
  const bool granting = std::string(builtin.name) == "grant";
  switch (change) {
    case Store::Change::done:
      say(stdout, "%s%s %s an administrator of %s.\n", dryRun ? "Dry run: " : "", shown.c_str(),
          granting ? (dryRun ? "would become" : "is now")
                   : (dryRun ? "would no longer be" : "is no longer"),
          where.c_str());
      if (dryRun) {
        say(stdout, "Nothing was changed.\n");
      }
      return kExitOk;
    case Store::Change::unchanged:
      say(stdout, "%s %s an administrator of %s; nothing to %s.\n", shown.c_str(),
          granting ? "is already" : "is not", where.c_str(), builtin.name);
      return kExitOk;
    case Store::Change::lastAdministrator:
      say(stderr, "edhost: %s is the last administrator of %s and cannot be removed.\n",
          shown.c_str(), where.c_str());
      return kExitNotPermitted;
    case Store::Change::refused:
      say(stderr, "edhost %s: %s.\n", builtin.name, visibleText(error).c_str());
      return kExitNotPermitted;
    case Store::Change::failed:
      break;
  }
  say(stderr, "edhost: cannot %s: %s\n", builtin.name, visibleText(error).c_str());
  return kExitStoreFailure;
}

// The words of grant and revoke: one account; the store only by --store.
int accountWords(const Builtin &builtin, BuiltinCall &call) {
  if (call.operands.size() != 1 || call.operands[0].empty()) {
    return usageError(builtin, "name one account");
  }
  call.account = call.operands[0];
  return nameStore(builtin, call, {});
}

// grant and revoke, run by an administrator (the table says so).
int changeAdministrators(const Builtin &builtin, BuiltinCall &call) {
  const bool granting = std::string(builtin.name) == "grant";
  const std::string &account = call.account;
  std::string error;
  std::unique_ptr<Store> &store = call.opened;
  const std::string where = visibleText(store->location());
  if (granting) {
    if (const int status = mayGrant(call, *store, account, where); status != kExitOk) {
      return status;
    }
  }
  const bool dryRun = call.options.dryRun;
  store->setClaim(history::claimOf(builtin.name, call.options.args));
  const Store::Change change =
      granting ? store->grant(account, dryRun, &error) : store->revoke(account, dryRun, &error);
  return tellAdministratorChange(builtin, change, dryRun, shownName(account), where, error);
}

int upgrade(const Builtin &, BuiltinCall &call) {
  const std::string &name = call.store;
  std::string error;
  const std::string shown = visibleText(Store::shownName(name));
  const bool dryRun = call.options.dryRun;
  switch (Store::upgrade(name, dryRun, &error)) {
    case Store::Upgrade::done:
      say(stdout, "%s the store %s to the current form.%s\n",
          dryRun ? "Dry run: would bring" : "Brought", shown.c_str(),
          dryRun ? " Nothing was changed." : "");
      return kExitOk;
    case Store::Upgrade::current:
      say(stdout, "The store %s is in the current form; nothing to upgrade.\n", shown.c_str());
      return kExitOk;
    case Store::Upgrade::failed:
      break;
  }
  say(stderr, "edhost: cannot upgrade store %s: %s\n", shown.c_str(), visibleText(error).c_str());
  return kExitStoreFailure;
}

int historyWords(const Builtin &builtin, BuiltinCall &call) {
  if (const int read = readHistoryWords(call.options, &call.history); read != kExitOk) {
    return read;
  }
  return nameStore(builtin, call, call.history.stores);
}
int historyBuiltin(const Builtin &, BuiltinCall &call) {
  return runHistory(call.options, call.history, *call.opened);
}
int undoWords(const Builtin &builtin, BuiltinCall &call) {
  if (const int read = readUndoWords(call.options, &call.undo); read != kExitOk) {
    return read;
  }
  return nameStore(builtin, call, call.undo.stores);
}
int undoBuiltin(const Builtin &, BuiltinCall &call) {
  return runUndo(call.options, call.undo, *call.opened);
}

}  // namespace

const Builtin *findBuiltin(const std::string &name) {
  for (const Builtin &b : kBuiltins) {
    if (name == b.name) {
      return &b;
    }
  }
  return nullptr;
}

bool isHostCommandName(const std::string &name) {
  return name == "help" || findBuiltin(name) != nullptr;
}

const Builtin *builtinsBegin() { return std::begin(kBuiltins); }
const Builtin *builtinsEnd() { return std::end(kBuiltins); }

std::unique_ptr<Store> openStore(const std::string &name, int *status) {
  std::string error;
  const std::string shown = Store::shownName(name);
  EDHOST_TRACE(tracing::kFlow, "opening store %s", shown.c_str());
  std::unique_ptr<Store> store = Store::open(name, &error);
  if (store == nullptr) {
    EDHOST_TRACE(tracing::kError, "cannot open store %s: %s", shown.c_str(), error.c_str());
    say(stderr, "edhost: cannot open store %s: %s\n", visibleText(shown).c_str(),
        visibleLines(error).c_str());
    *status = kExitNoStore;
  }
  return store;
}

int mayChange(const Builtin &builtin, Store &store) {
  const std::string where = visibleText(store.location());
  const std::string self = store.account();
  bool listed = false;
  std::string error;
  if (!store.isAdministrator(self, &listed, &error)) {
    say(stderr, "edhost: cannot read the administrators of %s: %s\n", where.c_str(),
        visibleText(error).c_str());
    return kExitStoreFailure;
  }
  if (!listed) {
    say(stderr, "edhost: %s %s is not an administrator of %s; ask an administrator to %s.\n",
        store.accountKind(), shownName(self).c_str(), where.c_str(), builtin.name);
    return kExitNotPermitted;
  }
  return kExitOk;
}

void printBuiltinHelp(const Builtin &builtin) {
  say(stdout, "Usage: edhost %s\n\n%s", builtin.usage, builtin.text);
  if ((builtin.needs & kNamesStore) != 0) {
    say(stdout,
        "\nSTORE is the store: a file path, or a PostgreSQL URI or connection string.\n"
        "Without it, the environment variable EDHOST_STORE names the store.\n");
  }
}

namespace {

// The built-in run on what its table entry says it needs: its words read,
// its store opened, the administrator checked, once for every built-in.
int runSetUp(const Builtin &builtin, BuiltinCall &call) {
  if (builtin.words == nullptr) {
    return builtin.handler(builtin, call);
  }
  if (const int read = builtin.words(builtin, call); read != kExitOk) {
    return read;
  }
  if ((builtin.needs & kNeedsStore) == kNeedsStore) {
    int status = kExitOk;
    call.opened = openStore(call.store, &status);
    if (call.opened == nullptr) {
      return status;
    }
  }
  if ((builtin.needs & kNeedsAdministrator) == kNeedsAdministrator) {
    if (const int may = mayChange(builtin, *call.opened); may != kExitOk) {
      return may;
    }
  }
  return builtin.handler(builtin, call);
}

}  // namespace

int runBuiltin(const Builtin &builtin, const Options &options) {
  BuiltinCall call(options);
  // export and import read their own options and --format.
  if (builtin.handler == exportCommand || builtin.handler == importCommand) {
    return runSetUp(builtin, call);
  }
  // --format is list's and history's; the other built-ins have one way of answering.
  if (builtin.handler != list && builtin.handler != historyBuiltin && !options.format.empty() &&
      options.format != "table") {
    return usageError(
        builtin,
        "--format is for list, history, export, import and the commands of the command libraries");
  }
  const std::string flags = builtin.flags;
  if (flags == "*") {
    return runSetUp(builtin, call);  // its words step reads every word
  }
  const std::vector<std::string> &args = options.args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    const bool lists = builtin.handler == list;
    const std::size_t equals = arg.find('=');
    const std::string option = arg.compare(0, 2, "--") == 0 ? arg.substr(0, equals) : arg;
    if (lists && option == "--uses") {
      if (call.usesGiven) {
        return usageError(builtin, "option --uses given twice; give it once");
      }
      std::string value;
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return usageError(builtin, "option " + option + " needs a value");
      }
      call.uses = value;
      call.usesGiven = true;
    } else if (lists && std::any_of(std::begin(kSections), std::end(kSections),
                                    [&](const auto &s) { return arg == s.name; })) {
      for (const auto &s : kSections) {
        call.sections |= arg == s.name ? s.section : 0u;
      }
    } else if (arg == "--sample" && flags.find("--sample") != std::string::npos) {
      call.sample = true;
    } else if (arg == "--force" && flags.find("--force") != std::string::npos) {
      call.force = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::vector<std::vector<std::string>> names = hostOptionGroups();
      for (const std::string &flag : splitText(flags, ' ')) {
        if (!flag.empty()) {
          names.push_back({flag});
        }
      }
      return usageError(builtin, "unknown option " + visibleText(arg) + didYouMean(option, names));
    } else {
      call.operands.push_back(arg);
    }
  }
  return runSetUp(builtin, call);
}

}  // namespace edhost
