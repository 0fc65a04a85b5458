// SPDX-License-Identifier: Apache-2.0
// The createeventdest command: creates an event destination with the
// properties given, at most one destination being the default.
#include "commands/createeventdest/createeventdest.h"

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

// Creates one event destination in a single pass: the arguments are checked, the ID is looked up,
// the old defaults are read and shown, and only then is anything changed. The lambda in the entry
// function returns a Refusal at the first step that fails, and runCommandBody turns that into the
// return code with the help of the outcome table. The changes are the INSERT and, if there are old
// defaults, the two updates that move the flag. The assertion stops the build if the entry
// function's signature drifts from the type the host calls through.
static_assert(std::is_same_v<decltype(&createeventdest), CommandEntryFunction>,
              "the entry function has the host's entry type");

TRACE_UNIT();

namespace {

constexpr const char *kMessageFile = "zixcreateeventdestErr.xml";

// Every outcome of the command, with its message and return code.
const OutcomeEntry kOutcomeEntries[] = {
    {Outcome::done, "007I", 0, 2, true},  // name, ID argument, HP
    {Outcome::declined, "003I", 0, 2, false},
    {Outcome::notAuthorized, "001E", 2, 0, false},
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
    {Outcome::idInUse, "020E", 6, 2, true},  // ID argument, name of its destination, HP
    {Outcome::nameRequired, "021E", 6, 0, false},
    {Outcome::defaultKept, "030E", 8, 2, false},
    {Outcome::noDefault, "031E", 8, 2, false},
    {Outcome::noMemory, "098E", 8, 0, false},
    {Outcome::notAccepted, "099E", 8, 0, false},
};
const OutcomeTable kOutcomes = outcomeTable(kOutcomeEntries);

}  // namespace

int createeventdest(int argc, char **argv, char **reply, char * /*unused4*/, int /*unused5*/,
                    int *requestOutValue, char *firstIndicator, char *secondIndicator,
                    void *hostContext) {
  TRACE_ENTRY("createeventdest");
  char *buffer = *reply;
  // Emptied before anything else, because checkProperties may have the parser write its message
  // key here.
  buffer[0] = '\0';

  // Each return before the INSERT is sent leaves the store as it was, so new checks belong above
  // that point.
  const auto create = [&]() -> Refusal {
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
    DestinationProperties properties;
    // Passing true makes NAME required and refuses empty host entries, so the name used below is
    // present.
    refusal = checkProperties(line.properties, true, kOutcomes, buffer, &properties);
    if (refusal.outcome != Outcome::done) {
      return refusal;
    }
    const std::string &name = properties.slots[kName].value;

    std::string query = nameQuery(identifier);
    QueryRows existing;
    if (!runQuery(hostContext, query, 1, requestOutValue, &existing)) {
      return {Outcome::notAccepted};
    }
    // One row is enough to refuse; its only column is the name of the destination that holds the
    // ID.
    if (existing.rows > 0) {
      TRACE_ERROR("ID %s is in use", identifier.c_str());
      return {Outcome::idInUse, line.id, rowValue(existing, 0, 0)};
    }

    // A new default takes over from the old ones, which the user is told of.
    const bool isDefault = properties.slots[kDefault].value == "Y";
    // Without DEFAULT=Y this object stays empty, and its later calls neither show nor send
    // anything.
    DefaultTakeOver takeOver;
    if (!takeOver.read(hostContext, isDefault, requestOutValue)) {
      return {Outcome::notAccepted};
    }
    takeOver.tell("004I", kMessageFile);
    // The old defaults are shown even when forced; force skips only the question. With no old
    // default there is nothing to confirm.
    if (takeOver.takesOver() && !line.force) {
      displayTwoParamMessage(name.c_str(), line.id, "006I", kMessageFile, false);
      if (!confirmCommandExection("006E", kMessageFile)) {
        return {Outcome::declined, name, line.id};
      }
    }

    // Everything is built before the first change is sent: nothing that can
    // run out of memory comes after it.
    std::string insert =
        insertStatement(identifier, properties, isDefault && !takeOver.takesOver());
    // If another destination is the default, the INSERT above carries 'N' and the switch sets the
    // flag afterwards, so two defaults never exist in between. If there is none, the INSERT itself
    // carries 'Y' and no switch is sent.
    takeOver.prepare(identifier);
    // The result is also put together before sending; afterwards only its outcome is replaced.
    Refusal created{Outcome::done, name, line.id};
    if (!sendStatement(hostContext, insert, requestOutValue)) {
      return {Outcome::notAccepted};
    }
    TRACE_DETAIL("Event destination definition [%s] (Id=%s) was created successfully.",
                 name.c_str(), identifier.c_str());
    // The destination exists by now, whatever the switch returns: defaultKept and noDefault report
    // a failed switch, not a failed creation.
    created.outcome = takeOver.send(hostContext, requestOutValue);
    return created;
  };

  const int rc = runCommandBody(buffer, kOutcomes, create);
  endCommand(TRACE_CONTEXT(), buffer, rc, firstIndicator, secondIndicator);
  TRACE_EXIT(rc);
  return rc;
}
