// SPDX-License-Identifier: Apache-2.0
#include "util/stringarray.h"

#include <cstdlib>

void releaseStrings(char **array, long long count) {
  if (array == nullptr) {
    return;
  }
  for (long long i = 0; i < count; ++i) {
    std::free(array[i]);
  }
}
