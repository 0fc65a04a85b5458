// SPDX-License-Identifier: Apache-2.0
// What a new store starts with: the default destination 0, and on request a
// small, realistic set of event destinations and situations to try the
// commands on.
#ifndef EDHOST_SAMPLE_H
#define EDHOST_SAMPLE_H

#include <string>

#include "store/store.h"

namespace edhost {

bool fillStore(Store &store, bool sample, std::string *error);

}  // namespace edhost

#endif
