// SPDX-License-Identifier: Apache-2.0
// Calls into a command library, guarded: a crash (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) or a C++ exception in the call is reported with what was
// called and ends edhost at once with its own exit status, before anything
// is committed; and the reply buffer a command writes into, which ends at a
// page that cannot be touched, so that writing past it is such a crash and
// not a corrupted heap.
//
// The report of a crash is made in the signal handler, on a stack of its own
// (so that a stack overflow is reported too), by write(2) and _exit(2) only,
// from text made before the call. The call is not made in a child process:
// the command runs inside edhost's session (its store connection, its
// transaction, the terminal it asks at, the change log), which a child would
// have to share or copy, and a child that dies with the transaction open
// leaves the parent no more to undo than the end of the process does.
#ifndef EDHOST_CALLGUARD_H
#define EDHOST_CALLGUARD_H

#include <cstddef>
#include <exception>
#include <string>

namespace edhost {

// edhost's exit status after a crash or an exception in a command library.
constexpr int kCrashExitStatus = 71;

class ReplyBuffer;

class CallGuard {
 public:
  // what: what is called, as "command X of LIBRARY"; outcome: what the
  // crash means for the store, as "nothing was changed". The guard is
  // armed from here to its end; guards do not nest.
  CallGuard(const std::string &what, const std::string &outcome);
  ~CallGuard();
  CallGuard(const CallGuard &) = delete;
  CallGuard &operator=(const CallGuard &) = delete;

  // A fault in the page after the reply buffer is reported as writing past
  // its end.
  void watchOverrun(const ReplyBuffer &reply);

  // Runs the call; an exception out of it is reported and ends edhost.
  template <typename Call>
  auto run(Call &&call) -> decltype(call()) {
    try {
      return call();
    } catch (const std::exception &e) {
      threw(e.what());
    } catch (...) {
      threw(nullptr);
    }
  }

 private:
  [[noreturn]] void threw(const char *what);
  std::string what_;
  std::string outcome_;
};

// The buffer a command leaves its reply key in: its capacity of bytes,
// zeroed, directly followed by a page that faults when touched.
class ReplyBuffer {
 public:
  explicit ReplyBuffer(std::size_t capacity);
  ~ReplyBuffer();
  ReplyBuffer(const ReplyBuffer &) = delete;
  ReplyBuffer &operator=(const ReplyBuffer &) = delete;

  char *data() { return data_; }
  std::size_t size() const { return capacity_; }
  // The page after the buffer.
  const char *guardBegin() const { return data_ + capacity_; }
  const char *guardEnd() const { return data_ + capacity_ + page_; }

 private:
  char *region_ = nullptr;
  std::size_t length_ = 0;
  std::size_t page_ = 0;
  std::size_t capacity_ = 0;
  char *data_ = nullptr;
};

}  // namespace edhost

#endif
