// SPDX-License-Identifier: Apache-2.0
#include "cli/paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/text.h"

namespace edhost {

std::string programDirectory() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) {
    return ".";
  }
  std::string exe(path, static_cast<std::size_t>(n));
  const std::size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "." : exe.substr(0, slash);
}

std::vector<std::string> defaultLibraries() {
  const std::string dir = programDirectory();
  std::vector<std::string> libraries;
  for (const std::string &command : splitText(EDHOST_COMMAND_LIBRARIES, ':')) {
    std::string file = EDHOST_LIBRARY_PREFIX;
    file += command;
    file += EDHOST_LIBRARY_SUFFIX;
    const std::string places[] = {"/", "/../" EDHOST_LIBDIR "/"};
    std::vector<std::string> candidates;
    for (const std::string &place : places) {
      candidates.push_back(dir);
      candidates.back() += place;
      candidates.back() += file;
    }
    candidates.push_back(EDHOST_FULL_LIBDIR "/");
    candidates.back() += file;
    libraries.push_back(firstExisting(candidates));
  }
  return libraries;
}

std::vector<std::string> messageDirectoryCandidates() {
  const std::string dir = programDirectory();
  return {dir + "/messages", dir + "/../" EDHOST_MESSAGE_SUBDIR, EDHOST_FULL_MESSAGE_DIR};
}

std::string firstExisting(const std::vector<std::string> &candidates) {
  for (const std::string &candidate : candidates) {
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0) {
      return candidate;
    }
  }
  return candidates.empty() ? std::string() : candidates.front();
}

}  // namespace edhost
