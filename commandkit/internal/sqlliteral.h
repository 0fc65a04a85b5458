// SPDX-License-Identifier: Apache-2.0
// The one way a text enters an SQL statement as a value.
#ifndef DED_COMMANDKIT_INTERNAL_SQLLITERAL_H
#define DED_COMMANDKIT_INTERNAL_SQLLITERAL_H

#include <string>

// Appends the text to the statement as a string literal: enclosed in single
// quotes, with every single quote inside it doubled, so that the server
// stores exactly the text.
void appendSqlLiteral(std::string &statement, const std::string &text);

// Reads back a literal written so, starting at *position in the statement:
// the text between the quotes with every doubled quote made single. On
// success *position is just past the closing quote.
bool readSqlLiteral(const std::string &statement, std::size_t *position, std::string *text);

#endif
