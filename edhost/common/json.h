// SPDX-License-Identifier: Apache-2.0
// A small JSON reader (RFC 8259) that reads a document from a stream a
// value at a time, so that a document of many thousands of entries is never
// held whole: the caller walks the outer object and arrays itself and takes
// each entry as a value of its own. Strings must be UTF-8 text; every fault
// is reported with its line and column.
#ifndef EDHOST_COMMON_JSON_H
#define EDHOST_COMMON_JSON_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace edhost {

struct JsonValue {
  enum class Type { null, boolean, number, string, array, object };
  Type type = Type::null;
  std::string text;              // a string's characters, a number as written, "true" or "false"
  std::vector<JsonValue> items;  // an array's
  std::vector<std::pair<std::string, JsonValue>> members;  // an object's, in order
  // The member of that name, or nullptr.
  const JsonValue *member(const std::string &name) const;
};

// The JSON type's name for messages: "a string", "an object".
const char *jsonTypeName(JsonValue::Type type);

class JsonReader {
 public:
  explicit JsonReader(std::FILE *in) : in_(in) {}

  // A whole value (an object's members and an array's items included).
  bool value(JsonValue *out);
  // The start of an object, then its members one by one: true with the
  // member's name (positioned at its value) or with done set at its end.
  bool beginObject();
  bool nextMember(std::string *name, bool *done);
  // The same for an array: true, positioned at the next item, or done.
  bool beginArray();
  bool nextItem(bool *done);
  // Nothing but blanks is left.
  bool end();

  // What went wrong, with where: "line 3, column 7: ...".
  const std::string &error() const { return error_; }

 private:
  int peek();
  int get();
  void skipBlanks();
  bool fail(const std::string &what);
  bool expect(char c, const char *what);
  bool string(std::string *out);
  bool number(std::string *out);
  bool word(const char *word);
  bool value(JsonValue *out, int depth);

  std::FILE *in_;
  char buffer_[1 << 16] = {};
  std::size_t pos_ = 0;
  std::size_t size_ = 0;
  bool eof_ = false;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
  // Per open object or array, whether an item has been read in it.
  std::vector<bool> started_;
  std::string error_;
};

}  // namespace edhost

#endif
