// SPDX-License-Identifier: Apache-2.0
// Small text tools that every layer of edhost shares: the one hex table, the
// one splitter, the one decoder of UTF-8 and the one check of a value that
// a user gives.
#ifndef EDHOST_COMMON_TEXT_H
#define EDHOST_COMMON_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace edhost {

// Lower-case hex digits, for escapes and encodings.
extern const char kHexDigits[17];

// The bytes of the text as hex digits, two a byte.
std::string toHex(std::string_view text);

// The bytes of the text in base64 (RFC 4648, with padding).
std::string toBase64(std::string_view text);

// The bytes that the base64 text (as toBase64 writes it) spells; false for
// any other text.
bool fromBase64(std::string_view text, std::string *out);

// The number in decimal with its digits in groups of three: "199,983".
std::string groupedNumber(std::size_t number);

// The value of a hex digit of either case, or -1.
int hexValue(char c);

// The pieces of the text between separators, empty pieces included: "a,,b"
// gives "a", "", "b"; the empty text gives one empty piece.
std::vector<std::string> splitText(const std::string &text, char separator);

// The length of the well-formed UTF-8 sequence that starts at text[pos],
// with its code point; 0 when none starts there (a stray continuation byte,
// an overlong form, a surrogate, a value beyond U+10FFFF, a sequence cut
// short, or pos at the end).
std::size_t utf8Sequence(std::string_view text, std::size_t pos, char32_t *codePoint);

// True for well-formed UTF-8, as utf8Sequence reads it. With accept, each
// character is passed to it; false from it rejects the text.
bool isValidUtf8(const char *text, std::size_t length, bool (*accept)(int codePoint) = nullptr);

// Why a value that a user gives cannot go into a store, or empty when it
// can. A value is UTF-8 text without a NUL byte: anything else would reach
// one store and not the other, or a command library cut short. The reason
// names the first byte at fault, counted from 1 and shown escaped:
// "is not UTF-8 text: byte 4 (\xff) is part of no character".
std::string valueFault(std::string_view text);

}  // namespace edhost

#endif
