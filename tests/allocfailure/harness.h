// SPDX-License-Identifier: Apache-2.0
// Runs a library operation once for every heap allocation that it makes,
// with that allocation failing.
#ifndef DED_TESTS_ALLOCFAILURE_HARNESS_H
#define DED_TESTS_ALLOCFAILURE_HARNESS_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "failingmalloc.h"
#include "fakehost.h"

// Runs op once for every allocation it makes, with that allocation failing,
// and once more with none failing. setup scripts the fake host before each
// run; check judges the run (failed: an allocation was made to fail);
// release frees what the run handed back.
inline void failEachAllocation(const std::string &what, const std::function<void()> &setup,
                               const std::function<void()> &op,
                               const std::function<void(bool)> &check,
                               const std::function<void()> &release) {
  failingmalloc::setExempt(fakehost::inHostCall);
  for (long k = 1;; ++k) {
    fakehost::reset();
    fakehost::setLevel(0xff);
    setup();
    failingmalloc::beginWindow(k);
    op();
    failingmalloc::endWindow();
    const bool failed = failingmalloc::failed();
    check(failed);
    release();
    fakehost::reset();
    EXPECT_EQ(failingmalloc::liveWindowBlocks(), 0)
        << what << ": leak when allocation " << k << " failed";
    if (!failed || ::testing::Test::HasFailure()) {
      break;
    }
  }
}

inline const std::function<void()> nothing = [] {};

#endif
