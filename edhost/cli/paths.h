// SPDX-License-Identifier: Apache-2.0
// Where edhost finds its default command library and its message files: next
// to the program in the build tree, then in the install tree relative to the
// program, then at the install locations it was configured with.
#ifndef EDHOST_PATHS_H
#define EDHOST_PATHS_H

#include <string>
#include <vector>

namespace edhost {

std::string programDirectory();
// The command libraries edhost was installed with, each at the first of its
// candidate places that exists (or the first candidate when none does).
std::vector<std::string> defaultLibraries();
std::vector<std::string> messageDirectoryCandidates();
// The first candidate that exists, or the first candidate when none does.
std::string firstExisting(const std::vector<std::string> &candidates);

}  // namespace edhost

#endif
