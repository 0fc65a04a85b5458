// SPDX-License-Identifier: Apache-2.0
#include "commandkit/internal/sqlliteral.h"

void appendSqlLiteral(std::string &statement, const std::string &text) {
  statement.reserve(statement.size() + text.size() + 2);
  statement += '\'';
  for (const char c : text) {
    if (c == '\'') {
      statement += '\'';
    }
    statement += c;
  }
  statement += '\'';
}

bool readSqlLiteral(const std::string &statement, std::size_t *position, std::string *text) {
  std::size_t at = *position;
  if (at >= statement.size() || statement[at] != '\'') {
    return false;
  }
  text->clear();
  for (++at; at < statement.size(); ++at) {
    if (statement[at] != '\'') {
      *text += statement[at];
    } else if (at + 1 < statement.size() && statement[at + 1] == '\'') {
      *text += '\'';
      ++at;
    } else {
      *position = at + 1;
      return true;
    }
  }
  return false;
}
