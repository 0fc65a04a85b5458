// The situations a command rewrote, as the store reported them: the rows of
// the situation queries give each situation's definition before the
// command, and each accepted UPDATE of a situation's SITINFO by its name,
// in the form the delete command writes it, gives the definition after.
// Nothing here reads the store or changes a statement.
#ifndef EDHOST_SERVICES_CHANGES_H
#define EDHOST_SERVICES_CHANGES_H

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/store.h"

namespace edhost {

struct SituationChange {
  std::string name;
  std::string before;  // SITINFO before the command's first change to it
  std::string after;   // SITINFO after its last
  bool beforeKnown = false;
};

// The situations a command rewrote, in the order of their first change; a
// deque, so that many thousands never need one block that doubles.
using SituationChanges = std::deque<SituationChange>;

// The situation an UPDATE statement of the delete command's form rewrites,
// and its new SITINFO; false for any other statement.
bool readSituationUpdate(const std::string &statement, std::string *name, std::string *sitinfo);

class ChangeLog {
 public:
  // A result that the store returned to the command; one of situations
  // (columns SITNAME and SITINFO) is remembered. The result must outlive
  // the log.
  void noteResult(const StatementResult &result);
  // A statement the store accepted, with the rows it changed.
  void noteAccepted(const std::string &statement, long long changed);

  // Hands the changes over, leaving none.
  SituationChanges take() { return std::move(changes_); }

 private:
  bool before(const std::string &name, std::string *sitinfo);
  void indexRows(const StatementResult &result);

  std::vector<const StatementResult *> situationResults_;
  // Where the next lookup starts: UPDATEs come in the order of the rows.
  std::size_t nextResult_ = 0;
  std::size_t nextRow_ = 0;
  bool indexed_ = false;
  std::unordered_map<std::string_view, std::string_view> rowIndex_;  // name -> SITINFO before
  std::unordered_map<std::string, std::size_t> index_;               // name -> change
  SituationChanges changes_;
};

}  // namespace edhost

#endif
