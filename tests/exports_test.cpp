// SPDX-License-Identifier: Apache-2.0
// The built library's dynamic symbol table: exactly the library's names are
// defined, and exactly the host's names are left for the host to bind.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "libraries/symbols.h"

namespace {

using symbols::dependenciesOf;
using symbols::Symbol;
using symbols::symbolsOf;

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
  // runtimes, and a sanitizer runtime in a sanitizer build.
  std::set<std::string> system;
  for (const std::string &path : dependenciesOf(DED_LIBRARY_PATH)) {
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
