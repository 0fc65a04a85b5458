// SPDX-License-Identifier: Apache-2.0
// The library's one way of reading a decimal number from a text.
#ifndef DED_COMMANDKIT_INTERNAL_NUMBER_H
#define DED_COMMANDKIT_INTERNAL_NUMBER_H

// Reads the number as atoi and atol do: leading white space is skipped, an
// optional "+" or "-" is taken, then decimal digits up to the first other
// character; a text without digits reads as 0. Returns false for a number
// beyond the range of a signed 64-bit integer, which then reads as the
// nearer limit of that range; no overflow ever happens.
bool readDecimal(const char *text, long long *value);

#endif
