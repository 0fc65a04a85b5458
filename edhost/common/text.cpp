// SPDX-License-Identifier: Apache-2.0
#include "common/text.h"

#include <cstring>

namespace edhost {

// Encodes bytes as hex and base64, decodes base64, groups digits, splits strings and checks UTF-8,
// with no state but constant tables. Everything that reads characters rests on utf8Sequence:
// isValidUtf8 and valueFault step through a text by the length it returns and stop at 0.
// fromBase64 in turn leans on toBase64, encoding its result again to compare it with the input.
const char kHexDigits[17] = "0123456789abcdef";

std::string toHex(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0x0f];
  }
  return out;
}

std::string toBase64(std::string_view text) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((text.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < text.size(); i += 3) {
    const std::size_t left = text.size() - i;
    // Up to three bytes fill 24 bits from the top, and absent ones stay zero. "M" (0x4d) gives
    // 0x4d0000, whose first two six-bit digits are 19 and 16: "TQ==".
    unsigned long group = static_cast<unsigned long>(static_cast<unsigned char>(text[i])) << 16;
    if (left > 1) {
      group |= static_cast<unsigned long>(static_cast<unsigned char>(text[i + 1])) << 8;
    }
    if (left > 2) {
      group |= static_cast<unsigned char>(text[i + 2]);
    }
    out += kDigits[(group >> 18) & 0x3f];
    out += kDigits[(group >> 12) & 0x3f];
    out += left > 1 ? kDigits[(group >> 6) & 0x3f] : '=';
    out += left > 2 ? kDigits[group & 0x3f] : '=';
  }
  return out;
}

// The empty text decodes to no bytes and is accepted. On false, *out may already hold decoded
// bytes, so callers must not use it.
bool fromBase64(std::string_view text, std::string *out) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out->clear();
  if (text.size() % 4 != 0) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned long group = 0;
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // strchr would also find the NUL that ends kDigits and give index 64, so a NUL is ruled out
      // first.
      const char *at = c == '\0' ? nullptr : std::strchr(kDigits, c);
      const bool last = i + 4 == text.size();
      // Padding may stand only in the last group, as its fourth character or as both its third and
      // fourth.
      if (c == '=' && last && j >= 2 && (j == 3 || text[i + 3] == '=')) {
        ++padding;
        group <<= 6;
      } else if (at == nullptr || padding > 0) {
        return false;
      } else {
        group = (group << 6) | static_cast<unsigned long>(at - kDigits);
      }
    }
    *out += static_cast<char>((group >> 16) & 0xff);
    // One '=' leaves two bytes in the group, two leave one. "TR==" also yields 0x4d here, but
    // encodes again as "TQ==" and so is refused below.
    if (padding < 2) {
      *out += static_cast<char>((group >> 8) & 0xff);
    }
    if (padding < 1) {
      *out += static_cast<char>(group & 0xff);
    }
  }
  // Only the one spelling of the bytes: unused bits must be zero.
  return toBase64(*out) == text;
}

std::string groupedNumber(std::size_t number) {
  const std::string digits = std::to_string(number);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: in "1234" at i = 1, giving
    // "1,234". Testing i > 0 keeps "123" from starting with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      out += ',';
    }
    out += digits[i];
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::vector<std::string> splitText(const std::string &text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    // After a trailing separator start equals text.size(), where substr still works and gives the
    // last, empty piece.
    start = end + 1;
  }
}

std::size_t utf8Sequence(std::string_view text, std::size_t pos, char32_t *codePoint) {
  if (pos >= text.size()) {
    return 0;
  }
  const unsigned char b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    *codePoint = b;
    return 1;
  }
  std::size_t length = 0;
  char32_t c = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xbf;
  // 0xc0 and 0xc1 could only start overlong forms, so they fall through to the refusal, as
  // continuation bytes do.
  if (b >= 0xc2 && b <= 0xdf) {
    length = 2;
    c = b & 0x1f;
  } else if (b >= 0xe0 && b <= 0xef) {
    length = 3;
    c = b & 0x0f;
    low = b == 0xe0 ? 0xa0 : 0x80;   // no overlong form
    high = b == 0xed ? 0x9f : 0xbf;  // no surrogate
  } else if (b >= 0xf0 && b <= 0xf4) {
    length = 4;
    c = b & 0x07;
    low = b == 0xf0 ? 0x90 : 0x80;
    high = b == 0xf4 ? 0x8f : 0xbf;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  // Must come before the loop, which reads text[pos + i] unchecked.
  if (text.size() - pos < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[pos + i]);
    if ((i == 1 && (next < low || next > high)) || (i > 1 && (next & 0xc0) != 0x80)) {
      return 0;
    }
    // Each continuation byte adds six bits: e2 82 ac goes 0x2, 0x82, 0x20ac.
    c = (c << 6) | (next & 0x3f);
  }
  *codePoint = c;
  return length;
}

bool isValidUtf8(const char *text, std::size_t length, bool (*accept)(int codePoint)) {
  const std::string_view all(text, length);
  std::size_t pos = 0;
  while (pos < length) {
    // A run of ASCII needs no decoding; most texts are nothing else.
    if (accept == nullptr && static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    char32_t c = 0;
    const std::size_t size = utf8Sequence(all, pos, &c);
    // size is tested first, so accept is never given a c that was not decoded.
    if (size == 0 || (accept != nullptr && !accept(static_cast<int>(c)))) {
      return false;
    }
    pos += size;
  }
  return true;
}

std::string valueFault(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    // A NUL is well-formed UTF-8, so utf8Sequence would let it pass.
    if (c == 0) {
      return "holds a NUL byte (byte " + std::to_string(pos + 1) + ")";
    }
    char32_t codePoint = 0;
    const std::size_t length = utf8Sequence(text, pos, &codePoint);
    if (length == 0) {
      // The closing NUL is needed because the array is appended as a C string.
      const char escape[] = {'\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 0x0f], '\0'};
      return "is not UTF-8 text: byte " + std::to_string(pos + 1) + " (" + escape +
             ") is part of no character";
    }
    pos += length;
  }
  return std::string();
}

}  // namespace edhost
