// SPDX-License-Identifier: Apache-2.0
// The host's contents registration and the records it reads: those of the
// installed plug-in interface.
#ifndef DED_HOST_CONTENTS_H
#define DED_HOST_CONTENTS_H

#include <cstddef>
#include <cstdint>

// The utilities header first: the interface header repeats two of its
// declarations, and says so where the repetition is found.
#include "deleteeventdest.h"
#include "edhost/plugin.h"

#endif
