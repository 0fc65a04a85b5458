/*
 * Appends text as a quoted SQL literal, doubling each single quote: O'Hare becomes 'O''Hare'.
 */
#include "command/sqlliteral.h"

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
