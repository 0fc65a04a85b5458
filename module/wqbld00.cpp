// SPDX-License-Identifier: Apache-2.0
#include "module/buildinfo.h"

void wqbld00(void **buildInfo) {
  // The record is constant; the interface hands it out as an untyped pointer.
  *buildInfo = const_cast<BuildInfoRecord *>(&values_list);
}
