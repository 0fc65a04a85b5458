#include "cli/commandrun.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/builtins.h"
#include "cli/commandwords.h"
#include "cli/paths.h"
#include "common/text.h"
#include "deleteeventdest.h"
#include "output/console.h"
#include "output/report.h"
#include "output/table.h"
#include "services/display.h"
#include "services/session.h"
#include "services/tracing.h"
#include "store/store.h"

namespace edhost {
namespace {

// The command return code for a request that was not accepted.
constexpr int kCommandRequestRefused = 8;

// Commands that only read the store: they run without the write lock.
bool onlyReads(const std::string &command) {
  return command == "vieweventdest" || command == "listeventdest";
}

// Commands whose UPDATE and DELETE statements must each change a row.
bool writesMustChange(const std::string &command) {
  return command == "deleteeventdest" || command == "editeventdest";
}

}  // namespace

int loadCommands(const Options &options, std::vector<Command> *commands) {
  const std::vector<std::string> paths =
      options.plugins.empty() ? std::vector<std::string>{firstExisting(pluginCandidates())}
                              : options.plugins;
  for (const std::string &path : paths) {
    Library library = loadLibrary(path);
    if (library.failure != LoadFailure::none) {
      say(stderr, "edhost: cannot use command library %s: %s\n", visibleText(path).c_str(),
          visibleText(library.error).c_str());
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
  // The words of a command edhost knows are checked before anything is
  // loaded from or sent to the store.
  std::vector<std::string> words = options.args;
  if (const CommandWords *known = commandWords(command.name)) {
    if (options.endOfOptionsAt <= words.size()) {
      words.insert(words.begin() + static_cast<std::ptrdiff_t>(options.endOfOptionsAt), "--");
    }
    WordCheck check = checkCommandWords(*known, words);
    if (!check.ok) {
      say(stderr, "edhost %s: %s\nUsage: %s\n", command.name.c_str(), check.message.c_str(),
          check.usage.c_str());
      return kExitUsage;
    }
    words = std::move(check.words);
  }
  std::string name;
  std::string error;
  if (!resolveStore(options, {}, &name, &error)) {
    say(stderr, "edhost: %s (create one with edhost init STORE)\n", error.c_str());
    return kExitNoStore;
  }
  std::unique_ptr<Store> store = Store::open(name, &error);
  if (store == nullptr) {
    say(stderr, "edhost: cannot open store %s: %s\n", visibleText(shownStoreName(name)).c_str(),
        visibleText(error).c_str());
    return kExitNoStore;
  }
  const std::string where = visibleText(store->location());
  catalog.setStoreLocation(store->location());

  RunRules rules;
  rules.keepGoing = options.keepGoing;
  rules.writesMustChange = writesMustChange(command.name);
  if (!store->isAdministrator(store->account(), &rules.administrator, &error)) {
    say(stderr, "edhost: cannot read the administrators of %s: %s\n", where.c_str(),
        visibleText(error).c_str());
    return kExitStoreFailure;
  }
  // The write lock is taken before the command's first statement, so that
  // the lookup, the answer to the question and the delete see the same row.
  StoreFault fault;
  if (!store->begin(rules.administrator && !onlyReads(command.name), &fault)) {
    say(stderr, "edhost: cannot start the command on %s: %s; nothing was changed.\n", where.c_str(),
        visibleText(fault.message).c_str());
    return kExitStoreFailure;
  }

  // The command's argument vector: the program, the command, its arguments.
  std::vector<std::string> texts{options.program, command.name};
  texts.insert(texts.end(), words.begin(), words.end());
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
  std::vector<Refusal> refusals;
  std::string hostFailure;
  bool storeFailed = false;
  std::size_t writes = 0;
  {
    Session session(*store, catalog, rules);
    flush(stdout);
    EDHOST_TRACE(tracing::kFlow, "calling %s of module %s", command.name.c_str(),
                 command.module.c_str());
    rc = command.function(static_cast<int>(texts.size()), argv.data(), &reply, nullptr, 0,
                          &requestOutValue, &firstIndicator, &secondIndicator, &session);
    EDHOST_TRACE(tracing::kFlow, "%s returned %d, indicators '%c' '%c'", command.name.c_str(), rc,
                 firstIndicator != '\0' ? firstIndicator : ' ',
                 secondIndicator != '\0' ? secondIndicator : ' ');
    changes = session.changes().changes();
    refusals = session.refusals();
    hostFailure = session.hostFailure();
    storeFailed = session.storeFailed();
    fault = session.storeFault();
    writes = session.acceptedWrites();
  }
  closePromptLine();
  flush(stdout);

  const bool badReply = reply != replyBuffer.data() ||
                        std::memchr(replyBuffer.data(), '\0', replyBuffer.size()) == nullptr;
  const bool badCode = rc < 0 || rc >= kExitUsage;
  // All or nothing: a command that failed, or whose host services failed,
  // leaves the store as it was, unless the user asked to keep what the
  // store accepted.
  const bool failed = rc != 0 || !refusals.empty();
  const bool keep = !options.dryRun && hostFailure.empty() && !storeFailed && !badReply &&
                    !badCode && (!failed || options.keepGoing);
  bool committed = false;
  if (keep) {
    committed = store->commit(&fault);
    if (!committed) {
      storeFailed = true;
    }
  } else if (store->inTransaction()) {
    std::string ignored;
    store->rollback(&ignored);
  }

  if (!hostFailure.empty()) {
    say(stderr, "edhost: %s failed in the host: %s; the command was undone and %s is unchanged.\n",
        command.name.c_str(), visibleText(hostFailure).c_str(), where.c_str());
    return kExitStoreFailure;
  }
  if (storeFailed) {
    say(stderr, "edhost: the store failed while %s ran: %s; %s is unchanged.\n",
        command.name.c_str(), visibleText(fault.message).c_str(), where.c_str());
    return kExitStoreFailure;
  }
  if (badReply) {
    say(stderr, "edhost: %s left an unusable reply; %s is unchanged.\n", command.name.c_str(),
        where.c_str());
    return kExitBadCommand;
  }

  const std::string key = replyBuffer.data();
  const bool undone = failed && !committed && writes > 0;
  if (!key.empty()) {
    MessageKey parsed;
    const bool isError = parseMessageKey(key, &parsed) && parsed.number.back() == 'E';
    // A success that was undone is not reported as one.
    if (isError || !undone) {
      const std::string text = catalog.renderReply(command.name, key);
      std::FILE *out = isError ? stderr : stdout;
      if (text == key) {
        say(out, "%s\n", visibleText(key).c_str());
      } else {
        say(out, "%s %s\n", parsed.number.c_str(), text.c_str());
      }
    }
  }
  printRefusals(stderr, refusals);
  if (committed || options.dryRun) {
    printChangeReport(stdout, changes, options.dryRun);
  }
  if (undone) {
    say(stderr, "edhost: %s did not complete, so its changes were undone; %s is unchanged.\n",
        command.name.c_str(), where.c_str());
  } else if (options.dryRun && writes > 0) {
    say(stdout, "Dry run: the changes were undone; %s is unchanged.\n", where.c_str());
  }
  flush(stdout);
  if (badCode) {
    say(stderr, "edhost: %s returned %d, which is not a command return code; %s is unchanged.\n",
        command.name.c_str(), rc, where.c_str());
    return kExitBadCommand;
  }
  // A command that reports success although the store refused one of its
  // statements does not exit as a success.
  return rc == 0 && !refusals.empty() ? kCommandRequestRefused : rc;
}

}  // namespace edhost
