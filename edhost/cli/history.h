// SPDX-License-Identifier: Apache-2.0
// The built-ins that read and undo a store's history: history and undo.
#ifndef EDHOST_CLI_HISTORY_H
#define EDHOST_CLI_HISTORY_H

#include <string>
#include <vector>

#include "cli/options.h"
#include "output/listing.h"
#include "store/history.h"
#include "store/store.h"

namespace edhost {

// Their usage lines, for their help and their usage errors.
extern const char kHistoryUsage[];
extern const char kUndoUsage[];

// Each reads its words before the store is opened (kExitOk, or the status
// of the error, said) and then runs on the store the words named.
struct HistoryWords {
  history::Filter filter;
  ListFormat format = ListFormat::table;
  long long change = 0;             // the one change to show, or 0
  std::string pruneBefore;          // --prune-before, or empty
  std::vector<std::string> stores;  // the operands that may name the store
};
int readHistoryWords(const Options &options, HistoryWords *read);
int runHistory(const Options &options, const HistoryWords &words, Store &store);

struct UndoWords {
  long long number = 0;  // the change to undo
  std::vector<std::string> stores;
};
int readUndoWords(const Options &options, UndoWords *read);
// Run by an administrator only: the built-ins' table says so.
int runUndo(const Options &options, const UndoWords &words, Store &store);

}  // namespace edhost

#endif
