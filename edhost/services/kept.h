// SPDX-License-Identifier: Apache-2.0
// A response handed to a command, and what the host knows of it: the
// envelope's text, its rows without parsing it again, whether it is a fault.
#ifndef EDHOST_SERVICES_KEPT_H
#define EDHOST_SERVICES_KEPT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/texts.h"
#include "store/store.h"

namespace edhost {

class KeptResponse {
 public:
  // A response of the store's result, its rows kept where the envelope
  // holds them as they are, and apart where it escaped or encoded them.
  static KeptResponse of(StatementResult result);
  static KeptResponse ofFault(const std::string &message, int code);

  const std::string &text() const { return text_; }
  std::uint64_t digest() const { return digest_; }
  bool isFault() const { return isFault_; }
  // The result without its values, which value() gives.
  const StatementResult &result() const { return result_; }
  std::size_t valueCount() const { return at_.size(); }
  std::string_view value(std::size_t i) const;

 private:
  // An offset in the text, or kApart with the place among the others.
  static constexpr std::uint32_t kApart = 0x80000000u;

  std::string text_;
  std::uint64_t digest_ = 0;
  bool isFault_ = false;
  StatementResult result_;
  std::vector<std::uint32_t> at_;
  Texts apart_;
};

// A digest of a text, to tell a kept response from a changed copy.
std::uint64_t digestOf(const char *text, std::size_t length);

}  // namespace edhost

#endif
