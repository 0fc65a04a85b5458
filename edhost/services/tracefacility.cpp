// SPDX-License-Identifier: Apache-2.0
// The host's trace facility, as command libraries call it (RAS1_Sync,
// RAS1_Event, RAS1_Printf): their trace lines go through edhost's one trace
// writer.
#include "host/tracefacility.h"

#include <cstdarg>
#include <cstring>
#include <string>

#include "services/session.h"
#include "services/tracing.h"

namespace {

using edhost::tracing::writeLine;

bool recordUsable(const TraceFunctionRecord *record) {
  return record != nullptr && record->name != nullptr && record->nameLength >= 0;
}

void writeForRecord(const TraceFunctionRecord *record, int line, const std::string &text) {
  const TraceUnitRecord *unit = record->unit;
  const bool haveFile = unit != nullptr && unit->sourceFile != nullptr;
  writeLine(haveFile ? unit->sourceFile : nullptr, haveFile ? unit->sourceFileLength : 0, line,
            record->name, static_cast<std::size_t>(record->nameLength), text);
}

// The library functions whose exit value is a string pointer rather than
// an int.
bool returnsPointer(const TraceFunctionRecord *record) {
  constexpr std::size_t kLength = sizeof kTracePointerExitFunction - 1;
  return static_cast<std::size_t>(record->nameLength) == kLength &&
         std::memcmp(record->name, kTracePointerExitFunction, kLength) == 0;
}

void eventLine(TraceFunctionRecord *record, int line, int kind, va_list args);

// No exception reaches the command library: a trace line or a counter that
// cannot be kept for want of memory fails the command's run, which is then
// undone.
void outOfMemory(const char *during) noexcept {
  if (edhost::Session *session = edhost::Session::current()) {
    session->failOutOfMemory(during);
  }
}

}  // namespace

extern "C" int RAS1_Sync(TraceFunctionRecord *record) {
  const int level = edhost::tracing::level();
  if (record != nullptr) {
    record->cachedLevel = level;
    if (record->syncCounter != nullptr) {
      record->cachedStamp = *record->syncCounter;
      try {
        edhost::tracing::watchSyncCounter(record->syncCounter);
      } catch (...) {
        outOfMemory("while tracing");
      }
    }
  }
  return level;
}

extern "C" void RAS1_Event(TraceFunctionRecord *record, int line, int kind, ...) {
  if (!recordUsable(record)) {
    return;
  }
  va_list args;
  va_start(args, kind);
  try {
    eventLine(record, line, kind, args);
  } catch (...) {
    outOfMemory("while tracing");
  }
  va_end(args);
}

extern "C" void RAS1_Printf(TraceFunctionRecord *record, int line, const char *format, ...) {
  if (!recordUsable(record) || format == nullptr) {
    return;
  }
  va_list args;
  va_start(args, format);
  try {
    writeForRecord(record, line, edhost::tracing::vformat(format, args));
  } catch (...) {
    outOfMemory("while tracing");
  }
  va_end(args);
}

namespace {

void eventLine(TraceFunctionRecord *record, int line, int kind, va_list args) {
  std::string text;
  switch (kind) {
    case kTraceEventEntry:
      text = "entry";
      break;
    case kTraceEventExitValue:
      if (returnsPointer(record)) {
        text = edhost::tracing::format("exit, returns %p", va_arg(args, void *));
      } else {
        text = edhost::tracing::format("exit, returns %d", va_arg(args, int));
      }
      break;
    case kTraceEventExitVoid:
      text = "exit";
      break;
    default:
      text = edhost::tracing::format("event of unknown kind %d", kind);
      break;
  }
  writeForRecord(record, line, text);
}

}  // namespace
