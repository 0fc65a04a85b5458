// SPDX-License-Identifier: Apache-2.0
// The progress line of a long command run, for the person at a terminal:
// how many situations the command examined and rewrote, on one line of
// standard error, redrawn in place at most a few times a second and taken
// away when the run ends or a message is shown. Nothing is written when the
// line is not to be shown (standard error is no terminal).
#ifndef EDHOST_OUTPUT_PROGRESS_H
#define EDHOST_OUTPUT_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace edhost {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  // The line appears once a run has taken this long, and is redrawn at
  // most once in each such interval.
  static constexpr std::chrono::milliseconds kInterval{250};
  // The clock is read once in this many requests, not at each of them.
  static constexpr std::size_t kCheckEvery = 64;

  // label names the run ("deleteeventdest"); now is the clock, replaceable
  // so that the pace can be tested.
  Progress(std::FILE *out, bool shown, std::string label, Clock::time_point (*now)() = Clock::now);
  ~Progress();
  Progress(const Progress &) = delete;
  Progress &operator=(const Progress &) = delete;

  // One request of the command: it examined the rows of situations, and
  // rewrote one situation or none.
  void request(std::size_t examined, bool rewrote);
  // Takes the line away; it is drawn again when it is next due.
  void erase();

  // How often the line was drawn.
  std::size_t draws() const { return draws_; }

 private:
  void draw();

  std::FILE *out_;
  bool shown_;
  std::string label_;
  Clock::time_point (*now_)();
  Clock::time_point due_;
  std::size_t requests_ = 0;
  std::size_t examined_ = 0;
  std::size_t rewritten_ = 0;
  std::size_t draws_ = 0;
  bool onScreen_ = false;
};

}  // namespace edhost

#endif
