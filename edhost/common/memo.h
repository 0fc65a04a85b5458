// SPDX-License-Identifier: Apache-2.0
// What was made from the texts read last, kept for when they come again:
// the situations of a store share a few SITINFO texts among millions of
// rows. A bounded number of texts is kept, so memory does not grow with
// the number read.
#ifndef EDHOST_COMMON_MEMO_H
#define EDHOST_COMMON_MEMO_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace edhost {

template <typename Value>
class TextMemo {
 public:
  TextMemo() : slots_(kSlots) {}
  // The value made from the text: kept from an earlier call with the same
  // text, or made now by make(text, &value). Valid until the next call.
  template <typename Make>
  const Value &get(const std::string &text, Make make) {
    Slot &slot = slots_[std::hash<std::string>()(text) % kSlots];
    if (!slot.used || slot.text != text) {
      make(text, &slot.value);
      slot.text = text;
      slot.used = true;
    }
    return slot.value;
  }

 private:
  static constexpr std::size_t kSlots = 64;
  struct Slot {
    bool used = false;
    std::string text;
    Value value{};
  };
  std::vector<Slot> slots_;
};

}  // namespace edhost

#endif
