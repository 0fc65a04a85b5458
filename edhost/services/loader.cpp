// SPDX-License-Identifier: Apache-2.0
#include "services/loader.h"

#include <dlfcn.h>

#include <cstring>
#include <utility>

#include "services/tracing.h"

namespace edhost {
namespace {

// More entries than any command library has: a count beyond it is garbage.
constexpr std::uint64_t kMaxEntries = 256;

// The registrations of the library whose cnt1entd is running, or null when
// no library is being loaded.
struct Registration {
  std::vector<Command> commands;
  std::string error;
  int records = 0;
};
Registration *pending = nullptr;

std::string fieldText(const char *field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

}  // namespace

bool checkModuleRecord(const ModuleRecord *record, std::string *why) {
  if (record == nullptr) {
    *why = "the module record is missing";
    return false;
  }
  if (memchr(record->name, '\0', sizeof record->name) == nullptr) {
    *why = "the module name is not terminated within its field";
    return false;
  }
  if (record->name[0] == '\0') {
    *why = "the module name is empty";
    return false;
  }
  if (record->entryCount == 0 || record->entryCount > kMaxEntries) {
    *why = "the module record's entry count (" + std::to_string(record->entryCount) +
           ") is not between 1 and " + std::to_string(kMaxEntries);
    return false;
  }
  if (record->entries == nullptr) {
    *why = "the module record has no entry list";
    return false;
  }
  for (std::uint64_t i = 0; i < record->entryCount; ++i) {
    const ModuleEntry &entry = record->entries[i];
    const std::string where = "entry " + std::to_string(i + 1);
    if (memchr(entry.name, '\0', sizeof entry.name) == nullptr) {
      *why = where + "'s name is not terminated within its field";
      return false;
    }
    if (entry.name[0] == '\0') {
      *why = where + " has an empty name";
      return false;
    }
    if (entry.function == nullptr) {
      *why = where + " (" + entry.name + ") has no function";
      return false;
    }
  }
  return true;
}

Library loadLibrary(const std::string &path) {
  Library library;
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *why = dlerror();
    library.failure = LoadFailure::cannotLoad;
    library.error = why != nullptr ? why : "unknown reason";
    return library;
  }
  // The library stays loaded for the life of the program: its commands and
  // trace records are used until the end.
  dlerror();
  void *symbol = dlsym(handle, "cnt1entd");
  if (symbol == nullptr) {
    library.failure = LoadFailure::cannotLoad;
    library.error = "it has no registration function cnt1entd";
    return library;
  }
  void (*registration)();
  static_assert(sizeof registration == sizeof symbol, "function and object pointers differ");
  std::memcpy(&registration, &symbol, sizeof registration);

  Registration collected;
  pending = &collected;
  registration();
  pending = nullptr;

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
  for (Command &command : collected.commands) {
    command.library = file;
  }
  library.commands = std::move(collected.commands);
  return library;
}

}  // namespace edhost

// The host's contents registration. Accepts module records only while a
// library's cnt1entd runs; copies what it needs, keeping no pointer into the
// record. Returns 0 when the record was accepted.
extern "C" int vrmcnmnt(ModuleRecord *module, void *) {
  using edhost::pending;
  if (pending == nullptr) {
    EDHOST_TRACE(edhost::tracing::kError, "registration outside a library load refused");
    return 1;
  }
  ++pending->records;
  std::string why;
  if (!edhost::checkModuleRecord(module, &why)) {
    if (pending->error.empty()) {
      pending->error = why;
    }
    return 1;
  }
  const std::string moduleName = edhost::fieldText(module->name, sizeof module->name);
  for (std::uint64_t i = 0; i < module->entryCount; ++i) {
    const ModuleEntry &entry = module->entries[i];
    edhost::Command command;
    command.name = edhost::fieldText(entry.name, sizeof entry.name);
    command.function = entry.function;
    command.module = moduleName;
    pending->commands.push_back(std::move(command));
  }
  EDHOST_TRACE(edhost::tracing::kDetail, "module %s registered %llu entries", moduleName.c_str(),
               static_cast<unsigned long long>(module->entryCount));
  return 0;
}
