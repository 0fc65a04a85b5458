// SPDX-License-Identifier: Apache-2.0
// The host context of one command run: the store and the rules the command
// runs under, the message catalog, the responses handed to the command
// (kept, with what the host knows of each, until the run ends), the
// statements the store refused and what went wrong in the host itself.
#ifndef EDHOST_SESSION_H
#define EDHOST_SESSION_H

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/records.h"
#include "output/progress.h"
#include "services/changes.h"
#include "services/kept.h"
#include "services/messages.h"
#include "store/store.h"

namespace edhost {

// How the command's question is answered. edhost reads the answer line
// itself and hands the command only the letter it decided; the words say
// what each letter does, for the refusal of any other answer ("enter y to
// delete destination 10 or n to keep it").
struct Answering {
  enum class Mode {
    read,   // ask, and read the answer line from standard input
    yes,    // answer y without asking (--yes)
    never,  // ask nothing: a question fails the run (--no-input)
  };
  Mode mode = Mode::read;
  std::string goAhead = "go ahead";
  std::string stop = "stop";
};

// What became of the command's question.
enum class Answer {
  notAsked,
  yes,
  no,         // n or no, or end of input at a terminal
  missing,    // end of input, without a terminal, before an answer
  forbidden,  // --no-input
};

struct RunRules {
  bool administrator = false;  // the account may change the store
  bool keepGoing = false;      // keep what the store accepted despite refusals
  // An UPDATE or DELETE that the store accepted but that changed no row
  // counts as not accepted (a row that vanished, a trigger that ignored it).
  bool writesMustChange = false;
  // The command only reads: the store refuses every write it sends.
  bool onlyReads = false;
  Answering answering;
};

class Session {
 public:
  Session(Store &store, MessageCatalog &catalog, const RunRules &rules);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // The session of the command that is running, or null. The services that
  // take no host context (authorisation, message display) use it.
  static Session *current();

  Store &store() { return store_; }
  MessageCatalog &catalog() { return catalog_; }
  const RunRules &rules() const { return rules_; }

  // Runs one statement of the command; returns the kept response, whose
  // text stays valid until the session ends, and whether it was accepted.
  const KeptResponse &request(const std::string &statement, bool *accepted);
  // The kept response whose text this is, unchanged since it was handed
  // out; null for any other text.
  const KeptResponse *kept(const char *text) const;

  // A host service failed on its own part: the command cannot know, so the
  // run is undone and the failure reported; no statement runs after it.
  // Never throws: with no room for the words, the failure is running out of
  // memory.
  void fail(std::string_view what) noexcept;
  void failOutOfMemory(const char *during) noexcept;
  bool hostFailed() const { return hostFailed_; }
  std::string hostFailure() const;
  // The store itself failed, or stayed locked: the transaction is lost.
  bool storeFailed() const { return storeFailed_; }
  const StoreFault &storeFault() const { return storeFault_; }

  // While muted, the command's messages are not shown (a rehearsal).
  void setMuted(bool muted) { muted_ = muted; }
  bool muted() const { return muted_; }
  // What the host shows just before the command's question; given once.
  void setPreview(std::string preview) { preview_ = std::move(preview); }
  std::string takePreview() { return std::move(preview_); }
  // For a script's report the command's messages are kept, in order, and
  // only its errors and questions are shown (on standard error).
  void setKeepingMessages(bool keeping) { keepingMessages_ = keeping; }
  bool keepingMessages() const { return keepingMessages_; }
  void keepMessage(ShownMessage message) { messages_.push_back(std::move(message)); }
  const std::vector<ShownMessage> &messages() const { return messages_; }
  // The progress line that each request moves on, or none; taken away
  // before a message is shown.
  void setProgress(Progress *progress) { progress_ = progress; }
  void eraseProgress() {
    if (progress_ != nullptr) {
      progress_->erase();
    }
  }
  void noteAnswer(Answer answer) { answer_ = answer; }
  Answer answer() const { return answer_; }

  const std::vector<RefusedStatement> &refusals() const { return refusals_; }
  // Statements accepted that wrote.
  std::size_t acceptedWrites() const { return acceptedWrites_; }
  ChangeLog &changes() { return changes_; }

 private:
  const KeptResponse &keep(KeptResponse response);

  Store &store_;
  MessageCatalog &catalog_;
  RunRules rules_;
  std::deque<KeptResponse> responses_;
  std::unordered_map<const char *, const KeptResponse *> byText_;
  // The shared responses of statements that return no columns, by the rows
  // they changed and whether they wrote.
  std::map<std::pair<long long, bool>, const KeptResponse *> countOnlyResponses_;
  std::vector<RefusedStatement> refusals_;
  std::size_t acceptedWrites_ = 0;
  ChangeLog changes_;
  std::string hostFailure_;
  bool hostFailed_ = false;
  const char *outOfMemoryDuring_ = nullptr;  // when there was no room for the words
  bool storeFailed_ = false;
  bool muted_ = false;
  Answer answer_ = Answer::notAsked;
  std::string preview_;
  Progress *progress_ = nullptr;
  bool keepingMessages_ = false;
  std::vector<ShownMessage> messages_;
  StoreFault storeFault_;
  Session *previous_;
};

}  // namespace edhost

#endif
