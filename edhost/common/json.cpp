// SPDX-License-Identifier: Apache-2.0
#include "common/json.h"

#include <cerrno>
#include <cstring>

#include "common/text.h"

namespace edhost {
namespace {

// Deeper nesting than any document of edhost's needs, and far short of
// what the stack bears.
constexpr int kMaxDepth = 64;

// Writes the code point in the shortest UTF-8 form, six bits to each continuation byte: U+00E9
// becomes c3 a9. It does not reject surrogates, so the caller must have paired them before.
void appendUtf8(std::string *out, char32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xc0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xe0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    *out += static_cast<char>(0xf0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// Text for a message: control bytes and bytes past ASCII as \xHH.
std::string shown(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    // Validity is judged for the whole text: valid UTF-8 keeps its bytes past ASCII, but one bad
    // sequence makes all of them appear as \xHH.
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && !isValidUtf8(text.data(), text.size()))) {
      out += "\\x";
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 0x0f];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string shownChar(int c) {
  if (c == EOF) {
    return "the end of the input";
  }
  return "'" + shown(std::string(1, static_cast<char>(c))) + "'";
}

}  // namespace

const JsonValue *JsonValue::member(const std::string &name) const {
  for (const auto &m : members) {
    if (m.first == name) {
      return &m.second;
    }
  }
  return nullptr;
}

const char *jsonTypeName(JsonValue::Type type) {
  switch (type) {
    case JsonValue::Type::null:
      return "null";
    case JsonValue::Type::boolean:
      return "true or false";
    case JsonValue::Type::number:
      return "a number";
    case JsonValue::Type::string:
      return "a string";
    case JsonValue::Type::array:
      return "an array";
    case JsonValue::Type::object:
      return "an object";
  }
  return "a value";
}

// Looks at the next byte without consuming it, refilling the buffer when it is used up. Once a
// read brings nothing, eof_ stays set and the stream is not read again. A read error also appears
// as EOF here; fail and end tell the two apart with ferror.
int JsonReader::peek() {
  if (pos_ == size_) {
    if (eof_) {
      return EOF;
    }
    size_ = std::fread(buffer_, 1, sizeof buffer_, in_);
    pos_ = 0;
    if (size_ == 0) {
      eof_ = true;
      return EOF;
    }
  }
  // The cast keeps byte 0xff apart from EOF, which is negative.
  return static_cast<unsigned char>(buffer_[pos_]);
}

int JsonReader::get() {
  const int c = peek();
  if (c != EOF) {
    ++pos_;
    if (c == '\n') {
      ++line_;
      // UTF-8 continuation bytes (10xxxxxx) do not advance the column, so the two bytes c3 a9
      // count as one.
      column_ = 1;
    } else if ((c & 0xc0) != 0x80) {
      ++column_;  // columns count characters
    }
  }
  return c;
}

void JsonReader::skipBlanks() {
  for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek()) {
    get();
  }
}

// Keeps only the first error, so a caller may call fail again after a nested failure without
// hiding the more exact message. It returns false so that callers can return its result directly.
bool JsonReader::fail(const std::string &what) {
  if (error_.empty()) {
    if (std::ferror(in_) != 0) {
      error_ = std::string("cannot read: ") + std::strerror(errno);
    } else {
      error_ =
          "line " + std::to_string(line_) + ", column " + std::to_string(column_) + ": " + what;
    }
  }
  return false;
}

// Skips blanks, then consumes the character only if it matches; on a mismatch the reported
// position is that of the unexpected character.
bool JsonReader::expect(char c, const char *what) {
  skipBlanks();
  const int got = peek();
  if (got != static_cast<unsigned char>(c)) {
    // 0xef is the first byte of a UTF-8 byte order mark. The position test limits this message to
    // the very start of the input.
    if (line_ == 1 && column_ == 1 && got == 0xef) {
      return fail("the file begins with a byte order mark, which JSON does not allow");
    }
    return fail(std::string("expected ") + what + ", found " + shownChar(got));
  }
  get();
  return true;
}

// Does not look at what follows the word: for "nullx" it succeeds, and the "x" is refused by the
// next expect or by end.
bool JsonReader::word(const char *w) {
  for (const char *p = w; *p != '\0'; ++p) {
    if (peek() != static_cast<unsigned char>(*p)) {
      return fail("not a JSON value (expected " + std::string(w) + ")");
    }
    get();
  }
  return true;
}

// Collects raw bytes and decoded escapes alike in *out and checks the whole for UTF-8 at the
// closing quote. On failure *out may hold part of the string.
bool JsonReader::string(std::string *out) {
  if (!expect('"', "a string")) {
    return false;
  }
  out->clear();
  for (;;) {
    int c = get();
    if (c == EOF) {
      return fail("the input ends inside a string");
    }
    if (c == '"') {
      break;
    }
    if (c < 0x20) {
      return fail("a control character inside a string must be escaped");
    }
    if (c != '\\') {
      *out += static_cast<char>(c);
      continue;
    }
    c = get();
    switch (c) {
      case '"':
      case '\\':
      case '/':
        *out += static_cast<char>(c);
        break;
      case 'b':
        *out += '\b';
        break;
      case 'f':
        *out += '\f';
        break;
      case 'n':
        *out += '\n';
        break;
      case 'r':
        *out += '\r';
        break;
      case 't':
        *out += '\t';
        break;
      case 'u': {
        auto hex4 = [this](char32_t *value) {
          *value = 0;
          for (int i = 0; i < 4; ++i) {
            const int d = hexValue(static_cast<char>(get()));
            if (d < 0) {
              return fail("\\u must be followed by four hex digits");
            }
            *value = *value * 16 + static_cast<char32_t>(d);
          }
          return true;
        };
        char32_t code = 0;
        if (!hex4(&code)) {
          return false;
        }
        // A low surrogate is valid only as the second half of a pair, which the branch below
        // consumes, so one met here stands alone.
        if (code >= 0xdc00 && code <= 0xdfff) {
          return fail("\\u escape of a lone low surrogate");
        }
        if (code >= 0xd800 && code <= 0xdbff) {
          char32_t low = 0;
          // The tests run left to right and consume the second escape as they go. If hex4 fails,
          // its own message stands, since fail keeps the first.
          if (get() != '\\' || get() != 'u' || !hex4(&low) || low < 0xdc00 || low > 0xdfff) {
            return fail("\\u escape of a high surrogate without its low surrogate");
          }
          code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        }
        appendUtf8(out, code);
        break;
      }
      default:
        return fail("unknown escape \\" + (c == EOF ? std::string() : std::string(1, char(c))));
    }
  }
  if (!isValidUtf8(out->data(), out->size())) {
    return fail("a string that is not UTF-8 text");
  }
  return true;
}

// Checks the JSON number grammar and keeps the spelling as text; nothing is converted, so no
// precision or range is lost.
bool JsonReader::number(std::string *out) {
  out->clear();
  auto digits = [&]() {
    const std::size_t before = out->size();
    while (peek() >= '0' && peek() <= '9') {
      *out += static_cast<char>(get());
    }
    return out->size() > before;
  };
  if (peek() == '-') {
    *out += static_cast<char>(get());
  }
  // After a leading zero no more integer digits are taken: "01" reads as "0", and the "1" is then
  // refused as unexpected by whatever reads on.
  if (peek() == '0') {
    *out += static_cast<char>(get());
  } else if (!digits()) {
    return fail("not a JSON value");
  }
  if (peek() == '.') {
    *out += static_cast<char>(get());
    if (!digits()) {
      return fail("a number's fraction has no digits");
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    *out += static_cast<char>(get());
    if (peek() == '+' || peek() == '-') {
      *out += static_cast<char>(get());
    }
    if (!digits()) {
      return fail("a number's exponent has no digits");
    }
  }
  return true;
}

// Reads one value and leaves what follows it unread; a caller that expects a single document calls
// end afterwards.
bool JsonReader::value(JsonValue *out) { return value(out, 0); }

// Recurses once for each level of nesting. The outermost value has depth 0, and depth 64 is the
// last one read. Objects and arrays go through the same begin and next calls that a caller can use
// to read item by item.
bool JsonReader::value(JsonValue *out, int depth) {
  if (depth > kMaxDepth) {
    return fail("nested more than " + std::to_string(kMaxDepth) + " deep");
  }
  skipBlanks();
  *out = JsonValue();
  const int c = peek();
  if (c == '{') {
    out->type = JsonValue::Type::object;
    std::string name;
    bool done = false;
    if (!beginObject()) {
      return false;
    }
    for (;;) {
      if (!nextMember(&name, &done)) {
        return false;
      }
      if (done) {
        return true;
      }
      if (out->member(name) != nullptr) {
        return fail("the member \"" + shown(name) + "\" is given twice");
      }
      out->members.emplace_back(name, JsonValue());
      // The pointer into members stays valid during the recursion, because nothing is added to
      // this list until the call returns.
      if (!value(&out->members.back().second, depth + 1)) {
        return false;
      }
    }
  }
  if (c == '[') {
    out->type = JsonValue::Type::array;
    bool done = false;
    if (!beginArray()) {
      return false;
    }
    for (;;) {
      if (!nextItem(&done)) {
        return false;
      }
      if (done) {
        return true;
      }
      out->items.emplace_back();
      if (!value(&out->items.back(), depth + 1)) {
        return false;
      }
    }
  }
  if (c == '"') {
    out->type = JsonValue::Type::string;
    return string(&out->text);
  }
  if (c == 't' || c == 'f') {
    out->type = JsonValue::Type::boolean;
    out->text = c == 't' ? "true" : "false";
    return word(out->text.c_str());
  }
  if (c == 'n') {
    // The type is left as a fresh JsonValue has it, which is why *out is reset above.
    return word("null");
  }
  if (c == EOF) {
    return fail("the input ends where a value was expected");
  }
  // Anything not recognised by its first character is tried as a number, so a stray letter or a
  // "]" after a trailing comma fails there as "not a JSON value".
  out->type = JsonValue::Type::number;
  return number(&out->text);
}

bool JsonReader::beginObject() {
  if (!expect('{', "an object")) {
    return false;
  }
  // started_ holds one flag for each open object or array, innermost last: false until its first
  // member or item has been asked for. It decides whether a comma is due.
  started_.push_back(false);
  return true;
}

// Reads the name and the colon and stops before the value, which the caller must read before
// calling again. The closing brace sets *done and drops the flag of this object.
bool JsonReader::nextMember(std::string *name, bool *done) {
  skipBlanks();
  *done = false;
  if (peek() == '}') {
    get();
    started_.pop_back();
    *done = true;
    return true;
  }
  // The comma is required before each member but the first. A closing brace right after a comma
  // fails in string, which expects a quote.
  if (started_.back() && !expect(',', "',' or '}'")) {
    return false;
  }
  started_.back() = true;
  return string(name) && expect(':', "':'");
}

bool JsonReader::beginArray() {
  if (!expect('[', "an array")) {
    return false;
  }
  started_.push_back(false);
  return true;
}

// Moves up to the next item without reading it; the caller must read exactly one value before
// calling again. The closing bracket sets *done and ends this array's entry in started_.
bool JsonReader::nextItem(bool *done) {
  skipBlanks();
  *done = false;
  if (peek() == ']') {
    get();
    started_.pop_back();
    *done = true;
    return true;
  }
  if (started_.back() && !expect(',', "',' or ']'")) {
    return false;
  }
  started_.back() = true;
  skipBlanks();
  if (peek() == EOF) {
    return fail("the input ends inside an array");
  }
  return true;
}

bool JsonReader::end() {
  skipBlanks();
  if (peek() != EOF) {
    return fail("more follows the end of the document");
  }
  // A failed read looks like EOF to peek, so without this test a document cut off by an error
  // after its last value would pass as complete.
  return std::ferror(in_) == 0 || fail("cannot read");
}

}  // namespace edhost
