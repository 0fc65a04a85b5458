// SPDX-License-Identifier: Apache-2.0
// A library that has a command function but no registration function.
#include "host/contents.h"

extern "C" __attribute__((visibility("default"))) int orphan(int, char **, char **, char *, int,
                                                             int *, char *, char *, void *) {
  return 0;
}
