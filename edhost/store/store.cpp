// SPDX-License-Identifier: Apache-2.0
#include "store/store.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "store/backends.h"
#include "store/conninfo.h"

namespace edhost {
namespace {

PasswordAsker asker_ = nullptr;

}  // namespace

void setPasswordAsker(PasswordAsker asker) { asker_ = asker; }
PasswordAsker passwordAsker() { return asker_; }

bool Store::isConnectionString(const std::string &name) {
  return name.find("://") != std::string::npos || name.find('=') != std::string::npos;
}

std::string Store::shownName(const std::string &name) {
  return isConnectionString(name) ? conninfo::shownName(name) : name;
}

void Store::hideSecretsInPlace(char *name) {
  // Without the client library, which is loaded only for a PostgreSQL
  // store: its own reading hides at least as much.
  if (name != nullptr && isConnectionString(name)) {
    conninfo::scrub(name);
  }
}

std::unique_ptr<Store> Store::open(const std::string &name, std::string *error) {
  return isConnectionString(name) ? openPostgresStore(name, error) : openSqliteStore(name, error);
}

std::unique_ptr<Store> Store::create(const std::string &name, std::string *error) {
  return isConnectionString(name) ? createPostgresStore(name, error)
                                  : createSqliteStore(name, error);
}

Store::Upgrade Store::upgrade(const std::string &name, bool dryRun, std::string *error) {
  if (isConnectionString(name)) {
    return upgradePostgresStore(name, dryRun, error);
  }
  return upgradeSqliteStore(name, dryRun, error);
}

std::string untransportable(const char *text, std::size_t length) {
  if (std::memchr(text, '\0', length) != nullptr) {
    return "holds a NUL byte (a command library's copy of it would end there)";
  }
  return std::string();
}

std::string currentAccount() { return accountName(geteuid()); }

std::string accountName(uid_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) {
    size = 16384;
  }
  std::string buffer(static_cast<std::size_t>(size), '\0');
  passwd entry{};
  passwd *found = nullptr;
  int rc = 0;
  while ((rc = getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  // Short of memory the account cannot be told: it is not "#UID", whose
  // rights are another account's.
  if (rc == ENOMEM || (found == nullptr && errno == ENOMEM)) {
    throw std::bad_alloc();
  }
  if (found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0') {
    return "#" + std::to_string(uid);
  }
  return found->pw_name;
}

}  // namespace edhost
