// SPDX-License-Identifier: Apache-2.0
// All the command libraries loaded into one process, as a host loads them
// (RTLD_LOCAL, the host's services exported by the program: here the fake
// host): each registers a module record that names its own command and
// points to its own entry list and function, hands out its own build record,
// and traces through records that point to its own wqbld00.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fakehost.h"
#include "host/contents.h"
#include "host/tracefacility.h"
#include "module/buildinfo.h"

namespace {

struct Library {
  const char *command;
  const char *path;
};

// Every command library of the build, the delete command's first.
const Library kLibraries[] = {
#define DED_COMMAND_LIBRARY(name, path) {name, path},
#include "commandlibraries.h"
#undef DED_COMMAND_LIBRARY
};
const Library &kDelete = kLibraries[0];
const std::vector<Library> kSiblings(std::begin(kLibraries) + 1, std::end(kLibraries));

template <typename T>
T symbolOf(void *handle, const char *name) {
  void *found = dlsym(handle, name);
  T typed{};
  static_assert(sizeof typed == sizeof found);
  std::memcpy(&typed, &found, sizeof typed);
  return typed;
}

bool startsWith(const char *text, const std::string &prefix) {
  return text != nullptr && std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

// The name, then NUL bytes up to the field's width.
bool paddedName(const char *field, std::size_t width, const std::string &name) {
  if (std::strncmp(field, name.c_str(), width) != 0 || name.size() >= width) {
    return false;
  }
  for (std::size_t i = name.size(); i < width; ++i) {
    if (field[i] != '\0') {
      return false;
    }
  }
  return true;
}

// Registers the loaded library and runs its command once, with flow
// tracing; returns what is wrong with its records, or the empty text.
std::string faultOf(void *handle, const std::string &command) {
  if (handle == nullptr) {
    return "not loaded: " + std::string(dlerror());
  }
  const auto registration = symbolOf<void (*)()>(handle, "cnt1entd");
  const auto function = symbolOf<CommandEntryFunction>(handle, command.c_str());
  const void *entryList = dlsym(handle, "CNT1_entryList");
  const auto buildInfo = symbolOf<void (*)(void **)>(handle, "wqbld00");
  const void *valuesList = dlsym(handle, "values_list");
  if (registration == nullptr || function == nullptr || entryList == nullptr ||
      buildInfo == nullptr || valuesList == nullptr) {
    return "a name is missing";
  }

  fakehost::reset();
  registration();
  if (fakehost::registrations().size() != 1) {
    return "registered " + std::to_string(fakehost::registrations().size()) + " records";
  }
  const ModuleRecord *record = fakehost::registrations()[0];
  if (!paddedName(record->name, sizeof record->name, command)) {
    return "the module record names " + std::string(record->name, strnlen(record->name, 256));
  }
  if (record->entries != entryList || record->entryCount != 1) {
    return "the module record points to another entry list";
  }
  if (!paddedName(record->entries[0].name, sizeof record->entries[0].name, command) ||
      record->entries[0].function != function) {
    return "the entry names another command or function";
  }

  void *handedOut = nullptr;
  buildInfo(&handedOut);
  if (handedOut != valuesList) {
    return "wqbld00 hands out another library's values_list";
  }
  const BuildInfoRecord *build = static_cast<const BuildInfoRecord *>(handedOut);
  if (build->infoCount != 18 || build->commentCount != 7 ||
      !startsWith(build->infoStrings[17], command + "-") ||
      !startsWith(build->commentStrings[5], command + " ")) {
    return "the build record is not the command's own";
  }

  // Without authorisation or options every command ends at once; its own
  // record reaches the facility on the way.
  fakehost::reset();
  fakehost::setLevel(0x40);
  fakehost::setAuthorized(false);
  std::string e0 = "host", e1 = command;
  char *argv[] = {e0.data(), e1.data(), nullptr};
  char reply[256];
  char *replyPointer = reply;
  char first = 0, second = 0;
  int out = 0;
  (void)function(2, argv, &replyPointer, nullptr, 0, &out, &first, &second, nullptr);
  const TraceFunctionRecord *traced = fakehost::recordOf(command);
  if (traced == nullptr) {
    return "the command traced nothing";
  }
  void *unitBuildInfo = nullptr;
  std::memcpy(&unitBuildInfo, &traced->unit->buildInfo, sizeof unitBuildInfo);
  if (unitBuildInfo != reinterpret_cast<void *>(buildInfo)) {
    return "the command's unit record points to another library's wqbld00";
  }
  return "";
}

TEST(Libraries, EachRegistersAndIdentifiesItself) {
  std::set<const void *> records;
  std::set<const void *> buildRecords;
  void *deleteLibrary = dlopen(kDelete.path, RTLD_NOW | RTLD_LOCAL);
  EXPECT_EQ(faultOf(deleteLibrary, kDelete.command), "");
  records.insert(dlsym(deleteLibrary, "CNT1_entryList"));
  buildRecords.insert(dlsym(deleteLibrary, "values_list"));
  for (const Library &library : kSiblings) {
    void *handle = dlopen(library.path, RTLD_NOW | RTLD_LOCAL);
    EXPECT_EQ(faultOf(handle, library.command), "") << library.command;
    records.insert(dlsym(handle, "CNT1_entryList"));
    buildRecords.insert(dlsym(handle, "values_list"));
  }
  EXPECT_EQ(records.size(), std::size(kLibraries));
  EXPECT_EQ(buildRecords.size(), std::size(kLibraries));
}

// Where the delete library's names are visible to every library loaded
// after it (it was loaded RTLD_GLOBAL, or linked into the program), the
// others still bind their own. This needs a process in which no library is
// loaded yet.
TEST(Libraries, OwnNamesBindOverTheDeleteLibrarysGlobalOnes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (dlopen(kDelete.path, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
          (void)std::fprintf(stderr, "%s\n", dlerror());
          std::exit(1);
        }
        for (const Library &library : kSiblings) {
          const std::string fault =
              faultOf(dlopen(library.path, RTLD_NOW | RTLD_LOCAL), library.command);
          if (!fault.empty()) {
            (void)std::fprintf(stderr, "%s: %s\n", library.command, fault.c_str());
            std::exit(1);
          }
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
