// The embedded store server: takes a SOAP request envelope, runs its one
// statement against the store and answers with a response envelope or a
// fault. The statements of one command run form one transaction, begun at
// the command's first write; a refused statement undoes only itself.
#ifndef EDHOST_SERVER_H
#define EDHOST_SERVER_H

#include <string>
#include <unordered_map>
#include <vector>

#include "services/soap.h"
#include "store/store.h"

struct sqlite3;

namespace edhost {

// A situation whose definition the command's statements rewrote.
struct SituationChange {
  std::string name;
  std::string before;  // SITINFO before the command's first change to it
  std::string after;   // SITINFO after its last
};

class Server {
 public:
  explicit Server(Store &store);
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // False, with the reason, when the server could not be set up on the store.
  bool ready(std::string *error) const;

  // Answers one request envelope. Never fails: what cannot be run gets a
  // fault.
  std::string handle(const std::string &envelope);

  // True once a statement has written (the transaction is open).
  bool wrote() const { return began_; }
  // True when the store itself ended the transaction after an error, so that
  // the command's earlier writes are gone.
  bool transactionLost() const { return lost_; }

  // The situations rewritten so far, in the order of their first change.
  const std::vector<SituationChange> &changes() const { return changes_; }

  // Ends the command's transaction: kept, or undone for a dry run.
  bool finish(bool keep, std::string *error);

 private:
  friend int authorize(void *, int, const char *, const char *, const char *, const char *);
  friend void watchChanges(void *, sqlite3 *, int, const char *, const char *, long long,
                           long long);
  soap::Result run(const std::string &statement, soap::Fault *fault, bool *failed);

  Store &store_;
  std::string setupError_;
  bool guarding_ = false;  // a library's statement is being prepared or run
  bool began_ = false;
  bool lost_ = false;
  int nameColumn_ = -1;
  int infoColumn_ = -1;
  std::vector<SituationChange> pending_;  // of the statement that is running
  std::vector<SituationChange> changes_;
  std::unordered_map<std::string, std::size_t> changeIndex_;
};

}  // namespace edhost

#endif
