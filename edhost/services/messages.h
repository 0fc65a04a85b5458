// SPDX-License-Identifier: Apache-2.0
// Message files: the wording of every message a command library can show,
// looked up by message number and filled with its parameters. Also the help
// text of the commands that a message file describes.
//
// A message file is XML of this form:
//   <messages>
//     <message number="002E">Event destination {1} does not exist in {store}.</message>
//     <message number="004I" prompt="yes">Delete "{1}" (ID {2})? [y/n] </message>
//     <command name="deleteeventdest" changes="yes" ...><summary>...</summary>
//       <option .../>...<usage>...</usage></command>
//   </messages>
// "{N}" stands for parameter N and "{store}" for the store the command runs
// on: a key whose message names the store closes with the parameter "HP",
// which counts among its parameters and is not shown. Runs of white space
// in a message become one blank, and <br/> starts a new line; a prompt is
// shown without a line end. The attributes of <command> and its <option>s
// are described in services/commanddescription.h.
#ifndef EDHOST_MESSAGES_H
#define EDHOST_MESSAGES_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/commanddescription.h"

namespace edhost {

// A message key as a command leaves it: "002E@S@2@7@HP".
struct MessageKey {
  std::string number;
  std::vector<std::string> parameters;
};

// False for a text that is not a key. A parameter may itself hold "@": the
// pieces beyond the announced count belong to the first parameter.
bool parseMessageKey(const std::string &text, MessageKey *key);

// The key's text form, for a message that no file holds.
std::string formatMessageKey(const std::string &number, const std::vector<std::string> &parameters);

struct CommandHelp {
  std::string name;
  std::string summary;
  std::string usage;
  // The file name of the command library that carries the command: the
  // library attribute, or empty when the file does not say.
  std::string library;
  // Whether the file describes the command's words and traits, and what
  // it says of them; a description it gets wrong is said in fault.
  bool described = false;
  CommandWords words;
  std::string fault;
};

class MessageCatalog {
 public:
  // Directories searched in order for a message file.
  void setDirectories(std::vector<std::string> directories);
  // What "{store}" renders as: the location of the store.
  void setStoreLocation(std::string location) { storeLocation_ = std::move(location); }
  // What "{account}" renders as: the account the command runs as.
  void setAccount(std::string account) { account_ = std::move(account); }

  // The message filled with its parameters, or the key itself when the file
  // or the number is not found. A file that is not a message file gives way
  // to one of the same name in a later directory, with a warning; when none
  // is found, that is said on standard error once a run.
  std::string render(const std::string &file, const std::string &number,
                     const std::vector<std::string> &parameters, bool *prompt = nullptr);

  // Renders a command's reply key from the command's own message files:
  // zix<command>Err.xml, then the files that describe the command. Never
  // from another command's file: when its own files lack the number, or it
  // has none, the key itself, and that is said on standard error, unless
  // the wording is optional (the dry-run wording of a reply).
  std::string renderReply(const std::string &command, const std::string &key,
                          bool optional = false);

  // The help of a command described by any message file in the directories.
  // Quiet: without saying that message files are missing or broken, for a
  // look-up that must not speak before the command runs.
  bool findCommand(const std::string &name, CommandHelp *help, bool quiet = false);
  std::vector<CommandHelp> commands(bool quiet = false);

 private:
  // A message's wording is read from the parsed file when it is first shown:
  // most runs show a few messages of one file of the several they read.
  struct Message {
    void *node = nullptr;  // the message's element in File::doc
    bool prompt = false;
  };
  struct FreeDoc {
    void operator()(void *doc) const;
  };
  struct File {
    bool readable = false;
    std::unique_ptr<void, FreeDoc> doc;                 // the parsed file
    std::map<std::string, Message> messages;            // by number
    mutable std::map<std::string, std::string> worded;  // number -> text, once shown
    std::vector<CommandHelp> commands;
  };
  // Reads one message file; false for a file that is not one.
  static bool read(const std::string &path, File *file);
  // Loads a file once; one that no directory holds is said to be missing,
  // unless onlyIfPresent, when it is neither said nor remembered.
  const File &load(const std::string &name, bool onlyIfPresent = false);
  // The wording of one of a file's messages.
  static const std::string &wording(const File &file,
                                    std::map<std::string, Message>::const_iterator message);
  void loadAll(bool quiet = false);
  // The directories searched, for messages.
  std::string searched() const;
  // Says, once, that messages are shown as their keys, and why.
  void showingKeys(const std::string &why);

  std::vector<std::string> directories_;
  std::string storeLocation_;
  std::string account_;
  std::map<std::string, std::unique_ptr<File>> files_;
  File absent_;
  bool keysExplained_ = false;
};

}  // namespace edhost

#endif
