// SPDX-License-Identifier: Apache-2.0
#include "common/records.h"

namespace edhost {

void SituationChanges::add(std::string_view name, std::optional<std::string_view> before,
                           std::string_view after) {
  // All or nothing, so that the lists stay of one length when room runs out.
  names_.push_back(name);
  try {
    befores_.push_back(before.value_or(std::string_view()));
    try {
      afters_.push_back(after);
      try {
        known_.push_back(before.has_value());
      } catch (...) {
        afters_.pop_back();
        throw;
      }
    } catch (...) {
      befores_.pop_back();
      throw;
    }
  } catch (...) {
    names_.pop_back();
    throw;
  }
}

}  // namespace edhost
