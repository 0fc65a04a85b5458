// SPDX-License-Identifier: Apache-2.0
#include "output/progress.h"

#include "common/text.h"

namespace edhost {
namespace {

// Back to the start of the line, and the line cleared.
constexpr const char kEraseLine[] = "\r\033[K";

}  // namespace

Progress::Progress(std::FILE *out, bool shown, std::string label, Clock::time_point (*now)())
    : out_(out), shown_(shown), label_(std::move(label)), now_(now) {
  if (shown_) {
    due_ = now_() + kInterval;
  }
}

Progress::~Progress() { erase(); }

void Progress::request(std::size_t examined, bool rewrote) {
  examined_ += examined;
  rewritten_ += rewrote ? 1 : 0;
  if (!shown_ || ++requests_ % kCheckEvery != 0) {
    return;
  }
  const Clock::time_point now = now_();
  if (now >= due_) {
    due_ = now + kInterval;
    draw();
  }
}

void Progress::draw() {
  // Written in one piece; a failed write to standard error has nowhere to
  // be reported, and a line with no room to be made is left out.
  try {
    const std::string line = std::string(kEraseLine) + label_ + ": " + groupedNumber(examined_) +
                             " situation" + (examined_ == 1 ? "" : "s") + " examined, " +
                             groupedNumber(rewritten_) + " rewritten";
    (void)std::fputs(line.c_str(), out_);
  } catch (...) {
    return;
  }
  (void)std::fflush(out_);
  onScreen_ = true;
  ++draws_;
}

void Progress::erase() {
  if (onScreen_) {
    (void)std::fputs(kEraseLine, out_);
    (void)std::fflush(out_);
    onScreen_ = false;
  }
}

}  // namespace edhost
