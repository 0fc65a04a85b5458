// SPDX-License-Identifier: Apache-2.0
// Calls a command's entry function through the fake host, as a host would,
// and checks what every call of every command must keep: the reply buffer
// where it was, within its capacity and terminated, the indicators, and the
// command's entry and exit events under the flow level.
#ifndef DED_TESTS_COMMANDCALL_H
#define DED_TESTS_COMMANDCALL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakehost.h"

namespace commandcall {

// What the fake host is scripted with before the call.
struct Setup {
  bool authorized = true;
  std::vector<fakehost::Answer> answers;
  std::string input;  // standard input, for a prompt
  int level = 0xc1;
};

inline fakehost::CommandCall call(CommandEntryFunction entry, const std::string &function,
                                  std::vector<std::string> argv, const Setup &s, void *context,
                                  int *outValue) {
  fakehost::reset();
  fakehost::setLevel(s.level);
  fakehost::setAuthorized(s.authorized);
  for (const fakehost::Answer &a : s.answers) {
    fakehost::queueAnswer(a);
  }
  fakehost::setStdin(s.input);

  const fakehost::CommandCall call =
      fakehost::callCommand(entry, std::move(argv), context, outValue);
  EXPECT_TRUE(call.replyKept);
  EXPECT_EQ(call.first, 'Y');
  EXPECT_EQ(call.second, 'N');
  EXPECT_EQ(call.overrun, 0u) << "written past the capacity";
  EXPECT_TRUE(call.terminated);

  std::vector<fakehost::Event> own;
  for (const fakehost::Event &e : fakehost::events()) {
    if (e.function == function) {
      own.push_back(e);
    }
  }
  if ((s.level & 0x40) != 0) {
    EXPECT_FALSE(fakehost::events().empty());
    if (!fakehost::events().empty()) {
      EXPECT_EQ(fakehost::events().front().function, function);
      EXPECT_EQ(fakehost::events().back().function, function);
    }
    EXPECT_EQ(own.size(), 2u);
    if (own.size() == 2) {
      EXPECT_EQ(own.front().kind, 0);
      EXPECT_EQ(own.back().kind, 1);
      EXPECT_EQ(own.back().value, call.rc);
    }
  } else {
    EXPECT_TRUE(own.empty());
  }
  return call;
}

}  // namespace commandcall

#endif
