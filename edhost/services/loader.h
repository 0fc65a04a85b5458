// SPDX-License-Identifier: Apache-2.0
// Loading command libraries: dlopen, the interface marker, and the
// library's registration through the host's vrmcnmnt (services/contents.h).
#ifndef EDHOST_LOADER_H
#define EDHOST_LOADER_H

#include <string>
#include <vector>

#include "services/contents.h"

namespace edhost {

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

// fields and not empty, a sane entry count, a list and functions present.
bool checkModuleRecord(const ModuleRecord *record, std::string *why);

}  // namespace edhost

#endif
