// SPDX-License-Identifier: Apache-2.0
// A third party's command library, built against the installed plug-in
// interface only. Its commands (named in EDHOST_TEST_COMMANDS, comma-
// separated; default "peekdest") print the destinations, one "ID NAME" a
// line; given "--try SQL" they first send that statement and print the
// store's answer, "try: RC", so that a test sees what becomes of a write
// sent by a command that says it only reads.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "edhost/plugin.h"

namespace {

int peek(int argc, char **argv, char **reply, char *, int, int *, char *, char *, void *context) {
  (*reply)[0] = '\0';
  if (argc > 3 && std::string_view(argv[2]) == "--try") {
    char *response = nullptr;
    std::printf("try: %d\n", issueSoapRequest(context, argv[3], nullptr, &response, nullptr));
  }
  char read[] = "SELECT ID, SRVRNAME FROM O4SRV.EVNTSERVER ORDER BY ID";
  char *response = nullptr;
  if (issueSoapRequest(context, read, nullptr, &response, nullptr) != 0) {
    return 8;
  }
  int rows = 0;
  char **values = nullptr;
  if (parseSoapResponseIntoArray(response, &rows, 2, &values) != 0) {
    return 8;
  }
  for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
    std::printf("%s %s\n", values[2 * r], values[2 * r + 1]);
  }
  for (int i = 0; i < 2 * rows; ++i) {
    std::free(values[i]);
  }
  std::free(values);
  return 0;
}

ModuleEntry entries[4];
ModuleRecord record;

}  // namespace

EDHOST_PLUGIN_MAGIC_BLOCK;

EDHOST_PLUGIN_DEFINE void cnt1entd(void) {
  const char *names = std::getenv("EDHOST_TEST_COMMANDS");
  const std::string list = names != nullptr ? names : "peekdest";
  std::memset(&record, 0, sizeof record);
  std::memset(entries, 0, sizeof entries);
  (void)std::snprintf(record.name, sizeof record.name, "%s", "reader");
  std::size_t count = 0;
  for (std::size_t start = 0; start <= list.size() && count < 4;) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    (void)std::snprintf(entries[count].name, sizeof entries[count].name, "%s",
                        list.substr(start, comma - start).c_str());
    entries[count].function = peek;
    ++count;
    start = comma + 1;
  }
  record.entries = entries;
  record.entryCount = count;
  vrmcnmnt(&record, nullptr);
}
