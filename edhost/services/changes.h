// SPDX-License-Identifier: Apache-2.0
// The situations a command rewrote, as the store reported them: the rows of
// the situation queries give each situation's definition before the
// command, and each accepted UPDATE of a situation's SITINFO by its name,
// in the form the delete command writes it, gives the definition after.
// Nothing here reads the store or changes a statement.
#ifndef EDHOST_SERVICES_CHANGES_H
#define EDHOST_SERVICES_CHANGES_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/records.h"
#include "common/texts.h"
#include "services/kept.h"
#include "store/rewrite.h"

namespace edhost {

class ChangeLog {
 public:
  // A response that the store returned to the command; one of situations
  // (columns SITNAME and SITINFO) is remembered, and true. The response
  // must outlive the log.
  bool noteResult(const KeptResponse &response);
  // A statement the store accepted, with the rows it changed; true when it
  // rewrote a situation.
  bool noteAccepted(const std::string &statement, long long changed);

  // The changes, one for each situation; the log is left empty.
  SituationChanges take();

 private:
  // A row of a kept response of situations, by the response's place in
  // situationResults_ and the row's in it: eight bytes for each UPDATE.
  struct RowAt {
    static constexpr std::uint32_t kNone = 0xffffffffu;
    std::uint32_t result = kNone;  // kNone: no row holds the name
    std::uint32_t row = 0;
  };

  // The row that holds the name, or none.
  RowAt findRow(std::string_view name);
  void indexRows(std::uint32_t result);
  const KeptResponse *rowsOf(const RowAt &at) const {
    return at.result == RowAt::kNone ? nullptr : situationResults_[at.result];
  }

  std::vector<const KeptResponse *> situationResults_;
  // Where the next lookup starts: UPDATEs come in the order of the rows.
  std::size_t nextResult_ = 0;
  std::size_t nextRow_ = 0;
  bool indexed_ = false;
  std::unordered_map<std::string_view, RowAt> rowIndex_;  // name -> its row
  // Each accepted UPDATE: the row of its situation (its SITINFO before),
  // and at the same place its name and its SITINFO after.
  std::vector<RowAt> updates_;
  Texts names_;
  Texts afters_;
  // The two values read from the statement, their room kept from one
  // UPDATE to the next.
  std::string name_;
  std::string after_;
};

}  // namespace edhost

#endif
