// SPDX-License-Identifier: Apache-2.0
// The words of the library commands, as their message files describe them.
// A command library scans its options loosely: the delete command ignores
// words it does not know and reads its ID as atoi does, and every command
// takes the last ID option given. edhost therefore checks a described
// command's words against its description before it calls the library, so
// that a typing mistake is a usage error instead of a command run with
// other words than the user meant.
#ifndef EDHOST_COMMANDWORDS_H
#define EDHOST_COMMANDWORDS_H

#include <string>
#include <vector>

#include "cli/options.h"
#include "services/commanddescription.h"
#include "services/messages.h"

namespace edhost {

// The description of a command, from the message files of the catalog;
// false for a command that none describes: its words go to the library
// unchanged.
bool commandWords(MessageCatalog &catalog, const std::string &name, CommandWords *words);

// Every name of the option: short, long, aliases.
std::vector<std::string> optionNames(const CommandOption &option);
// The option that makes the command go ahead without asking, or null for a
// command that never asks.
const CommandOption *forceOption(const CommandWords &command);

// Every option name of the command, in the description's order.
std::vector<std::string> optionNames(const CommandWords &command);

// "; did you mean X?" for the names that the word is closest to, or nothing
// when none is close. Each group is one thing (an option with its short
// name and aliases, a command) and counts once, by its closest name. A name
// is close when it is the same word spelled otherwise (leading dashes, case,
// "-" and "_" inside), when it is a typing slip away (one for a short word,
// two for a longer one; none for one or two letters, where every short name
// would be near), or when the word is the start of it.
std::string didYouMean(const std::string &word,
                       const std::vector<std::vector<std::string>> &groups);

struct WordCheck {
  bool ok = false;
  std::string message;             // why the words are refused, for "edhost CMD: MESSAGE"
  std::string usage;               // the command's usage line
  std::vector<std::string> words;  // when ok: the words to hand to the library
  std::string id;                  // the destination ID given, without leading zeros
  bool forced = false;             // the force option was given
};

// Checks the words that follow the command name (a "--" among them, and what
// follows it, included); every value must be UTF-8 text (valueFault). When
// they are sound, the words come back in order and unchanged, except that
// "--id=10" and "-i10" become "--id" and "10".
WordCheck checkCommandWords(const CommandWords &command, const std::vector<std::string> &words);

}  // namespace edhost

#endif
