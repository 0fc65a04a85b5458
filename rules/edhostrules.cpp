// SPDX-License-Identifier: Apache-2.0
// The C interface of <edhost/rules.h> over the rules that the commands and
// edhost share: each function is the shared rule, with memory failures made
// return codes so that nothing is thrown across the library boundary.
#include "edhost/rules.h"

#include <cstring>
#include <list>
#include <new>
#include <string>

#include "commandkit/internal/destinationid.h"
#include "commandkit/internal/destinationlist.h"
#include "commandkit/internal/optionvalue.h"
#include "commandkit/internal/sqlliteral.h"

#define EDHOST_RULES_EXPORT __attribute__((visibility("default")))

extern "C" {

EDHOST_RULES_EXPORT int edhost_destination_list(const char *sitinfo,
                                                int (*each)(const char *entry, void *context),
                                                void *context) {
  if (sitinfo == nullptr) {
    return EDHOST_RULES_NO_LIST;
  }
  try {
    std::list<std::string> entries;
    if (!readDestinationList(sitinfo, &entries)) {
      return EDHOST_RULES_NO_LIST;
    }
    int count = 0;
    for (const std::string &entry : entries) {
      ++count;
      if (each != nullptr && each(entry.c_str(), context) != 0) {
        break;
      }
    }
    return count;
  } catch (const std::bad_alloc &) {
    return EDHOST_RULES_NO_MEMORY;
  }
}

EDHOST_RULES_EXPORT int edhost_sitinfo_names(const char *sitinfo, const char *id) {
  if (sitinfo == nullptr || id == nullptr) {
    return 0;
  }
  try {
    return sitinfoNames(sitinfo, id) ? 1 : 0;
  } catch (const std::bad_alloc &) {
    return EDHOST_RULES_NO_MEMORY;
  }
}

EDHOST_RULES_EXPORT int edhost_read_destination_id(const char *text, int *id) {
  return readDestinationId(text, id) ? 1 : 0;
}

EDHOST_RULES_EXPORT size_t edhost_sql_literal(const char *text, char *buffer, size_t size) {
  if (text == nullptr || (buffer == nullptr && size != 0)) {
    return 0;
  }
  try {
    std::string literal;
    appendSqlLiteral(literal, text);
    if (size > 0) {
      const std::size_t copied = literal.size() < size ? literal.size() : size - 1;
      std::memcpy(buffer, literal.data(), copied);
      buffer[copied] = '\0';
    }
    return literal.size();
  } catch (const std::bad_alloc &) {
    return 0;
  }
}

EDHOST_RULES_EXPORT const char *edhost_option_value(const char *word, const char *long_name,
                                                    const char *short_name) {
  return joinedOptionValue(word, long_name, short_name);
}

}  // extern "C"
