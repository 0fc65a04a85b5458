// SPDX-License-Identifier: Apache-2.0
// The library's own peak memory for the situation cleanup over ROWS
// selected situations, through the fake host: the rows are those that the
// end-to-end benchmark's situation query selects on its stores (the same
// names and texts), handed out as the host interface requires (a values
// array and one block per value), with tracing off. Prints the growth of
// the peak resident size over the cleanup, in bytes per selected row.
//
//   library_peak ROWS
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "deleteeventdest.h"
#include "fakehost.h"

namespace {

long peakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The selected situations of a store of 10 * rows / 4 situations: of every
// ten, the first four (the others do not match '*TDST=*7*').
std::vector<std::string> selectedRows(long rows) {
  static const char *const kTexts[] = {"SEV=Warning;TFWD=Y;TDST=3,7,12",
                                       "SEV=Warning;TFWD=Y;TDST=3,71,12", "SEV=Minor;TDST=12;RUN=7",
                                       "SEV=Minor;TDST=17"};
  std::vector<std::string> values;
  values.reserve(2 * static_cast<std::size_t>(rows));
  for (long k = 0; k < rows; ++k) {
    const long i = k / 4 * 10 + k % 4;
    char name[32];
    std::snprintf(name, sizeof name, "Sit_%07ld", i);
    values.emplace_back(name);
    values.emplace_back(kTexts[k % 4]);
  }
  return values;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: library_peak ROWS\n");
    return 64;
  }
  const long rows = std::strtol(argv[1], nullptr, 10);
  if (rows <= 0) {
    std::fprintf(stderr, "library_peak: ROWS must be a positive number\n");
    return 64;
  }
  fakehost::reset();
  fakehost::queueAnswer(
      std::make_shared<const fakehost::Answer>(fakehost::rows(selectedRows(rows), 2)));
  const long before = peakKb();
  int context = 0;
  const int result = updateSit(&context, "7");
  const long after = peakKb();
  // One UPDATE for each situation that names 7: the first of every four.
  const std::size_t expected = 1 + static_cast<std::size_t>((rows + 3) / 4);
  if (result != 0 || fakehost::requests().size() != expected) {
    std::fprintf(stderr, "library_peak: the cleanup made %zu requests, expected %zu\n",
                 fakehost::requests().size(), expected);
    return 1;
  }
  std::printf("%ld\n", (after - before) * 1024 / rows);
  return 0;
}
