// SPDX-License-Identifier: Apache-2.0
// What edhost shows the user goes out through these. A failed write to
// standard output is remembered, so that the run ends as a failure rather
// than as a success whose output nobody got; a failed write to standard
// error is not reported: there is nowhere to report it.
#ifndef EDHOST_CONSOLE_H
#define EDHOST_CONSOLE_H

#include <cstdio>

namespace edhost {

void say(std::FILE *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void flush(std::FILE *out);

// Notes a failed write to the stream made other than by say() or flush(),
// with errno as the write left it.
void noteWriteFailure(std::FILE *out);

// Flushes standard output. False when a write to it failed, now or
// earlier; the first failure is then reported on standard error, once.
bool outputWritten();

}  // namespace edhost

#endif
