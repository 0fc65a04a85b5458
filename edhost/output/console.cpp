#include "output/console.h"

#include <cstdarg>

namespace edhost {

// printf-style, so that the compiler checks every call's format.
void say(std::FILE *out, const char *format, ...) {  // NOLINT(cert-dcl50-cpp)
  va_list args;
  va_start(args, format);
  (void)std::vfprintf(out, format, args);
  va_end(args);
}

void flush(std::FILE *out) { (void)std::fflush(out); }

}  // namespace edhost
