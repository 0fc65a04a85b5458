// SPDX-License-Identifier: Apache-2.0
#include "store/like.h"

#include <sqlite3.h>

#include <string_view>

namespace edhost {

// The pattern is runs of plain characters between stars. The first run
// (before any star) must begin the text and the last (after every star) end
// it; each run between takes its leftmost place after the one before, which
// leaves the most text for the rest, so that no other choice can match where
// this one does not.
bool likeMatches(const char *pattern, std::size_t patternLength, const char *text,
                 std::size_t textLength) {
  const std::string_view p(pattern, patternLength);
  std::string_view t(text, textLength);
  const std::size_t firstStar = p.find('*');
  if (firstStar == std::string_view::npos) {
    return p == t;
  }
  const std::string_view head = p.substr(0, firstStar);
  const std::size_t lastStar = p.rfind('*');
  const std::string_view tail = p.substr(lastStar + 1);
  if (t.size() < head.size() + tail.size() || t.compare(0, head.size(), head) != 0 ||
      t.compare(t.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  t = t.substr(head.size(), t.size() - head.size() - tail.size());
  std::size_t at = firstStar + 1;
  while (at < lastStar) {
    const std::size_t star = p.find('*', at);
    const std::string_view run = p.substr(at, star - at);
    at = star + 1;
    if (run.empty()) {
      continue;
    }
    const std::size_t found = t.find(run);
    if (found == std::string_view::npos) {
      return false;
    }
    t.remove_prefix(found + run.size());
  }
  return true;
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
