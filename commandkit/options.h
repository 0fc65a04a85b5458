// SPDX-License-Identifier: Apache-2.0
// The command lines of the event-destination commands.
//
// From entry 2 on, each entry is an option or a value of the option before
// it; option names are compared without regard to the case of ASCII
// letters. "-i", "--id" and "--serverId" take the next entry as the
// destination's ID (the last one given wins); "-p" and "--property" take
// every entry after them up to the next one that begins with "-"; "-f" and
// "--force" are flags. Anything else is refused.
#ifndef DED_COMMANDKIT_OPTIONS_H
#define DED_COMMANDKIT_OPTIONS_H

#include <strings.h>

#include <string>
#include <vector>

#include "commandkit/outcome.h"

// The option names, as every event-destination command spells them.
inline bool isIdOption(const char *entry) {
  return strcasecmp(entry, "-i") == 0 || strcasecmp(entry, "--id") == 0 ||
         strcasecmp(entry, "--serverId") == 0;
}

inline bool isForceOption(const char *entry) {
  return strcasecmp(entry, "-f") == 0 || strcasecmp(entry, "--force") == 0;
}

// The options that a command takes.
struct OptionRules {
  bool id;
  bool properties;
  bool force;
};

// The commands' option sets, by what they take.
constexpr OptionRules kTakesNoOptions{false, false, false};
constexpr OptionRules kTakesId{true, false, false};
constexpr OptionRules kTakesIdPropertiesAndForce{true, true, true};

struct CommandLine {
  const char *id = nullptr;  // the value of the last ID option
  bool force = false;
  bool propertyOption = false;          // a property option was given
  std::vector<std::string> properties;  // the values of every property option, in order
};

// Reads the options. Refuses an entry that is no option of the command
// (unknownOption), an ID option without a value (noId) and a property
// option without a property after it (noProperties), with the entry as the
// key's parameter.
Refusal readCommandLine(int argc, char **argv, const OptionRules &rules, CommandLine *line);

// The command line's ID as identifier text; refuses a command line without
// one (noId) and an ID that is not one (invalidId, with the ID argument).
Refusal readIdArgument(const CommandLine &line, std::string *identifier);

// The options, then the ID as identifier text: the first refusal of either.
Refusal readCommandLineWithId(int argc, char **argv, const OptionRules &rules, CommandLine *line,
                              std::string *identifier);

#endif
