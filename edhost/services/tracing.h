// SPDX-License-Identifier: Apache-2.0
// The trace writer: the level in force, where trace lines go, and the one
// function that writes a line. The trace facility that command libraries call
// (RAS1_Sync, RAS1_Event, RAS1_Printf) and edhost's own trace lines both
// write through it.
#ifndef EDHOST_TRACING_H
#define EDHOST_TRACING_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/tracelevels.h"

namespace edhost::tracing {

// The level bits, as the command libraries test them.
enum : int { kDetail = kTraceDetail, kFlow = kTraceFlow, kError = kTraceError };

// Reads a level: a number (decimal, 0x hex or 0 octal) or a comma-separated
// list of the words none, detail, flow, error and all. False when the text
// is neither.
bool parseLevel(const std::string &text, int *level);

// Sets the level in force. Libraries that cached an earlier level ask again.
void setLevel(int level);
int level();

// Sends trace lines to a file (appended to, created if missing) instead of
// standard error: a regular file or a FIFO that a reader holds open, never
// reached through a symbolic link, at the end of the path or in a directory
// of it.
bool openFile(const std::string &path, std::string *error);
void closeFile();

// Keeps a unit's sync counter (of the trace facility's records), which
// setLevel moves on so that the unit asks for the level again.
void watchSyncCounter(std::int32_t *counter);

// Writes one timestamped line naming the source file, the line and the
// function, then the text with its control characters escaped (one line end
// closing it is the line's own). The file may be null when it is not known.
void writeLine(const char *sourceFile, std::size_t sourceFileLength, int line, const char *function,
               std::size_t functionLength, const std::string &text);

// Holds the lines written from now on instead of writing them, for a run
// that may be made again; release writes them (keep) or drops them, and
// writes lines as they come again. Lines beyond 16 MiB are written after
// all, and a release that drops them then says that the run traced is
// undone.
void hold();
void release(bool keep) noexcept;

// edhost's own trace line under a level bit.
void hostLine(int bit, const char *sourceFile, const char *function, int line, const char *format,
              ...) __attribute__((format(printf, 5, 6)));

// printf-style formatting into a string.
std::string format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char *format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace edhost::tracing

#define EDHOST_TRACE(bit, ...) \
  ::edhost::tracing::hostLine(bit, __FILE__, __func__, __LINE__, __VA_ARGS__)

#endif
