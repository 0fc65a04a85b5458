// SPDX-License-Identifier: Apache-2.0
#include "commandkit/internal/messagekey.h"

#include <cstdio>
#include <cstring>

#include "deleteeventdest.h"

namespace {

constexpr std::size_t kCapacity = DELETEEVENTDEST_REPLY_CAPACITY;
constexpr int kMaxParameters = 2;

}  // namespace

void writeMessageKey(char *buffer, const char *number, const char *const *parameters, int count,
                     bool closingHp) {
  count = count < 0 ? 0 : (count > kMaxParameters ? kMaxParameters : count);
  const int total = count + (closingHp ? 1 : 0);
  char marker[16];  // "@S", or "@S@<count>" for a key with parameters
  (void)(total > 0 ? std::snprintf(marker, sizeof marker, "@S@%d", total)
                   : std::snprintf(marker, sizeof marker, "@S"));
  const std::size_t numberLength = std::strlen(number);
  const std::size_t markerLength = std::strlen(marker);
  const std::size_t fixed =
      numberLength + markerLength + static_cast<std::size_t>(count) + (closingHp ? 3 : 0);
  if (fixed > kCapacity - 1) {
    // Only a message number of some 250 characters gets here: it is cut.
    (void)std::snprintf(buffer, kCapacity, "%s%s", number, marker);
    return;
  }
  std::size_t room = kCapacity - 1 - fixed;

  std::size_t length[kMaxParameters] = {};
  std::size_t keep[kMaxParameters] = {};
  std::size_t sum = 0;
  for (int i = 0; i < count; ++i) {
    length[i] = std::strlen(parameters[i]);
    keep[i] = length[i];
    sum += length[i];
  }
  if (sum > room) {
    // Parameters within their share keep their text; the rest share what is left.
    bool settled[kMaxParameters] = {};
    int open = count;
    for (bool changed = true; changed;) {
      changed = false;
      for (int i = 0; i < count; ++i) {
        if (!settled[i] && length[i] <= room / static_cast<std::size_t>(open)) {
          room -= length[i];
          settled[i] = true;
          --open;
          changed = true;
        }
      }
    }
    const std::size_t share = room / static_cast<std::size_t>(open);
    for (int i = 0; i < count; ++i) {
      if (!settled[i]) {
        // Back up over the continuation bytes of a UTF-8 sequence: at most
        // three, so a text that is not UTF-8 loses no more than that.
        std::size_t n = share;
        for (int back = 0;
             back < 3 && n > 0 && (static_cast<unsigned char>(parameters[i][n]) & 0xC0) == 0x80;
             ++back) {
          --n;
        }
        keep[i] = n;
      }
    }
  }

  char *p = buffer;
  std::memcpy(p, number, numberLength);
  p += numberLength;
  std::memcpy(p, marker, markerLength);
  p += markerLength;
  for (int i = 0; i < count; ++i) {
    *p++ = '@';
    std::memcpy(p, parameters[i], keep[i]);
    p += keep[i];
  }
  if (closingHp) {
    std::memcpy(p, "@HP", 3);
    p += 3;
  }
  *p = '\0';
}
