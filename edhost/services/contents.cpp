// SPDX-License-Identifier: Apache-2.0
// The host's contents registration, as command libraries call it
// (vrmcnmnt): the module records a library registers while the loader runs
// its cnt1entd.
#include "services/contents.h"

#include <cstring>
#include <utility>

#include "services/tracing.h"

namespace edhost {
namespace {

// More entries than any command library has: a count beyond it is garbage.
constexpr std::uint64_t kMaxEntries = 256;

// The registrations of the library whose cnt1entd is running, or null when
// no library is being loaded.
Registration *pending = nullptr;

std::string fieldText(const char *field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

}  // namespace

// Keeps what a module record registers; 0 when it was accepted.
int registerModule(ModuleRecord *module);

RegistrationWindow::RegistrationWindow(Registration *registration) { pending = registration; }
RegistrationWindow::~RegistrationWindow() { pending = nullptr; }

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

}  // namespace edhost

// Accepts module records only while a library's cnt1entd runs; copies what
// it needs, keeping no pointer into the record. Returns 0 when the record
// was accepted.
extern "C" int vrmcnmnt(ModuleRecord *module, void *) {
  using edhost::pending;
  // No exception reaches the library: the load then fails as out of memory.
  try {
    return edhost::registerModule(module);
  } catch (...) {
    if (pending != nullptr) {
      pending->outOfMemory = true;
    }
    return 1;
  }
}

int edhost::registerModule(ModuleRecord *module) {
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
