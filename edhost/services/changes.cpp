#include "services/changes.h"

#include <strings.h>

#include "command/sqlliteral.h"

namespace edhost {
namespace {

bool consume(const std::string &text, std::size_t *at, const char *part) {
  const std::size_t length = std::char_traits<char>::length(part);
  if (text.compare(*at, length, part) != 0) {
    return false;
  }
  *at += length;
  return true;
}

}  // namespace

bool readSituationUpdate(const std::string &statement, std::string *name, std::string *sitinfo) {
  std::size_t at = 0;
  return consume(statement, &at, "UPDATE O4SRV.TSITDESC SET SITINFO=") &&
         readSqlLiteral(statement, &at, sitinfo) && consume(statement, &at, "  WHERE SITNAME =") &&
         readSqlLiteral(statement, &at, name) && at == statement.size();
}

void ChangeLog::noteResult(const StatementResult &result) {
  if (result.columns.size() == 2 && strcasecmp(result.columns[0].c_str(), "SITNAME") == 0 &&
      strcasecmp(result.columns[1].c_str(), "SITINFO") == 0) {
    situationResults_.push_back(&result);
    if (indexed_) {
      indexRows(result);
    }
  }
}

bool ChangeLog::before(const std::string &name, std::string *sitinfo) {
  if (!indexed_) {
    // UPDATEs come in the order in which the command examined the rows, so
    // the next rows hold the name; the first time they do not, every row is
    // indexed once instead.
    for (; nextResult_ < situationResults_.size(); ++nextResult_, nextRow_ = 0) {
      const StatementResult &r = *situationResults_[nextResult_];
      for (; nextRow_ < r.rows; ++nextRow_) {
        if (r.values[2 * nextRow_] == name) {
          sitinfo->assign(r.values[2 * nextRow_ + 1]);
          ++nextRow_;
          return true;
        }
      }
    }
    indexed_ = true;
    for (const StatementResult *r : situationResults_) {
      indexRows(*r);
    }
  }
  auto found = rowIndex_.find(name);
  if (found == rowIndex_.end()) {
    return false;
  }
  sitinfo->assign(found->second);
  return true;
}

void ChangeLog::indexRows(const StatementResult &result) {
  for (std::size_t row = 0; row < result.rows; ++row) {
    rowIndex_.emplace(result.values[2 * row], result.values[2 * row + 1]);
  }
}

void ChangeLog::noteAccepted(const std::string &statement, long long changed) {
  std::string name;
  std::string after;
  if (changed <= 0 || !readSituationUpdate(statement, &name, &after)) {
    return;
  }
  auto found = index_.find(name);
  if (found != index_.end()) {
    changes_[found->second].after = std::move(after);
    return;
  }
  SituationChange change;
  change.beforeKnown = before(name, &change.before);
  change.name = name;
  change.after = std::move(after);
  index_.emplace(std::move(name), changes_.size());
  changes_.push_back(std::move(change));
}

}  // namespace edhost
