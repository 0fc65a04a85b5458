// SPDX-License-Identifier: Apache-2.0
// What the built-ins' table says each built-in needs is what edhost does
// before the built-in runs: every built-in that changes the store refuses
// an account that is not an administrator, in the same words, before
// anything else; one that only reads the store runs for it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/builtins.h"
#include "e2e_support.h"

namespace {

using namespace e2e;
using Words = std::vector<std::string>;

class BuiltinNeeds : public StoreTest {
 protected:
  Outcome run(const Words &words) {
    Words args{"--store", store().name()};
    args.insert(args.end(), words.begin(), words.end());
    return e2e::edhost(args);
  }
};

bool needs(const ::edhost::Builtin &b, unsigned what) { return (b.needs & what) == what; }

// Words each built-in of the table takes that reach past its word check;
// a built-in added to the table without words here fails the test.
const std::map<std::string, Words> kWords = {
    {"grant", {"grant", "someone-else", "--force"}},
    {"revoke", {"revoke", "someone-else"}},
    {"undo", {"undo", "1", "--yes"}},
    {"list", {"list"}},
    {"history", {"history"}},
};

TEST_P(BuiltinNeeds, EveryBuiltinThatChangesTheStoreRefusesANonAdministratorAlike) {
  store().destination(5, "Relay");
  store().authorise(false);
  const auto before = store().dump();
  std::string refusal;  // the words before "; ask an administrator to"
  std::size_t refusing = 0;
  for (const ::edhost::Builtin *b = ::edhost::builtinsBegin(); b != ::edhost::builtinsEnd(); ++b) {
    if (!needs(*b, ::edhost::kNeedsStore) || b->words == nullptr) {
      continue;  // creates its store, or opens it itself
    }
    SCOPED_TRACE(b->name);
    const auto words = kWords.find(b->name);
    ASSERT_NE(words, kWords.end()) << "no words for the built-in " << b->name;
    const Outcome r = run(words->second);
    if (!needs(*b, ::edhost::kNeedsAdministrator)) {
      EXPECT_EQ(r.status, 0) << "a built-in that only reads runs for anyone: " << r.err;
      continue;
    }
    ++refusing;
    EXPECT_EQ(r.status, 77) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    const std::string ask = "; ask an administrator to " + std::string(b->name) + ".\n";
    const std::size_t at = r.err.find(ask);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(at + ask.size(), r.err.size()) << r.err;
    EXPECT_EQ(r.err.rfind("edhost: ", 0), 0u) << r.err;
    EXPECT_TRUE(contains(r.err, " is not an administrator of ")) << r.err;
    if (refusal.empty()) {
      refusal = r.err.substr(0, at);
    }
    EXPECT_EQ(r.err.substr(0, at), refusal) << "refused in other words";
  }
  EXPECT_EQ(refusing, 3u) << "grant, revoke and undo change the store";
  EXPECT_EQ(store().dump(), before);
}

E2E_BOTH_STORES(BuiltinNeeds);

}  // namespace
