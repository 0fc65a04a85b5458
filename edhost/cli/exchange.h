// SPDX-License-Identifier: Apache-2.0
// export and import: a store's destinations and situations as one JSON
// document, and that document brought back into a store.
#ifndef EDHOST_CLI_EXCHANGE_H
#define EDHOST_CLI_EXCHANGE_H

#include <string>
#include <vector>

#include "cli/options.h"

namespace edhost {

// The document's format name and version: a reader refuses any other.
extern const char kExchangeFormat[];
constexpr int kExchangeVersion = 1;

int exportStore(const Options &options);
int importStore(const Options &options);

}  // namespace edhost

#endif
