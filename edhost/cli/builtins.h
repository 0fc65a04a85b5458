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

// What a built-in needs before its handler runs. runBuiltin reads the
// built-in's words (its words step names the store), then opens the store
// and checks the administrator as these say, once for every built-in.
enum BuiltinNeeds : unsigned {
  kNeedsNothing = 0,
  kNamesStore = 1u << 0,                // takes STORE: its help says what STORE may be
  kNeedsStore = kNamesStore | 1u << 1,  // runs on the store, opened for it
  // changes the store: only an administrator of it may run it
  kNeedsAdministrator = kNeedsStore | 1u << 2,
};

struct Builtin {
  const char *name;
  const char *usage;    // after "edhost "
  const char *summary;  // one line, for the list of commands
  // Reads the words it takes and names the store of a built-in that needs
  // one; kExitOk, or the status of the error, said. None: no words of its own.
  int (*words)(const Builtin &, BuiltinCall &);
  int (*handler)(const Builtin &, BuiltinCall &);
  unsigned needs;     // BuiltinNeeds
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
// Whether the account running edhost is an administrator of the store, as
// a built-in that changes it needs; kExitOk when it is, else the status,
// said: the refusal asks an administrator to run the built-in.
int mayChange(const Builtin &builtin, Store &store);

}  // namespace edhost

#endif
