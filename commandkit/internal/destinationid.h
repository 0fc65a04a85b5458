// SPDX-License-Identifier: Apache-2.0
// The strict destination ID of the commands beside the delete command (which
// reads its ID loosely, as atoi does).
#ifndef DED_COMMANDKIT_INTERNAL_DESTINATIONID_H
#define DED_COMMANDKIT_INTERNAL_DESTINATIONID_H

// True, with the value in *id (unless id is null), when the text is one or
// more decimal digits and nothing else, of a value from 0 to 999; leading
// zeros are allowed ("007" is 7). False, with *id unchanged, for anything
// else, a null text included.
bool readDestinationId(const char *text, int *id);

#endif
