#include "services/session.h"

namespace edhost {
namespace {
Session *currentSession = nullptr;
}  // namespace

Session::Session(Store &store, MessageCatalog &catalog)
    : store_(store), server_(store), catalog_(catalog), previous_(currentSession) {
  currentSession = this;
}

Session::~Session() { currentSession = previous_; }

Session *Session::current() { return currentSession; }

char *Session::keep(std::string text) {
  responses_.push_back(std::move(text));
  return responses_.back().data();
}

}  // namespace edhost
