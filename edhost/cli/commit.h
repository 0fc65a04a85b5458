// SPDX-License-Identifier: Apache-2.0
// What edhost says when the answer to a commit was lost: one text for
// every command that commits.
#ifndef EDHOST_CLI_COMMIT_H
#define EDHOST_CLI_COMMIT_H

#include "store/store.h"

namespace edhost {

// Commits the store's transaction. When the connection was lost after the
// COMMIT was sent and the server, asked again, says the commit was made,
// a one-line note says so.
bool commitChange(Store &store, StoreFault *fault);

// Says that the connection was lost while the changes of COMMAND were
// being committed and that the server could not be asked again; CHECK is a
// command that shows what the store holds. Returns kExitOutcomeUnknown.
int tellOutcomeUnknown(const char *command, const char *where, const StoreFault &fault,
                       const char *check);

}  // namespace edhost

#endif
