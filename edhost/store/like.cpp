// SPDX-License-Identifier: Apache-2.0
#include "store/like.h"

#include <sqlite3.h>

namespace edhost {

// Greedy match with one backtrack point, the last "*" seen: a "*" matches as
// little as possible first and grows by one character whenever the rest
// fails. Linear in the text for each star, so O(pattern x text) at worst.
bool likeMatches(const char *pattern, std::size_t patternLength, const char *text,
                 std::size_t textLength) {
  std::size_t p = 0;
  std::size_t t = 0;
  bool haveStar = false;
  std::size_t starP = 0;  // pattern position just after the last star
  std::size_t starT = 0;  // text position that star's run ends at so far
  while (t < textLength) {
    if (p < patternLength && pattern[p] == '*') {
      haveStar = true;
      starP = ++p;
      starT = t;
    } else if (p < patternLength && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (haveStar) {
      p = starP;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < patternLength && pattern[p] == '*') {
    ++p;
  }
  return p == patternLength;
}

namespace {

void likeFunction(sqlite3_context *context, int argc, sqlite3_value **argv) {
  if (argc != 2) {
    sqlite3_result_error(context, "LIKE ... ESCAPE is not supported by this store", -1);
    return;
  }
  // like(pattern, text), as SQLite calls it for "text LIKE pattern".
  const unsigned char *pattern = sqlite3_value_text(argv[0]);
  const int patternLength = sqlite3_value_bytes(argv[0]);
  const unsigned char *text = sqlite3_value_text(argv[1]);
  const int textLength = sqlite3_value_bytes(argv[1]);
  if (pattern == nullptr || text == nullptr) {
    sqlite3_result_null(context);
    return;
  }
  sqlite3_result_int(
      context,
      likeMatches(reinterpret_cast<const char *>(pattern), static_cast<std::size_t>(patternLength),
                  reinterpret_cast<const char *>(text), static_cast<std::size_t>(textLength))
          ? 1
          : 0);
}

}  // namespace

int registerLike(sqlite3 *db) {
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  int rc = sqlite3_create_function(db, "like", 2, flags, nullptr, likeFunction, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function(db, "like", 3, flags, nullptr, likeFunction, nullptr, nullptr);
  }
  return rc;
}

}  // namespace edhost
