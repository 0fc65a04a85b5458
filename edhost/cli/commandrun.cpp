// SPDX-License-Identifier: Apache-2.0
#include "cli/commandrun.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>

#include "cli/builtins.h"
#include "cli/commandwords.h"
#include "cli/commit.h"
#include "cli/paths.h"
#include "common/text.h"
#include "common/visible.h"
#include "deleteeventdest.h"
#include "output/console.h"
#include "output/listing.h"
#include "output/progress.h"
#include "output/report.h"
#include "services/callguard.h"
#include "services/display.h"
#include "services/session.h"
#include "services/tracing.h"
#include "store/history.h"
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
  std::vector<RefusedStatement> refusals;
  std::string hostFailure;
  bool storeFailed = false;
  StoreFault fault;
  std::size_t writes = 0;
  Answer answer = Answer::notAsked;    // what became of its question
  bool declined = false;               // the answer was no, and it changed nothing
  std::vector<ShownMessage> messages;  // kept for a script's report
};

// The command's argument vector over the texts: the program, the command,
// its arguments, and the null pointer that ends it.
std::vector<char *> argumentVector(std::vector<std::string> *texts) {
  std::vector<char *> argv;
  argv.reserve(texts->size() + 1);
  for (std::string &t : *texts) {
    argv.push_back(t.data());
  }
  argv.push_back(nullptr);
  return argv;
}

// What the command did through the session, kept in the call.
void takeWhatTheSessionSaw(Session &session, Call *call) {
  call->changes = session.changes().take();
  call->refusals = session.refusals();
  call->hostFailure = session.hostFailure();
  call->storeFailed = session.storeFailed();
  call->fault = session.storeFault();
  call->writes = session.acceptedWrites();
  call->answer = session.answer();
  call->messages = session.messages();
}

Call callCommand(Store &store, MessageCatalog &catalog, const RunRules &rules,
                 const Command &command, const std::string &program,
                 const std::vector<std::string> &words, bool muted, std::string preview,
                 bool keepMessages) {
  std::vector<std::string> texts{program, command.name};
  texts.insert(texts.end(), words.begin(), words.end());
  std::vector<char *> argv = argumentVector(&texts);

  // The command leaves its key here and never writes more than this: a
  // write past it faults into the crash report.
  ReplyBuffer replyBuffer(DELETEEVENTDEST_REPLY_CAPACITY);
  char *reply = replyBuffer.data();
  int requestOutValue = 0;
  char firstIndicator = '\0';
  char secondIndicator = '\0';
  Call call;
  {
    Session session(store, catalog, rules);
    session.setMuted(muted);
    session.setPreview(std::move(preview));
    session.setKeepingMessages(keepMessages);
    // At a terminal, while no trace line goes there, a long run shows how
    // far it has come.
    Progress progress(stderr, isatty(STDERR_FILENO) != 0 && tracing::level() == 0,
                      visibleText(command.name) + (muted ? " (preview)" : ""));
    session.setProgress(&progress);
    flush(stdout);
    EDHOST_TRACE(tracing::kFlow, "calling %s of module %s", command.name.c_str(),
                 command.module.c_str());
    {
      // A crash or an exception ends edhost before anything is committed.
      CallGuard guard(
          "command " + visibleText(command.name) + " of " + visibleText(command.library),
          "its transaction was not committed: nothing was changed, " +
              visibleText(store.location()) + " is unchanged");
      guard.watchOverrun(replyBuffer);
      call.rc = guard.run([&] {
        return command.function(static_cast<int>(texts.size()), argv.data(), &reply, nullptr, 0,
                                &requestOutValue, &firstIndicator, &secondIndicator, &session);
      });
    }
    EDHOST_TRACE(tracing::kFlow, "%s returned %d, indicators '%c' '%c'", command.name.c_str(),
                 call.rc, firstIndicator != '\0' ? firstIndicator : ' ',
                 secondIndicator != '\0' ? secondIndicator : ' ');
    takeWhatTheSessionSaw(session, &call);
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

// Calls the command with its rewrites sent without waiting for each
// answer, where the store can: the command is told at once that each was
// accepted. Where an answer turns out otherwise, everything the call did
// is undone, its trace lines are dropped, and it is called again with
// every statement answered before the next, so that the command meets the
// refusal where it happens and the run is exactly one without the
// pipeline. A call whose question was answered yes is made again muted, as
// a rehearsal is, with that answer: nothing is asked or shown twice.
Call callPipelined(Store &store, MessageCatalog &catalog, const RunRules &rules,
                   const Command &command, const std::string &program,
                   const std::vector<std::string> &words, bool muted, const std::string &preview,
                   bool keepMessages) {
  static const char kPipelineSavepoint[] = "edhost_pipeline";
  std::string error;
  if (!store.pipelines() || !store.savepoint(kPipelineSavepoint, &error)) {
    return callCommand(store, catalog, rules, command, program, words, muted, preview,
                       keepMessages);
  }
  struct Held {
    Held() { tracing::hold(); }
    ~Held() { tracing::release(keep); }
    bool keep = true;
  } held;
  store.allowPipeline(true);
  Call call;
  try {
    call =
        callCommand(store, catalog, rules, command, program, words, muted, preview, keepMessages);
  } catch (...) {
    store.allowPipeline(false);
    throw;
  }
  store.allowPipeline(false);
  StoreFault fault;
  const Store::Settled settled = store.settlePipeline(&fault);
  if (settled == Store::Settled::refused) {
    held.keep = false;
    tracing::release(false);
    if (store.rollbackTo(kPipelineSavepoint, &error)) {
      const bool answered = call.answer == Answer::yes;
      Call again = callCommand(store, catalog, rules, command, program, words, muted || answered,
                               preview, keepMessages);
      if (answered) {
        again.answer = call.answer;
        again.messages = std::move(call.messages);
      }
      return again;
    }
    fault.kind = StoreFault::Kind::store;
    fault.message = error;
  }
  if (settled != Store::Settled::clean && call.hostFailure.empty()) {
    call.storeFailed = true;
    call.fault = fault;
  }
  return call;
}

// "edhost NAME --id ID" for a described command of the verb that takes a
// destination ID, followed by its property list option and the list when
// one is given; empty when no description is of that verb.
std::string commandLineOf(MessageCatalog &catalog, const std::string &verb, const std::string &id,
                          const std::string &properties = std::string()) {
  for (const CommandHelp &help : catalog.commands(true)) {
    const CommandWords &words = help.words;
    if (!help.described || words.verb != verb) {
      continue;
    }
    std::string line = "edhost " + words.name;
    bool hasId = false;
    bool hasList = properties.empty();
    for (const CommandOption &option : words.options) {
      if (option.isId && !hasId) {
        line += " " + option.longName + " " + id;
        hasId = true;
      } else if (option.kind == OptionKind::list && !hasList) {
        line += " " + option.longName + " " + properties;
        hasList = true;
      }
    }
    if (hasId && hasList) {
      return line;
    }
  }
  return std::string();
}

// The warning that a command which leaves no destination behind (verb
// delete) leaves the store without a default destination, or empty when
// the destination is not the default one or the command keeps it.
// makeDefault is the command line that makes another one the default.
std::string defaultWarning(Store &store, const VerbForms &verb, const std::string &id,
                           const std::string &makeDefault) {
  if (verb.leaves != VerbForms::Leaves::nothing) {
    return std::string();
  }
  std::vector<Destination> destinations;
  std::string error;
  if (store.destinations(&destinations, &error)) {
    for (const Destination &d : destinations) {
      if (d.id == id && d.isDefault == "Y") {
        return "Warning: destination " + id +
               " is the default destination, which receives the events of situations "
               "without a destination of their own. Once it is " +
               verb.done + ", no destination is the default" +
               (makeDefault.empty() ? "." : "; make another one the default with: " + makeDefault) +
               "\n";
      }
    }
  }
  return std::string();
}

// What the command will do, shown before its question, in the words of its
// verb: the store, the situations it will rewrite with their destinations
// before and after, those it leaves with none, a warning for the default
// destination, and the statements the store would refuse (with
// --keep-going, the rest is kept).
std::string previewOf(Store &store, const VerbForms &verb, const std::string &id,
                      const std::string &makeDefault, const SituationChanges &changes,
                      const std::vector<RefusedStatement> &refusals) {
  std::string text = "Store " + visibleText(store.location()) + "\n";
  text += defaultWarning(store, verb, id, makeDefault);
  const std::string refused =
      refusalReport(refusals, "The store would refuse, and with --keep-going this is left undone");
  if (changes.empty()) {
    return text + refused + "No situation names destination " + id + ".\n";
  }
  text += std::string(verb.doing) + " destination " + id + " rewrites " +
          std::to_string(changes.size()) + " situation" + (changes.size() == 1 ? "" : "s") + ":\n";
  // On a terminal a long list is shortened; its count stays in view.
  return text + situationsTable(changes, isatty(STDERR_FILENO) != 0, true) + refused;
}

// The command's reply, from the message file, in the words of a dry run
// where the file has them; with its line end.
std::string replyText(MessageCatalog &catalog, const std::string &command, const std::string &key,
                      bool dryRun) {
  MessageKey parsed;
  const bool isKey = parseMessageKey(key, &parsed);
  std::string text;
  if (dryRun && isKey) {
    const std::string dryKey = formatMessageKey(parsed.number + ".dry", parsed.parameters);
    text = catalog.renderReply(command, dryKey, true);
    text = text == dryKey ? std::string() : text;
  }
  if (text.empty()) {
    text = catalog.renderReply(command, key);
  }
  return text == key ? visibleText(key) + "\n" : parsed.number + " " + text + "\n";
}

// What a command's run is reported with, made in full before its
// transaction ends, so that nothing the report needs can fail once the
// store has kept the change.
struct Report {
  std::string where;  // the store, as shown
  std::string reply;  // the reply message, shown unless a success was undone
  bool replyIsError = false;
  std::string notAdministrator;  // for return code 2
  std::string refusals;
  std::string changes;  // shown only when the changes were kept, or for a dry run
  std::string check;    // how to see what the store holds
  // With edhost --format, standard output carries the run's records
  // instead: for them the store, the ID and whether the situations belong.
  ListFormat format = ListFormat::table;
  std::string store;
  std::string id;
  bool situations = false;
  std::string madeAnyway;  // the change, for when it was kept but its report lost
};

Report reportOf(MessageCatalog &catalog, Store &store, const std::string &command, const Call &call,
                bool dryRun, const std::string &id, const Options &options, bool situations) {
  Report report;
  parseListFormat(options.format.empty() ? "table" : options.format, &report.format);
  report.store = store.location();
  report.id = id;
  report.situations = situations || !call.changes.empty();
  report.where = visibleText(store.location());
  // A command's own reply says it in its words (the delete command's
  // "001E"); edhost says it only for a command that left none.
  if (call.rc == 2 && call.key.empty()) {
    report.notAdministrator = std::string("edhost: the ") + store.accountKind() + " " +
                              shownName(store.account()) + " is not an administrator of " +
                              report.where + ".\n";
  }
  report.check = id.empty() ? std::string() : commandLineOf(catalog, "show", visibleText(id));
  report.check = report.check.empty() ? "edhost list" : report.check;
  if (!call.key.empty()) {
    MessageKey parsed;
    report.replyIsError = parseMessageKey(call.key, &parsed) && parsed.number.back() == 'E';
    report.reply = replyText(catalog, command, call.key, dryRun);
  }
  report.refusals = refusalReport(call.refusals, "The store refused");
  if (report.format == ListFormat::table) {
    report.changes = changeReport(call.changes, dryRun, isatty(STDOUT_FILENO) != 0);
  }
  std::string made = report.reply.empty() ? "its changes were kept in " + report.where + "."
                                          : report.reply.substr(0, report.reply.size() - 1);
  if (!call.changes.empty()) {
    made += " It rewrote " + std::to_string(call.changes.size()) + " situation" +
            (call.changes.size() == 1 ? "." : "s.");
  }
  report.madeAnyway = "edhost: " + visibleText(command) +
                      "'s change was made, but its report could not be written: " + made +
                      " See what the store holds with: " + report.check + "\n";
  return report;
}

// How a command's transaction ended. Only finishing the run that counts can
// keep it; a rehearsal's end is always an undo.
class Ending {
 public:
  enum class Kind {
    kept,     // committed
    undone,   // rolled back, or never begun
    dryRun,   // rolled back, as the user asked
    unknown,  // the commit was sent and its answer lost: kept or not
  };
  Kind kind() const { return kind_; }
  bool kept() const { return kind_ == Kind::kept; }

 private:
  explicit Ending(Kind kind) : kind_(kind) {}
  friend Ending endTransaction(const Options &options, Store &store, Call &call);
  friend Ending undo(Store &store);
  Kind kind_;
};

// The failures after which nothing of the run may be kept.
bool unusable(const Call &call) {
  return !call.hostFailure.empty() || call.storeFailed || call.badReply || call.rc < 0 ||
         call.rc >= kExitUsage;
}

// Whether a run that did not succeed is undone as a whole. --keep-going
// keeps what the store accepted only when the store refused a statement; a
// command that failed on its own (out of memory in its cleanup, say) with
// nothing refused stopped half way, and what it wrote is not kept.
bool undoesAll(const Call &call, bool keepGoing) {
  const bool failed = call.rc != 0 || !call.refusals.empty();
  return failed && !(keepGoing && !call.refusals.empty());
}

Ending undo(Store &store) {
  if (store.inTransaction()) {
    std::string ignored;
    store.rollback(&ignored);
  }
  return Ending(Ending::Kind::undone);
}

// Ends the transaction of the run that counts: kept, or undone when it
// failed or for a dry run. All or nothing: a command that failed, or whose
// host services failed, leaves the store as it was, unless the user asked
// to keep what the store accepted when it refused a statement.
Ending endTransaction(const Options &options, Store &store, Call &call) {
  if (options.dryRun || unusable(call) || call.declined || undoesAll(call, options.keepGoing)) {
    undo(store);
    return Ending(options.dryRun ? Ending::Kind::dryRun : Ending::Kind::undone);
  }
  if (commitChange(store, &call.fault)) {
    return Ending(Ending::Kind::kept);
  }
  call.storeFailed = true;
  return Ending(call.fault.outcomeUnknown ? Ending::Kind::unknown : Ending::Kind::undone);
}

// The store file may not be written by this account: at the start of the
// change (where the history records it) or at the command's first write.
int tellNotWritable(const char *name, const char *where, const StoreFault &fault) {
  say(stderr,
      "edhost: %s cannot change the store %s: %s. Nothing was changed; run it as an account "
      "that may write the store, or have the store's owner give this account write access.\n",
      name, where, visibleText(fault.message).c_str());
  return kExitStoreFailure;
}

// Tells the user how the command ended; returns the exit status.
// Once the changes are kept nothing here allocates: every text was made
// before the transaction ended.
int tellOutcome(const Command &command, const Call &call, const Report &report, Ending ending) {
  const char *where = report.where.c_str();
  const char *name = command.name.c_str();
  if (ending.kind() == Ending::Kind::unknown) {
    return tellOutcomeUnknown(name, where, call.fault, report.check.c_str());
  }
  if (!call.hostFailure.empty()) {
    say(stderr, "edhost: %s failed in the host: %s; the command was undone and %s is unchanged.\n",
        name, visibleText(call.hostFailure).c_str(), where);
    return kExitStoreFailure;
  }
  if (call.storeFailed && call.fault.notWritable) {
    return tellNotWritable(name, where, call.fault);
  }
  if (call.storeFailed) {
    say(stderr, "edhost: the store failed while %s ran: %s; %s is unchanged.\n", name,
        visibleText(call.fault.message).c_str(), where);
    return kExitStoreFailure;
  }
  if (call.badReply) {
    say(stderr, "edhost: %s left an unusable reply; %s is unchanged.\n", name, where);
    return kExitBadCommand;
  }
  const bool failed = call.rc != 0 || !call.refusals.empty();
  const bool dryRun = ending.kind() == Ending::Kind::dryRun;
  const bool undone = failed && !ending.kept() && call.writes > 0;
  // A success is reported only when its changes were kept (or would have
  // been, for a dry run); one that was undone is not reported as one. A
  // declined command's reply says what it did not do.
  const bool script = report.format != ListFormat::table;
  if (!report.reply.empty() &&
      (report.replyIsError || (!script && !undone && (ending.kept() || dryRun || call.declined)))) {
    say(report.replyIsError ? stderr : stdout, "%s", report.reply.c_str());
  }
  say(stderr, "%s", report.notAdministrator.c_str());
  say(stderr, "%s", report.refusals.c_str());
  if (ending.kept() || dryRun) {
    say(stdout, "%s", report.changes.c_str());
  }
  if (undone) {
    say(stderr, "edhost: %s did not complete, so its changes were undone; %s is unchanged.\n", name,
        where);
  } else if (dryRun) {
    say(script ? stderr : stdout, "Dry run: nothing was changed; %s is unchanged.\n", where);
  }
  flush(stdout);
  // A change that was kept is said to be kept even when its report is lost.
  if (ending.kept() && call.writes > 0 && !outputWritten()) {
    say(stderr, "%s", report.madeAnyway.c_str());
    return kExitCannotWrite;
  }
  if (call.rc < 0 || call.rc >= kExitUsage) {
    say(stderr, "edhost: %s returned %d, which is not a command return code; %s is unchanged.\n",
        name, call.rc, where);
    return kExitBadCommand;
  }
  if (call.declined) {
    return kExitDeclined;
  }
  // A command that reports success although the store refused one of its
  // statements does not exit as a success.
  return call.rc == 0 && !call.refusals.empty() ? kCommandRequestRefused : call.rc;
}

// With edhost --format, writes the run's records on standard output: its
// outcome, its messages and the situations it rewrote, whole; declinedText
// is what a declined run that left no reply says. Returns the exit status.
int writeRecordsOf(const Command &command, const Call &call, const Report &report, Ending ending,
                   int status, const std::string &declinedText) {
  if (report.format == ListFormat::table) {
    return status;
  }
  RunOutcome outcome;
  outcome.command = command.name;
  outcome.id = report.id;
  outcome.status = status;
  outcome.result = call.declined                            ? "declined"
                   : ending.kind() == Ending::Kind::unknown ? "unknown"
                   : ending.kind() == Ending::Kind::dryRun  ? "dry-run"
                   : ending.kept()                          ? "done"
                                                            : "failed";
  outcome.key = call.key;
  const std::string &message = !declinedText.empty() ? declinedText : report.reply;
  outcome.message = message.substr(0, message.find_last_not_of('\n') + 1);
  outcome.messages = call.messages;
  if (!writeRunRecords(stdout, report.store, outcome, report.situations ? &call.changes : nullptr,
                       report.format)) {
    noteWriteFailure(stdout);
  }
  return status;
}

// Ends the run that counts and tells the user what happened; *kept is set
// once the store has kept its changes.
int finishCommand(const Options &options, const Command &command, MessageCatalog &catalog,
                  Store &store, Call &call, const std::string &id, bool situations,
                  const std::string &declinedText, bool *kept) {
  const Report report =
      reportOf(catalog, store, command.name, call, options.dryRun, id, options, situations);
  const Ending ending = endTransaction(options, store, call);
  *kept = ending.kept();
  const int status = tellOutcome(command, call, report, ending);
  return writeRecordsOf(command, call, report, ending, status, declinedText);
}

// What a rehearsal left: what the command would do if the answer were yes.
// It is shown beside the question or, where it already settles the outcome,
// reported as undone; it offers no Call to finish, so that nothing it did
// can be kept or reported as done.
class Rehearsal {
 public:
  explicit Rehearsal(Call call) : call_(std::move(call)) {}

  // The run that counts would end as this one, whatever the answer: a
  // failure of the store or the host, a command that would write nothing
  // and failed (no such destination), or one that failed where nothing is
  // kept (without --keep-going, or with nothing refused). Otherwise the
  // question is asked.
  bool settles(bool keepGoing) const {
    return unusable(call_) || (call_.rc != 0 && call_.writes == 0) || undoesAll(call_, keepGoing);
  }
  // Undoes the whole transaction and tells the user how it ended.
  int report(const Options &options, const Command &command, MessageCatalog &catalog, Store &store,
             const std::string &id) const {
    Report report =
        reportOf(catalog, store, command.name, call_, false, std::string(), options, true);
    report.id = id;
    const Ending ending = undo(store);
    const int status = tellOutcome(command, call_, report, ending);
    return writeRecordsOf(command, call_, report, ending, status, std::string());
  }
  const SituationChanges &changes() const { return call_.changes; }
  const std::vector<RefusedStatement> &refusals() const { return call_.refusals; }
  void failStore(const std::string &message) {
    if (call_.hostFailure.empty() && !call_.storeFailed) {
      call_.storeFailed = true;
      call_.fault.message = message;
    }
  }

 private:
  Call call_;
};

int runOnStore(const Options &options, const Command &command, MessageCatalog &catalog,
               Store &storeRef, const CommandWords &traits, std::vector<std::string> words,
               const std::string &id, bool forced, bool *kept);

}  // namespace

namespace {

std::string fileNameOf(const std::string &path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The libraries to load for the command wanted, by file name: those whose
// descriptions name it, and every library that no description accounts
// for (its commands are known only once it is loaded). Empty, for all of
// them, when no description of the command names a library that is there.
std::set<std::string> librariesSkipped(const std::vector<LibrarySource> &sources,
                                       const std::string &wanted, MessageCatalog *catalog) {
  std::set<std::string> carrying;
  std::set<std::string> described;
  if (wanted.empty() || catalog == nullptr) {
    return described;
  }
  for (const CommandHelp &help : catalog->commands(true)) {
    std::string file = help.library;
    if (file.empty()) {
      file = EDHOST_LIBRARY_PREFIX + help.name + EDHOST_LIBRARY_SUFFIX;
    }
    (help.name == wanted ? carrying : described).insert(file);
  }
  const bool present = std::any_of(sources.begin(), sources.end(), [&](const LibrarySource &s) {
    return carrying.count(fileNameOf(s.path)) != 0;
  });
  std::set<std::string> skipped;
  for (const std::string &file : present ? described : std::set<std::string>()) {
    if (carrying.count(file) == 0) {
      skipped.insert(file);
    }
  }
  return skipped;
}

}  // namespace

int loadCommands(const Options &options, std::vector<Command> *commands, const std::string &wanted,
                 MessageCatalog *catalog) {
  const std::vector<LibrarySource> sources = commandLibraries(options.plugins, options.pluginPath);
  const std::set<std::string> skipped = librariesSkipped(sources, wanted, catalog);
  for (const LibrarySource &source : sources) {
    const std::string shown = visibleText(source.path);
    if (source.installed && access(source.path.c_str(), F_OK) != 0) {
      say(stderr,
          "edhost: command library %s, which edhost was installed with, is missing; its commands "
          "are not available.\n",
          shown.c_str());
      continue;
    }
    if (skipped.count(fileNameOf(source.path)) != 0) {
      continue;  // its description says it carries other commands only
    }
    Library library = loadLibrary(source.path);
    if (library.failure != LoadFailure::none && !source.foundIn.empty()) {
      // In a directory, a library with no cnt1entd at all is another
      // library's dependency, not a command library; any other fault is
      // said, and the other libraries are used.
      if (library.failure == LoadFailure::noRegistration) {
        EDHOST_TRACE(tracing::kFlow, "%s has no cnt1entd: not a command library", shown.c_str());
      } else {
        say(stderr, "edhost: command library %s (found in %s) is not used: %s\n", shown.c_str(),
            visibleText(source.foundIn).c_str(), visibleText(library.error).c_str());
      }
      continue;
    }
    if (library.failure != LoadFailure::none) {
      say(stderr, "edhost: cannot use command library %s: %s\n", shown.c_str(),
          visibleText(library.error).c_str());
      return library.failure == LoadFailure::badRegistration ? kExitBadModule : kExitCannotLoad;
    }
    // The first library to register a name keeps it; a later one, or a
    // command of a built-in's name, is refused aloud.
    for (Command &command : library.commands) {
      const std::string name = visibleText(command.name);
      if (isHostCommandName(command.name)) {
        say(stderr, "edhost: command %s of %s is refused: %s is a built-in command of edhost.\n",
            name.c_str(), shown.c_str(), name.c_str());
        continue;
      }
      const Command *first = nullptr;
      for (const Command &c : *commands) {
        first = first == nullptr && c.name == command.name ? &c : first;
      }
      if (first != nullptr) {
        say(stderr,
            "edhost: command %s of %s is refused: %s registered a command of that name first.\n",
            name.c_str(), shown.c_str(), visibleText(first->library).c_str());
        continue;
      }
      commands->push_back(std::move(command));
    }
  }
  return kExitOk;
}

namespace {

// Checks the command's words, opens the store (into *store, where it is
// shown in *where) and runs the command on it.
int startCommand(const Options &options, const Command &command, MessageCatalog &catalog,
                 std::unique_ptr<Store> *opened, std::string *where, bool *kept) {
  // The words of a command edhost knows are checked before anything is
  // loaded from or sent to the store.
  std::vector<std::string> words = options.args;
  // What edhost knows of the command; nothing for a command of someone
  // else's library, whose words go to it unchanged.
  CommandWords traits;
  const bool known = commandWords(catalog, command.name, &traits);
  std::string id;
  bool forced = false;
  if (known) {
    if (options.endOfOptionsAt <= words.size()) {
      words.insert(words.begin() + static_cast<std::ptrdiff_t>(options.endOfOptionsAt), "--");
    }
    WordCheck check = checkCommandWords(traits, words);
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
  const int resolved = resolveStore(options, {}, &name, &error).status;
  if (resolved != kExitOk) {
    say(stderr, "edhost: %s (create one with edhost init STORE)\n", error.c_str());
    return resolved;
  }
  int openStatus = kExitOk;
  *opened = openStore(name, &openStatus);
  if (*opened == nullptr) {
    return openStatus;
  }
  *where = visibleText((*opened)->location());
  return runOnStore(options, command, catalog, **opened, traits, std::move(words), id, forced,
                    kept);
}

}  // namespace

int runCommand(const Options &options, const Command &command, MessageCatalog &catalog) {
  // Running out of memory anywhere in the run ends it here: the store is
  // left as it was (unless it had already kept the changes), and the user
  // is told.
  std::unique_ptr<Store> store;
  std::string where;
  bool kept = false;
  try {
    return startCommand(options, command, catalog, &store, &where, &kept);
  } catch (const std::bad_alloc &) {
  } catch (const std::length_error &) {
  }
  try {
    if (store != nullptr) {
      undo(*store);
    }
  } catch (...) {
    // The end of the store's connection undoes it.
  }
  const char *name = command.name.c_str();
  if (kept) {
    say(stderr,
        "edhost: out of memory after %s's changes were kept in %s: its report is not "
        "complete.\n",
        name, where.c_str());
  } else if (!where.empty()) {
    say(stderr, "edhost: out of memory while %s ran; the command was undone and %s is unchanged.\n",
        name, where.c_str());
  } else {
    say(stderr, "edhost: out of memory before %s could run; nothing was changed.\n", name);
  }
  return kExitStoreFailure;
}

namespace {

// Says that the command's question could not be answered; the usage error.
int tellUnanswered(const Command &command, Answer answer, const Answering &answering) {
  say(stderr,
      "edhost: %s asks for confirmation, but %s; nothing was changed. Give --yes to %s "
      "without asking.\n",
      command.name.c_str(),
      answer == Answer::forbidden
          ? "--no-input forbids asking"
          : "standard input, which is not a terminal, ended before an answer",
      answering.goAhead.c_str());
  return kExitUsage;
}

// What a declined run that left no reply says, in the words of its verb.
std::string declinedTextOf(const VerbForms *verb, const std::string &id) {
  if (id.empty() || verb == nullptr) {
    return "Nothing was changed.\n";
  }
  return "Event destination " + visibleText(id) + " was not " + verb->done +
         "; nothing was changed.\n";
}

// The command's transaction begun, for an administrator under the write
// lock (unless the command only reads), on a store checked for damage;
// kExitOk, or the status of why not, said.
int beginCommand(const Options &options, const Command &command, Store &storeRef,
                 const CommandWords &traits, const std::string &where, RunRules *rulesOut) {
  Store *store = &storeRef;
  RunRules &rules = *rulesOut;
  std::string error;
  if (!store->isAdministrator(store->account(), &rules.administrator, &error)) {
    say(stderr, "edhost: cannot read the administrators of %s: %s\n", where.c_str(),
        visibleText(error).c_str());
    return kExitStoreFailure;
  }
  // The write lock is taken before the command's first statement, so that
  // the lookup, the answer to the question and the delete see the same row.
  StoreFault fault;
  store->setClaim(history::claimOf(command.name, options.args));
  if (!store->begin(rules.administrator && !traits.onlyReads, &fault)) {
    if (fault.notWritable) {
      return tellNotWritable(command.name.c_str(), where.c_str(), fault);
    }
    say(stderr, "edhost: cannot start the command on %s: %s; nothing was changed.\n", where.c_str(),
        visibleText(fault.message).c_str());
    return kExitStoreFailure;
  }
  // Damage that reads do not report is looked for first, in the command's
  // own transaction: what it reads and changes is then what was checked,
  // and nothing is shown or changed on a damaged store.
  if (!store->intact(&error)) {
    say(stderr, "edhost: cannot start the command on %s: %s; nothing was changed.\n", where.c_str(),
        visibleText(error).c_str());
    return kExitStoreFailure;
  }
  return kExitOk;
}

// What the rehearsal needs of the run besides its words.
struct RehearsalPlan {
  const CommandOption *force;  // the command's force option
  bool pipelined;              // the rewrites sent without waiting
  const VerbForms *verb;
  const std::string &id;
  const std::string &makeDefault;
  const std::string &where;
};

// Before a question, the command is rehearsed under the write lock, muted,
// as if the answer were yes, and undone: what it did is shown beside the
// question of the run that counts. True with *status when the rehearsal
// settles the run (said), else false with the preview.
bool rehearse(const Options &options, const Command &command, MessageCatalog &catalog,
              Store &storeRef, const RunRules &rules, const std::vector<std::string> &words,
              const RehearsalPlan &what, std::string *preview, int *status) {
  Store *store = &storeRef;
  const CommandOption *force = what.force;
  const bool pipelined = what.pipelined;
  const VerbForms &verb = *what.verb;
  const std::string &id = what.id;
  const std::string &makeDefault = what.makeDefault;
  const std::string &where = what.where;
  std::vector<std::string> forcedWords = words;
  forcedWords.insert(forcedWords.begin(), force->longName);
  std::string savepointError;
  if (!store->savepoint("edhost_rehearsal", &savepointError)) {
    say(stderr, "edhost: cannot prepare the command on %s: %s; nothing was changed.\n",
        where.c_str(), visibleText(savepointError).c_str());
    *status = kExitStoreFailure;
    return true;
  }
  const int level = tracing::level();
  tracing::setLevel(0);
  Call rehearsed = pipelined ? callPipelined(*store, catalog, rules, command, options.program,
                                             forcedWords, true, std::string(), false)
                             : callCommand(*store, catalog, rules, command, options.program,
                                           forcedWords, true, std::string(), false);
  tracing::setLevel(level);
  // A statement the store refused leaves a server's transaction failed
  // until it is rolled back to the savepoint, which undoes that too.
  const bool undone = store->inTransaction() &&
                      store->rollbackTo("edhost_rehearsal", &savepointError) &&
                      store->release("edhost_rehearsal", &savepointError);
  Rehearsal rehearsal(std::move(rehearsed));
  if (!undone) {
    rehearsal.failStore(savepointError);
  }
  if (rehearsal.settles(options.keepGoing)) {
    *status = rehearsal.report(options, command, catalog, *store, id);
    return true;
  }
  *preview = previewOf(*store, verb, id, makeDefault, rehearsal.changes(), rehearsal.refusals());
  return false;
}

int runOnStore(const Options &options, const Command &command, MessageCatalog &catalog,
               Store &storeRef, const CommandWords &traits, std::vector<std::string> words,
               const std::string &id, bool forced, bool *kept) {
  Store *store = &storeRef;
  const std::string where = visibleText(store->location());
  catalog.setStoreLocation(store->location());
  catalog.setAccount(store->account());

  RunRules rules;
  rules.keepGoing = options.keepGoing;
  rules.writesMustChange = traits.writesMustChange;
  rules.onlyReads = traits.onlyReads;
  if (const int begun = beginCommand(options, command, *store, traits, where, &rules);
      begun != kExitOk) {
    return begun;
  }

  // How a question is answered: read from the person, y with --yes, none
  // with --no-input. A dry run never asks, and --yes asks nothing either: a
  // command that asks runs with its force option, as if the answer were
  // yes. The force option goes first, so that a trailing option cannot take
  // it as its value.
  rules.answering.mode = options.yes       ? Answering::Mode::yes
                         : options.noInput ? Answering::Mode::never
                                           : Answering::Mode::read;
  const VerbForms *verb = verbForms(traits.verb);
  if (verb != nullptr) {
    rules.answering.goAhead = std::string(verb->verb) + " destination " + visibleText(id);
    rules.answering.stop = traits.stop.empty() ? rules.answering.stop : traits.stop;
  }
  const CommandOption *force = forceOption(traits);
  const bool asks = force != nullptr && !forced && !options.dryRun && !options.yes;
  if (force != nullptr && !forced && !asks) {
    words.insert(words.begin(), force->longName);
  }
  // The delete command's rewrites go without waiting for each answer,
  // where everything is undone after any refusal; before a question, the
  // rehearsal (rehearse) shows what the run would do.
  const bool pipelined =
      !options.keepGoing && traits.rehearsed && rules.administrator && !traits.onlyReads;
  std::string preview;
  const bool previews = verb != nullptr && traits.rehearsed && rules.administrator;
  const std::string makeDefault =
      previews ? commandLineOf(catalog, "change", "ID", "DEFAULT=Y") : std::string();
  if (asks && previews) {
    int settled = kExitOk;
    if (rehearse(options, command, catalog, *store, rules, words,
                 {force, pipelined, verb, id, makeDefault, where}, &preview, &settled)) {
      return settled;
    }
  }
  const bool script = !options.format.empty() && options.format != "table";
  // A dry run warns as the preview would: read before the command runs,
  // said once it has run as it would.
  const std::string dryRunWarning = options.dryRun && previews && !forced
                                        ? defaultWarning(*store, *verb, id, makeDefault)
                                        : std::string();
  Call call = pipelined ? callPipelined(*store, catalog, rules, command, options.program, words,
                                        false, preview, script)
                        : callCommand(*store, catalog, rules, command, options.program, words,
                                      false, std::move(preview), script);
  if (call.rc == 0 && call.writes > 0 && !unusable(call)) {
    say(stderr, "%s", dryRunWarning.c_str());
  }
  // A question that nobody could answer changes nothing and is a usage
  // error: the run needs --yes, or a person at a terminal.
  if ((call.answer == Answer::missing || call.answer == Answer::forbidden) && !unusable(call)) {
    undo(*store);
    return tellUnanswered(command, call.answer, rules.answering);
  }
  call.declined = call.answer == Answer::no && call.rc == 0;
  const std::string declinedText =
      call.declined && call.key.empty() ? declinedTextOf(verb, id) : std::string();
  const int status = finishCommand(options, command, catalog, *store, call, id, traits.rehearsed,
                                   declinedText, kept);
  say(script ? stderr : stdout, "%s", declinedText.c_str());
  return status;
}

}  // namespace

}  // namespace edhost
