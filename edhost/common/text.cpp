#include "common/text.h"

namespace edhost {

const char kHexDigits[17] = "0123456789abcdef";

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
    start = end + 1;
  }
}

bool isValidUtf8(const char *text, std::size_t length, bool (*accept)(int codePoint)) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
  const unsigned char *end = p + length;
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      if (accept != nullptr && !accept(b)) {
        return false;
      }
      ++p;
      continue;
    }
    int size = 0;
    int c = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xbf;
    if (b >= 0xc2 && b <= 0xdf) {
      size = 2;
      c = b & 0x1f;
    } else if (b >= 0xe0 && b <= 0xef) {
      size = 3;
      c = b & 0x0f;
      low = b == 0xe0 ? 0xa0 : 0x80;
      high = b == 0xed ? 0x9f : 0xbf;
    } else if (b >= 0xf0 && b <= 0xf4) {
      size = 4;
      c = b & 0x07;
      low = b == 0xf0 ? 0x90 : 0x80;
      high = b == 0xf4 ? 0x8f : 0xbf;
    } else {
      return false;
    }
    if (end - p < size) {
      return false;
    }
    for (int i = 1; i < size; ++i) {
      const unsigned char next = p[i];
      if ((i == 1 && (next < low || next > high)) || (i > 1 && (next & 0xc0) != 0x80)) {
        return false;
      }
      c = (c << 6) | (next & 0x3f);
    }
    if (accept != nullptr && !accept(c)) {
      return false;
    }
    p += size;
  }
  return true;
}

}  // namespace edhost
