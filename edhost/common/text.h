// Small text tools that every layer of edhost shares: the one hex table, the
// one splitter and the one check of UTF-8.
#ifndef EDHOST_COMMON_TEXT_H
#define EDHOST_COMMON_TEXT_H

#include <cstddef>
#include <string>
#include <vector>

namespace edhost {

// Lower-case hex digits, for escapes and encodings.
extern const char kHexDigits[17];

// The value of a hex digit of either case, or -1.
int hexValue(char c);

// The pieces of the text between separators, empty pieces included: "a,,b"
// gives "a", "", "b"; the empty text gives one empty piece.
std::vector<std::string> splitText(const std::string &text, char separator);

// True for well-formed UTF-8: no overlong form, no surrogate, nothing beyond
// U+10FFFF. With codePoint, each character is passed to it; false from it
// rejects the text.
bool isValidUtf8(const char *text, std::size_t length, bool (*accept)(int codePoint) = nullptr);

}  // namespace edhost

#endif
