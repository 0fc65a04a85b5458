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

// The interface marker a command library may export, checked by the host
// before it calls cnt1entd: a library built for another interface, or with
// records of other sizes, is refused with both versions named. A library
// without one is taken to speak the current interface.
#define EDHOST_PLUGIN_MAGIC 0x50484445u /* "EDHP" in memory */
#define EDHOST_PLUGIN_INTERFACE 1u

struct EdhostPluginMagic {
  std::uint32_t magic;             // EDHOST_PLUGIN_MAGIC
  std::uint32_t interfaceVersion;  // EDHOST_PLUGIN_INTERFACE when built
  std::uint32_t moduleRecordSize;  // sizeof(ModuleRecord) when built
  std::uint32_t moduleEntrySize;   // sizeof(ModuleEntry) when built
};
static_assert(sizeof(EdhostPluginMagic) == 16, "interface marker is 16 bytes");

extern "C" const EdhostPluginMagic edhost_plugin_magic;

// Defines the marker, once in a command library.
#define EDHOST_PLUGIN_MAGIC_BLOCK                                                                  \
  extern "C" __attribute__((visibility("default")))                                                \
  const EdhostPluginMagic edhost_plugin_magic = {EDHOST_PLUGIN_MAGIC, EDHOST_PLUGIN_INTERFACE,     \
                                                 static_cast<std::uint32_t>(sizeof(ModuleRecord)), \
                                                 static_cast<std::uint32_t>(sizeof(ModuleEntry))}

#endif
