// SPDX-License-Identifier: Apache-2.0
#include "cli/password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

#include "common/visible.h"

namespace edhost {
namespace {

// The terminal whose echo is off while the password is typed, and its
// settings before; a signal that ends edhost then turns the echo back on.
int quietTerminal = -1;
termios echoing{};

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

extern "C" void restoreEchoAndRaise(int number) {
  if (quietTerminal >= 0) {
    (void)tcsetattr(quietTerminal, TCSAFLUSH, &echoing);
  }
  (void)std::signal(number, SIG_DFL);
  (void)raise(number);
}

bool writeAll(int fd, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One line from the terminal, without its line break; false at end of
// input before a line break.
bool readLine(int fd, std::string *line) {
  for (;;) {
    char c = 0;
    const ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    if (c == '\n') {
      return true;
    }
    *line += c;
  }
}

}  // namespace

bool askPasswordAtTerminal(const std::string &role, std::string *password) {
  if (isatty(STDIN_FILENO) == 0) {
    return false;
  }
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    return false;
  }
  termios saved{};
  if (tcgetattr(tty, &saved) != 0) {
    // Its echo cannot be turned off: the password would show.
    close(tty);
    return false;
  }
  struct sigaction restoring {};
  restoring.sa_handler = restoreEchoAndRaise;
  sigemptyset(&restoring.sa_mask);
  struct sigaction before[kSignalCount];
  echoing = saved;
  quietTerminal = tty;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    // A signal that was ignored stays ignored.
    sigaction(kEndingSignals[i], nullptr, &before[i]);
    if (before[i].sa_handler != SIG_IGN) {
      sigaction(kEndingSignals[i], &restoring, nullptr);
    }
  }
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  // Type-ahead is dropped, so that no earlier line is taken for the password.
  (void)tcsetattr(tty, TCSAFLUSH, &quiet);
  password->clear();
  const bool answered =
      writeAll(tty, "Password for user " + visibleText(role) + ": ") && readLine(tty, password);
  (void)tcsetattr(tty, TCSAFLUSH, &saved);
  quietTerminal = -1;
  for (std::size_t i = 0; i < kSignalCount; ++i) {
    sigaction(kEndingSignals[i], &before[i], nullptr);
  }
  // The line break typed was not echoed.
  (void)writeAll(tty, "\n");
  close(tty);
  return answered;
}

}  // namespace edhost
