// SPDX-License-Identifier: Apache-2.0
#include "cli/commandrun.h"

#include <unistd.h>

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

// One call of a command library's entry function, and what it left.
struct Call {
  int rc = 0;
  std::string key;
  bool badReply = false;
  SituationChanges changes;
  std::vector<Refusal> refusals;
  std::string hostFailure;
  bool storeFailed = false;
  StoreFault fault;
  std::size_t writes = 0;
  bool prompted = false;
};

Call callCommand(Store &store, MessageCatalog &catalog, const RunRules &rules,
                 const Command &command, const std::string &program,
                 const std::vector<std::string> &words, bool muted, std::string preview) {
  // The command's argument vector: the program, the command, its arguments.
  std::vector<std::string> texts{program, command.name};
  texts.insert(texts.end(), words.begin(), words.end());
  std::vector<char *> argv;
  argv.reserve(texts.size() + 1);
  for (std::string &t : texts) {
    argv.push_back(t.data());
  }
  argv.push_back(nullptr);

  // The command leaves its key here and never writes more than this.
  std::vector<char> replyBuffer(EDHOST_REPLY_CAPACITY, '\0');
  char *reply = replyBuffer.data();
  int requestOutValue = 0;
  char firstIndicator = '\0';
  char secondIndicator = '\0';
  Call call;
  {
    Session session(store, catalog, rules);
    session.setMuted(muted);
    session.setPreview(std::move(preview));
    flush(stdout);
    EDHOST_TRACE(tracing::kFlow, "calling %s of module %s", command.name.c_str(),
                 command.module.c_str());
    call.rc = command.function(static_cast<int>(texts.size()), argv.data(), &reply, nullptr, 0,
                               &requestOutValue, &firstIndicator, &secondIndicator, &session);
    EDHOST_TRACE(tracing::kFlow, "%s returned %d, indicators '%c' '%c'", command.name.c_str(),
                 call.rc, firstIndicator != '\0' ? firstIndicator : ' ',
                 secondIndicator != '\0' ? secondIndicator : ' ');
    call.changes = session.changes().take();
    call.refusals = session.refusals();
    call.hostFailure = session.hostFailure();
    call.storeFailed = session.storeFailed();
    call.fault = session.storeFault();
    call.writes = session.acceptedWrites();
    call.prompted = session.prompted();
  }
  closePromptLine();
  flush(stdout);
  call.badReply = reply != replyBuffer.data() ||
                  std::memchr(replyBuffer.data(), '\0', replyBuffer.size()) == nullptr;
  if (!call.badReply) {
    call.key = replyBuffer.data();
  }
  return call;
}

// What the delete will do, shown before its question: the store, the
// situations it will rewrite with their destinations before and after,
// those it leaves with none, and a warning for the default destination.
std::string previewOf(Store &store, const std::string &id, const SituationChanges &changes) {
  std::string text = "Store " + visibleText(store.location()) + "\n";
  std::vector<Destination> destinations;
  std::string error;
  if (store.destinations(&destinations, &error)) {
    for (const Destination &d : destinations) {
      if (d.id == id && d.isDefault == "Y") {
        text += "Warning: destination " + id +
                " is flagged as the default destination (DEFAULTSRVR); events without a "
                "destination of their own go to it.\n";
      }
    }
  }
  if (changes.empty()) {
    return text + "No situation names destination " + id + ".\n";
  }
  std::size_t emptied = 0;
  Table table({"SITUATION", "DESTINATIONS BEFORE", "DESTINATIONS AFTER"});
  // On a terminal a long list is shortened; its count stays in view.
  const bool terminal = isatty(STDERR_FILENO) != 0;
  constexpr std::size_t kShownOnATerminal = 20;
  std::size_t shown = 0;
  for (const SituationChange change : changes) {
    const std::string afterInfo(change.after);
    const std::string after = showDestinations(afterInfo);
    std::vector<std::string> left;
    readDestinationEntries(afterInfo, &left);
    const bool none = left.empty();
    emptied += none ? 1 : 0;
    if (!terminal || shown < kShownOnATerminal) {
      table.add({std::string(change.name),
                 change.beforeKnown ? showDestinations(std::string(change.before)) : "?",
                 none ? after + "  <- no destination left" : after});
      ++shown;
    }
  }
  text += "Deleting destination " + id + " rewrites " + std::to_string(changes.size()) +
          " situation" + (changes.size() == 1 ? "" : "s") + ":\n";
  text += table.format("  ", 0);
  if (shown < changes.size()) {
    text += "  ... and " + std::to_string(changes.size() - shown) + " more (" +
            std::to_string(changes.size()) + " situations in all)\n";
  }
  if (emptied > 0) {
    text += std::to_string(emptied) + " situation" + (emptied == 1 ? " is" : "s are") +
            " left with no destination at all.\n";
  }
  return text;
}

// Shows the command's reply: from the message file, in the words of a dry
// run where the file has them.
void showReply(MessageCatalog &catalog, const std::string &command, const std::string &key,
               bool dryRun) {
  MessageKey parsed;
  const bool isKey = parseMessageKey(key, &parsed);
  const bool isError = isKey && parsed.number.back() == 'E';
  std::string text;
  if (dryRun && isKey) {
    const std::string dryKey = formatMessageKey(parsed.number + ".dry", parsed.parameters);
    text = catalog.renderReply(command, dryKey);
    text = text == dryKey ? std::string() : text;
  }
  if (text.empty()) {
    text = catalog.renderReply(command, key);
  }
  std::FILE *out = isError ? stderr : stdout;
  if (text == key) {
    say(out, "%s\n", visibleText(key).c_str());
  } else {
    say(out, "%s %s\n", parsed.number.c_str(), text.c_str());
  }
}

// Ends the command's transaction (kept, or undone when it failed or for a
// dry run) and tells the user what happened.
int finishCommand(const Options &options, const Command &command, MessageCatalog &catalog,
                  Store &store, Call &call) {
  const std::string where = visibleText(store.location());
  const bool badCode = call.rc < 0 || call.rc >= kExitUsage;
  // All or nothing: a command that failed, or whose host services failed,
  // leaves the store as it was, unless the user asked to keep what the
  // store accepted.
  const bool failed = call.rc != 0 || !call.refusals.empty();
  const bool keep = !options.dryRun && call.hostFailure.empty() && !call.storeFailed &&
                    !call.badReply && !badCode && (!failed || options.keepGoing);
  bool committed = false;
  if (keep) {
    committed = store.commit(&call.fault);
    call.storeFailed = !committed;
  } else if (store.inTransaction()) {
    std::string ignored;
    store.rollback(&ignored);
  }
  if (!call.hostFailure.empty()) {
    say(stderr, "edhost: %s failed in the host: %s; the command was undone and %s is unchanged.\n",
        command.name.c_str(), visibleText(call.hostFailure).c_str(), where.c_str());
    return kExitStoreFailure;
  }
  if (call.storeFailed) {
    say(stderr, "edhost: the store failed while %s ran: %s; %s is unchanged.\n",
        command.name.c_str(), visibleText(call.fault.message).c_str(), where.c_str());
    return kExitStoreFailure;
  }
  if (call.badReply) {
    say(stderr, "edhost: %s left an unusable reply; %s is unchanged.\n", command.name.c_str(),
        where.c_str());
    return kExitBadCommand;
  }
  const bool undone = failed && !committed && call.writes > 0;
  if (!call.key.empty()) {
    MessageKey parsed;
    const bool isError = parseMessageKey(call.key, &parsed) && parsed.number.back() == 'E';
    // A success that was undone is not reported as one.
    if (isError || !undone) {
      showReply(catalog, command.name, call.key, options.dryRun);
    }
  }
  if (call.rc == 2) {
    say(stderr, "edhost: the %s %s is not an administrator of %s.\n", store.accountKind(),
        visibleText(store.account()).c_str(), where.c_str());
  }
  printRefusals(stderr, call.refusals);
  if (committed || options.dryRun) {
    printChangeReport(stdout, call.changes, options.dryRun);
  }
  if (undone) {
    say(stderr, "edhost: %s did not complete, so its changes were undone; %s is unchanged.\n",
        command.name.c_str(), where.c_str());
  } else if (options.dryRun) {
    say(stdout, "Dry run: nothing was changed; %s is unchanged.\n", where.c_str());
  }
  flush(stdout);
  if (badCode) {
    say(stderr, "edhost: %s returned %d, which is not a command return code; %s is unchanged.\n",
        command.name.c_str(), call.rc, where.c_str());
    return kExitBadCommand;
  }
  // A command that reports success although the store refused one of its
  // statements does not exit as a success.
  return call.rc == 0 && !call.refusals.empty() ? kCommandRequestRefused : call.rc;
}

}  // namespace

int loadCommands(const Options &options, std::vector<Command> *commands) {
  const std::vector<std::string> paths =
      options.plugins.empty() ? defaultLibraries() : options.plugins;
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
  // What edhost knows of the command; nothing for a command of someone
  // else's library, whose words go to it unchanged.
  static const CommandWords kUnknown;
  const CommandWords *known = commandWords(command.name);
  const CommandWords &traits = known != nullptr ? *known : kUnknown;
  std::string id;
  bool forced = false;
  if (known != nullptr) {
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
    id = check.id;
    forced = check.forced;
  }
  std::string name;
  std::string error;
  if (!resolveStore(options, {}, &name, &error)) {
    say(stderr, "edhost: %s (create one with edhost init STORE)\n", error.c_str());
    return kExitNoStore;
  }
  int openStatus = kExitOk;
  std::unique_ptr<Store> store = openStore(name, &openStatus);
  if (store == nullptr) {
    return openStatus;
  }
  const std::string where = visibleText(store->location());
  catalog.setStoreLocation(store->location());

  RunRules rules;
  rules.keepGoing = options.keepGoing;
  rules.writesMustChange = traits.writesMustChange;
  if (!store->isAdministrator(store->account(), &rules.administrator, &error)) {
    say(stderr, "edhost: cannot read the administrators of %s: %s\n", where.c_str(),
        visibleText(error).c_str());
    return kExitStoreFailure;
  }
  // The write lock is taken before the command's first statement, so that
  // the lookup, the answer to the question and the delete see the same row.
  StoreFault fault;
  if (!store->begin(rules.administrator && !traits.onlyReads, &fault)) {
    say(stderr, "edhost: cannot start the command on %s: %s; nothing was changed.\n", where.c_str(),
        visibleText(fault.message).c_str());
    return kExitStoreFailure;
  }

  // A dry run never asks: the command runs as if the answer were yes. The
  // force option goes first, so that a trailing option cannot take it as
  // its value.
  const bool asks = traits.rehearsed && !forced;
  if (options.dryRun && asks) {
    words.insert(words.begin(), "--force");
  }
  // Before a question, the command is rehearsed under the write lock, muted,
  // as if the answer were yes, and undone: what it did is shown beside the
  // question of the run that counts.
  std::string preview;
  if (asks && !options.dryRun && rules.administrator) {
    std::vector<std::string> rehearsal = words;
    rehearsal.insert(rehearsal.begin(), "--force");
    std::string savepointError;
    if (!store->savepoint("edhost_rehearsal", &savepointError)) {
      say(stderr, "edhost: cannot prepare the command on %s: %s; nothing was changed.\n",
          where.c_str(), visibleText(savepointError).c_str());
      return kExitStoreFailure;
    }
    const int level = tracing::level();
    tracing::setLevel(0);
    Call rehearsed = callCommand(*store, catalog, rules, command, options.program, rehearsal, true,
                                 std::string());
    tracing::setLevel(level);
    const bool undone = store->inTransaction() &&
                        store->rollbackTo("edhost_rehearsal", &savepointError) &&
                        store->release("edhost_rehearsal", &savepointError);
    if (!undone && rehearsed.hostFailure.empty() && !rehearsed.storeFailed) {
      rehearsed.storeFailed = true;
      rehearsed.fault.message = savepointError;
    }
    // Nothing would be deleted: its outcome is the command's.
    if (rehearsed.writes == 0 || rehearsed.rc != 0 || !rehearsed.hostFailure.empty() ||
        rehearsed.storeFailed) {
      return finishCommand(options, command, catalog, *store, rehearsed);
    }
    preview = previewOf(*store, id, rehearsed.changes);
  }
  Call call = callCommand(*store, catalog, rules, command, options.program, words, false,
                          std::move(preview));
  const int status = finishCommand(options, command, catalog, *store, call);
  if (asks && call.prompted && call.rc == 0 && call.writes == 0 && call.key.empty()) {
    say(stdout, "Event destination %s was kept; nothing was changed.\n", visibleText(id).c_str());
  }
  return status;
}

}  // namespace edhost
