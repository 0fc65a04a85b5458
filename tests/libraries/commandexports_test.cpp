// SPDX-License-Identifier: Apache-2.0
// The dynamic symbol tables of the command libraries beside the delete
// command: each defines exactly its own five names, imports the shared
// utilities from libdeleteeventdest.so instead of carrying copies, leaves
// exactly the host's names it uses for the host, and binds its own names to
// its own definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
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
};

// Every command library of the build, the delete command's first.
const Library kBuilt[] = {
#define DED_COMMAND_LIBRARY(name, path) {name, path},
#include "commandlibraries.h"
#undef DED_COMMAND_LIBRARY
};
const Library &kDelete = kBuilt[0];
const std::vector<Library> kLibraries(std::begin(kBuilt) + 1, std::end(kBuilt));

// What a library leaves for others, where it is known exactly.
struct Imports {
  const char *command;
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

const Imports kImports[] = {
    {"createeventdest",
     {"getUserAuthorization"},
     unite({kOptions,
            kProperties,
            {"deleteValuesArray", "displayTwoParamMessage", "confirmCommandExection"}})},
    {"vieweventdest",
     {},
     unite({kOptions, {"deleteValuesArray", "displayOneParamMessage", "displayTwoParamMessage"}})},
    {"listeventdest", {}, unite({kOptions, {"deleteValuesArray", "displayThreeParamMessage"}})},
    {"editeventdest",
     {"getUserAuthorization"},
     unite({kOptions,
            kProperties,
            {"deleteValuesArray", "displayTwoParamMessage", "displayThreeParamMessage",
             "confirmCommandExection"}})},
};

const Imports *importsOf(const std::string &command) {
  for (const Imports &imports : kImports) {
    if (command == imports.command) {
      return &imports;
    }
  }
  return nullptr;
}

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
    if (const Imports *imports = importsOf(library.command)) {
      EXPECT_EQ(unbound, unite({kHost, imports->host, imports->utilities}));
      continue;
    }
    // A command without its table above: what it leaves unbound is the
    // host's or libdeleteeventdest.so's, and nothing else.
    std::set<std::string> offered = unite({kHost, {"getUserAuthorization"}});
    for (const symbols::Symbol &s : symbols::symbolsOf(kDelete.path, "--defined-only")) {
      offered.insert(s.name);
    }
    for (const std::string &name : unbound) {
      EXPECT_EQ(offered.count(name), 1u) << name;
    }
  }
}

// Each table above is of a library the build makes.
TEST(CommandExports, EveryTableIsOfABuiltLibrary) {
  for (const Imports &imports : kImports) {
    EXPECT_TRUE(std::any_of(kLibraries.begin(), kLibraries.end(), [&](const Library &library) {
      return std::string(library.command) == imports.command;
    })) << imports.command;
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
