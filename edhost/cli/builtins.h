// The built-in commands: init, list, grant and revoke.
#ifndef EDHOST_BUILTINS_H
#define EDHOST_BUILTINS_H

#include "cli/options.h"

namespace edhost {

bool isBuiltin(const std::string &command);
int runBuiltin(const Options &options);
void printBuiltinHelp(const std::string &command);

}  // namespace edhost

#endif
