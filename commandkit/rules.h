// SPDX-License-Identifier: Apache-2.0
// The shared rules as the event-destination commands call them: through the
// public C interface <edhost/rules.h> (libedhost-rules.so), as any command
// library of edhost may, with the commands' C++ types. A memory failure is
// thrown as std::bad_alloc, which the commands report as they report their
// own.
#ifndef DED_COMMANDKIT_RULES_H
#define DED_COMMANDKIT_RULES_H

#include <list>
#include <string>

namespace rules {

// Appends the text to the statement as an SQL string literal.
void appendSqlLiteral(std::string &statement, const std::string &text);

// Replaces *entries with the SITINFO's destination list; false, with no
// entries, when it has no destination entry.
bool readDestinationList(const char *sitinfo, std::list<std::string> *entries);

// True when the SITINFO's destination list holds the identifier.
bool sitinfoNames(const char *sitinfo, const char *identifier);

// The destination ID argument as identifier text: the ID's value without
// leading zeros. False, with *identifier unchanged, for a text that is no ID.
bool readDestinationId(const char *text, std::string *identifier);

}  // namespace rules

#endif
