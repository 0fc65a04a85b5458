#include "cli/options.h"

#include <cstdlib>
#include <cstring>

namespace edhost {

const ExitStatusMeaning kExitStatuses[] = {
    {kExitUsage,
     "usage error: unknown option or word, missing value, bad ID or trace level, no such account"},
    {kExitUnknownCommand, "unknown command"},
    {kExitNoStore, "no store given, or it cannot be opened or is not an edhost store"},
    {kExitCannotLoad, "a command library cannot be loaded or has no cnt1entd"},
    {kExitBadModule, "a library's module record fails the checks"},
    {kExitStoreFailure, "the store or the host failed while the command ran; nothing was changed"},
    {kExitBadCommand, "the command broke the host interface (unusable reply, odd return code)"},
    {kExitCannotCreate, "init: the store exists or cannot be created"},
    {kExitCannotWrite, "the output could not be written"},
    {kExitNotPermitted, "not an administrator (grant, revoke), or revoking the last one"},
};
const std::size_t kExitStatusCount = sizeof kExitStatuses / sizeof kExitStatuses[0];

namespace {

struct ValueOption {
  const char *name;
  std::string Options::*field;
  bool Options::*given;
};

const ValueOption kValueOptions[] = {
    {"--store", &Options::store, &Options::storeGiven},
    {"--messages", &Options::messages, nullptr},
    {"--trace", &Options::trace, &Options::traceGiven},
    {"--trace-file", &Options::traceFile, nullptr},
};

}  // namespace

bool parseOptions(int argc, char **argv, Options *options, std::string *error) {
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
    if (optionsEnded) {
      operand();
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      if (!options->command.empty()) {
        options->endOfOptionsAt = options->args.size();
      }
      continue;
    }
    const std::size_t equals = arg.find('=');
    const std::string name = arg.compare(0, 2, "--") == 0 ? arg.substr(0, equals) : arg;
    bool matched = false;
    for (const ValueOption &option : kValueOptions) {
      if (name != option.name) {
        continue;
      }
      matched = true;
      std::string value;
      if (equals != std::string::npos && arg.compare(0, 2, "--") == 0) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        *error = "option " + name + " needs a value";
        return false;
      }
      options->*option.field = value;
      if (option.given != nullptr) {
        options->*option.given = true;
      }
    }
    if (matched) {
      continue;
    }
    if (name == "--plugin") {
      if (equals != std::string::npos) {
        options->plugins.push_back(arg.substr(equals + 1));
      } else if (i + 1 < argc) {
        options->plugins.push_back(argv[++i]);
      } else {
        *error = "option --plugin needs a value";
        return false;
      }
    } else if (arg == "--dry-run") {
      options->dryRun = true;
    } else if (arg == "--keep-going") {
      options->keepGoing = true;
    } else if (arg == "--help" || arg == "-h") {
      options->help = true;
    } else if (arg == "--version") {
      options->version = true;
    } else if (options->command.empty() && arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else {
      // The command's own options and operands pass through unchanged.
      operand();
    }
  }
  const char *storeEnv = std::getenv("EDHOST_STORE");
  if (storeEnv != nullptr) {
    options->storeFromEnvironment = storeEnv;
  }
  if (!options->traceGiven) {
    const char *env = std::getenv("EDHOST_TRACE");
    if (env != nullptr && env[0] != '\0') {
      options->trace = env;
      options->traceGiven = true;
      options->traceFromEnvironment = true;
    }
  }
  return true;
}

bool resolveStore(const Options &options, const std::vector<std::string> &operands,
                  std::string *store, std::string *error) {
  if (operands.size() > 1 || (operands.size() == 1 && options.storeGiven)) {
    *error = "give the store once: as the operand or with --store";
    return false;
  }
  if (!operands.empty()) {
    *store = operands[0];
  } else if (options.storeGiven) {
    *store = options.store;
  } else if (!options.storeFromEnvironment.empty()) {
    *store = options.storeFromEnvironment;
  } else {
    *error = "no store given: name it, use --store STORE or set EDHOST_STORE";
    return false;
  }
  if (store->empty()) {
    *error = "the store's name is empty";
    return false;
  }
  return true;
}

}  // namespace edhost
