// SPDX-License-Identifier: Apache-2.0
// The build-information record, read outside the library.
#ifndef DED_MODULE_BUILDINFO_H
#define DED_MODULE_BUILDINFO_H

#include <cstddef>
#include <cstdint>

#include "deleteeventdest.h"

struct BuildInfoRecord {
  std::int32_t infoCount;
  std::int32_t commentCount;
  const char *const *infoStrings;
  const char *const *commentStrings;
};

static_assert(sizeof(BuildInfoRecord) == 24, "build-information record is 24 bytes");
static_assert(offsetof(BuildInfoRecord, infoCount) == 0);
static_assert(offsetof(BuildInfoRecord, commentCount) == 4);
static_assert(offsetof(BuildInfoRecord, infoStrings) == 8);
static_assert(offsetof(BuildInfoRecord, commentStrings) == 16);

EVENTDEST_EXPORT const BuildInfoRecord values_list;

#endif
