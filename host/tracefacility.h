// The host's trace facility and the static records through which the
// library's traced functions report to it.
#ifndef DED_HOST_TRACEFACILITY_H
#define DED_HOST_TRACEFACILITY_H

#include <cstddef>
#include <cstdint>

// One per source unit; read by the facility, so its layout is fixed.
struct TraceUnitRecord {
  unsigned char header[8];
  const char *sourceFile;
  std::uint64_t sourceFileLength;
  const char *compileDate;
  std::uint64_t compileDateLength;
  const char *compileTime;
  std::uint64_t compileTimeLength;
  const char *levelText;
  std::uint64_t levelTextLength;
  const char *componentText;
  std::uint64_t componentTextLength;
  std::uint64_t reserved1;
  std::uint64_t reserved2;
  void (*buildInfo)(void **);
};

// One per traced function. The facility refreshes the cached level and
// stamp when it is asked for the level.
struct TraceFunctionRecord {
  TraceUnitRecord *unit;
  const char *name;
  std::int32_t nameLength;
  std::int32_t line;
  std::int32_t *syncCounter;
  std::uint32_t flags;
  std::int32_t cachedLevel;
  std::int32_t cachedStamp;
  unsigned char reserved[20];
};

static_assert(sizeof(TraceUnitRecord) == 112, "unit trace record is 112 bytes");
static_assert(offsetof(TraceUnitRecord, header) == 0);
static_assert(offsetof(TraceUnitRecord, sourceFile) == 8);
static_assert(offsetof(TraceUnitRecord, sourceFileLength) == 16);
static_assert(offsetof(TraceUnitRecord, compileDate) == 24);
static_assert(offsetof(TraceUnitRecord, compileDateLength) == 32);
static_assert(offsetof(TraceUnitRecord, compileTime) == 40);
static_assert(offsetof(TraceUnitRecord, compileTimeLength) == 48);
static_assert(offsetof(TraceUnitRecord, levelText) == 56);
static_assert(offsetof(TraceUnitRecord, levelTextLength) == 64);
static_assert(offsetof(TraceUnitRecord, componentText) == 72);
static_assert(offsetof(TraceUnitRecord, componentTextLength) == 80);
static_assert(offsetof(TraceUnitRecord, reserved1) == 88);
static_assert(offsetof(TraceUnitRecord, reserved2) == 96);
static_assert(offsetof(TraceUnitRecord, buildInfo) == 104);

static_assert(sizeof(TraceFunctionRecord) == 64, "function trace record is 64 bytes");
static_assert(offsetof(TraceFunctionRecord, unit) == 0);
static_assert(offsetof(TraceFunctionRecord, name) == 8);
static_assert(offsetof(TraceFunctionRecord, nameLength) == 16);
static_assert(offsetof(TraceFunctionRecord, line) == 20);
static_assert(offsetof(TraceFunctionRecord, syncCounter) == 24);
static_assert(offsetof(TraceFunctionRecord, flags) == 32);
static_assert(offsetof(TraceFunctionRecord, cachedLevel) == 36);
static_assert(offsetof(TraceFunctionRecord, cachedStamp) == 40);
static_assert(offsetof(TraceFunctionRecord, reserved) == 44);

// Event kinds passed to RAS1_Event.
enum : int { kTraceEventEntry = 0, kTraceEventExitValue = 1, kTraceEventExitVoid = 2 };

extern "C" {
// Returns the current level for the record's function.
int RAS1_Sync(TraceFunctionRecord *record);
// Kind 0 at entry; kind 1 at exit followed by an int or a char* value;
// kind 2 at exit of a function without a result.
void RAS1_Event(TraceFunctionRecord *record, int line, int kind, ...);
void RAS1_Printf(TraceFunctionRecord *record, int line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
}

#endif
