// SPDX-License-Identifier: Apache-2.0
// The properties of an event destination as the create and edit commands
// take them: NAME=VALUE texts, checked with the shared property parser and
// lookup and the shared host-entry checks.
#ifndef DED_COMMANDKIT_PROPERTIES_H
#define DED_COMMANDKIT_PROPERTIES_H

#include <string>
#include <vector>

#include "commandkit/outcome.h"

// The properties in the order of their columns in O4SRV.EVNTSERVER.
enum PropertySlot : int {
  kName,
  kDescription,
  kType,
  kDefault,
  kHost1,
  kPropertyCount = kHost1 + 8,
};

struct PropertyColumn {
  const char *name;      // the short name, as the change is shown
  const char *longName;  // equal to the short name for the hosts
  const char *column;
};

inline constexpr PropertyColumn kPropertyColumns[kPropertyCount] = {
    {"NAME", "SERVERNAME", "SRVRNAME"}, {"DESC", "DESCRIPTION", "DESCRIPTION"},
    {"TYPE", "SERVERTYPE", "SRVRTYPE"}, {"DEFAULT", "DEFAULTSERVER", "DEFAULTSRVR"},
    {"HOST1", "HOST1", "HOST1"},        {"HOST2", "HOST2", "HOST2"},
    {"HOST3", "HOST3", "HOST3"},        {"HOST4", "HOST4", "HOST4"},
    {"HOST5", "HOST5", "HOST5"},        {"HOST6", "HOST6", "HOST6"},
    {"HOST7", "HOST7", "HOST7"},        {"HOST8", "HOST8", "HOST8"},
};

struct GivenProperty {
  bool given = false;
  std::string value;  // DEFAULT as "Y" or "N"; a host entry as given
};

struct DestinationProperties {
  GivenProperty slots[kPropertyCount];
};

// Checks the property texts and fills in the properties they give. Refuses,
// in this order: a text with nothing before its "=" (malformedProperty,
// naming the text as given); a text that the parser refuses (malformed, or an unknown
// name; the parser writes that key itself, with the table's numbers for
// malformedProperty and unknownProperty, and an unknown name ID or SERVERID
// becomes idProperty); a text with a second value (extraValue); then for
// each property in column order: one given twice (duplicateProperty), NAME
// missing when creating (nameRequired), an empty value where none is
// allowed (emptyProperty; DESC and TYPE may be empty, and so may a host
// entry when editing, which then removes that host), a DEFAULT other than Y
// or N (badDefault) and a host entry with a bad port (badHostPort) or not of
// the form HOST or HOST:PORT (badHostForm).
Refusal checkProperties(const std::vector<std::string> &texts, bool creating,
                        const OutcomeTable &table, char *reply, DestinationProperties *properties);

#endif
