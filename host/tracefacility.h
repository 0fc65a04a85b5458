// SPDX-License-Identifier: Apache-2.0
// The host's trace facility and the static records through which the
// library's traced functions report to it: those of the installed plug-in
// interface, and the event kinds under the library's names.
#ifndef DED_HOST_TRACEFACILITY_H
#define DED_HOST_TRACEFACILITY_H

#include <cstddef>
#include <cstdint>

// The utilities header first: the interface header repeats two of its
// declarations, and says so where the repetition is found.
#include "deleteeventdest.h"
#include "edhost/plugin.h"

// Event kinds passed to RAS1_Event.
enum : int {
  kTraceEventEntry = EDHOST_TRACE_EVENT_ENTRY,
  kTraceEventExitValue = EDHOST_TRACE_EVENT_EXIT_VALUE,
  kTraceEventExitVoid = EDHOST_TRACE_EVENT_EXIT_VOID
};

#endif
