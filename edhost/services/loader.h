// SPDX-License-Identifier: Apache-2.0
// Loading command libraries: dlopen, the library's registration through the
// host's vrmcnmnt, and the checks on the module record it hands over.
#ifndef EDHOST_LOADER_H
#define EDHOST_LOADER_H

#include <string>
#include <vector>

#include "host/contents.h"

namespace edhost {

struct Command {
  std::string name;
  CommandEntryFunction function = nullptr;
  std::string module;   // the module name the library registered
  std::string library;  // the path it was loaded from
};

enum class LoadFailure {
  none,
  cannotLoad,           // dlopen failed
  noRegistration,       // the library has no cnt1entd at all
  foreignRegistration,  // its cnt1entd is another object's (a dependency's)
  wrongInterface,       // its interface marker names another interface
  badRegistration       // no module record, or one that fails the checks
};

struct Library {
  LoadFailure failure = LoadFailure::none;
  std::string error;  // what went wrong, for the user
  // The library was registered before, from this path (the same file
  // reached by another name): it has no commands of its own to add.
  std::string sameAs;
  // Every entry of every module record, in the order registered; a name may
  // come twice, and the program keeps the first command of each name.
  std::vector<Command> commands;
};

// Loads the library, checks its interface marker when it has one, calls its
// own cnt1entd (never one that the dynamic linker found in a library it
// depends on) and collects the commands of the module records it registers.
// A path without "/" names a file in the current directory, never one on
// the library search path. A crash or an exception while it loads or
// registers ends edhost with the report of a CallGuard.
Library loadLibrary(const std::string &path);

// Checks an interface marker; false with the reason when it names another
// interface or other record sizes.
bool checkInterfaceMarker(const EdhostPluginMagic &marker, std::string *why);

// Checks a module record: name and entry names NUL-terminated within their
// fields and not empty, a sane entry count, a list and functions present.
bool checkModuleRecord(const ModuleRecord *record, std::string *why);

}  // namespace edhost

#endif
