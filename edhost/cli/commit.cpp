// SPDX-License-Identifier: Apache-2.0
#include "cli/commit.h"

#include "cli/options.h"
#include "common/visible.h"
#include "output/console.h"

namespace edhost {

// Ends a store transaction for the commands and words the cases where the connection failed around
// the commit. A command that gets false from commitChange looks at the fault and, when its outcome
// is unknown, returns what tellOutcomeUnknown gives as exit status.
bool commitChange(Store &store, StoreFault *fault) {
  *fault = StoreFault();
  if (!store.commit(fault)) {
    return false;
  }
  if (fault->recovered) {
    say(stderr, "edhost: note: %s.\n", visibleText(fault->message).c_str());
  }
  return true;
}

int tellOutcomeUnknown(const char *command, const char *where, const StoreFault &fault,
                       const char *check) {
  say(stderr,
      "edhost: the connection to the store was lost while the changes of %s were being "
      "committed: %s; whether %s kept them is unknown. See what it holds now, for example with: "
      "%s\n",
      command, visibleText(fault.message).c_str(), where, check);
  return kExitOutcomeUnknown;
}

}  // namespace edhost
