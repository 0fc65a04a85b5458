// SPDX-License-Identifier: Apache-2.0
#include "commandkit/internal/tokenize.h"

char *nextToken(char **cursor, char separator) {
  char *p = *cursor;
  if (p == nullptr) {
    return nullptr;
  }
  while (*p == separator && *p != '\0') {
    ++p;
  }
  if (*p == '\0') {
    *cursor = p;
    return nullptr;
  }
  char *token = p;
  while (*p != '\0' && *p != separator) {
    ++p;
  }
  if (*p != '\0') {
    *p = '\0';
    ++p;
  }
  *cursor = p;
  return token;
}
