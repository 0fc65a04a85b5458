#include "store/store.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text.h"
#include "store/backends.h"

namespace edhost {

bool Store::isConnectionString(const std::string &name) {
  return name.find("://") != std::string::npos || name.find('=') != std::string::npos;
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
  return openSqliteStore(name, error) != nullptr ? Upgrade::current : Upgrade::failed;
}

std::string untransportable(const char *text, std::size_t length) {
  if (std::memchr(text, '\0', length) != nullptr) {
    return "holds a NUL byte";
  }
  if (!isValidUtf8(text, length)) {
    return "is not valid UTF-8";
  }
  return std::string();
}

std::string currentAccount() {
  const uid_t uid = geteuid();
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) {
    size = 16384;
  }
  std::string buffer(static_cast<std::size_t>(size), '\0');
  passwd entry{};
  passwd *found = nullptr;
  while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_name == nullptr || found->pw_name[0] == '\0') {
    return "#" + std::to_string(uid);
  }
  return found->pw_name;
}

}  // namespace edhost
