// SPDX-License-Identifier: Apache-2.0
// The store backends behind the store interface; only store.cpp picks one.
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

// Why a stored value cannot travel to a command library as text, or empty
// when it can: a NUL byte, where the library's copy would end. Bytes that
// are not UTF-8 travel exactly (the envelope encodes them), so that a row
// that holds them can still be read, changed and deleted.
std::string untransportable(const char *text, std::size_t length);

}  // namespace edhost

#endif
