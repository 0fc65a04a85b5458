// SPDX-License-Identifier: Apache-2.0
// The dynamic symbol table and the dynamic section of a built library, as
// nm and readelf print them.
#ifndef DED_TESTS_SYMBOLS_H
#define DED_TESTS_SYMBOLS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace symbols {

// The lines that a shell command prints.
inline std::vector<std::string> outputOf(const std::string &command) {
  std::vector<std::string> lines;
  FILE *pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (pipe == nullptr) {
    return lines;
  }
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    lines.emplace_back(line);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return lines;
}

struct Symbol {
  std::string name;  // without its version
  char type;
};

// nm prints "ADDRESS TYPE NAME" for a defined symbol, "TYPE NAME" for an
// undefined one; a versioned name carries "@VERSION".
inline std::vector<Symbol> symbolsOf(const std::string &library, const char *flags) {
  std::vector<Symbol> out;
  for (const std::string &line : outputOf("nm -D " + std::string(flags) + " '" + library + "'")) {
    std::istringstream fields(line);
    std::string a, b, c;
    fields >> a >> b >> c;
    const std::string type = c.empty() ? a : b;
    const std::string name = c.empty() ? b : c;
    out.push_back({name.substr(0, name.find('@')), type.empty() ? '?' : type[0]});
  }
  return out;
}

// The libraries that ldd resolves for the library: "name => /path (address)".
inline std::vector<std::string> dependenciesOf(const std::string &library) {
  std::vector<std::string> paths;
  for (const std::string &line : outputOf("ldd '" + library + "'")) {
    std::istringstream fields(line);
    std::string name, arrow, path;
    fields >> name >> arrow >> path;
    if (arrow == "=>" && !path.empty() && path[0] == '/') {
      paths.push_back(path);
    }
  }
  return paths;
}

// The entries of the dynamic section, each "(TAG) value" with its runs of
// blanks made one.
inline std::vector<std::string> dynamicSectionOf(const std::string &library) {
  std::vector<std::string> entries;
  for (const std::string &line : outputOf("readelf -d '" + library + "'")) {
    const std::size_t open = line.find('(');
    if (open == std::string::npos) {
      continue;
    }
    std::istringstream words(line.substr(open));
    std::string entry, word;
    while (words >> word) {
      entry += (entry.empty() ? "" : " ") + word;
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace symbols

#endif
