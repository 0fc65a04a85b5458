// SPDX-License-Identifier: Apache-2.0
// What a command library's message file says of one of its commands: its
// words and how it uses the store. edhost checks the words, shows the help
// and completion, words its dry run and outcome and opens the store from
// this one description.
//
//   <command name="editeventdest" library="libediteventdest.so" changes="yes" verb="change"
//            writes-must-change="yes" stop="keep it as it is">
//     <summary>...</summary>
//     <option name="--id" short="-i" aliases="--serverId" value="destination-id"
//             help="the destination to change"/>
//     <option name="--property" short="-p" value="property-list" help="..."/>
//     <option name="--force" short="-f" value="flag" skips-question="yes" help="..."/>
//     <usage>...</usage>
//   </command>
//
// library names the file of the command library that carries the command
// (by default lib<name>.so): edhost loads only that library to run it.
// verb says what the command does to a destination: create, change, delete
// or show; edhost words its dry run, preview, question and outcome with it.
// A <command> without the changes attribute has a summary and usage only:
// its words are not known, and go to the library unchecked.
#ifndef EDHOST_COMMANDDESCRIPTION_H
#define EDHOST_COMMANDDESCRIPTION_H

#include <string>
#include <vector>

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
  bool repeats = false;        // a list option that may be given more than once
};

struct CommandWords {
  std::string name;
  std::string usage;  // "edhost deleteeventdest --id ID [--force]"
  std::string summary;
  std::vector<CommandOption> options;
  // How the command uses the store: it only reads it (a read-only
  // transaction, no write lock, every write refused); each of its UPDATE and
  // DELETE statements must change a row; its question is rehearsed first to
  // show what will change.
  bool onlyReads = false;
  bool writesMustChange = false;
  bool rehearsed = false;
  // What it does to a destination, for the wording of a dry run, a preview
  // and its question: "create", "change", "delete", "show".
  std::string verb{};
  // What the answer n does, for a command that asks (one with a force
  // option): "keep it". The answer y does the verb.
  std::string stop{};
};

// The forms of a verb that edhost's wording uses, from the one table of the
// verbs a description may give.
struct VerbForms {
  enum class Leaves { destination, nothing };  // whether the destination stays
  const char *verb;                            // "delete"
  const char *doing;                           // "Deleting", to open a sentence
  const char *done;                            // "deleted"
  Leaves leaves;
};
// Null for a verb that is not in the table.
const VerbForms *verbForms(const std::string &verb);

}  // namespace edhost

#endif
