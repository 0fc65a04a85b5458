// SPDX-License-Identifier: Apache-2.0
#include "commandkit/rules.h"

#include <new>

#include "edhost/rules.h"

namespace rules {

// The C function is called twice: without a buffer it returns the literal's length, where 0 is
// taken as a memory failure, and then it writes. One extra character makes room for the terminator
// and is cut off again: a 10-character statement and a 5-character literal grow to 16, then shrink
// to 15.
void appendSqlLiteral(std::string &statement, const std::string &text) {
  const std::size_t length = edhost_sql_literal(text.c_str(), nullptr, 0);
  if (length == 0) {
    throw std::bad_alloc();
  }
  const std::size_t at = statement.size();
  statement.resize(at + length + 1);
  edhost_sql_literal(text.c_str(), &statement[at], length + 1);
  statement.resize(at + length);
}

bool readDestinationList(const char *sitinfo, std::list<std::string> *entries) {
  // Nothing is thrown through the C interface: a failure to keep an entry
  // stops the walk and is thrown here.
  struct Read {
    std::list<std::string> entries;
    bool failed = false;
  } read;
  const int count = edhost_destination_list(
      sitinfo,
      [](const char *entry, void *context) {
        Read *into = static_cast<Read *>(context);
        try {
          into->entries.emplace_back(entry);
          return 0;
        } catch (const std::bad_alloc &) {
          into->failed = true;
          return 1;
        }
      },
      &read);
  // A failed callback is checked separately from the count. The throw comes before the swap, so
  // the caller's list is unchanged on failure.
  if (count == EDHOST_RULES_NO_MEMORY || read.failed) {
    throw std::bad_alloc();
  }
  entries->swap(read.entries);
  return count != EDHOST_RULES_NO_LIST;
}

bool sitinfoNames(const char *sitinfo, const char *identifier) {
  const int names = edhost_sitinfo_names(sitinfo, identifier);
  if (names == EDHOST_RULES_NO_MEMORY) {
    throw std::bad_alloc();
  }
  return names == 1;
}

// Printing the parsed number drops leading zeros, so "007" becomes "7". The result can therefore
// stand unquoted after "WHERE ID=".
bool readDestinationId(const char *text, std::string *identifier) {
  int id = 0;
  if (edhost_read_destination_id(text, &id) != 1) {
    return false;
  }
  *identifier = std::to_string(id);
  return true;
}

}  // namespace rules
