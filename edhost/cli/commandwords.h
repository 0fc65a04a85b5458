// SPDX-License-Identifier: Apache-2.0
// The words of the library commands that edhost knows. A command library
// scans its options loosely: it ignores words it does not know, reads an ID
// as atoi does and takes the last ID option given. edhost therefore checks a
// known command's words against one table before it calls the library, so
// that a typing mistake is a usage error instead of a command run with other
// words than the user meant.
#ifndef EDHOST_COMMANDWORDS_H
#define EDHOST_COMMANDWORDS_H

#include <string>
#include <vector>

#include "cli/options.h"

namespace edhost {

enum class OptionKind {
  flag,   // takes no value
  value,  // takes the next word (or "--name=VALUE", "-xVALUE")
  list,   // takes the words up to the next one that starts with "-"
};

struct CommandOption {
  std::string longName;              // "--id": the name that help and messages use
  std::string shortName;             // "-i", or empty
  std::vector<std::string> aliases;  // further long names of the same option
  OptionKind kind = OptionKind::flag;
  bool isId = false;           // its value is a destination ID
  std::string valueName;       // "ID", "NAME=VALUE"; empty for a flag
  std::string help;            // one line for the option list
  bool skipsQuestion = false;  // the command's force option: it does not ask
};

struct CommandWords {
  std::string name;
  std::string usage;  // "edhost deleteeventdest --id ID [--force]"
  std::string summary;
  std::vector<CommandOption> options;
  // How the command uses the store: it only reads it (no write lock); each
  // of its UPDATE and DELETE statements must change a row; its question is
  // rehearsed first to show what will change.
  bool onlyReads = false;
  bool writesMustChange = false;
  bool rehearsed = false;
  // What the answers to its question do, for a command that asks (one with
  // a force option): y does "delete" the destination, n does "keep it".
  std::string goAhead{};
  std::string stop{};
};

// Every library command whose words edhost knows, in the order of the help.
const std::vector<CommandWords> &knownCommands();

// The table entry of a command, or null for a command edhost does not know:
// its words go to the library unchanged.
const CommandWords *commandWords(const std::string &name);

// Every name of the option: short, long, aliases.
std::vector<std::string> optionNames(const CommandOption &option);
// The option that makes the command go ahead without asking, or null for a
// command that never asks.
const CommandOption *forceOption(const CommandWords &command);

// Every option name of the command, in table order.
std::vector<std::string> optionNames(const CommandWords &command);
// edhost's own option names and those of every known command, each once.
std::vector<std::string> allOptionNames();

// The usage line and the option list of the command, for help text.
std::string renderCommandHelp(const CommandWords &command);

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
