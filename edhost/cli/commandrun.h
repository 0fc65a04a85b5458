// SPDX-License-Identifier: Apache-2.0
// Running a command of a command library: the store and the host context,
// the call, the transaction's end, the reply message and the change report.
#ifndef EDHOST_COMMANDRUN_H
#define EDHOST_COMMANDRUN_H

#include <vector>

#include "cli/options.h"
#include "services/loader.h"
#include "services/messages.h"

namespace edhost {

// Loads the libraries named by --plugin, or the default library. Returns 0,
// or the exit status of the first failure after reporting it.
int loadCommands(const Options &options, std::vector<Command> *commands);

// Runs the command; returns the command's return code, or edhost's own exit
// status when the run could not be completed.
int runCommand(const Options &options, const Command &command, MessageCatalog &catalog);

}  // namespace edhost

#endif
