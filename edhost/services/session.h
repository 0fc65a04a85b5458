// The host context of one command run: the store and its server, the
// message catalog, the response texts handed to the command (kept until the
// run ends) and the statements the store refused.
#ifndef EDHOST_SESSION_H
#define EDHOST_SESSION_H

#include <deque>
#include <string>
#include <vector>

#include "services/messages.h"
#include "services/server.h"
#include "store/store.h"

namespace edhost {

class Session {
 public:
  Session(Store &store, MessageCatalog &catalog);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // The session of the command that is running, or null. The services that
  // take no host context (authorisation, message display) use it.
  static Session *current();

  Store &store() { return store_; }
  Server &server() { return server_; }
  MessageCatalog &catalog() { return catalog_; }

  // Keeps a response text; the pointer stays valid until the session ends.
  char *keep(std::string text);

  void noteRefusal(const std::string &message) { refusals_.push_back(message); }
  const std::vector<std::string> &refusals() const { return refusals_; }

 private:
  Store &store_;
  Server server_;
  MessageCatalog &catalog_;
  std::deque<std::string> responses_;
  std::vector<std::string> refusals_;
  Session *previous_;
};

// Ends the line of a prompt that is still open when the answer came from a
// pipe or a file, where nothing echoes it, before anything else is shown.
void closePromptLine();

}  // namespace edhost

#endif
