// SPDX-License-Identifier: Apache-2.0
// What a store refuses, or must not be given, in the values of its rows,
// checked before any of them is sent: the byte lengths its columns allow,
// control characters in names, and the form of a host entry. The commands
// edhost knows and anything else that writes rows check their values here.
#ifndef EDHOST_CLI_VALUES_H
#define EDHOST_CLI_VALUES_H

#include <cstddef>
#include <string>
#include <string_view>

namespace edhost {

// The bytes a text column of the store allows, as the store counts them
// (SQLite's length of the BLOB, PostgreSQL's octet_length), and whether it
// holds a name, which may hold no control character.
struct ColumnRule {
  const char *column;  // as the schema names it: "SRVRNAME"
  std::size_t least;
  std::size_t most;
  bool isName;
};

// The rule of the column, or null for a column without one.
const ColumnRule *columnRule(std::string_view column);

// Why the value cannot be stored in the column, or empty when it can:
// "is 129 bytes long, and the store holds 1 to 128 (...)", "holds a control
// character (\t, byte 3), ...". A column without a rule takes any value.
std::string columnFault(std::string_view column, std::string_view value);

// Why the text is no host entry, or empty when it is one: a host name, an
// IPv4 address or an IPv6 address in brackets, each with an optional
// ":PORT" from 1 to 65535. An IPv6 address is a host entry that the command
// libraries' own host check refuses (it reads the port after the first
// ":"), and the reason says so.
std::string hostEntryFault(std::string_view entry);

// Why a property text NAME=VALUE of the create and edit commands gives a
// value that the store would refuse or that is no host entry, or empty. A
// text the command itself would refuse (no "=", an unknown name, a second
// "=") is left to the command, whose message names it.
std::string propertyFault(const std::string &text);

// The one check of a destination ID that edhost makes itself: decimal
// digits only, given to *identifier as the commands compare it, without
// leading zeros ("007" is "7", "000" is "0"). Its range is the command's
// to judge, with the command's own message. False, *identifier unchanged,
// for any other text.
bool readIdDigits(const std::string &text, std::string *identifier);

}  // namespace edhost

#endif
