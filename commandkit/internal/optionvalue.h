// SPDX-License-Identifier: Apache-2.0
// The value joined to an option in one command-line word.
#ifndef DED_COMMANDKIT_INTERNAL_OPTIONVALUE_H
#define DED_COMMANDKIT_INTERNAL_OPTIONVALUE_H

// The value in "--name=VALUE" (longName "--name") or in "-xVALUE" and
// "-x=VALUE" (shortName "-x"), names compared without regard to the case
// of ASCII letters: a pointer into word just past the name and its "=".
// Null when word is null or joins no value to either name (either may be
// null); a name alone, or a long name without "=", joins none.
const char *joinedOptionValue(const char *word, const char *longName, const char *shortName);

#endif
