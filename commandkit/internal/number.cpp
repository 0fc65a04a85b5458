// SPDX-License-Identifier: Apache-2.0
#include "commandkit/internal/number.h"

#include <cctype>
#include <climits>

bool readDecimal(const char *text, long long *value) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  while (std::isspace(*p) != 0) {
    ++p;
  }
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') {
    ++p;
  }
  // The magnitude of LLONG_MIN is one more than LLONG_MAX.
  const unsigned long long limit =
      static_cast<unsigned long long>(LLONG_MAX) + (negative ? 1ULL : 0ULL);
  unsigned long long magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const unsigned long long digit = static_cast<unsigned long long>(*p - '0');
    if (magnitude > (limit - digit) / 10) {
      *value = negative ? LLONG_MIN : LLONG_MAX;
      return false;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (negative && magnitude != 0) {
    *value = -static_cast<long long>(magnitude - 1) - 1;
  } else {
    *value = static_cast<long long>(magnitude);
  }
  return true;
}
