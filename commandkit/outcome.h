// SPDX-License-Identifier: Apache-2.0
// The outcomes of the event-destination commands. Each command keeps one
// table that gives each of its outcomes its message number, the form of its
// key and its return code, so that a key is never left with the wrong code.
#ifndef DED_COMMANDKIT_OUTCOME_H
#define DED_COMMANDKIT_OUTCOME_H

#include <cstddef>
#include <new>
#include <string>
#include <utility>

#include "host/trace.h"

enum class Outcome {
  // Return code 0.
  done,       // the command did what it was asked; for a step, go on
  declined,   // the user answered no: nothing was changed
  unchanged,  // the properties given are those the destination has already
  empty,      // there is nothing to show
  // Return code 2.
  notAuthorized,
  // Return code 6: the input is refused, or what it names does not exist.
  noId,               // no ID option, or one without its value
  invalidId,          // the ID is not a number from 0 to 999
  unknownOption,      // an entry that is neither an option nor its value
  noProperties,       // a property option without any property after it
  nothingToChange,    // no property option at all
  malformedProperty,  // written by the property parser: not NAME=VALUE
  unknownProperty,    // written by the property parser: no such name
  idProperty,         // the ID given as a property
  duplicateProperty,
  emptyProperty,
  extraValue,  // a property text with a second "=" and more after it
  badDefault,  // DEFAULT other than Y or N
  badHostPort,
  badHostForm,  // a host entry that is not HOST or HOST:PORT
  nameRequired,
  idInUse,
  notFound,
  // Return code 8.
  defaultKept,  // done, but the destination could not be made the default
  noDefault,    // done, the old default gave way, but no destination is the default now
  notAccepted,  // a request was not accepted, or its answer was not understood
  noMemory,
  // The delete command's own, last so that the numbers of the others, which
  // their traces show, stay as they are.
  defaultId,      // return code 6: the ID is 0, the default destination, never deleted
  cleanupFailed,  // return code 8: deleted, but a situation that named it was not rewritten
};

struct OutcomeEntry {
  Outcome outcome;
  const char *number;  // the message number in the command's message file; null: no key
  int returnCode;
  int parameters;  // the key's parameters before the closing "HP": 0 to 2
  bool closingHp;
};

// A command's table: every outcome that the command can reach, once.
struct OutcomeTable {
  const OutcomeEntry *entries;
  std::size_t count;
};

template <std::size_t N>
constexpr OutcomeTable outcomeTable(const OutcomeEntry (&entries)[N]) {
  return {entries, N};
}

// The entry of the outcome. A table that lacks it answers with its entry for
// notAccepted, which every table has.
const OutcomeEntry &outcomeEntry(const OutcomeTable &table, Outcome outcome);

// An outcome with the parameters of its key. The property parser writes its
// own key; written says that the key is in the reply already.
struct Refusal {
  Refusal() = default;
  // Not explicit: an outcome alone is a refusal without parameters.
  Refusal(Outcome what, std::string p1 = std::string(), std::string p2 = std::string())
      : outcome(what), first(std::move(p1)), second(std::move(p2)) {}
  Outcome outcome = Outcome::done;
  std::string first;
  std::string second;
  bool written = false;
};

// Leaves the outcome's key in the reply, with as many of the parameters as
// the entry says (a null one as the empty text), or the empty text for an
// entry without a message number, and returns the entry's return code.
// Allocates nothing.
int writeOutcome(char *reply, const OutcomeTable &table, Outcome outcome,
                 const char *first = nullptr, const char *second = nullptr);

// The same for a refusal and its parameters; a key that the property
// parser wrote already is left as it is.
int reportOutcome(char *reply, const OutcomeTable &table, const Refusal &refusal);

// Runs a command's body, which returns its outcome, and leaves that
// outcome's key in the reply; returns its return code. No exception leaves
// it: running out of memory is the outcome noMemory, anything else thrown
// notAccepted.
template <typename Body>
int runCommandBody(char *reply, const OutcomeTable &table, Body &&body) noexcept {
  try {
    return reportOutcome(reply, table, body());
  } catch (const std::bad_alloc &) {
    return reportOutcome(reply, table, Outcome::noMemory);
  } catch (...) {
    return reportOutcome(reply, table, Outcome::notAccepted);
  }
}

// Stores the indicators that every command leaves for the host: "Y" and "N".
void setIndicators(char *firstIndicator, char *secondIndicator);

// The end of a command of the kit: its reply and return code traced through
// the command's record (as an error line for a failure), and the indicators
// stored. Returns the return code.
int endCommand(TraceContext trace, const char *reply, int rc, char *firstIndicator,
               char *secondIndicator);

#endif
