// SPDX-License-Identifier: Apache-2.0
#include "failingmalloc.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {
// Called directly because malloc, free, realloc and memalign are redefined below: going through
// those names would come straight back here.
void *__libc_malloc(std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *block);
void *__libc_realloc(void *block, std::size_t size);
}

namespace {

constexpr std::uint32_t kMagic = 0x5eedc0deU;

// Placed before every block handed out; keeps the 16-byte alignment.
struct Header {
  std::uint32_t magic;
  std::uint32_t window;  // the window it was made in, 0 for none
  std::size_t size;
  // What __libc_free must be given. With alignment 64 the caller gets base + 64 and the header
  // sits at base + 32.
  void *base;
  std::size_t pad;
};
static_assert(sizeof(Header) == 32);

bool (*exemptNow)() = nullptr;
bool inWindow = false;
std::uint32_t windowNumber = 0;
bool didFail = false;
long failAtCount = 0;
long counted = 0;
long liveWindowed = 0;

Header *headerOf(void *block) {
  return reinterpret_cast<Header *>(static_cast<char *>(block) - sizeof(Header));
}

// Counts from 1, so a failAtCount of 0 never matches and the window only counts. Exempt
// allocations return before the count and so cannot shift which one is the k-th.
bool shouldFail() {
  if (!inWindow || (exemptNow != nullptr && exemptNow())) {
    return false;
  }
  ++counted;
  if (counted == failAtCount) {
    didFail = true;
    return true;
  }
  return false;
}

void *finish(void *base, char *user, std::size_t size) {
  Header *h = headerOf(user);
  h->magic = kMagic;
  h->window = inWindow ? windowNumber : 0;
  h->size = size;
  h->base = base;
  h->pad = 0;
  if (inWindow) {
    ++liveWindowed;
  }
  return user;
}

void *allocate(std::size_t size, std::size_t alignment) {
  if (shouldFail()) {
    errno = ENOMEM;
    return nullptr;
  }
  if (alignment <= 16) {
    void *base = __libc_malloc(size + sizeof(Header));
    if (base == nullptr) {
      return nullptr;
    }
    return finish(base, static_cast<char *>(base) + sizeof(Header), size);
  }
  // A full alignment of extra room goes in front, so the caller's address stays a multiple of it;
  // a power of two above 16 is at least 32, enough for the header.
  void *base = __libc_memalign(alignment, size + alignment);
  if (base == nullptr) {
    return nullptr;
  }
  return finish(base, static_cast<char *>(base) + alignment, size);
}

}  // namespace

namespace failingmalloc {

void setExempt(bool (*exempt)()) { exemptNow = exempt; }

void beginWindow(long failAt) {
  failAtCount = failAt;
  counted = 0;
  didFail = false;
  liveWindowed = 0;
  // The first window is number 1, which leaves 0 to mean no window.
  ++windowNumber;
  inWindow = true;
}

long endWindow() {
  inWindow = false;
  return counted;
}

long liveWindowBlocks() { return liveWindowed; }
bool failed() { return didFail; }

}  // namespace failingmalloc

extern "C" {

void *malloc(std::size_t size) { return allocate(size, 16); }

void free(void *block) {
  if (block == nullptr) {
    return;
  }
  Header *h = headerOf(block);
  if (h->magic != kMagic) {
    __libc_free(block);  // not one of ours
    return;
  }
  // Blocks from earlier windows carry a lower number and leave the count alone; those of the last
  // window still lower it after endWindow().
  if (h->window != 0 && h->window == windowNumber) {
    --liveWindowed;
  }
  h->magic = 0;
  __libc_free(h->base);
}

void *calloc(std::size_t count, std::size_t size) {
  // The product would wrap to a small size. This refusal is neither counted nor reported by
  // failed().
  if (size != 0 && count > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  void *block = allocate(count * size, 16);
  if (block != nullptr) {
    std::memset(block, 0, count * size);
  }
  return block;
}

void *realloc(void *block, std::size_t size) {
  if (block == nullptr) {
    return malloc(size);
  }
  if (headerOf(block)->magic != kMagic) {
    return __libc_realloc(block, size);  // not one of ours
  }
  // The block moves even when it shrinks, so a resize is one more allocation to count. On failure
  // the old block stays intact and still belongs to the caller.
  void *fresh = malloc(size);
  if (fresh == nullptr) {
    return nullptr;
  }
  const std::size_t old = headerOf(block)->size;
  std::memcpy(fresh, block, old < size ? old : size);
  free(block);
  return fresh;
}

void *memalign(std::size_t alignment, std::size_t size) { return allocate(size, alignment); }
void *aligned_alloc(std::size_t alignment, std::size_t size) { return allocate(size, alignment); }
int posix_memalign(void **out, std::size_t alignment, std::size_t size) {
  void *block = allocate(size, alignment);
  // The error is the return value here, and *out is left untouched.
  if (block == nullptr) {
    return ENOMEM;
  }
  *out = block;
  return 0;
}

}  // extern "C"
