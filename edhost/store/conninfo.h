// SPDX-License-Identifier: Apache-2.0
// Secrets in a PostgreSQL connection string: where they are, and the string,
// a message or a part of a name with them hidden. The store is the one that
// hides them; everything else shows a store's name through Store::shownName.
#ifndef EDHOST_STORE_CONNINFO_H
#define EDHOST_STORE_CONNINFO_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace edhost::pq {
struct Api;
}

namespace edhost::conninfo {

// The client library, or null when it cannot be loaded.
const pq::Api *clientLibrary();

// The secrets of one connection string.
struct Secrets {
  // Byte ranges [first, second) of the string that are never shown, in
  // order, none overlapping.
  std::vector<std::pair<std::size_t, std::size_t>> hidden;
  // The hidden text, as given and as read (unquoted, unescaped, decoded),
  // for finding it where a message echoes it.
  std::vector<std::string> texts;
};

// Finds the secrets. With the client library, every option that it marks as
// secret is hidden where it reads it, when this reading of the string agrees
// with the library's; otherwise, or without the library, everything after
// the first word that names a secret is hidden. In both, a URI's password is
// hidden up to the last "@" of its authority, as a password holding an "@"
// was meant.
Secrets find(const std::string &conninfo, const pq::Api *api);

// The string with each hidden range shown as "***".
std::string shown(const std::string &conninfo, const Secrets &secrets);

// True when showing the text could reveal a secret: it overlaps a hidden
// range where it stands in the string, holds a hidden text, or is four or
// more bytes of one.
bool reveals(const std::string &conninfo, const Secrets &secrets, const std::string &text);

// A message about the connection (the client library's may echo parts of the
// string) with every quoted part that could reveal a secret masked, and any
// hidden text of four or more bytes hidden wherever it stands.
std::string maskedMessage(const std::string &conninfo, const Secrets &secrets,
                          const std::string &message);

// The connection string, or a message about it, as it may be shown: with
// the client library when it can be loaded, without it otherwise.
std::string shownName(const std::string &conninfo);
std::string shownMessage(const std::string &conninfo, const std::string &message);

// Overwrites the hidden bytes of the string in place, so that the process
// list no longer shows them; the length stays.
void scrub(char *conninfo);

}  // namespace edhost::conninfo

#endif
