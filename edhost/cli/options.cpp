// SPDX-License-Identifier: Apache-2.0
#include "cli/options.h"

#include <cstdlib>
#include <cstring>

#include "cli/commandwords.h"
#include "common/visible.h"

namespace edhost {

// Turns the command line and the environment into an Options, and settles which store a command
// works on. parseOptions walks the words once: hostOption looks each up in kHostOptions,
// takeHostOption checks and applies a match, and what is left becomes the command and its
// arguments in their order. readEnvironment runs after that walk, because it needs to know whether
// --trace was given. resolveStore is a later, separate step, since it also needs the operands that
// may name the store.
const ExitStatusMeaning kExitStatuses[] = {
    {kExitUsage,
     "usage error: unknown option or word, missing value, bad ID or trace level, no such "
     "account, a question with no answer (end of input without a terminal, --no-input)"},
    {kExitUnknownCommand, "unknown command"},
    {kExitNoStore, "no store given, or it cannot be opened or is not an edhost store"},
    {kExitCannotLoad,
     "a command library cannot be loaded, has no cnt1entd of its own or was built for another "
     "interface"},
    {kExitBadModule, "a library's module record fails the checks"},
    {kExitStoreFailure, "the store or the host failed while the command ran; nothing was changed"},
    {kExitBadCommand, "the command broke the host interface (unusable reply, odd return code)"},
    {kExitCrashed,
     "a command library crashed or threw an exception while it registered or ran; nothing was "
     "changed"},
    {kExitCannotCreate, "init: the store exists or cannot be created"},
    {kExitCannotWrite, "the output could not be written"},
    {kExitOutcomeUnknown,
     "the connection to the store was lost while the change was committed: whether it was kept "
     "is unknown"},
    {kExitConflict, "undo: a row of the change has been changed since; nothing was changed"},
    {kExitNotPermitted,
     "not an administrator (grant, revoke, undo, pruning the history), revoking the last one, or "
     "a grant or revoke that would not take effect"},
    {kExitDeclined, "the answer to the command's question was no: nothing was changed"},
};
// Counted here, where the array's size is known: the header declares the array without a bound, so
// sizeof cannot be used on it elsewhere.
const std::size_t kExitStatusCount = sizeof kExitStatuses / sizeof kExitStatuses[0];

namespace {

// edhost's own options, in one table: the names that parsing, the check of
// a command's words and the completion know.
struct HostOption {
  const char *name;
  // Decides both how a word is matched and whether the following word may be consumed.
  bool takesValue;
  // A plain function pointer, so the lambdas in the table must capture nothing. A flag is handed
  // an empty value.
  void (*apply)(Options *options, const std::string &value);
};

const HostOption kHostOptions[] = {
    {"--store", true,
     [](Options *o, const std::string &v) {
       o->store = v;
       // Kept apart from the value because "--store=" gives an empty one: resolveStore then
       // reports the empty name instead of falling back to EDHOST_STORE.
       o->storeGiven = true;
     }},
    {"--dry-run", false, [](Options *o, const std::string &) { o->dryRun = true; }},
    {"--format", true, [](Options *o, const std::string &v) { o->format = v; }},
    {"--keep-going", false, [](Options *o, const std::string &) { o->keepGoing = true; }},
    {"--yes", false, [](Options *o, const std::string &) { o->yes = true; }},
    {"--no-input", false, [](Options *o, const std::string &) { o->noInput = true; }},
    {"--plugin", true, [](Options *o, const std::string &v) { o->plugins.push_back(v); }},
    {"--messages", true, [](Options *o, const std::string &v) { o->messages = v; }},
    {"--trace", true,
     [](Options *o, const std::string &v) {
       o->trace = v;
       o->traceGiven = true;
     }},
    {"--trace-file", true, [](Options *o, const std::string &v) { o->traceFile = v; }},
    {"-h", false, [](Options *o, const std::string &) { o->help = true; }},
    {"--help", false, [](Options *o, const std::string &) { o->help = true; }},
    {"--version", false, [](Options *o, const std::string &) { o->version = true; }},
};

}  // namespace

namespace {

// The host option that the word names, or null. A flag is its whole word;
// an option with a value may hold it after "=" (name is the word up to it).
const HostOption *hostOption(const std::string &arg, const std::string &name) {
  const HostOption *matched = nullptr;
  for (const HostOption &option : kHostOptions) {
    // "--format=json" matches by its name, "--format". "--yes=1" matches nothing, because a flag
    // is compared with the whole word.
    if (option.takesValue ? name == option.name : arg == option.name) {
      matched = &option;
    }
  }
  return matched;
}

// Applies the host option of argv[*i], with its value after "=" or in the
// next word (moving *i past it); false, with the reason, when it is refused.
bool takeHostOption(const HostOption &option, int argc, char **argv, int *i, Options *options,
                    std::string *error) {
  const std::string arg = argv[*i];
  const std::size_t equals = arg.find('=');
  // The store is named once: of two, neither could be said to count.
  if (std::strcmp(option.name, "--store") == 0 && options->storeGiven) {
    *error = "option --store given twice; give the store once";
    return false;
  }
  if (std::strcmp(option.name, "--format") == 0 && !options->format.empty()) {
    *error = "option --format given twice; give it once";
    return false;
  }
  std::string value;
  if (option.takesValue) {
    // Only the first "=" separates, so "--store=host=db" yields the value "host=db".
    if (equals != std::string::npos && arg.compare(0, 2, "--") == 0) {
      value = arg.substr(equals + 1);
    } else if (*i + 1 < argc) {
      // The next word is taken whatever it looks like: "--store --yes" names a store "--yes".
      // Advancing *i moves parseOptions' own loop counter, so the value is not read again as a
      // word.
      value = argv[++*i];
    } else {
      *error = "option " + std::string(option.name) + " needs a value";
      return false;
    }
  }
  option.apply(options, value);
  return true;
}

// What the environment gives: the store, the plug-in path, and the trace
// level unless --trace gave one.
void readEnvironment(Options *options) {
  const char *storeEnv = std::getenv("EDHOST_STORE");
  if (storeEnv != nullptr) {
    // Held in a field of its own, so that resolveStore can rank it last and does not count it as a
    // second naming of the store.
    options->storeFromEnvironment = storeEnv;
  }
  const char *pluginPath = std::getenv("EDHOST_PLUGIN_PATH");
  if (pluginPath != nullptr) {
    options->pluginPath = pluginPath;
  }
  if (!options->traceGiven) {
    const char *env = std::getenv("EDHOST_TRACE");
    // An empty EDHOST_TRACE counts as unset. Otherwise traceGiven is set as for --trace, and
    // traceFromEnvironment keeps the source for the error message.
    if (env != nullptr && env[0] != '\0') {
      options->trace = env;
      options->traceGiven = true;
      options->traceFromEnvironment = true;
    }
  }
}

}  // namespace

bool parseOptions(int argc, char **argv, Options *options, std::string *error) {
  // argc may be 0, and then argv[0] is no name to read. "/usr/bin/edhost" gives "edhost".
  const char *slash = argc > 0 ? std::strrchr(argv[0], '/') : nullptr;
  options->program = argc > 0 ? (slash != nullptr ? slash + 1 : argv[0]) : "edhost";
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto operand = [&]() {
      if (options->command.empty()) {
        options->command = arg;
      } else {
        options->args.push_back(arg);
      }
    };
    // After "--" even a word such as "--store" or a second "--" is an operand.
    if (optionsEnded) {
      operand();
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      if (!options->command.empty()) {
        // The index in args of the first word after "--": "cmd a -- b" gives args {a, b} and 1
        // here. A "--" before the command leaves the default.
        options->endOfOptionsAt = options->args.size();
      }
      continue;
    }
    const std::string name = arg.compare(0, 2, "--") == 0 ? arg.substr(0, arg.find('=')) : arg;
    if (const HostOption *matched = hostOption(arg, name)) {
      if (!takeHostOption(*matched, argc, argv, &i, options, error)) {
        return false;
      }
      continue;
    }
    // An unknown dash word is refused only while no command has been seen; after that it may be
    // the command's own option. A lone "-" is an operand.
    if (options->command.empty() && arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option " + visibleText(arg) + didYouMean(name, hostOptionGroups());
      return false;
    }
    // The command's own options and operands pass through unchanged.
    operand();
  }
  // Last, so that traceGiven already reflects the whole command line.
  readEnvironment(options);
  return true;
}

std::vector<std::vector<std::string>> hostOptionGroups() {
  std::vector<std::vector<std::string>> groups;
  for (const std::string &name : hostOptionNames()) {
    groups.push_back({name});
  }
  return groups;
}

const std::vector<std::string> &hostOptionNames() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid for callers.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const HostOption &option : kHostOptions) {
      out.emplace_back(option.name);
    }
    return out;
  }();
  return names;
}

StoreResolution resolveStore(const Options &options, const std::vector<std::string> &operands,
                             std::string *store, std::string *error) {
  // Only explicit namings clash: an operand with EDHOST_STORE set is fine, and the operand wins.
  if (operands.size() > 1 || (operands.size() == 1 && options.storeGiven)) {
    *error = "give the store once: as the operand or with --store";
    return {kExitUsage};
  }
  if (!operands.empty()) {
    *store = operands[0];
  } else if (options.storeGiven) {
    *store = options.store;
  } else if (!options.storeFromEnvironment.empty()) {
    *store = options.storeFromEnvironment;
  } else {
    *error = "no store given: name it, use --store STORE or set EDHOST_STORE";
    return {kExitNoStore};
  }
  // Reached by an empty operand or an empty --store; neither falls through to the next source.
  if (store->empty()) {
    *error = "the store's name is empty";
    return {kExitNoStore};
  }
  return {kExitOk};
}

}  // namespace edhost
