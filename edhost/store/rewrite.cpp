// SPDX-License-Identifier: Apache-2.0
#include "store/rewrite.h"

#include <cstdlib>

#include "commandkit/internal/sqlliteral.h"

namespace edhost {
namespace {

// Matches a statement from left to right through one shared offset, which moves past a fixed part
// only when that part matches exactly, and reads two environment variables as switches that stay
// on while their variable is missing or empty.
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
  // The && chain stops at the first mismatch, and the final size check rejects a statement with
  // anything after the second literal.
  return consume(statement, &at, "UPDATE O4SRV.TSITDESC SET SITINFO=") &&
         readSqlLiteral(statement, &at, sitinfo) && consume(statement, &at, "  WHERE SITNAME =") &&
         readSqlLiteral(statement, &at, name) && at == statement.size();
}

namespace {

bool unset(const char *variable) {
  const char *off = std::getenv(variable);
  return off == nullptr || off[0] == '\0';
}

}  // namespace

bool preparedRewritesEnabled() { return unset("EDHOST_NO_PREPARED_REWRITE"); }

bool pipelinedRewritesEnabled() { return unset("EDHOST_NO_PIPELINE"); }

}  // namespace edhost
