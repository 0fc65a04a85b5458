// SPDX-License-Identifier: Apache-2.0
// The message display of the host's command services.
#ifndef EDHOST_SERVICES_DISPLAY_H
#define EDHOST_SERVICES_DISPLAY_H

namespace edhost {

// Ends the line of a prompt that is still open, before anything else is
// shown: one whose answer came from a pipe or a file, where nothing echoes
// it, or ended at the end of input without a line end.
void closePromptLine();

}  // namespace edhost

#endif
