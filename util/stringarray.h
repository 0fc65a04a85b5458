// SPDX-License-Identifier: Apache-2.0
// Releasing the heap strings of a flat string array, for the functions that
// hand such arrays out or take them back.
#ifndef DED_UTIL_STRINGARRAY_H
#define DED_UTIL_STRINGARRAY_H

// Frees every non-null string among the first count slots, not the array
// itself; nothing for a null array or a count of 0 or less.
void releaseStrings(char **array, long long count);

#endif
