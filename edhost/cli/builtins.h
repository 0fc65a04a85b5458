// SPDX-License-Identifier: Apache-2.0
// The built-in commands: init, list, grant and revoke, in one table that
// holds each one's handler, what it needs and its help.
#ifndef EDHOST_BUILTINS_H
#define EDHOST_BUILTINS_H

#include <memory>
#include <string>

#include "cli/options.h"
#include "store/store.h"

namespace edhost {

struct BuiltinCall;

struct Builtin {
  const char *name;
  const char *usage;    // after "edhost "
  const char *summary;  // one line, for the list of commands
  int (*handler)(const Builtin &, BuiltinCall &);
  bool needsStore;    // takes a store: its help says what STORE may be
  const char *flags;  // the options it takes
  const char *text;   // its help
};

const Builtin *findBuiltin(const std::string &name);
// A name edhost answers itself: a built-in's, or help. A command library's
// command of such a name could never run.
bool isHostCommandName(const std::string &name);
const Builtin *builtinsBegin();
const Builtin *builtinsEnd();
int runBuiltin(const Builtin &builtin, const Options &options);
void printBuiltinHelp(const Builtin &builtin);

// Opens the named store; on failure says why and sets the exit status.
std::unique_ptr<Store> openStore(const std::string &name, int *status);

}  // namespace edhost

#endif
