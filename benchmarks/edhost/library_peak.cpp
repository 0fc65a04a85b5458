// SPDX-License-Identifier: Apache-2.0
// The library's own peak memory for the situation cleanup over ROWS
// selected situations, through the fake host: the rows are those that the
// end-to-end benchmark's situation query selects on its stores (the same
// names and texts), handed out as the host interface requires (a values
// array and one block per value), with tracing off. Prints the peak of the
// heap bytes in use during the cleanup, less those in use before it, in
// bytes per selected row; each block counts with the allocator's word
// before it. The fake host's own records of each request (the statement,
// its response text) are not counted: every allocation made while
// issueSoapRequest runs is left out (the program is linked with
// --wrap=issueSoapRequest); the values it hands out are counted.
//
//   library_peak ROWS
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "deleteeventdest.h"
#include "fakehost.h"

extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void __libc_free(void *block);
int __real_issueSoapRequest(void *hostContext, char *request, void *reserved, char **response,
                            int *outValue);
}

namespace {

// The blocks allocated while a request was recorded, in a table that
// allocates nothing: open addressing, a removed entry marked as such.
constexpr std::size_t kSlots = std::size_t{1} << 23;
constexpr std::uintptr_t kRemoved = 1;
std::uintptr_t excludedBlocks[kSlots];
bool inRequest = false;
bool counting = false;
long long inUse = 0;
long long peak = 0;

std::size_t slotOf(std::uintptr_t key) { return (key >> 4) * 0x9E3779B97F4A7C15ULL % kSlots; }

void exclude(void *block) {
  const auto key = reinterpret_cast<std::uintptr_t>(block);
  for (std::size_t i = slotOf(key);; i = (i + 1) % kSlots) {
    if (excludedBlocks[i] == 0 || excludedBlocks[i] == kRemoved) {
      excludedBlocks[i] = key;
      return;
    }
  }
}

// True, and the entry removed, when the block was allocated in a request.
bool wasExcluded(void *block) {
  const auto key = reinterpret_cast<std::uintptr_t>(block);
  for (std::size_t i = slotOf(key); excludedBlocks[i] != 0; i = (i + 1) % kSlots) {
    if (excludedBlocks[i] == key) {
      excludedBlocks[i] = kRemoved;
      return true;
    }
  }
  return false;
}

// What a block takes in the heap: its usable size and the allocator's size
// word before it, as in the resident size that edhost's figure comes from.
long long footprint(void *block) {
  return static_cast<long long>(malloc_usable_size(block) + sizeof(std::size_t));
}

void allocated(void *block) {
  if (block == nullptr || !counting) {
    return;
  }
  if (inRequest) {
    exclude(block);
    return;
  }
  inUse += footprint(block);
  if (inUse > peak) {
    peak = inUse;
  }
}

void released(void *block) {
  if (block == nullptr || !counting || wasExcluded(block)) {
    return;
  }
  inUse -= footprint(block);
}

// The selected situations of a store of 10 * rows / 4 situations: of every
// ten, the first four (the others do not match '*TDST=*7*').
std::vector<std::string> selectedRows(long rows) {
  static const char *const kTexts[] = {"SEV=Warning;TFWD=Y;TDST=3,7,12",
                                       "SEV=Warning;TFWD=Y;TDST=3,71,12", "SEV=Minor;TDST=12;RUN=7",
                                       "SEV=Minor;TDST=17"};
  std::vector<std::string> values;
  values.reserve(2 * static_cast<std::size_t>(rows));
  for (long k = 0; k < rows; ++k) {
    const long i = k / 4 * 10 + k % 4;
    char name[32];
    std::snprintf(name, sizeof name, "Sit_%07ld", i);
    values.emplace_back(name);
    values.emplace_back(kTexts[k % 4]);
  }
  return values;
}

}  // namespace

extern "C" {

void *malloc(std::size_t size) noexcept {
  void *block = __libc_malloc(size);
  allocated(block);
  return block;
}

void *calloc(std::size_t count, std::size_t size) noexcept {
  void *block = __libc_calloc(count, size);
  allocated(block);
  return block;
}

void *realloc(void *block, std::size_t size) noexcept {
  released(block);
  void *moved = __libc_realloc(block, size);
  allocated(moved != nullptr || size == 0 ? moved : block);
  return moved;
}

void free(void *block) noexcept {
  released(block);
  __libc_free(block);
}

int __wrap_issueSoapRequest(void *hostContext, char *request, void *reserved, char **response,
                            int *outValue) {
  inRequest = true;
  const int result = __real_issueSoapRequest(hostContext, request, reserved, response, outValue);
  inRequest = false;
  return result;
}
}

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: library_peak ROWS\n");
    return 64;
  }
  const long rows = std::strtol(argv[1], nullptr, 10);
  if (rows <= 0) {
    std::fprintf(stderr, "library_peak: ROWS must be a positive number\n");
    return 64;
  }
  fakehost::reset();
  fakehost::queueAnswer(
      std::make_shared<const fakehost::Answer>(fakehost::rows(selectedRows(rows), 2)));
  int context = 0;
  counting = true;
  const int result = updateSit(&context, "7");
  counting = false;
  // One UPDATE for each situation that names 7: the first of every four.
  const std::size_t expected = 1 + static_cast<std::size_t>((rows + 3) / 4);
  if (result != 0 || fakehost::requests().size() != expected) {
    std::fprintf(stderr, "library_peak: the cleanup made %zu requests, expected %zu\n",
                 fakehost::requests().size(), expected);
    return 1;
  }
  std::printf("%lld\n", peak / rows);
  return 0;
}
