// SPDX-License-Identifier: Apache-2.0
#include "services/loader.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <new>
#include <set>
#include <utility>

#include "common/visible.h"
#include "services/callguard.h"
#include "services/tracing.h"

namespace edhost {
namespace {

// The libraries registered so far, by handle, with the path each came from.
std::vector<std::pair<void *, std::string>> registered;

// The symbol of the library itself, or null: dlsym also finds a name in the
// libraries the library depends on, which *owner then names.
void *ownSymbol(void *handle, const char *name, std::string *owner) {
  dlerror();
  void *symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    return nullptr;
  }
  link_map *mine = nullptr;
  Dl_info info{};
  link_map *theirs = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &mine) != 0 ||
      dladdr1(symbol, &info, reinterpret_cast<void **>(&theirs), RTLD_DL_LINKMAP) == 0 ||
      theirs == nullptr) {
    *owner = "an object edhost cannot name";
    return nullptr;
  }
  if (theirs != mine) {
    *owner = theirs->l_name != nullptr && theirs->l_name[0] != '\0' ? theirs->l_name : "edhost";
    return nullptr;
  }
  return symbol;
}

}  // namespace

bool checkInterfaceMarker(const EdhostPluginMagic &marker, std::string *why) {
  if (marker.magic != EDHOST_PLUGIN_MAGIC) {
    *why = tracing::format(
        "its interface marker edhost_plugin_magic does not begin with the magic "
        "number 0x%08x (it holds 0x%08x)",
        EDHOST_PLUGIN_MAGIC, marker.magic);
    return false;
  }
  if (marker.interfaceVersion != EDHOST_PLUGIN_INTERFACE) {
    *why = tracing::format("it was built for interface %u, this edhost speaks %u",
                           marker.interfaceVersion, EDHOST_PLUGIN_INTERFACE);
    return false;
  }
  if (marker.moduleRecordSize != sizeof(ModuleRecord) ||
      marker.moduleEntrySize != sizeof(ModuleEntry)) {
    *why = tracing::format(
        "it was built with module records of %u bytes and entries of %u bytes, this edhost's are "
        "%zu and %zu bytes",
        marker.moduleRecordSize, marker.moduleEntrySize, sizeof(ModuleRecord), sizeof(ModuleEntry));
    return false;
  }
  return true;
}

Library loadLibrary(const std::string &path) {
  Library library;
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  const std::string shown = visibleText(file);
  void *handle = nullptr;
  {
    // Its initialisers run here.
    CallGuard guard("command library " + shown + " (while it was loaded)", "nothing was changed");
    dlerror();
    handle = guard.run([&file] { return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL); });
  }
  if (handle == nullptr) {
    const char *why = dlerror();
    library.failure = LoadFailure::cannotLoad;
    library.error = why != nullptr ? why : "unknown reason";
    return library;
  }
  // The library stays loaded for the life of the program: its commands and
  // trace records are used until the end.
  for (const auto &known : registered) {
    if (known.first == handle) {
      library.sameAs = known.second;
      return library;
    }
  }
  std::string owner;
  if (const void *marker = ownSymbol(handle, "edhost_plugin_magic", &owner)) {
    std::string why;
    if (!checkInterfaceMarker(*static_cast<const EdhostPluginMagic *>(marker), &why)) {
      library.failure = LoadFailure::wrongInterface;
      library.error = why;
      return library;
    }
  }
  owner.clear();
  void *symbol = ownSymbol(handle, "cnt1entd", &owner);
  if (symbol == nullptr) {
    library.failure =
        owner.empty() ? LoadFailure::noRegistration : LoadFailure::foreignRegistration;
    library.error = owner.empty() ? "it has no registration function cnt1entd"
                                  : "it has no registration function cnt1entd of its own (the "
                                    "cnt1entd found through it is " +
                                        visibleText(owner) + "'s)";
    return library;
  }
  void (*registration)();
  static_assert(sizeof registration == sizeof symbol, "function and object pointers differ");
  std::memcpy(&registration, &symbol, sizeof registration);

  Registration collected;
  {
    const RegistrationWindow window(&collected);
    CallGuard guard("the registration (cnt1entd) of command library " + shown,
                    "nothing was changed");
    guard.run(registration);
  }
  if (collected.outOfMemory) {
    throw std::bad_alloc();  // back in the host: reported as out of memory
  }

  if (!collected.error.empty()) {
    library.failure = LoadFailure::badRegistration;
    library.error = "its module record is unusable: " + collected.error;
    return library;
  }
  if (collected.records == 0) {
    library.failure = LoadFailure::badRegistration;
    library.error = "its cnt1entd registered no module record";
    return library;
  }
  registered.emplace_back(handle, file);
  for (Command &command : collected.commands) {
    command.library = file;
  }
  library.commands = std::move(collected.commands);
  return library;
}

}  // namespace edhost
