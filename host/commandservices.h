// SPDX-License-Identifier: Apache-2.0
// The host's command services, as the library calls them: those of the
// installed plug-in interface, where each one's contract is given.
#ifndef DED_HOST_COMMANDSERVICES_H
#define DED_HOST_COMMANDSERVICES_H

#include <cstddef>
#include <cstdint>

// The utilities header first: the interface header repeats two of its
// declarations, and says so where the repetition is found.
#include "deleteeventdest.h"
#include "edhost/plugin.h"

#endif
