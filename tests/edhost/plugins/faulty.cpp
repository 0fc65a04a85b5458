// SPDX-License-Identifier: Apache-2.0
// A command library that goes wrong on purpose, for the host's loading
// guards. Built several times (tests/edhost/CMakeLists.txt):
//   FAULTY_NO_REGISTRATION  no cnt1entd of its own, but linked against
//                           libdeleteeventdest.so, whose cnt1entd the
//                           dynamic linker finds through it
//   FAULTY_MARKER=...       an interface marker of another interface, magic
//                           or record size; without it, the right marker
// Its cnt1entd registers the commands named in EDHOST_TEST_COMMANDS (comma-
// separated; default "faulty") and first fails as EDHOST_TEST_REGISTRATION
// says: segv, throw, abort. A command does what its words say:
//   [write] segv|bus|fpe|ill|abort|throw|throw-other|overrun|stack|done
//   reply KEY
// "write" first changes the store (destination 5 deleted, 9 added, the
// situation A rewritten) so that the test can see nothing of it was kept.
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "deleteeventdest.h"
#include "host/commandservices.h"
#include "host/contents.h"

namespace {

#ifndef FAULTY_NO_REGISTRATION

void send(void *context, const char *sql) {
  char statement[512];
  std::snprintf(statement, sizeof statement, "%s", sql);
  char *response = nullptr;
  int out = 0;
  std::printf("%d %s\n", issueSoapRequest(context, statement, nullptr, &response, &out), sql);
}

// Deep enough to overflow any stack; the addition keeps it from becoming a
// loop.
int recurse(int depth) {
  if (depth == 1 << 30) {
    return 0;
  }
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return recurse(depth + 1) + frame[0];
}

[[noreturn]] void busError() {
  // A page of a file that has no byte there.
  std::FILE *file = std::tmpfile();
  void *page = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fileno(file), 0);
  std::printf("%d\n", *static_cast<volatile const char *>(page));
  std::abort();
}

int fail(std::string_view how, char **reply) {
  if (how == "segv") {
    *static_cast<volatile int *>(nullptr) = 1;
  } else if (how == "bus") {
    busError();
  } else if (how == "fpe") {
    volatile int one = 1;
    volatile int zero = 0;
    return one / zero;
  } else if (how == "ill") {
    __builtin_trap();
  } else if (how == "abort") {
    std::abort();
  } else if (how == "throw") {
    throw std::runtime_error("the disk is a lie");
  } else if (how == "throw-other") {
    throw 42;
  } else if (how == "overrun") {
    // One byte past the declared capacity.
    std::memset(*reply, 'x', DELETEEVENTDEST_REPLY_CAPACITY + 1);
  } else if (how == "stack") {
    return recurse(0);
  }
  return 0;
}

int faulty(int argc, char **argv, char **reply, char *, int, int *, char *, char *, void *context) {
  (*reply)[0] = '\0';
  int word = 2;
  if (word < argc && std::string_view(argv[word]) == "write") {
    send(context, "DELETE FROM O4SRV.EVNTSERVER WHERE ID=5");
    send(context, "UPDATE O4SRV.TSITDESC SET SITINFO='TDST=9;' WHERE SITNAME='A'");
    send(context, "INSERT INTO O4SRV.EVNTSERVER (ID, SRVRNAME) VALUES (9, 'Mine')");
    ++word;
  }
  if (word + 1 < argc && std::string_view(argv[word]) == "reply") {
    std::snprintf(*reply, DELETEEVENTDEST_REPLY_CAPACITY, "%s", argv[word + 1]);
    return 0;
  }
  std::fflush(stdout);
  return word < argc ? fail(argv[word], reply) : 0;
}

ModuleEntry entries[8];
ModuleRecord record;

#endif

}  // namespace

#ifdef FAULTY_NO_REGISTRATION
// Uses the utilities, so that the library depends on libdeleteeventdest.so.
extern "C" __attribute__((visibility("default"))) int faultyHelper(char **values, int count) {
  return deleteValuesArray(values, count);
}
#else
#if defined(FAULTY_MARKER)
extern "C" __attribute__((visibility("default")))
const EdhostPluginMagic edhost_plugin_magic = {FAULTY_MARKER};
#else
EDHOST_PLUGIN_MAGIC_BLOCK;
#endif

extern "C" __attribute__((visibility("default"))) void cnt1entd(void) {
  const char *failure = std::getenv("EDHOST_TEST_REGISTRATION");
  const std::string_view how = failure != nullptr ? failure : "";
  if (how == "segv" || how == "abort" || how == "throw") {
    fail(how, nullptr);
  }
  const char *names = std::getenv("EDHOST_TEST_COMMANDS");
  std::string list = names != nullptr ? names : "faulty";
  std::memset(&record, 0, sizeof record);
  std::memset(entries, 0, sizeof entries);
  std::strcpy(record.name, "faulty");
  std::size_t count = 0;
  for (std::size_t start = 0; start <= list.size() && count < 8;) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    std::snprintf(entries[count].name, sizeof entries[count].name, "%s",
                  list.substr(start, comma - start).c_str());
    entries[count].function = faulty;
    ++count;
    start = comma + 1;
  }
  record.entries = entries;
  record.entryCount = count;
  vrmcnmnt(&record, nullptr);
}
#endif
