// SPDX-License-Identifier: Apache-2.0
#include "services/callguard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/text.h"
#include "common/visible.h"
#include "output/console.h"
#include "services/tracing.h"

namespace edhost {
namespace {

// What the handler reads: set before the call, never changed during it, and
// kept outside the heap that a faulty command may have damaged.
struct Report {
  char head[2048];  // "edhost: command X of LIBRARY "
  std::size_t headLength;
  char tail[2048];  // "; OUTCOME.\n"
  std::size_t tailLength;
  char overrun[128];  // "wrote past the end of its reply buffer (N bytes)"
  std::size_t overrunLength;
  std::uintptr_t overrunBegin;
  std::uintptr_t overrunEnd;
};
Report report;
volatile sig_atomic_t armed = 0;

const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];

// The handler's own stack, so that a command that overflows its stack is
// reported too.
alignas(16) char alternateStack[64 * 1024];

const char *describe(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "crashed (SIGSEGV, an invalid memory access)";
    case SIGBUS:
      return "crashed (SIGBUS, a bus error)";
    case SIGFPE:
      return "crashed (SIGFPE, an arithmetic fault)";
    case SIGILL:
      return "crashed (SIGILL, an illegal instruction)";
    case SIGABRT:
      return "aborted (SIGABRT)";
    default:
      return "crashed";
  }
}

void put(const char *text, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(STDERR_FILENO, text, length);
    if (n <= 0) {
      return;
    }
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: write(2) of text made before the call, and _exit(2).
void onFault(int signal, siginfo_t *info, void *) {
  if (armed == 0) {
    // Not in a guarded call: edhost's own fault, which ends it as it would
    // have ended without the handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    (void)raise(signal);
    return;
  }
  put(report.head, report.headLength);
  const auto address = reinterpret_cast<std::uintptr_t>(info != nullptr ? info->si_addr : nullptr);
  if ((signal == SIGSEGV || signal == SIGBUS) && address >= report.overrunBegin &&
      address < report.overrunEnd) {
    put(report.overrun, report.overrunLength);
  } else {
    const char *what = describe(signal);
    put(what, std::strlen(what));
  }
  put(report.tail, report.tailLength);
  _exit(kCrashExitStatus);
}

std::size_t copyText(char *field, std::size_t size, const std::string &text) {
  const std::size_t length = text.size() < size ? text.size() : size - 1;
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
  return length;
}

// The alternate stack in force before the call (a sanitizer's, say), put
// back after it.
stack_t previousStack;
bool stackSet = false;

void installHandlers() {
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  stackSet = sigaltstack(&stack, &previousStack) == 0;
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(kSignals[i], &action, &previous[i]);
  }
}

void restoreHandlers() {
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    sigaction(kSignals[i], &previous[i], nullptr);
  }
  if (stackSet) {
    sigaltstack(&previousStack, nullptr);
    stackSet = false;
  }
}

}  // namespace

CallGuard::CallGuard(const std::string &what, const std::string &outcome)
    : what_(what), outcome_(outcome) {
  report.headLength = copyText(report.head, sizeof report.head, "edhost: " + what + " ");
  report.tailLength = copyText(report.tail, sizeof report.tail, "; " + outcome + ".\n");
  report.overrunLength = 0;
  report.overrunBegin = 0;
  report.overrunEnd = 0;
  installHandlers();
  armed = 1;
}

CallGuard::~CallGuard() {
  armed = 0;
  restoreHandlers();
}

void CallGuard::watchOverrun(const ReplyBuffer &reply) {
  armed = 0;
  report.overrunLength = copyText(
      report.overrun, sizeof report.overrun,
      "wrote past the end of its reply buffer of " + std::to_string(reply.size()) + " bytes");
  report.overrunBegin = reinterpret_cast<std::uintptr_t>(reply.guardBegin());
  report.overrunEnd = reinterpret_cast<std::uintptr_t>(reply.guardEnd());
  armed = 1;
}

void CallGuard::threw(const char *what) {
  armed = 0;
  flush(stdout);
  say(stderr, "edhost: %s threw an exception%s%s; %s.\n", what_.c_str(),
      what != nullptr ? ": " : " that is not a std::exception",
      what != nullptr ? visibleText(what).c_str() : "", outcome_.c_str());
  tracing::closeFile();
  _exit(kCrashExitStatus);
}

ReplyBuffer::ReplyBuffer(std::size_t capacity) : capacity_(capacity) {
  page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t pages = (capacity + page_ - 1) / page_;
  length_ = (pages + 1) * page_;
  void *region = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (region == MAP_FAILED) {
    throw std::bad_alloc();
  }
  region_ = static_cast<char *>(region);
  if (mprotect(region_ + pages * page_, page_, PROT_NONE) != 0) {
    munmap(region_, length_);
    throw std::bad_alloc();
  }
  data_ = region_ + pages * page_ - capacity;
}

ReplyBuffer::~ReplyBuffer() { munmap(region_, length_); }

}  // namespace edhost
