// SPDX-License-Identifier: Apache-2.0
// The destination-list rule: how a situation's SITINFO names the event
// destinations of its events. One rule for the cleanup that rewrites the
// lists, the commands that show them and the host.
//
// A SITINFO is made of entries separated by ";" (a run of ";" only
// separates). Its destination entry is the first entry whose name, the text
// before its first "=", is TDST. The destination list is the text after the
// run of "=" that follows the name, up to the next "=" or the end of the
// entry; its entries are separated by "," (a run of "," only separates), so
// no entry is empty. Nothing is trimmed.
#ifndef DED_COMMANDKIT_INTERNAL_DESTINATIONLIST_H
#define DED_COMMANDKIT_INTERNAL_DESTINATIONLIST_H

#include <list>
#include <string>

// True when the SITINFO entry is a destination entry: TDST followed by "="
// or by nothing.
bool isDestinationEntry(const char *entry);

// Replaces *entries with the entries of the SITINFO's destination list, in
// their order. False, with no entries, when the SITINFO has no destination
// entry; true with no entries for an empty list.
bool readDestinationList(const char *sitinfo, std::list<std::string> *entries);

// The SELECT of SITNAME and SITINFO of every situation whose SITINFO may
// name the destination: the store's "*" LIKE pattern, wider than the exact
// rule (sitinfoNames), which decides. The one statement of the delete's
// cleanup and of the view, so that both examine the same situations;
// appendLiteral is the caller's SQL literal writer.
template <typename AppendLiteral>
std::string situationsNamingQuery(const std::string &identifier, AppendLiteral appendLiteral) {
  std::string statement = "SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE ";
  appendLiteral(statement, "*TDST=*" + identifier + "*");
  return statement;
}

// True when the SITINFO's destination list holds an entry equal to the
// identifier (an exact, case-sensitive comparison of whole texts: 7 is not
// 07 or 17).
bool sitinfoNames(const char *sitinfo, const char *identifier);

#endif
