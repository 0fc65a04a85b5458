// SPDX-License-Identifier: Apache-2.0
// The confirmation reading random standard input: it ends on end of input,
// and its answer and messages are those of the model.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "deleteeventdest.h"
#include "fakehost.h"
#include "models.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size > 4096 ? 4096 : size);
  bool expected = false;
  std::vector<std::string> shown;
  std::size_t i = 0;
  while (i < input.size()) {
    const char c = input[i++];
    if (c == 'y' || c == 'Y' || c == 'n' || c == 'N') {
      expected = c == 'y' || c == 'Y';
      break;
    }
    if (c != '\n') {
      const std::size_t newline = input.find('\n', i);
      if (newline == std::string::npos) {
        break;  // input ends inside the rejected line
      }
      i = newline + 1;
    }
    shown.push_back(c == '\0' ? std::string() : std::string(1, c));  // NUL shows as the empty text
  }

  fakehost::reset();
  fakehost::setStdin(input);
  const bool answer = confirmCommandExection("006E", "zixdeleteeventdestErr.xml");
  model::require(answer == expected, "answer");
  std::vector<std::string> got;
  for (const fakehost::Display &d : fakehost::displays()) {
    got.push_back(d.parameters.at(0));
  }
  model::require(got == shown, "messages shown");
  return 0;
}
