// A small, realistic set of event destinations and situations for a new
// store, to try the commands on.
#ifndef EDHOST_SAMPLE_H
#define EDHOST_SAMPLE_H

#include <string>

#include "store/store.h"

namespace edhost {

bool fillSample(Store &store, std::string *error);

}  // namespace edhost

#endif
