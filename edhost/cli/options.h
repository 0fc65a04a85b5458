// SPDX-License-Identifier: Apache-2.0
// edhost's command line: its options, which may stand anywhere before "--",
// the command name and the command's own arguments, and the exit statuses of
// edhost's own failures (a command run otherwise exits with the command's
// return code).
#ifndef EDHOST_CLI_H
#define EDHOST_CLI_H

#include <string>
#include <vector>

#include "services/callguard.h"

namespace edhost {

enum ExitStatus : int {
  kExitOk = 0,
  kExitUsage = 64,                  // bad option, missing or extra argument
  kExitUnknownCommand = 65,         // no built-in and no loaded library has the command
  kExitNoStore = 66,                // no store named, or it cannot be opened or is not a store
  kExitCannotLoad = 67,             // a command library cannot be loaded or has no cnt1entd
  kExitBadModule = 68,              // a library's module record fails the checks
  kExitStoreFailure = 69,           // the store failed while a command ran; nothing was changed
  kExitBadCommand = 70,             // the command broke the host interface (reply, return code)
  kExitCrashed = kCrashExitStatus,  // 71: a command library crashed or threw an exception
  kExitCannotCreate = 73,           // init: the store file exists or cannot be created
  kExitCannotWrite = 74,            // the output could not be written (a full disk, a closed pipe)
  kExitOutcomeUnknown = 75,         // the connection was lost in the commit: kept or not is unknown
  kExitConflict = 76,      // undo: a later change touched a row of the change; nothing changed
  kExitNotPermitted = 77,  // grant/revoke by an account that is not an administrator
  kExitDeclined = 79,      // the answer was no: past 64-78, the failures' block
};

// What each of edhost's own exit statuses means: the help text and the
// README's table are made from this one list.
struct ExitStatusMeaning {
  int status;
  const char *meaning;
};
extern const ExitStatusMeaning kExitStatuses[];
extern const std::size_t kExitStatusCount;

struct Options {
  std::string store;  // --store
  bool storeGiven = false;
  std::string storeFromEnvironment;  // EDHOST_STORE
  std::vector<std::string> plugins;  // --plugin, in order, loaded after the others
  std::string pluginPath;            // EDHOST_PLUGIN_PATH
  std::string messages;              // --messages
  std::string trace;                 // --trace, else EDHOST_TRACE
  bool traceGiven = false;
  bool traceFromEnvironment = false;  // the level came from EDHOST_TRACE
  std::string traceFile;              // --trace-file
  std::string format;                 // --format: table, json, csv or tsv (empty: table)
  bool dryRun = false;
  bool keepGoing = false;  // keep what the store accepted when a statement is refused
  bool yes = false;        // --yes: every question is answered y
  bool noInput = false;    // --no-input: nothing is asked; a question fails the run
  bool help = false;
  bool version = false;
  std::string program;            // the name edhost was run as
  std::string command;            // the first operand
  std::vector<std::string> args;  // the operands after it
  // Where a "--" stood among them, which only a known command's check reads.
  std::size_t endOfOptionsAt = static_cast<std::size_t>(-1);
};

bool parseOptions(int argc, char **argv, Options *options, std::string *error);

// The names of edhost's own options, in the order of its table.
const std::vector<std::string> &hostOptionNames();
// The same, each name a group of its own, for didYouMean.
std::vector<std::vector<std::string>> hostOptionGroups();

// The store of a command, resolved in one way for every command: the
// operand, else --store, else EDHOST_STORE. kExitOk, or the exit status with
// the reason: kExitUsage when the store is named twice (two operands, or an
// operand and --store), kExitNoStore when it is named nowhere or is empty.
// The status is a field, not the result itself, so that no caller can take
// it for a yes or no.
struct StoreResolution {
  int status = kExitOk;
};
[[nodiscard]] StoreResolution resolveStore(const Options &options,
                                           const std::vector<std::string> &operands,
                                           std::string *store, std::string *error);

}  // namespace edhost

#endif
