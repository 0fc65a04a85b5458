// SPDX-License-Identifier: Apache-2.0
// The one fake host of the tests: it defines every name that the library
// imports, records every call with its arguments and answers as the test
// scripts it.
#ifndef DED_TESTS_FAKEHOST_H
#define DED_TESTS_FAKEHOST_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "host/contents.h"
#include "host/tracefacility.h"

namespace fakehost {

// One scripted answer to issueSoapRequest, and to the parse of its response.
struct Answer {
  int requestResult = 0;            // what issueSoapRequest returns
  int parseResult = 0;              // what parseSoapResponseIntoArray returns
  int rowCount = 0;                 // the row count that the parse reports
  std::vector<std::string> values;  // handed out as heap strings, row after row
  bool nullValues = false;          // hand out no values array at all
};

// Answers with rows of the given values (rowCount = values / columns).
Answer rows(std::vector<std::string> values, int columns);
Answer refused(int result = 8);

struct Request {
  void *context = nullptr;
  std::string statement;
  void *reserved = nullptr;
  int *outValue = nullptr;
  bool responseOut = false;  // a non-null response pointer address was given
};

struct Parse {
  std::string response;
  int columnCount = 0;
  bool rowCountOut = false;
  bool valuesOut = false;
};

struct Display {
  std::string messageNumber;
  std::vector<std::string> parameters;
  std::vector<const char *> parameterPointers;
  std::string messageFile;
  int one = 0;
  int count = 0;
  int flag = 0;
};

struct TraceLine {
  std::string function;  // the record's name
  int line = 0;
  int level = 0;  // the level in force when the line was written
  std::string format;
  std::string text;  // the format filled with its values
};

struct Event {
  std::string function;
  int line = 0;
  int kind = 0;
  long long value = 0;            // the int value of a kind 1 exit
  const void *pointer = nullptr;  // the value of a kind 1 exit that returns a string
  const TraceFunctionRecord *record = nullptr;
};

// Clears every record and script: level 0, user authorised, no answers.
void reset();

// Sets the trace level; the sync counter of every unit seen so far moves on,
// so cached levels are refreshed as a real facility would make them be.
void setLevel(int level);
void setAuthorized(bool authorized);

// Answers are used in order; once they run out, requests are accepted with
// no rows. A shared answer is used as it is, never copied: a large one costs
// nothing to queue or to hand out.
void queueAnswer(const Answer &answer);
void queueAnswer(std::shared_ptr<const Answer> answer);

// One call of a command's entry function as a host makes it: the argument
// vector with a null after its last entry, a reply buffer of the assumed
// capacity followed by guard bytes, and the two indicators.
struct CommandCall {
  int rc = -1;
  std::string key;          // the reply, up to its NUL within the capacity
  bool terminated = false;  // the reply has a NUL within the capacity
  bool replyKept = false;   // the reply pointer still points at the buffer
  std::size_t overrun = 0;  // guard bytes after the capacity that were written
  char first = '?';
  char second = '?';
};
CommandCall callCommand(CommandEntryFunction entry, std::vector<std::string> argv, void *context,
                        int *outValue);

// Replaces standard input with a pipe that holds the text, then end of input.
void setStdin(const std::string &text);

const std::vector<Request> &requests();
std::vector<std::string> statements();
const std::vector<Parse> &parses();
const std::vector<Display> &displays();
const std::vector<TraceLine> &traceLines();
std::vector<std::string> traceTexts();  // the filled texts, in order
const std::vector<Event> &events();
int syncCalls();
int authorizationCalls();
// The records handed to the facility, by function name; null if never seen.
const TraceFunctionRecord *recordOf(const std::string &function);
// Module records that vrmcnmnt received, and its second arguments.
const std::vector<const ModuleRecord *> &registrations();
const std::vector<void *> &registrationReserved();

// True while one of the host's functions runs: the allocation-failure tests
// fail only the library's own allocations, never the host's.
bool inHostCall();

}  // namespace fakehost

#endif
