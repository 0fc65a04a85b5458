// SPDX-License-Identifier: Apache-2.0
// The store backends behind the store interface, each keeping the contract
// stated in store.h; only store.cpp picks one, from its table of them.
#ifndef EDHOST_STORE_BACKENDS_H
#define EDHOST_STORE_BACKENDS_H

#include <memory>
#include <string>

#include "store/store.h"

namespace edhost {

std::unique_ptr<Store> openSqliteStore(const std::string &path, std::string *error);
std::unique_ptr<Store> createSqliteStore(const std::string &path, std::string *error);
std::unique_ptr<Store> openPostgresStore(const std::string &conninfo, std::string *error);
std::unique_ptr<Store> createPostgresStore(const std::string &conninfo, std::string *error);
Store::Upgrade upgradeSqliteStore(const std::string &path, bool dryRun, std::string *error);
Store::Upgrade upgradePostgresStore(const std::string &conninfo, bool dryRun, std::string *error);

// A backend: the form of the store names it serves, and what it does with
// such a name.
struct Backend {
  const char *name;  // the database that keeps the store: "SQLite", "PostgreSQL"
  // True for a store name of the form the backend serves.
  bool (*serves)(const std::string &name);
  std::unique_ptr<Store> (*open)(const std::string &name, std::string *error);
  std::unique_ptr<Store> (*create)(const std::string &name, std::string *error);
  Store::Upgrade (*upgrade)(const std::string &name, bool dryRun, std::string *error);
  // The name with every secret it carries shown as "***", and the same
  // secrets overwritten in place; a name without secrets is left as it is.
  std::string (*shownName)(const std::string &name);
  void (*hideSecretsInPlace)(char *name);
};

// The backend that serves the store's name: the first in the table whose
// form the name has. Every name has one.
const Backend &backendFor(const std::string &name);

// Why a stored value cannot travel to a command library as text, or empty
// when it can: a NUL byte, where the library's copy would end. Bytes that
// are not UTF-8 travel exactly (the envelope encodes them), so that a row
// that holds them can still be read, changed and deleted.
std::string untransportable(const char *text, std::size_t length);

}  // namespace edhost

#endif
