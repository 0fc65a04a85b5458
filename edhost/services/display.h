// SPDX-License-Identifier: Apache-2.0
// The message display of the host's command services.
#ifndef EDHOST_SERVICES_DISPLAY_H
#define EDHOST_SERVICES_DISPLAY_H

#include <string>

#include "services/session.h"

namespace edhost {

// Asks the question on standard error and reads the answer line from
// standard input until it is y or n (in any case, blanks around it). With
// --yes (Mode::yes) nothing is asked and the answer is yes; with --no-input
// it is forbidden. End of input is no at a terminal, else missing.
Answer askQuestion(const Answering &answering, const std::string &question);

// Ends the line of a prompt that is still open, before anything else is
// shown: one whose answer came from a pipe or a file, where nothing echoes
// it, or ended at the end of input without a line end.
void closePromptLine();

}  // namespace edhost

#endif
