// What edhost shows the user goes out through these. A failed write to a
// closed or full terminal is not reported: there is nowhere to report it.
#ifndef EDHOST_CONSOLE_H
#define EDHOST_CONSOLE_H

#include <cstdio>

namespace edhost {

void say(std::FILE *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void flush(std::FILE *out);

}  // namespace edhost

#endif
