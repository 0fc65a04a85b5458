// SPDX-License-Identifier: Apache-2.0
// The message display of the host's command services.
#ifndef EDHOST_SERVICES_DISPLAY_H
#define EDHOST_SERVICES_DISPLAY_H

namespace edhost {

// Ends the line of a prompt that is still open when the answer came from a
// pipe or a file, where nothing echoes it, before anything else is shown.
void closePromptLine();

}  // namespace edhost

#endif
