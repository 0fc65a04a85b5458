// The built library's dynamic symbol table: exactly the library's names are
// defined, and exactly the host's names are left for the host to bind.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The lines that a shell command prints.
std::vector<std::string> outputOf(const std::string &command) {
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
std::vector<Symbol> symbolsOf(const std::string &library, const char *flags) {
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

TEST(Exports, DefinedNamesAreExactlyTheLibrarysOwn) {
  const std::set<std::string> expected = {
      "displayOneParamMessage",
      "displayTwoParamMessage",
      "displayThreeParamMessage",
      "confirmCommandExection",
      "wqbld00",
      "values_list",
      "deleteValuesArray",
      "getDelimitedStringFromArray",
      "issueUpdaterequest",
      "updateSit",
      "deleteeventdest",
      "cnt1entd",
      "CNT1_entryList",
      "getCmdLineArgsArray",
      "freeCmdLineArgsArray",
      "parsePropertiesIntoParallelArrays",
      "getPropertyIndex",
      "validateHostArgument",
      "parseHostAndPort",
  };
  std::set<std::string> defined;
  for (const Symbol &s : symbolsOf(DED_LIBRARY_PATH, "--defined-only")) {
    defined.insert(s.name);
  }
  EXPECT_EQ(defined, expected);
}

TEST(Exports, UndefinedNamesAreExactlyTheHostsBesideTheSystemLibraries) {
  const std::set<std::string> host = {
      "issueSoapRequest",
      "parseSoapResponseIntoArray",
      "getUserAuthorization",
      "displayMsg",
      "RAS1_Sync",
      "RAS1_Event",
      "RAS1_Printf",
      "vrmcnmnt",
  };
  // What the system libraries that the library needs define: the C and C++
  // runtimes, and a sanitizer runtime in a sanitizer build. ldd prints
  // "name => /path (address)" for each.
  std::set<std::string> system;
  for (const std::string &line : outputOf(std::string("ldd '") + DED_LIBRARY_PATH + "'")) {
    std::istringstream fields(line);
    std::string name, arrow, path;
    fields >> name >> arrow >> path;
    if (arrow != "=>" || path.empty() || path[0] != '/') {
      continue;
    }
    for (const Symbol &s : symbolsOf(path, "--defined-only")) {
      system.insert(s.name);
    }
  }
  ASSERT_FALSE(system.empty());

  std::set<std::string> unbound;
  for (const Symbol &s : symbolsOf(DED_LIBRARY_PATH, "--undefined-only")) {
    // Weak references are the toolchain's own.
    if (s.type != 'w' && s.type != 'v' && system.count(s.name) == 0) {
      unbound.insert(s.name);
    }
  }
  EXPECT_EQ(unbound, host);
}

}  // namespace
