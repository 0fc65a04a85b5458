// SPDX-License-Identifier: Apache-2.0
#include "services/kept.h"

#include <cstring>
#include <new>

#include "services/soap.h"

namespace edhost {

std::uint64_t digestOf(const char *text, std::size_t length) {
  // A multiply-and-rotate over eight bytes at a time: enough to tell a
  // changed copy, at a fraction of the cost of a byte-wise hash.
  std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ length;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text + i, 8);
    hash = (hash ^ word) * 0xff51afd7ed558ccdULL;
    hash ^= hash >> 29;
  }
  for (; i < length; ++i) {
    hash = (hash ^ static_cast<unsigned char>(text[i])) * 0x100000001b3ULL;
  }
  return hash;
}

KeptResponse KeptResponse::of(StatementResult result) {
  KeptResponse kept;
  std::vector<std::size_t> verbatimAt;
  kept.text_ = soap::buildResponse(result, &verbatimAt);
  // A value written as it is is read back from the text; the others, rare,
  // are kept apart. An offset must leave the top bit free, and so must the
  // place of a value kept apart.
  if (verbatimAt.size() >= kApart) {
    throw std::bad_alloc();
  }
  kept.at_.reserve(verbatimAt.size());
  for (std::size_t i = 0; i < verbatimAt.size(); ++i) {
    if (verbatimAt[i] < kApart) {
      kept.at_.push_back(static_cast<std::uint32_t>(verbatimAt[i]));
    } else {
      kept.at_.push_back(kApart | static_cast<std::uint32_t>(kept.apart_.size()));
      kept.apart_.push_back(result.values[i]);
    }
  }
  kept.apart_.shrink();
  result.values = Texts();  // the text holds them now
  kept.result_ = std::move(result);
  kept.digest_ = digestOf(kept.text_.data(), kept.text_.size());
  return kept;
}

KeptResponse KeptResponse::ofFault(const std::string &message, int code) {
  KeptResponse kept;
  kept.isFault_ = true;
  kept.text_ = soap::buildFault({message, code});
  kept.digest_ = digestOf(kept.text_.data(), kept.text_.size());
  return kept;
}

std::string_view KeptResponse::value(std::size_t i) const {
  const std::uint32_t at = at_[i];
  if ((at & kApart) != 0) {
    return apart_[at & ~kApart];
  }
  // A value written as it is holds no '<': its end tag ends it (or the
  // text's end, should a command have written over the tags).
  const std::string_view text(text_);
  const std::size_t end = text.find('<', at);
  return text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
}

}  // namespace edhost
