// SPDX-License-Identifier: Apache-2.0
// The built-ins that read and undo a store's history: history and undo.
#ifndef EDHOST_CLI_HISTORY_H
#define EDHOST_CLI_HISTORY_H

#include "cli/options.h"

namespace edhost {

// Their usage lines, for their help and their usage errors.
extern const char kHistoryUsage[];
extern const char kUndoUsage[];

int runHistory(const Options &options);
int runUndo(const Options &options);

}  // namespace edhost

#endif
