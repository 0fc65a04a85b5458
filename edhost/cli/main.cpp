// edhost: the administration host. It runs its built-in commands (init, list,
// grant, revoke) itself, and every other command from the command libraries
// it loads, against the store named on its command line.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/builtins.h"
#include "cli/options.h"
#include "cli/commandrun.h"
#include "output/console.h"
#include "services/messages.h"
#include "cli/paths.h"
#include "services/tracing.h"

namespace {

using namespace edhost;

const char kUsage[] =
    "Usage: edhost [OPTIONS] COMMAND [ARGUMENTS]\n"
    "\n"
    "Administers event destinations and situations kept in a store file. The built-in\n"
    "commands manage the store; the other commands come from command libraries.\n"
    "\n"
    "Built-in commands:\n"
    "  init STORE [--sample]   create a store (--sample: with a set of examples)\n"
    "  list [STORE]            show the destinations, situations and administrators\n"
    "  grant ACCOUNT           make an operating-system account an administrator\n"
    "  revoke ACCOUNT          take administration away from an account\n"
    "  help [COMMAND]          show this text, or the help of one command\n"
    "\n"
    "Options (anywhere before \"--\"; what follows \"--\" goes to the command as is):\n"
    "  --store FILE            the store (default: the environment variable EDHOST_STORE)\n"
    "  --dry-run               run the command in full, then undo its changes\n"
    "  --plugin PATH           load this command library instead of the default one\n"
    "                          (repeatable)\n"
    "  --messages DIR          look for message files in DIR first\n"
    "  --trace LEVEL           trace level: a number such as 0x41, or words from none,\n"
    "                          flow, error, detail, all, joined by commas (default: the\n"
    "                          environment variable EDHOST_TRACE, else none)\n"
    "  --trace-file FILE       append trace lines to FILE instead of standard error\n"
    "  -h, --help              show help (after a command: that command's help)\n"
    "  --version               show the version\n"
    "\n"
    "Exit status: a command's own return code (for deleteeventdest: 0 done or declined,\n"
    "2 not authorised, 6 ID refused or not found, 8 a statement not accepted), else:\n"
    "  64 usage error               65 unknown command\n"
    "  66 no store, or not a store  67 command library cannot be loaded\n"
    "  68 bad module record         69 store failure, nothing was changed\n"
    "  70 command broke the host interface\n"
    "  73 store cannot be created   77 not an administrator\n";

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
    say(stdout, "  %-22s  %s\n", command.name.c_str(),
        described ? help.summary.c_str() : "(no description)");
  }
  say(stdout, "Run 'edhost help COMMAND' for a command's options.\n");
}

int commandHelp(const Options &options, const std::string &name, MessageCatalog &catalog) {
  if (const Builtin *builtin = findBuiltin(name)) {
    printBuiltinHelp(*builtin);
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
    return kExitOk;
  }
  say(stderr, "edhost: unknown command %s\n", name.c_str());
  return kExitUnknownCommand;
}

int run(int argc, char **argv) {
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, &options, &error)) {
    return usageError(error);
  }
  if (options.version) {
    say(stdout, "edhost %s\n", EDHOST_VERSION);
    return kExitOk;
  }
  int level = 0;
  if (options.traceGiven && !tracing::parseLevel(options.trace, &level)) {
    return usageError("trace level '" + options.trace +
                      "' is neither a number nor a list of none, flow, error, detail, all");
  }
  tracing::setLevel(level);
  if (!options.traceFile.empty() && !tracing::openFile(options.traceFile, &error)) {
    return usageError("cannot open trace file " + options.traceFile + ": " + error);
  }

  MessageCatalog catalog;
  std::vector<std::string> directories;
  if (!options.messages.empty()) {
    directories.push_back(options.messages);
  }
  for (const std::string &dir : messageDirectoryCandidates()) {
    directories.push_back(dir);
  }
  catalog.setDirectories(directories);

  if (options.command.empty() || (options.command == "help" && options.args.empty())) {
    if (!options.help && options.command.empty()) {
      return usageError("no command given");
    }
    say(stdout, "%s", kUsage);
    listLibraryCommands(options, catalog);
    return kExitOk;
  }
  if (options.command == "help") {
    return commandHelp(options, options.args[0], catalog);
  }
  if (options.help) {
    return commandHelp(options, options.command, catalog);
  }
  if (const Builtin *builtin = findBuiltin(options.command)) {
    return runBuiltin(*builtin, options);
  }
  std::vector<Command> commands;
  const int status = loadCommands(options, &commands);
  if (status != kExitOk) {
    return status;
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
      "edhost: unknown command %s (built-in: init, list, grant, revoke; from "
      "the command libraries: %s)\n",
      options.command.c_str(), known.empty() ? "none" : known.c_str());
  return kExitUnknownCommand;
}

}  // namespace

int main(int argc, char **argv) {
  const int status = run(argc, argv);
  flush(stdout);
  edhost::tracing::closeFile();
  return status;
}
