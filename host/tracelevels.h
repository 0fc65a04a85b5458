// What a trace level means, for the library's tracing helper and for every
// host's trace facility alike: the bits a traced function tests, and the one
// function whose exit value is a string pointer rather than an int.
#ifndef DED_HOST_TRACELEVELS_H
#define DED_HOST_TRACELEVELS_H

// Detail lines, the entry and exit events (flow), and error lines. No other
// bit is tested.
enum : int { kTraceDetail = 0x01, kTraceFlow = 0x40, kTraceError = 0x80 };

// The traced function that returns a string: its exit event (kind 1) carries
// a char pointer, every other function's an int.
inline constexpr char kTracePointerExitFunction[] = "getDelimitedStringFromArray";

#endif
