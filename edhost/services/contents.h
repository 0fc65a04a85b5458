// SPDX-License-Identifier: Apache-2.0
// The host's contents registration (vrmcnmnt, host/contents.h) as the
// loader uses it: the module records a command library registers while its
// cnt1entd runs, checked and copied into commands.
#ifndef EDHOST_SERVICES_CONTENTS_H
#define EDHOST_SERVICES_CONTENTS_H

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

// What a library's registration handed over.
struct Registration {
  // Every entry of every module record, in the order registered.
  std::vector<Command> commands;
  std::string error;  // why the first record refused was refused
  int records = 0;
  bool outOfMemory = false;  // a record could not be kept
};

// While one lives, vrmcnmnt keeps what it accepts in the registration;
// at any other time it refuses every record.
class RegistrationWindow {
 public:
  explicit RegistrationWindow(Registration *registration);
  ~RegistrationWindow();
  RegistrationWindow(const RegistrationWindow &) = delete;
  RegistrationWindow &operator=(const RegistrationWindow &) = delete;
};

// Checks a module record: name and entry names NUL-terminated within their

}  // namespace edhost

#endif
