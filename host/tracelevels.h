// SPDX-License-Identifier: Apache-2.0
// What a trace level means, for the library's tracing helper and for every
// host's trace facility alike: the bits a traced function tests, and the one
// function whose exit value is a string pointer rather than an int. The
// values are the installed plug-in interface's.
#ifndef DED_HOST_TRACELEVELS_H
#define DED_HOST_TRACELEVELS_H

// The utilities header first: the interface header repeats two of its
// declarations, and says so where the repetition is found.
#include "deleteeventdest.h"
#include "edhost/plugin.h"

// Detail lines, the entry and exit events (flow), and error lines. No other
// bit is tested.
enum : int {
  kTraceDetail = EDHOST_TRACE_DETAIL,
  kTraceFlow = EDHOST_TRACE_FLOW,
  kTraceError = EDHOST_TRACE_ERROR
};

// The traced function that returns a string: its exit event (kind 1) carries
// a char pointer, every other function's an int.
inline constexpr char kTracePointerExitFunction[] = EDHOST_TRACE_POINTER_EXIT_FUNCTION;

#endif
