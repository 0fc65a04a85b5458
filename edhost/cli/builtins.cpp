#include "cli/builtins.h"
#include "output/console.h"

#include <sqlite3.h>

#include <cstdio>
#include <memory>

#include "output/report.h"
#include "store/sample.h"
#include "store/store.h"
#include "output/table.h"

namespace edhost {
namespace {

struct Builtin {
  const char *name;
  const char *usage;
  const char *text;
};

const Builtin kBuiltins[] = {
    {"init", "edhost init STORE [--sample]",
     "Creates a new store file with the tables for event destinations and situations, and\n"
     "lists the account that runs it as the store's first administrator. --sample fills the\n"
     "store with a small set of destinations and situations to try the commands on.\n"
     "The file must not exist yet. It is created with the mode 0660 as limited by the\n"
     "umask; change its mode or group to share it with other administrators.\n"},
    {"list", "edhost list [STORE]",
     "Shows the event destinations, the situations with their destination lists, and the\n"
     "administrators of the store, as aligned tables.\n"},
    {"grant", "edhost grant ACCOUNT",
     "Lists the operating-system account ACCOUNT among the store's administrators, who may\n"
     "run commands that change the store. Only an administrator may grant.\n"},
    {"revoke", "edhost revoke ACCOUNT",
     "Removes ACCOUNT from the store's administrators. Only an administrator may revoke,\n"
     "and the last administrator cannot be removed.\n"},
};

const Builtin *find(const std::string &name) {
  for (const Builtin &b : kBuiltins) {
    if (name == b.name) {
      return &b;
    }
  }
  return nullptr;
}

int usageError(const std::string &command, const std::string &message) {
  say(stderr, "edhost %s: %s\nUsage: %s\n", command.c_str(), message.c_str(), find(command)->usage);
  return kExitUsage;
}

// The store from --store or EDHOST_STORE, or from the one operand allowed.
bool storeOperand(const Options &options, std::string *path, int *status) {
  if (options.args.size() > 1 ||
      (options.args.size() == 1 && options.storeGiven && options.args[0] != options.store)) {
    *status = usageError(options.command, "give the store once");
    return false;
  }
  if (!options.args.empty()) {
    *path = options.args[0];
  } else if (options.storeGiven) {
    *path = options.store;
  } else {
    *status = usageError(options.command,
                         "no store given: name it, use --store FILE or set "
                         "EDHOST_STORE");
    return false;
  }
  return true;
}

std::unique_ptr<Store> openStore(const std::string &path, int *status) {
  std::string error;
  std::unique_ptr<Store> store = Store::open(path, &error);
  if (store == nullptr) {
    say(stderr, "edhost: cannot open store %s: %s\n", path.c_str(), error.c_str());
    *status = kExitNoStore;
  }
  return store;
}

int init(const Options &options) {
  std::vector<std::string> operands;
  bool sample = false;
  for (const std::string &arg : options.args) {
    if (arg == "--sample") {
      sample = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("init", "unknown option " + arg);
    } else {
      operands.push_back(arg);
    }
  }
  Options rest = options;
  rest.args = operands;
  std::string path;
  int status = kExitOk;
  if (!storeOperand(rest, &path, &status)) {
    return status;
  }
  const std::string account = currentAccount();
  std::string error;
  std::unique_ptr<Store> store = Store::create(path, account, &error);
  if (store == nullptr) {
    say(stderr, "edhost: cannot create store %s: %s\n", path.c_str(), error.c_str());
    return kExitCannotCreate;
  }
  if (sample && !fillSample(*store, &error)) {
    say(stderr, "edhost: created store %s but could not fill it: %s\n", store->location().c_str(),
        error.c_str());
    return kExitStoreFailure;
  }
  say(stdout, "Created store %s%s; administrator: %s.\n", store->location().c_str(),
      sample ? " with sample destinations and situations" : "", account.c_str());
  return kExitOk;
}

// The rows of one of edhost's own queries, as texts.
std::vector<std::vector<std::string>> query(Store &store, const char *sql, int columns) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt *stmt = nullptr;
  if (sqlite3_prepare_v2(store.db(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
    return rows;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < columns; ++c) {
      const unsigned char *t = sqlite3_column_text(stmt, c);
      row.emplace_back(t == nullptr ? "" : reinterpret_cast<const char *>(t));
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  return rows;
}

int list(const Options &options) {
  std::string path;
  int status = kExitOk;
  if (!storeOperand(options, &path, &status)) {
    return status;
  }
  std::unique_ptr<Store> store = openStore(path, &status);
  if (store == nullptr) {
    return status;
  }
  say(stdout, "Store %s\n\n", store->location().c_str());

  const auto destinations = query(*store,
                                  "SELECT ID, SRVRNAME, SRVRTYPE, DEFAULTSRVR, DESCRIPTION, HOST1, "
                                  "HOST2, HOST3, HOST4, HOST5, HOST6, HOST7, HOST8 "
                                  "FROM O4SRV.EVNTSERVER ORDER BY ID",
                                  13);
  say(stdout, "Event destinations (%zu):\n", destinations.size());
  Table d({"ID", "NAME", "TYPE", "DEFAULT", "HOSTS", "DESCRIPTION"});
  for (const auto &row : destinations) {
    std::string hosts;
    for (std::size_t h = 5; h < row.size(); ++h) {
      if (!row[h].empty()) {
        hosts += (hosts.empty() ? "" : ", ") + row[h];
      }
    }
    d.add({row[0], row[1], row[2], row[3], hosts, row[4]});
  }
  d.print(stdout, "  ");

  const auto situations =
      query(*store, "SELECT SITNAME, SITINFO FROM O4SRV.TSITDESC ORDER BY SITNAME", 2);
  say(stdout, "\nSituations (%zu):\n", situations.size());
  Table s({"NAME", "DESTINATIONS", "SITINFO"});
  for (const auto &row : situations) {
    s.add({row[0], showDestinations(destinationList(row[1])), row[1]});
  }
  s.print(stdout, "  ");

  std::string admins;
  for (const std::string &a : store->administrators()) {
    admins += (admins.empty() ? "" : ", ") + a;
  }
  say(stdout, "\nAdministrators: %s\n", admins.empty() ? "(none)" : admins.c_str());
  return kExitOk;
}

// grant and revoke: allowed to a listed administrator only.
int changeAdministrators(const Options &options) {
  const bool granting = options.command == "grant";
  if (options.args.size() != 1 || options.args[0].empty()) {
    return usageError(options.command, "name one account");
  }
  if (!options.storeGiven) {
    return usageError(options.command, "no store given: use --store FILE or set EDHOST_STORE");
  }
  const std::string &account = options.args[0];
  int status = kExitOk;
  std::unique_ptr<Store> store = openStore(options.store, &status);
  if (store == nullptr) {
    return status;
  }
  const std::string self = currentAccount();
  std::string error;
  bool listed = false;
  if (!store->isAdministrator(self, &error, &listed)) {
    say(stderr, "edhost: cannot read the administrators of %s: %s\n", store->location().c_str(),
        error.c_str());
    return kExitStoreFailure;
  }
  if (!listed) {
    say(stderr, "edhost: %s is not an administrator of %s; ask an administrator to %s.\n",
        self.c_str(), store->location().c_str(), granting ? "grant" : "revoke");
    return kExitNotPermitted;
  }
  if (granting) {
    if (store->grant(account, self, &error)) {
      say(stdout, "%s is now an administrator of %s.\n", account.c_str(),
          store->location().c_str());
    } else if (error.empty()) {
      say(stdout, "%s is already an administrator of %s.\n", account.c_str(),
          store->location().c_str());
    } else {
      say(stderr, "edhost: cannot grant: %s\n", error.c_str());
      return kExitStoreFailure;
    }
    return kExitOk;
  }
  switch (store->revoke(account, &error)) {
    case Store::Revoked::removed:
      say(stdout, "%s is no longer an administrator of %s.\n", account.c_str(),
          store->location().c_str());
      return kExitOk;
    case Store::Revoked::notListed:
      say(stdout, "%s is not an administrator of %s; nothing to revoke.\n", account.c_str(),
          store->location().c_str());
      return kExitOk;
    case Store::Revoked::lastAdministrator:
      say(stderr, "edhost: %s is the last administrator of %s and cannot be removed.\n",
          account.c_str(), store->location().c_str());
      return kExitNotPermitted;
    case Store::Revoked::failed:
      break;
  }
  say(stderr, "edhost: cannot revoke: %s\n", error.c_str());
  return kExitStoreFailure;
}

}  // namespace

bool isBuiltin(const std::string &command) { return find(command) != nullptr; }

void printBuiltinHelp(const std::string &command) {
  const Builtin *b = find(command);
  say(stdout, "Usage: %s\n\n%s", b->usage, b->text);
  say(stdout,
      "\nThe store may also be named by --store FILE or the environment variable "
      "EDHOST_STORE.\n");
}

int runBuiltin(const Options &options) {
  if (options.command == "init") {
    return init(options);
  }
  if (options.command == "list") {
    return list(options);
  }
  return changeAdministrators(options);
}

}  // namespace edhost
