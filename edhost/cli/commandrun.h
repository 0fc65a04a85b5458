// SPDX-License-Identifier: Apache-2.0
// Running a command of a command library: the store and the host context,
// the call, the transaction's end, the reply message and the change report.
#ifndef EDHOST_COMMANDRUN_H
#define EDHOST_COMMANDRUN_H

#include <string>
#include <vector>

#include "cli/options.h"
#include "services/loader.h"
#include "services/messages.h"

namespace edhost {

// Loads the command libraries: the installed ones, the plug-in directory's,
// EDHOST_PLUGIN_PATH's and --plugin's. For a command wanted that a message
// file of the catalog describes, a library that the descriptions say
// carries only other commands is not loaded. Returns 0, or the exit status
// of the first failure after reporting it.
int loadCommands(const Options &options, std::vector<Command> *commands,
                 const std::string &wanted = std::string(), MessageCatalog *catalog = nullptr);

// Runs the command; returns the command's return code, or edhost's own exit
// status when the run could not be completed.
int runCommand(const Options &options, const Command &command, MessageCatalog &catalog);

}  // namespace edhost

#endif
