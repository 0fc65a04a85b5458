#include "cli/commandrun.h"
#include "output/console.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "output/report.h"
#include "deleteeventdest.h"
#include "cli/paths.h"
#include "services/session.h"
#include "store/store.h"
#include "services/tracing.h"

namespace edhost {

int loadCommands(const Options &options, std::vector<Command> *commands) {
  const std::vector<std::string> paths =
      options.plugins.empty() ? std::vector<std::string>{firstExisting(pluginCandidates())}
                              : options.plugins;
  for (const std::string &path : paths) {
    Library library = loadLibrary(path);
    if (library.failure != LoadFailure::none) {
      say(stderr, "edhost: cannot use command library %s: %s\n", path.c_str(),
          library.error.c_str());
      return library.failure == LoadFailure::cannotLoad ? kExitCannotLoad : kExitBadModule;
    }
    for (Command &command : library.commands) {
      bool known = false;
      for (const Command &c : *commands) {
        known = known || c.name == command.name;
      }
      if (!known) {
        commands->push_back(std::move(command));
      }
    }
  }
  return kExitOk;
}

int runCommand(const Options &options, const Command &command, MessageCatalog &catalog) {
  if (!options.storeGiven) {
    say(stderr,
        "edhost: no store given: use --store FILE or set EDHOST_STORE "
        "(create one with edhost init FILE)\n");
    return kExitNoStore;
  }
  std::string error;
  std::unique_ptr<Store> store = Store::open(options.store, &error);
  if (store == nullptr) {
    say(stderr, "edhost: cannot open store %s: %s\n", options.store.c_str(), error.c_str());
    return kExitNoStore;
  }
  catalog.setStoreLocation(store->location());

  // The command's argument vector: the program, the command, its arguments.
  std::vector<std::string> texts{options.program, command.name};
  texts.insert(texts.end(), options.args.begin(), options.args.end());
  std::vector<char *> argv;
  argv.reserve(texts.size() + 1);
  for (std::string &t : texts) {
    argv.push_back(t.data());
  }
  argv.push_back(nullptr);

  // The command leaves its key here and never writes more than this.
  std::vector<char> replyBuffer(DELETEEVENTDEST_REPLY_CAPACITY, '\0');
  char *reply = replyBuffer.data();
  int requestOutValue = 0;
  char firstIndicator = '\0';
  char secondIndicator = '\0';

  int rc = 0;
  std::vector<SituationChange> changes;
  std::vector<std::string> refusals;
  bool wrote = false;
  bool lost = false;
  bool finished = true;
  {
    Session session(*store, catalog);
    if (!session.server().ready(&error)) {
      say(stderr, "edhost: cannot prepare store %s: %s\n", store->location().c_str(),
          error.c_str());
      return kExitStoreFailure;
    }
    flush(stdout);
    EDHOST_TRACE(tracing::kFlow, "calling %s of module %s", command.name.c_str(),
                 command.module.c_str());
    rc = command.function(static_cast<int>(texts.size()), argv.data(), &reply, nullptr, 0,
                          &requestOutValue, &firstIndicator, &secondIndicator, &session);
    EDHOST_TRACE(tracing::kFlow, "%s returned %d, indicators '%c' '%c'", command.name.c_str(), rc,
                 firstIndicator != '\0' ? firstIndicator : ' ',
                 secondIndicator != '\0' ? secondIndicator : ' ');
    changes = session.server().changes();
    refusals = session.refusals();
    wrote = session.server().wrote();
    lost = session.server().transactionLost();
    if (!lost) {
      finished = session.server().finish(!options.dryRun, &error);
    }
  }
  closePromptLine();
  flush(stdout);

  if (lost) {
    say(stderr,
        "edhost: the store undid the command's changes after an error; %s is "
        "unchanged.\n",
        store->location().c_str());
    for (const std::string &why : refusals) {
      say(stderr, "  %s\n", why.c_str());
    }
    return kExitStoreFailure;
  }
  if (!finished) {
    say(stderr, "edhost: cannot %s the command's changes: %s; %s is unchanged.\n",
        options.dryRun ? "undo" : "commit", error.c_str(), store->location().c_str());
    return kExitStoreFailure;
  }
  if (reply != replyBuffer.data() ||
      std::memchr(replyBuffer.data(), '\0', replyBuffer.size()) == nullptr) {
    say(stderr, "edhost: %s left an unusable reply\n", command.name.c_str());
    return kExitBadCommand;
  }

  const std::string key = replyBuffer.data();
  if (!key.empty()) {
    MessageKey parsed;
    const bool isError = parseMessageKey(key, &parsed) && parsed.number.back() == 'E';
    const std::string text = catalog.renderReply(command.name, key);
    std::FILE *out = isError ? stderr : stdout;
    if (text == key) {
      say(out, "%s\n", key.c_str());
    } else {
      say(out, "%s %s\n", parsed.number.c_str(), text.c_str());
    }
  }
  printChangeReport(stdout, changes, refusals, options.dryRun);
  if (options.dryRun && wrote) {
    say(stdout, "Dry run: the changes were undone; %s is unchanged.\n", store->location().c_str());
  }
  flush(stdout);
  if (rc < 0 || rc >= kExitUsage) {
    say(stderr, "edhost: %s returned %d, which is not a command return code\n",
        command.name.c_str(), rc);
    return kExitBadCommand;
  }
  return rc;
}

}  // namespace edhost
