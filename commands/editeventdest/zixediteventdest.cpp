// SPDX-License-Identifier: Apache-2.0
// The editeventdest command: changes the properties given of one event
// destination, and no other; its ID never changes. At most one destination
// is the default.
#include "commands/editeventdest/editeventdest.h"

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "commandkit/options.h"
#include "commandkit/outcome.h"
#include "commandkit/properties.h"
#include "commandkit/requests.h"
#include "host/commandservices.h"
#include "host/contents.h"
#include "host/trace.h"

static_assert(std::is_same_v<decltype(&editeventdest), CommandEntryFunction>,
              "the entry function has the host's entry type");

TRACE_UNIT();

namespace {

constexpr const char *kMessageFile = "zixediteventdestErr.xml";

// Every outcome of the command, with its message and return code.
const OutcomeEntry kOutcomeEntries[] = {
    {Outcome::done, "007I", 0, 2, true},  // name, ID argument, HP
    {Outcome::declined, "003I", 0, 2, false},
    {Outcome::unchanged, "023I", 0, 2, false},
    {Outcome::notAuthorized, "001E", 2, 0, false},
    {Outcome::notFound, "002E", 6, 1, true},  // ID argument, HP
    {Outcome::noId, "008E", 6, 0, false},
    {Outcome::invalidId, "005E", 6, 1, false},
    {Outcome::unknownOption, "009E", 6, 1, false},
    {Outcome::noProperties, "010E", 6, 1, false},
    {Outcome::malformedProperty, "011E", 6, 1, false},
    {Outcome::unknownProperty, "012E", 6, 1, false},
    {Outcome::idProperty, "013E", 6, 1, false},
    {Outcome::duplicateProperty, "014E", 6, 1, false},
    {Outcome::emptyProperty, "015E", 6, 1, false},
    {Outcome::extraValue, "016E", 6, 1, false},
    {Outcome::badDefault, "017E", 6, 2, false},
    {Outcome::badHostPort, "018E", 6, 2, false},
    {Outcome::badHostForm, "019E", 6, 2, false},
    {Outcome::nothingToChange, "022E", 6, 0, false},
    {Outcome::defaultKept, "030E", 8, 2, false},
    {Outcome::noDefault, "031E", 8, 2, false},
    {Outcome::noMemory, "098E", 8, 0, false},
    {Outcome::notAccepted, "099E", 8, 0, false},
};
const OutcomeTable kOutcomes = outcomeTable(kOutcomeEntries);

// The properties given that differ from what the destination has, each
// traced through the command's record; false when none does.
bool differences(TraceContext trace, const DestinationProperties &given, const QueryRows &current,
                 DestinationProperties *changes) {
  TRACE_THROUGH(trace);
  bool changing = false;
  for (int slot = 0; slot < kPropertyCount; ++slot) {
    const GivenProperty &property = given.slots[slot];
    if (property.given && property.value != rowValue(current, 0, slot)) {
      TRACE_DETAIL("%s changes from [%s] to [%s]", kPropertyColumns[slot].name,
                   rowValue(current, 0, slot), property.value.c_str());
      changes->slots[slot] = property;
      changing = true;
    }
  }
  return changing;
}

// Shows each change, what the default becomes, and asks unless forced;
// false when the answer is no.
bool tellAndConfirm(const DestinationProperties &changes, const QueryRows &current,
                    const DefaultTakeOver &takeOver, const std::string &currentName,
                    const CommandLine &line) {
  for (int slot = 0; slot < kPropertyCount; ++slot) {
    if (changes.slots[slot].given) {
      displayThreeParamMessage(kPropertyColumns[slot].name, rowValue(current, 0, slot),
                               changes.slots[slot].value.c_str(), "005I", kMessageFile, false);
    }
  }
  takeOver.tell("004I", kMessageFile);
  const GivenProperty &isDefault = changes.slots[kDefault];
  if (isDefault.given && isDefault.value == "N") {
    displayTwoParamMessage(currentName.c_str(), line.id, "008I", kMessageFile, false);
  }
  if (line.force) {
    return true;
  }
  displayTwoParamMessage(currentName.c_str(), line.id, "006I", kMessageFile, false);
  return confirmCommandExection("006E", kMessageFile);
}

}  // namespace

int editeventdest(int argc, char **argv, char **reply, char * /*unused4*/, int /*unused5*/,
                  int *requestOutValue, char *firstIndicator, char *secondIndicator,
                  void *hostContext) {
  TRACE_ENTRY("editeventdest");
  char *buffer = *reply;
  buffer[0] = '\0';

  const auto edit = [&]() -> Refusal {
    if (!getUserAuthorization()) {
      return {Outcome::notAuthorized};
    }
    CommandLine line;
    std::string identifier;
    Refusal refusal =
        readCommandLineWithId(argc, argv, kTakesIdPropertiesAndForce, &line, &identifier);
    if (refusal.outcome != Outcome::done) {
      return refusal;
    }
    if (!line.propertyOption) {
      return {Outcome::nothingToChange};
    }
    DestinationProperties given;
    refusal = checkProperties(line.properties, false, kOutcomes, buffer, &given);
    if (refusal.outcome != Outcome::done) {
      return refusal;
    }

    QueryRows current;
    refusal = fetchDestination(TRACE_CONTEXT(), hostContext, identifier, line.id, requestOutValue,
                               &current);
    if (refusal.outcome != Outcome::done) {
      return refusal;
    }
    const std::string currentName = rowValue(current, 0, kName);

    // Only what differs from what the destination has is changed.
    DestinationProperties changes;
    if (!differences(TRACE_CONTEXT(), given, current, &changes)) {
      return {Outcome::unchanged, currentName, line.id};
    }
    const std::string &newName =
        changes.slots[kName].given ? changes.slots[kName].value : currentName;
    const GivenProperty &isDefault = changes.slots[kDefault];

    // A new default takes over from the old ones, which the user is told of.
    DefaultTakeOver takeOver;
    if (!takeOver.read(hostContext, isDefault.given && isDefault.value == "Y", requestOutValue)) {
      return {Outcome::notAccepted};
    }

    if (!tellAndConfirm(changes, current, takeOver, currentName, line)) {
      return {Outcome::declined, currentName, line.id};
    }

    // Everything is built before the first change is sent: nothing that can
    // run out of memory comes after it. When the destination takes over as
    // the default, the switch makes it so after the other changes.
    if (takeOver.takesOver()) {
      changes.slots[kDefault].given = false;
    }
    std::string update = updateStatement(identifier, changes);
    takeOver.prepare(identifier);
    Refusal changed{Outcome::done, newName, line.id};
    if (!update.empty() && !sendStatement(hostContext, update, requestOutValue)) {
      return {Outcome::notAccepted};
    }
    TRACE_DETAIL("Event destination definition [%s] (Id=%s) was changed successfully.",
                 newName.c_str(), identifier.c_str());
    changed.outcome = takeOver.send(hostContext, requestOutValue);
    return changed;
  };

  const int rc = runCommandBody(buffer, kOutcomes, edit);
  endCommand(TRACE_CONTEXT(), buffer, rc, firstIndicator, secondIndicator);
  TRACE_EXIT(rc);
  return rc;
}
