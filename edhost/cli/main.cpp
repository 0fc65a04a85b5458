// SPDX-License-Identifier: Apache-2.0
// edhost: the administration host. It runs its built-in commands (init, list,
// grant, revoke) itself, and every other command from the command libraries
// it loads, against the store named on its command line.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/builtins.h"
#include "cli/commandrun.h"
#include "cli/commandwords.h"
#include "cli/options.h"
#include "cli/password.h"
#include "cli/paths.h"
#include "common/text.h"
#include "common/visible.h"
#include "output/console.h"
#include "output/listing.h"
#include "services/messages.h"
#include "services/tracing.h"
#include "store/store.h"

namespace {

using namespace edhost;

const char kIntroduction[] =
    "Usage: edhost [OPTIONS] COMMAND [ARGUMENTS]\n"
    "\n"
    "Administers event destinations and situations kept in a store: a file (the\n"
    "embedded store) or a PostgreSQL database named by a connection string. The\n"
    "built-in commands manage the store; the other commands come from command\n"
    "libraries.\n";

const char kOptions[] =
    "Options (anywhere before \"--\"):\n"
    "  --store STORE           the store: a file path, or a PostgreSQL URI or\n"
    "                          connection string (default: the environment variable\n"
    "                          EDHOST_STORE)\n"
    "  --dry-run               run the command in full, then undo its changes\n"
    "  --format F              table (default), or json, csv or tsv: what list shows,\n"
    "                          or a command's outcome and changes, whole, for scripts\n"
    "  --keep-going            keep what the store accepted when one of the command's\n"
    "                          statements is refused (by default nothing is kept)\n"
    "  --yes                   answer y to the command's question without asking\n"
    "  --no-input              never ask: a command that would ask fails (status 64)\n"
    "  --plugin PATH           load this command library too, after the installed\n"
    "                          ones, the plug-in directory's and EDHOST_PLUGIN_PATH's\n"
    "                          (repeatable)\n"
    "  --messages DIR          look for message files in DIR first\n"
    "  --trace LEVEL           trace level: a number of the bits 0x01 detail, 0x40\n"
    "                          flow and 0x80 error (such as 0xc1), or words from\n"
    "                          none, flow, error, detail, all, joined by commas\n"
    "                          (default: the environment variable EDHOST_TRACE,\n"
    "                          else none)\n"
    "  --trace-file FILE       append trace lines to FILE instead of standard error\n"
    "  -h, --help              show help (after a command: that command's help)\n"
    "  --version               show the version\n";

const char kHelpUsage[] = "help [COMMAND]";
const char kHelpSummary[] = "show this text, or the help of one command";

// The width that every help text fits.
constexpr std::size_t kHelpWidth = 80;

// One entry of a list in the help: "  LABEL  TEXT", the label padded to its
// column and the text wrapped at word ends beneath itself.
void sayEntry(const std::string &label, std::size_t column, const std::string &text) {
  std::string line = "  " + label;
  line.append(column > label.size() ? column - label.size() : 1, ' ');
  const std::size_t indent = line.size();
  bool first = true;
  for (const std::string &word : splitText(text, ' ')) {
    if (!first && line.size() + 1 + displayWidth(word) > kHelpWidth) {
      say(stdout, "%s\n", line.c_str());
      line.assign(indent, ' ');
      first = true;
    }
    line += (first ? "" : " ") + word;
    first = false;
  }
  say(stdout, "%s\n", line.c_str());
}

void printUsage() {
  say(stdout, "%s\nBuilt-in commands:\n", kIntroduction);
  for (const Builtin *b = builtinsBegin(); b != builtinsEnd(); ++b) {
    sayEntry(b->name, 24, b->summary);
  }
  sayEntry(kHelpUsage, 24, kHelpSummary);
  say(stdout, "\n%s\n", kOptions);
  say(stdout,
      "Exit status: a command's own return code (for deleteeventdest: 0 done, 2 not\n"
      "authorised, 6 ID refused or not found, 8 a statement not accepted), else:\n");
  for (std::size_t i = 0; i < kExitStatusCount; ++i) {
    sayEntry(std::to_string(kExitStatuses[i].status), 3, kExitStatuses[i].meaning);
  }
}

// "; did you mean X?" for a command name that is none: the built-ins, help
// and the commands of the libraries loaded.
std::string commandHint(const std::string &name, const std::vector<Command> &commands) {
  std::vector<std::vector<std::string>> names{{"help"}};
  for (const Builtin *b = builtinsBegin(); b != builtinsEnd(); ++b) {
    names.push_back({b->name});
  }
  for (const Command &command : commands) {
    names.push_back({command.name});
  }
  return didYouMean(name, names);
}

int usageError(const std::string &message) {
  say(stderr, "edhost: %s\nTry 'edhost --help'.\n", message.c_str());
  return kExitUsage;
}

void listLibraryCommands(const Options &options, MessageCatalog &catalog) {
  std::vector<Command> commands;
  if (loadCommands(options, &commands) != kExitOk) {
    return;
  }
  say(stdout, "\nCommands of the command libraries:\n");
  for (const Command &command : commands) {
    CommandHelp help;
    const bool described = catalog.findCommand(command.name, &help);
    sayEntry(command.name, 24, described ? help.summary : "(no description)");
  }
  say(stdout, "Run 'edhost help COMMAND' for a command's options.\n");
}

int commandHelp(const Options &options, const std::string &name, MessageCatalog &catalog) {
  if (const Builtin *builtin = findBuiltin(name)) {
    printBuiltinHelp(*builtin);
    return kExitOk;
  }
  if (name == "help") {
    say(stdout,
        "Usage: edhost %s\n\n"
        "Without COMMAND: shows how to run edhost, its options and exit statuses, and\n"
        "the commands it knows. With COMMAND: shows that command's help, a built-in's\n"
        "or a command library's. 'edhost COMMAND --help' shows the same.\n",
        kHelpUsage);
    return kExitOk;
  }
  std::vector<Command> commands;
  const int status = loadCommands(options, &commands);
  if (status != kExitOk) {
    return status;
  }
  for (const Command &command : commands) {
    if (command.name != name) {
      continue;
    }
    CommandHelp help;
    if (catalog.findCommand(name, &help)) {
      say(stdout, "%s\n\n%s", help.summary.c_str(), help.usage.c_str());
    } else {
      say(stdout, "%s: a command of module %s in %s; no description is installed.\n", name.c_str(),
          command.module.c_str(), command.library.c_str());
    }
    if (!help.described) {
      say(stdout, "\nedhost does not know the words of %s%s: they go to the command unchecked.\n",
          name.c_str(), help.fault.empty() ? "" : (" (" + visibleText(help.fault) + ")").c_str());
    }
    return kExitOk;
  }
  say(stderr, "edhost: unknown command %s%s\n", visibleText(name).c_str(),
      commandHint(name, commands).c_str());
  return kExitUnknownCommand;
}

// "help --options COMMAND", for the bash completion: the option names of a
// described library command, one a line, each with the kind of value it
// takes (flag, destination-id, property-list, text); nothing for any other
// command.
int listCommandOptions(const std::string &name, MessageCatalog &catalog) {
  CommandWords words;
  if (!commandWords(catalog, name, &words)) {
    return kExitOk;
  }
  for (const CommandOption &option : words.options) {
    const char *kind = option.isId                        ? "destination-id"
                       : option.kind == OptionKind::list  ? "property-list"
                       : option.kind == OptionKind::value ? "text"
                                                          : "flag";
    for (const std::string &optionName : optionNames(option)) {
      say(stdout, "%s %s\n", optionName.c_str(), kind);
    }
  }
  return kExitOk;
}

// "help --commands", for the bash completion: the names of the commands of
// the command libraries, one a line.
int listLibraryCommandNames(const Options &options) {
  std::vector<Command> commands;
  const int status = loadCommands(options, &commands);
  for (const Command &command : commands) {
    say(stdout, "%s\n", visibleText(command.name).c_str());
  }
  return status;
}

// The trace's last word on a store: how many requests went to a server, how
// many rewrites ran through the prepared statement and how many of those
// were sent without waiting for their answers.
void traceClosedStore(const StoreStatistics &statistics) noexcept {
  try {
    EDHOST_TRACE(tracing::kDetail,
                 "store closed: %zu round trips, %zu prepared rewrites, %zu sent without waiting",
                 statistics.roundTrips, statistics.preparedRewrites, statistics.pipelinedRewrites);
  } catch (...) {
    // No room for the line: the trace goes without it.
  }
}

// Reads the command line and sets up tracing; false, with *status, when the
// run ends here: a usage error, or --version answered.
bool setUp(int argc, char **argv, Options *options, int *status) {
  std::string error;
  if (!parseOptions(argc, argv, options, &error)) {
    *status = usageError(error);
    return false;
  }
  if (options->version) {
    say(stdout, "edhost %s\n", EDHOST_VERSION);
    *status = kExitOk;
    return false;
  }
  ListFormat format = ListFormat::table;
  if (!options->format.empty() && !parseListFormat(options->format, &format)) {
    *status =
        usageError("unknown format " + visibleText(options->format) + " (table, json, csv or tsv)");
    return false;
  }
  int level = 0;
  if (options->traceGiven && !tracing::parseLevel(options->trace, &level)) {
    *status = usageError(
        std::string(options->traceFromEnvironment
                        ? "the environment variable EDHOST_TRACE holds trace level '"
                        : "trace level '") +
        visibleText(options->trace) +
        "', which is neither a number of the bits 0x01, 0x40 and 0x80 nor a list of none, "
        "flow, error, detail, all");
    return false;
  }
  tracing::setLevel(level);
  if (!options->traceFile.empty() && !tracing::openFile(options->traceFile, &error)) {
    *status = usageError("cannot open trace file " + options->traceFile + ": " + error);
    return false;
  }
  return true;
}

// The message directories: --messages first, then the usual places.
void findMessages(const Options &options, MessageCatalog *catalog) {
  std::vector<std::string> directories;
  if (!options.messages.empty()) {
    directories.push_back(options.messages);
  }
  for (const std::string &dir : messageDirectoryCandidates()) {
    directories.push_back(dir);
  }
  catalog->setDirectories(directories);
}

// Answers "help" in each of its forms and --help; false for another command.
bool answerHelp(const Options &options, MessageCatalog &catalog, int *status) {
  const std::vector<std::string> &args = options.args;
  const bool help = options.command == "help";
  if (options.command.empty() || (help && args.empty())) {
    if (!options.help && options.command.empty()) {
      *status = usageError("no command given");
      return true;
    }
    printUsage();
    listLibraryCommands(options, catalog);
    *status = kExitOk;
  } else if (help && args.size() == 2 && args[0] == "--options") {
    *status = listCommandOptions(args[1], catalog);
  } else if (help && args.size() == 1 && args[0] == "--commands") {
    *status = listLibraryCommandNames(options);
  } else if (help || options.help) {
    *status = commandHelp(options, help ? args[0] : options.command, catalog);
  } else {
    return false;
  }
  return true;
}

// Runs the command of a command library: loaded from the libraries its
// description names, else from all of them.
int runLibraryCommand(const Options &options, MessageCatalog &catalog) {
  std::vector<Command> commands;
  const int status = loadCommands(options, &commands, options.command, &catalog);
  if (status != kExitOk) {
    return status;
  }
  for (const Command &command : commands) {
    if (command.name == options.command) {
      return runCommand(options, command, catalog);
    }
  }
  // A library its description named did not register it: the others are
  // loaded too, for the command or for the names it could have meant.
  const int rest = loadCommands(options, &commands);
  if (rest != kExitOk) {
    return rest;
  }
  for (const Command &command : commands) {
    if (command.name == options.command) {
      return runCommand(options, command, catalog);
    }
  }
  std::string known;
  for (const Command &command : commands) {
    known += (known.empty() ? "" : ", ") + command.name;
  }
  say(stderr,
      "edhost: unknown command %s%s (built-in: init, list, grant, revoke; from "
      "the command libraries: %s)\n",
      visibleText(options.command).c_str(), commandHint(options.command, commands).c_str(),
      known.empty() ? "none" : known.c_str());
  return kExitUnknownCommand;
}

int run(int argc, char **argv) {
  setPasswordAsker(askPasswordAtTerminal);
  setClosingReport(traceClosedStore);
  Options options;
  int status = kExitOk;
  if (!setUp(argc, argv, &options, &status)) {
    return status;
  }
  MessageCatalog catalog;
  findMessages(options, &catalog);
  if (answerHelp(options, catalog, &status)) {
    return status;
  }
  if (const Builtin *builtin = findBuiltin(options.command)) {
    return runBuiltin(*builtin, options);
  }
  return runLibraryCommand(options, catalog);
}

}  // namespace

int main(int argc, char **argv) {
  // edhost may wait at its question for minutes: the secrets of a connection
  // string are overwritten where the process list reads them (the arguments
  // and EDHOST_STORE in the environment), and edhost works on copies.
  std::vector<std::string> words(argv, argv + argc);
  std::vector<char *> copies;
  copies.reserve(words.size() + 1);
  for (std::string &word : words) {
    copies.push_back(word.data());
  }
  copies.push_back(nullptr);
  for (int i = 1; i < argc; ++i) {
    edhost::Store::hideSecretsInPlace(argv[i]);
  }
  // setenv puts a copy in the environment; the original is overwritten.
  char *storeEnv = std::getenv("EDHOST_STORE");
  if (storeEnv != nullptr && setenv("EDHOST_STORE", std::string(storeEnv).c_str(), 1) == 0) {
    edhost::Store::hideSecretsInPlace(storeEnv);
  }
  int status = kExitStoreFailure;
  // The last resort: a command's run ends its own running out of memory,
  // with what became of the store; anything else (the options, a library's
  // loading, a built-in) ends here, with the store left to its own undo.
  try {
    status = run(argc, copies.data());
  } catch (const std::bad_alloc &) {
    say(stderr, "edhost: out of memory; the command did not complete.\n");
  } catch (const std::length_error &) {
    say(stderr, "edhost: out of memory; the command did not complete.\n");
  }
  // Output that could not be written fails the run, whatever it did.
  if (!outputWritten() && status == kExitOk) {
    status = kExitCannotWrite;
  }
  edhost::tracing::closeFile();
  return status;
}
