// SPDX-License-Identifier: Apache-2.0
// The delete command's own peak memory over the situations of the
// end-to-end benchmark's store, through the fake host: the values array it
// is handed (one heap block per value, as the host interface requires) and
// the list of updates it builds. The rows are those the store's situation
// query selects at N situations (4 in 10: Sit_0000000 and on), in key
// order; every tenth situation names destination 7 and is rewritten.
//
// Usage: library_peak N. Prints the selected rows and the command's peak in
// heap bytes (each block as the allocator's chunk: its usable size and its
// header), in all and per selected row: the values array and its blocks,
// which the fake host allocates for the command, plus the most that the
// command's own allocations (its list of updates, its statements) held at
// once. The fake host's records of the calls are not counted.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "deleteeventdest.h"
#include "fakehost.h"

namespace {

// The SITINFO of situation i, as the benchmark's store defines it; empty
// for the six in ten that the query does not select.
const char *sitinfoOf(long i) {
  switch (i % 10) {
    case 0:
      return "SEV=Warning;TFWD=Y;TDST=3,7,12";
    case 1:
      return "SEV=Warning;TFWD=Y;TDST=3,71,12";
    case 2:
      return "SEV=Minor;TDST=12;RUN=7";
    case 3:
      return "SEV=Minor;TDST=17";
    default:
      return "";
  }
}

// The heap that a block of this many bytes takes: its chunk, header and
// alignment included.
std::size_t chunkOf(std::size_t bytes) {
  const std::size_t chunk = (bytes + sizeof(std::size_t) + 15) & ~static_cast<std::size_t>(15);
  return chunk < 32 ? 32 : chunk;
}

// The command's own live heap (outside the fake host's calls), and its most.
long long live = 0;
long long most = 0;
bool counting = false;

void *allocate(std::size_t bytes) {
  void *block = std::malloc(bytes == 0 ? 1 : bytes);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  if (counting && !fakehost::inHostCall()) {
    live += static_cast<long long>(malloc_usable_size(block) + sizeof(std::size_t));
    most = live > most ? live : most;
  }
  return block;
}

void release(void *block) noexcept {
  if (block != nullptr && counting && !fakehost::inHostCall()) {
    live -= static_cast<long long>(malloc_usable_size(block) + sizeof(std::size_t));
  }
  std::free(block);
}

}  // namespace

void *operator new(std::size_t bytes) { return allocate(bytes); }
void *operator new[](std::size_t bytes) { return allocate(bytes); }
void operator delete(void *block) noexcept { release(block); }
void operator delete[](void *block) noexcept { release(block); }
void operator delete(void *block, std::size_t) noexcept { release(block); }
void operator delete[](void *block, std::size_t) noexcept { release(block); }

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: library_peak N\n");
    return 2;
  }
  const long situations = std::strtol(argv[1], nullptr, 10);
  std::vector<std::string> values;
  std::size_t handed = 0;  // the values array and its blocks
  for (long i = 0; i < situations; ++i) {
    const std::string sitinfo = sitinfoOf(i);
    if (!sitinfo.empty()) {
      char name[32];
      std::snprintf(name, sizeof name, "Sit_%07ld", i);
      values.emplace_back(name);
      values.push_back(sitinfo);
      handed += chunkOf(values[values.size() - 2].size() + 1) + chunkOf(sitinfo.size() + 1);
    }
  }
  const long selected = static_cast<long>(values.size() / 2);
  handed += chunkOf(values.size() * sizeof(char *));
  const auto answer =
      std::make_shared<const fakehost::Answer>(fakehost::rows(std::move(values), 2));
  fakehost::reset();
  fakehost::queueAnswer(answer);
  int context = 0;
  counting = true;
  const int rc = updateSit(&context, "7");
  counting = false;
  const std::size_t updates = fakehost::requests().size() - 1;
  if (rc != 0 || updates != static_cast<std::size_t>(situations / 10)) {
    std::fprintf(stderr, "library_peak: updateSit gave %d with %zu updates\n", rc, updates);
    return 1;
  }
  const long long peak = static_cast<long long>(handed) + most;
  std::printf("selected %ld peak_bytes %lld bytes_per_row %lld\n", selected, peak,
              selected > 0 ? peak / selected : 0);
  return 0;
}
