// SPDX-License-Identifier: Apache-2.0
#include "output/console.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace edhost {
namespace {

// The first failed write to standard output: its errno, or 0.
int outputError = 0;
bool outputFailed = false;
bool reported = false;

void check(std::FILE *out, bool failed) {
  if (out == stdout && (failed || std::ferror(out) != 0) && !outputFailed) {
    outputFailed = true;
    outputError = errno;
  }
}

}  // namespace

// printf-style, so that the compiler checks every call's format.
void say(std::FILE *out, const char *format, ...) {  // NOLINT(cert-dcl50-cpp)
  va_list args;
  va_start(args, format);
  const int n = std::vfprintf(out, format, args);
  va_end(args);
  check(out, n < 0);
}

void flush(std::FILE *out) { check(out, std::fflush(out) != 0); }

void noteWriteFailure(std::FILE *out) { check(out, true); }

bool outputWritten() {
  flush(stdout);
  if (!outputFailed) {
    return true;
  }
  if (!reported) {
    reported = true;
    say(stderr, "edhost: cannot write the output: %s\n",
        outputError != 0 ? std::strerror(outputError) : "write error");
  }
  return false;
}

}  // namespace edhost
