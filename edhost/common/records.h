// SPDX-License-Identifier: Apache-2.0
// The records that edhost's layers hand each other: the rows the store
// reads (destinations, situations, administrators), what a command showed
// and what the store refused of it, and the situations it rewrote. Plain
// values, so that the output layer shows them knowing neither the store
// nor the services that gathered them.
#ifndef EDHOST_COMMON_RECORDS_H
#define EDHOST_COMMON_RECORDS_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/texts.h"

namespace edhost {

// An event destination, a row of O4SRV.EVNTSERVER.
struct Destination {
  std::string id;
  std::string name;
  std::string type;
  std::string isDefault;  // "Y" or "N"
  std::string description;
  std::vector<std::string> hosts;  // HOST1 to HOST8, empty ones left out
};

// A situation and its definition, a row of O4SRV.TSITDESC.
struct Situation {
  std::string name;
  std::string sitinfo;
};

// An account that may change the store.
struct Administrator {
  std::string account;
  std::string grantedBy;  // empty where the store does not record it
  std::string grantedAt;
};

// A message the command showed, as rendered.
struct ShownMessage {
  std::string number;
  std::string text;
};

// A statement the store did not accept (the kit's Refusal is a sibling
// command's option refused; this is a store's answer).
struct RefusedStatement {
  std::string statement;
  std::string situation;  // the situation it would have rewritten, if any
  std::string message;
  bool skipped = false;  // not run because an earlier refusal ended the transaction
};

// A situation a command rewrote: its definition before and after.
struct SituationChange {
  std::string_view name;
  std::string_view before;  // SITINFO before the command's first change to it
  std::string_view after;   // SITINFO after its last
  bool beforeKnown = false;
};

// The situations a command rewrote, in the order of their first change,
// kept compactly: many thousands take little more than their texts.
class SituationChanges {
 public:
  // A change; before is known or not.
  void add(std::string_view name, std::optional<std::string_view> before, std::string_view after);

  std::size_t size() const { return names_.size(); }
  bool empty() const { return names_.empty(); }
  SituationChange operator[](std::size_t i) const {
    return {names_[i], befores_[i], afters_[i], known_[i]};
  }

  class const_iterator {
   public:
    const_iterator(const SituationChanges &changes, std::size_t at) : changes_(&changes), at_(at) {}
    SituationChange operator*() const { return (*changes_)[at_]; }
    const_iterator &operator++() {
      ++at_;
      return *this;
    }
    bool operator!=(const const_iterator &other) const { return at_ != other.at_; }

   private:
    const SituationChanges *changes_;
    std::size_t at_;
  };
  const_iterator begin() const { return {*this, 0}; }
  const_iterator end() const { return {*this, size()}; }

 private:
  Texts names_;
  Texts befores_;
  Texts afters_;
  std::vector<bool> known_;
};

}  // namespace edhost

#endif
