// SPDX-License-Identifier: Apache-2.0
// The library's one way of writing a message key into the host's reply
// buffer.
#ifndef DED_COMMANDKIT_INTERNAL_MESSAGEKEY_H
#define DED_COMMANDKIT_INTERNAL_MESSAGEKEY_H

// Leaves in the buffer the key "<number>@S" and, for a key with parameters,
// "@<count>" and "@<parameter>" for each, then "@HP" when the key closes
// with it (HP counts as a parameter). The host does not tell the buffer's
// capacity, so the key is kept within DELETEEVENTDEST_REPLY_CAPACITY bytes,
// NUL included: when the parameters do not fit, a parameter shorter than its
// share of the room keeps its whole text and the others are cut to equal
// shares, never inside a UTF-8 sequence, so the key keeps its form (number,
// count, every separator and the closing HP). At most two parameters.
void writeMessageKey(char *buffer, const char *number, const char *const *parameters = nullptr,
                     int count = 0, bool closingHp = false);

#endif
