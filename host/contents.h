// The host's contents registration and the records it reads.
#ifndef DED_HOST_CONTENTS_H
#define DED_HOST_CONTENTS_H

#include <cstddef>
#include <cstdint>

typedef int (*CommandEntryFunction)(int argc, char **argv, char **reply, char *unused4, int unused5,
                                    int *requestOutValue, char *firstIndicator,
                                    char *secondIndicator, void *hostContext);

// One command of a module: its name and its function.
struct ModuleEntry {
  char name[40];
  CommandEntryFunction function;
};

// What a library hands to the registration: its name and its entries.
struct ModuleRecord {
  char name[256];
  const ModuleEntry *entries;
  std::uint64_t entryCount;
};

static_assert(sizeof(ModuleEntry) == 48, "entry is 48 bytes");
static_assert(offsetof(ModuleEntry, name) == 0);
static_assert(offsetof(ModuleEntry, function) == 40);
static_assert(sizeof(ModuleRecord) == 272, "module record is 272 bytes");
static_assert(offsetof(ModuleRecord, name) == 0);
static_assert(offsetof(ModuleRecord, entries) == 256);
static_assert(offsetof(ModuleRecord, entryCount) == 264);

extern "C" int vrmcnmnt(ModuleRecord *module, void *reserved);

#endif
