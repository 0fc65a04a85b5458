#include "cli/paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::vector<std::string> pluginCandidates() {
  const std::string dir = programDirectory();
  return {dir + "/" EDHOST_PLUGIN_NAME, dir + "/../" EDHOST_LIBDIR "/" EDHOST_PLUGIN_NAME,
          EDHOST_FULL_LIBDIR "/" EDHOST_PLUGIN_NAME};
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
