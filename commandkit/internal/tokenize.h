// SPDX-License-Identifier: Apache-2.0
// The library's one way of dividing a text into tokens at a separator.
//
// A token is a maximal run of characters other than the separator; a run of
// separators only separates, wherever it stands, and nothing is trimmed. The
// division works in place on the caller's private, writable copy of the text
// and keeps its position in the caller's cursor, so calls never share state.
#ifndef DED_COMMANDKIT_INTERNAL_TOKENIZE_H
#define DED_COMMANDKIT_INTERNAL_TOKENIZE_H

// Returns the next token at *cursor, ending it with a NUL in place, and moves
// *cursor past it; returns null when no token remains.
char *nextToken(char **cursor, char separator);

#endif
