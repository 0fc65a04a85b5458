// SPDX-License-Identifier: Apache-2.0
// The message display of the host's command services.
#ifndef EDHOST_SERVICES_DISPLAY_H
#define EDHOST_SERVICES_DISPLAY_H

#include <string>

#include "services/session.h"

namespace edhost {

// Shows the question on standard error and reads answer lines from standard
// input until one is y or yes (yes) or n or no (no), in any case; the end of
// input is no at a terminal and missing elsewhere. The one answer reading of
// the host's questions, those of the command libraries included.
Answer askYesNo(const std::string &question, const Answering &answering);

// Ends the line of a prompt that is still open, before anything else is
// shown: one whose answer came from a pipe or a file, where nothing echoes
// it, or ended at the end of input without a line end.
void closePromptLine();

}  // namespace edhost

#endif
