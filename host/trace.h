// SPDX-License-Identifier: Apache-2.0
// The one tracing helper of the library.
//
// A unit says TRACE_UNIT() once; a traced function says TRACE_ENTRY(name)
// first. TRACE_ENTRY defines the function's own record, takes the level once
// for the whole call and traces the entry event under the flow bit, all on
// the line where it stands, so the record's line is the line the entry event
// passes. The other macros pass the line on which they stand.
//
// A step of a traced function that has no record of its own writes its lines
// through its caller's: the caller passes TRACE_CONTEXT() down, and the step
// says TRACE_THROUGH(context) first.
#ifndef DED_HOST_TRACE_H
#define DED_HOST_TRACE_H

#include "host/tracefacility.h"
#include "host/tracelevels.h"

#include "deleteeventdest.h"  // wqbld00, whose address each unit record holds

enum : std::uint32_t { kTraceRecordFlags = 0x800, kTraceRecordFlagsConfirm = 0x200 };

// The cached level while the record's stamp is current, else the facility's.
inline int traceLevelOf(TraceFunctionRecord *record) {
  return record->cachedStamp == *record->syncCounter ? record->cachedLevel : RAS1_Sync(record);
}

inline bool traceEnter(TraceFunctionRecord *record, int level, int line) {
  if ((level & kTraceFlow) == 0) {
    return false;
  }
  RAS1_Event(record, line, kTraceEventEntry);
  return true;
}

inline void traceExit(TraceFunctionRecord *record, bool traced, int line, int value) {
  if (traced) {
    RAS1_Event(record, line, kTraceEventExitValue, value);
  }
}

inline void traceExit(TraceFunctionRecord *record, bool traced, int line, const char *value) {
  if (traced) {
    RAS1_Event(record, line, kTraceEventExitValue, value);
  }
}

inline void traceExitVoid(TraceFunctionRecord *record, bool traced, int line) {
  if (traced) {
    RAS1_Event(record, line, kTraceEventExitVoid);
  }
}

// The unit record and the unit's sync counter, internal to the unit.
#define TRACE_UNIT()                                                                               \
  namespace {                                                                                      \
  [[maybe_unused]] std::int32_t RAS1__INIT_ = 1;                                                   \
  [[maybe_unused]] TraceUnitRecord RAS1__CUB_ = {{0x90, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}, \
                                                 __FILE__,                                         \
                                                 sizeof(__FILE__) - 1,                             \
                                                 __DATE__,                                         \
                                                 sizeof(__DATE__) - 1,                             \
                                                 __TIME__,                                         \
                                                 sizeof(__TIME__) - 1,                             \
                                                 "1.15",                                           \
                                                 4,                                                \
                                                 "*",                                              \
                                                 1,                                                \
                                                 0,                                                \
                                                 0,                                                \
                                                 wqbld00};                                         \
  }                                                                                                \
  static_assert(true, "")

#define TRACE_ENTRY_FLAGS(functionName, recordFlags)                                              \
  static TraceFunctionRecord traceRecord_ = {&RAS1__CUB_,                                         \
                                             functionName,                                        \
                                             static_cast<std::int32_t>(sizeof(functionName) - 1), \
                                             __LINE__,                                            \
                                             &RAS1__INIT_,                                        \
                                             recordFlags,                                         \
                                             0,                                                   \
                                             0,                                                   \
                                             {}};                                                 \
  const int traceLevel_ = traceLevelOf(&traceRecord_);                                            \
  const bool traceFlow_ = traceEnter(&traceRecord_, traceLevel_, __LINE__)

#define TRACE_ENTRY(functionName) TRACE_ENTRY_FLAGS(functionName, kTraceRecordFlags)

// The record of a traced function and the level it took at its entry.
struct TraceContext {
  TraceFunctionRecord *record;
  int level;
};

#define TRACE_CONTEXT() (TraceContext{&traceRecord_, traceLevel_})

// Makes the lines that follow go through the record of the function that
// passed the context, under the level that function took at its entry; no
// level is asked for again and no event is traced.
#define TRACE_THROUGH(context)                                            \
  [[maybe_unused]] TraceFunctionRecord &traceRecord_ = *(context).record; \
  [[maybe_unused]] const int traceLevel_ = (context).level

// Exit event with an int or string result, or without a result.
#define TRACE_EXIT(value) traceExit(&traceRecord_, traceFlow_, __LINE__, value)
#define TRACE_EXIT_VOID() traceExitVoid(&traceRecord_, traceFlow_, __LINE__)

// A trace line under the error or the detail bit: the format as written, its
// values after it.
#define TRACE_ERROR(...)                                 \
  do {                                                   \
    if ((traceLevel_ & kTraceError) != 0) {              \
      RAS1_Printf(&traceRecord_, __LINE__, __VA_ARGS__); \
    }                                                    \
  } while (0)

#define TRACE_DETAIL(...)                                \
  do {                                                   \
    if ((traceLevel_ & kTraceDetail) != 0) {             \
      RAS1_Printf(&traceRecord_, __LINE__, __VA_ARGS__); \
    }                                                    \
  } while (0)

#endif
