// SPDX-License-Identifier: Apache-2.0
// A replacement of the process's heap that can make the k-th allocation of
// the library fail, and counts the blocks made inside a measured window that
// are still live.
#ifndef DED_TESTS_FAILINGMALLOC_H
#define DED_TESTS_FAILINGMALLOC_H

namespace failingmalloc {

// Allocations made while exempt() is true are never counted nor made to
// fail (the fake host's own work, for a library's runs); none by default.
void setExempt(bool (*exempt)());
// Starts a window in which the failAt-th allocation made outside what is
// exempt fails (0: none fails).
void beginWindow(long failAt);
// Ends the window; returns the number of allocations it counted.
long endWindow();
// Blocks made inside the last window that are still live.
long liveWindowBlocks();
// True when an allocation was made to fail in the last window.
bool failed();

}  // namespace failingmalloc

#endif
