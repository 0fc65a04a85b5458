// SPDX-License-Identifier: Apache-2.0
#include "commandkit/internal/destinationid.h"

#include "commandkit/internal/number.h"

bool readDestinationId(const char *text, int *id) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  // Refuses signs, blanks and trailing text such as "-7" or "7a" before the conversion, so only
  // the upper limit is left to test.
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') {
      return false;
    }
  }
  long long value = 0;
  if (!readDecimal(text, &value) || value > 999) {
    return false;
  }
  if (id != nullptr) {
    *id = static_cast<int>(value);
  }
  return true;
}
