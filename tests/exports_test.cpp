// The built library's dynamic symbol table: exactly the library's names are
// defined, and exactly the host's names are left for the host to bind.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

struct Symbol {
  std::string name;
  std::string version;  // after "@", empty for none
  char type;
};

std::vector<Symbol> dynamicSymbols(const char *flags) {
  const std::string command = std::string("nm -D ") + flags + " '" + DED_LIBRARY_PATH + "'";
  std::vector<Symbol> out;
  FILE *pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) {
    return out;
  }
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string a, b, c;
    fields >> a >> b >> c;
    // "ADDRESS TYPE NAME" for a defined symbol, "TYPE NAME" for an undefined one.
    const std::string type = c.empty() ? a : b;
    std::string name = c.empty() ? b : c;
    Symbol s{name, "", type.empty() ? '?' : type[0]};
    const std::size_t at = name.find('@');
    if (at != std::string::npos) {
      s.name = name.substr(0, at);
      s.version = name.substr(name.find_first_not_of('@', at));
    }
    out.push_back(s);
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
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
  for (const Symbol &s : dynamicSymbols("--defined-only")) {
    defined.insert(s.name);
  }
  EXPECT_EQ(defined, expected);
}

// The shared libraries that the library needs, as the loader finds them.
std::vector<std::string> neededLibraries() {
  std::vector<std::string> out;
  const std::string command = std::string("ldd '") + DED_LIBRARY_PATH + "'";
  FILE *pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) {
    return out;
  }
  char line[1024];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    // "name => /path (address)"
    std::istringstream fields(line);
    std::string name, arrow, path;
    fields >> name >> arrow >> path;
    if (arrow == "=>" && !path.empty() && path[0] == '/') {
      out.push_back(path);
    }
  }
  pclose(pipe);
  return out;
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
  // What the system libraries that the library needs define (the C and C++
  // runtimes, and a sanitizer runtime in a sanitizer build).
  std::set<std::string> system;
  for (const std::string &library : neededLibraries()) {
    const std::string command = "nm -D --defined-only '" + library + "'";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
      std::istringstream fields(line);
      std::string address, type, name;
      fields >> address >> type >> name;
      system.insert(name.substr(0, name.find('@')));
    }
    pclose(pipe);
  }
  ASSERT_FALSE(system.empty());

  std::set<std::string> unbound;
  for (const Symbol &s : dynamicSymbols("--undefined-only")) {
    // Weak references are the toolchain's own.
    if (s.type != 'w' && s.type != 'v' && system.count(s.name) == 0) {
      unbound.insert(s.name);
    }
  }
  EXPECT_EQ(unbound, host);
}

}  // namespace
