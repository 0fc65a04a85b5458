// SPDX-License-Identifier: Apache-2.0
#include "fakehost.h"

#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "deleteeventdest.h"
#include "host/tracelevels.h"

namespace fakehost {
namespace {

// Everything scripted and recorded sits in this one value, so reset can drop it with a single
// assignment. An answer travels from answers, where queueAnswer puts it, to answerOf, where
// issueSoapRequest files it under the response text, and parseSoapResponseIntoArray looks it up
// there.
struct State {
  int level = 0;
  bool authorized = true;
  std::deque<std::shared_ptr<const Answer>> answers;
  // A deque leaves its elements in place when push_back adds more, so the text pointers given to
  // callers and used as keys in answerOf stay valid. A vector would move the strings as it grows.
  std::deque<std::string> responses;  // response texts, owned by the host
  // The key is the address of the text, not its content: a parse finds its answer only through the
  // very pointer that issueSoapRequest handed out.
  std::map<const char *, std::shared_ptr<const Answer>> answerOf;  // response text -> its answer
  std::vector<Request> requests;
  std::vector<Parse> parses;
  std::vector<Display> displays;
  std::vector<TraceLine> lines;
  std::vector<Event> events;
  std::set<std::int32_t *> syncCounters;
  std::map<std::string, const TraceFunctionRecord *> records;
  std::vector<const ModuleRecord *> registrations;
  std::vector<void *> registrationReserved;
  int syncCalls = 0;
  int authorizationCalls = 0;
};

// Built on first use, so a host function called during another unit's static initialisation still
// finds a constructed state.
State &state() {
  static State s;
  return s;
}

// A depth rather than a flag, so a nested host call that returns does not end the outer one. It
// stands apart from State, so inHostCall can read it without touching state().
int hostCallDepth = 0;

// Marks the time spent inside a host function.
struct HostCall {
  HostCall() { ++hostCallDepth; }
  ~HostCall() { --hostCallDepth; }
  // A copy would lower the depth in its destructor without having raised it.
  HostCall(const HostCall &) = delete;
  HostCall &operator=(const HostCall &) = delete;
};

std::string nameOf(const TraceFunctionRecord *record) {
  return std::string(record->name, static_cast<std::size_t>(record->nameLength));
}

// The trace functions all come through here, which is how setLevel and reset learn the counters to
// move. Functions that share a counter add it to the set once.
void noteRecord(TraceFunctionRecord *record) {
  state().records[nameOf(record)] = record;
  state().syncCounters.insert(record->syncCounter);
}

// The memory comes from malloc, so whoever receives the copy must release it with free.
char *heapCopy(const std::string &text) {
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

Answer rows(std::vector<std::string> values, int columns) {
  Answer a;
  // The division drops an incomplete row: 7 values in 3 columns give 2 rows. The count is taken
  // before the values are moved away, and columns must not be zero.
  a.rowCount = static_cast<int>(values.size()) / columns;
  a.values = std::move(values);
  return a;
}

Answer refused(int result) {
  Answer a;
  a.requestResult = result;
  return a;
}

void reset() {
  // The library's records may hold a level cached under an earlier test:
  // moving their counters on makes every function ask again.
  std::set<std::int32_t *> counters = state().syncCounters;
  // This also forgets the records by name, so recordOf returns null for a function until it calls
  // the facility again. The counters have to be saved before this line and put back after it.
  state() = State();
  state().syncCounters = counters;
  for (std::int32_t *counter : counters) {
    ++*counter;
  }
}

void setLevel(int level) {
  state().level = level;
  for (std::int32_t *counter : state().syncCounters) {
    ++*counter;
  }
}

void setAuthorized(bool authorized) { state().authorized = authorized; }
void queueAnswer(const Answer &answer) {
  state().answers.push_back(std::make_shared<const Answer>(answer));
}
void queueAnswer(std::shared_ptr<const Answer> answer) {
  state().answers.push_back(std::move(answer));
}

void setStdin(const std::string &text) {
  int fds[2];
  if (pipe(fds) != 0) {
    std::abort();
  }
  // The whole text is written before anything reads it, so it must fit into the pipe's buffer; a
  // longer one would block here.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
    if (n <= 0) {
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
  // With the write end closed, a reader gets end of input after the text instead of waiting for
  // more.
  close(fds[1]);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  // stdio may still hold characters read ahead from the previous input, and its end-of-file mark
  // stays set until cleared. Both would hide the new text.
  __fpurge(stdin);
  clearerr(stdin);
}

CommandCall callCommand(CommandEntryFunction entry, std::vector<std::string> argv, void *context,
                        int *outValue) {
  constexpr std::size_t kCapacity = DELETEEVENTDEST_REPLY_CAPACITY;
  constexpr std::size_t kGuard = 64;
  constexpr char kCanary = '\x5a';
  std::vector<char *> pointers;
  pointers.reserve(argv.size() + 1);
  for (std::string &a : argv) {
    // The pointers lead into the by-value argv, so the entry function may change its arguments
    // without touching the caller's strings.
    pointers.push_back(a.data());
  }
  pointers.push_back(nullptr);
  std::vector<char> storage(kCapacity + kGuard, kCanary);
  // The reply area starts without any NUL, so one found there later was written by the entry
  // function. The filler also differs from the guard value.
  std::fill(storage.begin(), storage.begin() + kCapacity, 'x');
  char *reply = storage.data();

  CommandCall call;
  call.rc = entry(static_cast<int>(argv.size()), pointers.data(), &reply, nullptr, 0, outValue,
                  &call.first, &call.second, context);
  call.replyKept = reply == storage.data();
  call.overrun = static_cast<std::size_t>(std::count_if(storage.begin() + kCapacity, storage.end(),
                                                        [](char c) { return c != kCanary; }));
  // The search stops at the capacity, so an unterminated reply gives a key of exactly kCapacity
  // characters and no guard bytes.
  const void *end = std::memchr(storage.data(), '\0', kCapacity);
  call.terminated = end != nullptr;
  call.key.assign(storage.data(),
                  call.terminated ? static_cast<const char *>(end) - storage.data() : kCapacity);
  return call;
}

const std::vector<Request> &requests() { return state().requests; }

std::vector<std::string> statements() {
  std::vector<std::string> out;
  for (const Request &r : state().requests) {
    out.push_back(r.statement);
  }
  return out;
}

const std::vector<Parse> &parses() { return state().parses; }
const std::vector<Display> &displays() { return state().displays; }
const std::vector<TraceLine> &traceLines() { return state().lines; }

std::vector<std::string> traceTexts() {
  std::vector<std::string> out;
  for (const TraceLine &l : state().lines) {
    out.push_back(l.text);
  }
  return out;
}

const std::vector<Event> &events() { return state().events; }
int syncCalls() { return state().syncCalls; }
int authorizationCalls() { return state().authorizationCalls; }

const TraceFunctionRecord *recordOf(const std::string &function) {
  auto it = state().records.find(function);
  return it == state().records.end() ? nullptr : it->second;
}

const std::vector<const ModuleRecord *> &registrations() { return state().registrations; }
const std::vector<void *> &registrationReserved() { return state().registrationReserved; }

bool inHostCall() { return hostCallDepth > 0; }

}  // namespace fakehost

using fakehost::HostCall;
using fakehost::state;

extern "C" {

int issueSoapRequest(void *hostContext, char *request, void *reserved, char **response,
                     int *outValue) {
  // Declared before the other locals, so it is destroyed last, and their allocations and releases
  // all count as the host's.
  const HostCall inHost;
  fakehost::Request r;
  r.context = hostContext;
  r.statement = request != nullptr ? request : "";
  r.reserved = reserved;
  r.outValue = outValue;
  r.responseOut = response != nullptr;
  state().requests.push_back(r);

  // Without a scripted answer: accepted, with no rows (a null answer).
  std::shared_ptr<const fakehost::Answer> answer;
  if (!state().answers.empty()) {
    answer = std::move(state().answers.front());
    state().answers.pop_front();
  }
  // The request is already recorded, so the first response carries n="1" and each text since the
  // last reset is different.
  state().responses.push_back("<response n=\"" + std::to_string(state().requests.size()) + "\"/>");
  char *text = state().responses.back().data();
  // The result is read before the next line moves the answer away. A null answer is filed too, so
  // the parse can tell "accepted, no rows" from an unknown response.
  const int result = answer != nullptr ? answer->requestResult : 0;
  state().answerOf[text] = std::move(answer);
  if (response != nullptr) {
    *response = text;
  }
  return result;
}

int parseSoapResponseIntoArray(char *response, int *rowCount, int columnCount, char ***values) {
  const HostCall inHost;
  fakehost::Parse p;
  p.response = response != nullptr ? response : "";
  p.columnCount = columnCount;
  p.rowCountOut = rowCount != nullptr;
  p.valuesOut = values != nullptr;
  state().parses.push_back(p);

  auto it = state().answerOf.find(response);
  if (it == state().answerOf.end()) {
    *rowCount = 0;
    *values = nullptr;
    return 1;
  }
  static const fakehost::Answer kNone;
  const fakehost::Answer &answer = it->second != nullptr ? *it->second : kNone;
  *rowCount = answer.rowCount;
  // The array holds rows x columns strings, as the host's contract says; the
  // scripted values fill it in order and empty texts make up a shortfall.
  const std::size_t slots = answer.rowCount > 0 ? static_cast<std::size_t>(answer.rowCount) *
                                                      static_cast<std::size_t>(columnCount)
                                                : 0;
  // Two rows of 3 columns make 6 slots; with 5 scripted values the sixth becomes an empty string.
  // With nullValues the row count is still reported, so a test can announce rows without an array.
  if (answer.nullValues || slots == 0) {
    *values = nullptr;
  } else {
    // The array and each string in it are separate malloc blocks that pass to the caller.
    char **array = static_cast<char **>(std::malloc(slots * sizeof(char *)));
    for (std::size_t i = 0; i < slots; ++i) {
      array[i] = fakehost::heapCopy(i < answer.values.size() ? answer.values[i] : "");
    }
    *values = array;
  }
  return answer.parseResult;
}

bool getUserAuthorization(void) {
  const HostCall inHost;
  ++state().authorizationCalls;
  return state().authorized;
}

int displayMsg(char *messageNumber, char **parameters, char *messageFile, int one,
               int parameterCount, int displayFlag) {
  const HostCall inHost;
  fakehost::Display d;
  d.messageNumber = messageNumber;
  d.messageFile = messageFile;
  d.one = one;
  d.count = parameterCount;
  d.flag = displayFlag;
  for (int i = 0; i < parameterCount; ++i) {
    d.parameters.emplace_back(parameters[i]);
    // Kept beside the copied text so that a test can compare addresses. The buffer may be gone by
    // then, so the pointer is not for reading.
    d.parameterPointers.push_back(parameters[i]);
  }
  state().displays.push_back(d);
  return 0;
}

int RAS1_Sync(TraceFunctionRecord *record) {
  const HostCall inHost;
  fakehost::noteRecord(record);
  ++state().syncCalls;
  record->cachedLevel = state().level;
  // The stamp is what makes the cached level current: with the counter at 5 the stamp becomes 5,
  // and when setLevel moves the counter to 6 they differ and the function asks again.
  record->cachedStamp = *record->syncCounter;
  return state().level;
}

void RAS1_Event(TraceFunctionRecord *record, int line, int kind, ...) {
  const HostCall inHost;
  fakehost::noteRecord(record);
  fakehost::Event e;
  e.function = fakehost::nameOf(record);
  e.line = line;
  e.kind = kind;
  e.record = record;
  if (kind == kTraceEventExitValue) {
    va_list args;
    va_start(args, kind);
    // Nothing in the call tells the type of the value, so the function's name decides. Reading an
    // int as a pointer, or the reverse, would be undefined; a new function that exits with a
    // string needs a case here.
    if (e.function == kTracePointerExitFunction) {
      e.pointer = va_arg(args, const char *);
    } else {
      e.value = va_arg(args, int);
    }
    va_end(args);
  }
  state().events.push_back(e);
}

void RAS1_Printf(TraceFunctionRecord *record, int line, const char *format, ...) {
  const HostCall inHost;
  fakehost::noteRecord(record);
  fakehost::TraceLine l;
  l.function = fakehost::nameOf(record);
  l.line = line;
  l.level = state().level;
  l.format = format;
  va_list args;
  va_start(args, format);
  va_list copy;
  // vsnprintf uses up its argument list, and the text is formatted twice: once to measure, once to
  // write.
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // One byte more than the length leaves room for the NUL, which the resize below cuts off again:
  // "abc" measures 3, takes 4 bytes and ends as 3. A formatting error leaves an empty text.
  std::string text(static_cast<std::size_t>(n > 0 ? n : 0) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(text.size() - 1);
  l.text = text;
  state().lines.push_back(l);
}

int vrmcnmnt(ModuleRecord *module, void *reserved) {
  const HostCall inHost;
  // Both lists grow together, so the same index in each belongs to one call. Only the pointer is
  // kept, not a copy of the module record.
  state().registrations.push_back(module);
  state().registrationReserved.push_back(reserved);
  return 0;
}

}  // extern "C"
