// SPDX-License-Identifier: Apache-2.0
// The dynamic symbol tables of the command libraries beside the delete
// command: each defines exactly its own five names, imports the shared
// utilities from libdeleteeventdest.so instead of carrying copies, leaves
// exactly the host's names it uses for the host, and binds its own names to
// its own definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "symbols.h"

namespace {

const std::set<std::string> kHost = {
    "RAS1_Event", "RAS1_Printf", "RAS1_Sync", "issueSoapRequest", "parseSoapResponseIntoArray",
    "vrmcnmnt"};

struct Library {
  const char *command;
  const char *path;
  std::set<std::string> host;       // beside kHost
  std::set<std::string> utilities;  // from libdeleteeventdest.so
};

const std::set<std::string> kOptions = {"getCmdLineArgsArray", "freeCmdLineArgsArray"};
const std::set<std::string> kProperties = {"parsePropertiesIntoParallelArrays", "getPropertyIndex",
                                           "validateHostArgument", "parseHostAndPort"};

std::set<std::string> unite(std::initializer_list<std::set<std::string>> sets) {
  std::set<std::string> out;
  for (const auto &s : sets) {
    out.insert(s.begin(), s.end());
  }
  return out;
}

const Library kLibraries[] = {
    {"createeventdest",
     DED_CREATE_PATH,
     {"getUserAuthorization"},
     unite({kOptions,
            kProperties,
            {"deleteValuesArray", "displayTwoParamMessage", "confirmCommandExection"}})},
    {"vieweventdest",
     DED_VIEW_PATH,
     {},
     unite({kOptions, {"deleteValuesArray", "displayOneParamMessage", "displayTwoParamMessage"}})},
    {"listeventdest",
     DED_LIST_PATH,
     {},
     unite({kOptions, {"deleteValuesArray", "displayThreeParamMessage"}})},
    {"editeventdest",
     DED_EDIT_PATH,
     {"getUserAuthorization"},
     unite({kOptions,
            kProperties,
            {"deleteValuesArray", "displayTwoParamMessage", "displayThreeParamMessage",
             "confirmCommandExection"}})},
};

bool endsWith(const std::string &s, const std::string &suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(CommandExports, DefinedNamesAreExactlyTheLibrarysOwn) {
  for (const Library &library : kLibraries) {
    std::set<std::string> defined;
    for (const symbols::Symbol &s : symbols::symbolsOf(library.path, "--defined-only")) {
      defined.insert(s.name);
    }
    EXPECT_EQ(defined, (std::set<std::string>{library.command, "cnt1entd", "CNT1_entryList",
                                              "wqbld00", "values_list"}))
        << library.command;
  }
}

TEST(CommandExports, ImportsTheUtilitiesAndTheHostsNames) {
  for (const Library &library : kLibraries) {
    SCOPED_TRACE(library.command);
    // What the system libraries define; libdeleteeventdest.so is not one.
    std::set<std::string> system;
    bool linksTheUtilities = false;
    for (const std::string &path : symbols::dependenciesOf(library.path)) {
      if (endsWith(path, "/libdeleteeventdest.so")) {
        linksTheUtilities = true;
        continue;
      }
      for (const symbols::Symbol &s : symbols::symbolsOf(path, "--defined-only")) {
        system.insert(s.name);
      }
    }
    EXPECT_TRUE(linksTheUtilities);
    ASSERT_FALSE(system.empty());
    std::set<std::string> unbound;
    for (const symbols::Symbol &s : symbols::symbolsOf(library.path, "--undefined-only")) {
      // Weak references are the toolchain's own.
      if (s.type != 'w' && s.type != 'v' && system.count(s.name) == 0) {
        unbound.insert(s.name);
      }
    }
    EXPECT_EQ(unbound, unite({kHost, library.host, library.utilities}));
  }
}

TEST(CommandExports, OwnNamesBindToOwnDefinitions) {
  for (const Library &library : kLibraries) {
    SCOPED_TRACE(library.command);
    bool symbolic = false;
    bool needsTheUtilities = false;
    for (const std::string &entry : symbols::dynamicSectionOf(library.path)) {
      symbolic = symbolic || (entry.rfind("(FLAGS) ", 0) == 0 &&
                              (" " + entry + " ").find(" SYMBOLIC ") != std::string::npos);
      needsTheUtilities =
          needsTheUtilities || entry == "(NEEDED) Shared library: [libdeleteeventdest.so]";
    }
    EXPECT_TRUE(symbolic);
    EXPECT_TRUE(needsTheUtilities);
  }
}

}  // namespace
