// SPDX-License-Identifier: Apache-2.0
// A command library whose cnt1entd registers the module record named by the
// environment variable EDHOST_TEST_RECORD: a good one, or one broken in one
// way. Its one command, "echoargs", prints its argument vector and leaves a
// key that no message file holds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/contents.h"

namespace {

int echoargs(int argc, char **argv, char **reply, char *, int, int *, char *first, char *second,
             void *context) {
  for (int i = 0; i < argc; ++i) {
    std::printf("argv[%d]=%s\n", i, argv[i]);
  }
  std::printf("argv[%d]=%s\n", argc, argv[argc] == nullptr ? "(null)" : "(not null)");
  std::printf("context=%s\n", context != nullptr ? "set" : "null");
  // The whole declared capacity is there to be written.
  std::memset(*reply, 'x', 255);
  std::strcpy(*reply, "123E@S@1@a@b");
  *first = 'Y';
  *second = 'N';
  return 3;
}

ModuleEntry entries[2];
ModuleRecord record;

}  // namespace

extern "C" __attribute__((visibility("default"))) void cnt1entd(void) {
  const char *variant = std::getenv("EDHOST_TEST_RECORD");
  const std::string_view v = variant != nullptr ? variant : "good";
  std::memset(&record, 0, sizeof record);
  std::memset(entries, 0, sizeof entries);
  std::strcpy(record.name, "testmodule");
  std::strcpy(entries[0].name, "echoargs");
  entries[0].function = echoargs;
  record.entries = entries;
  record.entryCount = 1;
  if (v == "none") {
    return;
  } else if (v == "unterminated-name") {
    std::memset(record.name, 'm', sizeof record.name);
  } else if (v == "empty-name") {
    record.name[0] = '\0';
  } else if (v == "zero-entries") {
    record.entryCount = 0;
  } else if (v == "huge-count") {
    record.entryCount = 1ULL << 40;
  } else if (v == "null-entries") {
    record.entries = nullptr;
  } else if (v == "unterminated-entry") {
    std::memset(entries[0].name, 'e', sizeof entries[0].name);
  } else if (v == "null-function") {
    entries[0].function = nullptr;
  }
  vrmcnmnt(&record, nullptr);
}
