// SPDX-License-Identifier: Apache-2.0
// Where edhost finds its command libraries and its message files: next to
// the program in the build tree, then in the install tree relative to the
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
// edhost's plug-in directory, the private directory <libdir>/edhost of the
// install tree, or empty when there is none.
std::string pluginDirectory();
// The command libraries of a directory: its files named *.so (not hidden),
// in the byte order of their names.
std::vector<std::string> librariesIn(const std::string &directory);

// A command library to load, and how edhost came to it.
struct LibrarySource {
  std::string path;
  // One of the libraries edhost was installed with, which may be missing
  // (edhost was moved) but must load when it is there.
  bool installed = false;
  // Empty for those and for a --plugin, which must load. Otherwise found in
  // this directory, where a file that is not a usable command library is
  // passed over.
  std::string foundIn;
};
// Every command library of a run, in the order loaded: the defaults, the
// plug-in directory, the directories of pluginPath (EDHOST_PLUGIN_PATH:
// colon-separated; an empty element names no directory), then the --plugin
// libraries. A file reached twice (by another name, a link) comes once, at
// its first place. A pluginPath element that is not a directory is said on
// standard error.
std::vector<LibrarySource> commandLibraries(const std::vector<std::string> &plugins,
                                            const std::string &pluginPath);
std::vector<std::string> messageDirectoryCandidates();
// The first candidate that exists, or the first candidate when none does.
std::string firstExisting(const std::vector<std::string> &candidates);

}  // namespace edhost

#endif
