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

bool startsWith(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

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
  };
  std::set<std::string> defined;
  for (const Symbol &s : dynamicSymbols("--defined-only")) {
    defined.insert(s.name);
  }
  EXPECT_EQ(defined, expected);
}

TEST(Exports, UndefinedNamesAreTheHostsAndTheSystemsOnly) {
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
  std::set<std::string> unversioned;
  for (const Symbol &s : dynamicSymbols("--undefined-only")) {
    // Weak references and sanitizer runtimes come from the toolchain.
    if (s.type == 'w' || s.type == 'v' || startsWith(s.name, "__asan") ||
        startsWith(s.name, "__ubsan") || startsWith(s.name, "__sanitizer") ||
        startsWith(s.name, "__lsan")) {
      continue;
    }
    if (s.version.empty()) {
      unversioned.insert(s.name);
    }
  }
  // Until the command and the registration exist, some host names are not
  // referenced yet; every unversioned reference must be a host name.
  for (const std::string &name : unversioned) {
    EXPECT_EQ(host.count(name), 1u) << name << " is neither a host nor a system name";
  }
}

}  // namespace
