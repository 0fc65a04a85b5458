// SPDX-License-Identifier: Apache-2.0
// The built-ins that read and undo a store's history: history and undo.
#ifndef EDHOST_CLI_HISTORY_H
#define EDHOST_CLI_HISTORY_H

#include "cli/options.h"

namespace edhost {

// edhost history [CHANGE] [--since DATE] [--account A] [--command C]
//                [--limit N] [--format F] [STORE]
int runHistory(const Options &options);
// edhost undo CHANGE [--yes] [STORE]
int runUndo(const Options &options);

}  // namespace edhost

#endif
