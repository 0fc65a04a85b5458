// SPDX-License-Identifier: Apache-2.0
// The store's LIKE dialect: "*" stands for any run of characters, every other
// character (including "%" and "_") for itself, compared case-sensitively
// byte by byte.
#ifndef EDHOST_LIKE_H
#define EDHOST_LIKE_H

#include <cstddef>

struct sqlite3;

namespace edhost {

bool likeMatches(const char *pattern, std::size_t patternLength, const char *text,
                 std::size_t textLength);

// Replaces SQLite's like() on the connection, so that "X LIKE P" speaks the
// dialect; LIKE with ESCAPE is refused.
int registerLike(sqlite3 *db);

}  // namespace edhost

#endif
