// SPDX-License-Identifier: Apache-2.0
#include "cli/paths.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "common/text.h"
#include "common/visible.h"
#include "output/console.h"

namespace edhost {

// Works out where the command libraries, plug-ins and message files lie, starting from the running
// program's own directory and falling back on locations fixed at build time. commandLibraries is
// the widest path: it joins the defaults, the files found in plug-in directories and the libraries
// named by the caller, then drops repeats by file identity. No state is kept between calls, so
// each answer reflects the file system at that moment, and nothing here loads a library.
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
  // Each name yields exactly one entry, even when no candidate exists, because firstExisting then
  // returns the first candidate.
  for (const std::string &command : splitText(EDHOST_COMMAND_LIBRARIES, ':')) {
    std::string file = EDHOST_LIBRARY_PREFIX;
    file += command;
    file += EDHOST_LIBRARY_SUFFIX;
    // The macros are joined to their neighbours as adjacent literals, so each must expand to a
    // string literal.
    const std::string places[] = {"/", "/../" EDHOST_PLUGIN_SUBDIR "/", "/../" EDHOST_LIBDIR "/"};
    std::vector<std::string> candidates;
    for (const std::string &place : places) {
      candidates.push_back(dir);
      candidates.back() += place;
      candidates.back() += file;
    }
    candidates.push_back(EDHOST_FULL_PLUGIN_DIR "/");
    candidates.back() += file;
    candidates.push_back(EDHOST_FULL_LIBDIR "/");
    candidates.back() += file;
    libraries.push_back(firstExisting(candidates));
  }
  return libraries;
}

namespace {

bool isDirectory(const std::string &path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::string pluginDirectory() {
  for (const std::string &dir :
       {programDirectory() + "/../" EDHOST_PLUGIN_SUBDIR, std::string(EDHOST_FULL_PLUGIN_DIR)}) {
    char resolved[PATH_MAX];
    // realpath removes the "/../" and any links, so the directory handed out is absolute. A
    // candidate that cannot be resolved falls through to the next.
    if (isDirectory(dir) && realpath(dir.c_str(), resolved) != nullptr) {
      return resolved;
    }
  }
  return std::string();
}

// A directory that cannot be opened gives an empty list, the same as one without libraries.
std::vector<std::string> librariesIn(const std::string &directory) {
  std::vector<std::string> names;
  DIR *d = opendir(directory.c_str());
  if (d == nullptr) {
    return names;
  }
  const std::string suffix = EDHOST_LIBRARY_SUFFIX;
  while (const dirent *entry = readdir(d)) {
    const std::string name = entry->d_name;
    // The size test must come before compare: with a name shorter than the suffix the subtraction
    // would wrap. It also rules out a name that is nothing but the suffix.
    if (name[0] != '.' && name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(name);
    }
  }
  closedir(d);
  // readdir promises no order; sorting keeps the load order the same from run to run.
  std::sort(names.begin(), names.end());
  std::vector<std::string> paths;
  for (const std::string &name : names) {
    std::string path = directory;
    path += '/';
    path += name;
    struct stat info {};
    // stat follows links, so a link to a regular file counts, while a dangling link or a directory
    // with a fitting name is left out.
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      paths.push_back(path);
    }
  }
  return paths;
}

std::vector<LibrarySource> commandLibraries(const std::vector<std::string> &plugins,
                                            const std::string &pluginPath) {
  std::vector<LibrarySource> sources;
  for (const std::string &path : defaultLibraries()) {
    sources.push_back({path, true, std::string()});
  }
  std::vector<std::string> directories;
  const std::string own = pluginDirectory();
  if (!own.empty()) {
    directories.push_back(own);
  }
  for (const std::string &dir : splitText(pluginPath, ':')) {
    if (dir.empty()) {
      continue;
    }
    if (!isDirectory(dir)) {
      say(stderr, "edhost: EDHOST_PLUGIN_PATH names %s, which is not a directory.\n",
          visibleText(dir).c_str());
      continue;
    }
    directories.push_back(dir);
  }
  for (const std::string &dir : directories) {
    for (const std::string &path : librariesIn(dir)) {
      sources.push_back({path, false, dir});
    }
  }
  for (const std::string &path : plugins) {
    sources.push_back({path, false, std::string()});
  }
  // One file, however it is reached; a file that cannot be read is kept for
  // the loader to report.
  std::set<std::pair<dev_t, ino_t>> seen;
  std::vector<LibrarySource> once;
  for (LibrarySource &source : sources) {
    struct stat info {};
    // Device and inode identify the file behind links and differing spellings. The insert fails
    // for a pair already seen, so the earliest entry stays, with its own installed and foundIn.
    // When stat fails, nothing is inserted and the entry is kept.
    if (stat(source.path.c_str(), &info) == 0 && !seen.insert({info.st_dev, info.st_ino}).second) {
      continue;
    }
    once.push_back(std::move(source));
  }
  return once;
}

// Only lists the places in order of preference; none is checked for existence here.
std::vector<std::string> messageDirectoryCandidates() {
  const std::string dir = programDirectory();
  return {dir + "/messages", dir + "/../" EDHOST_MESSAGE_SUBDIR, EDHOST_FULL_MESSAGE_DIR};
}

// Any kind of file counts as existing. An empty list gives an empty string.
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
