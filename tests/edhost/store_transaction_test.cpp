// SPDX-License-Identifier: Apache-2.0
// The store's transaction of one command, on both stores, as edhost's run
// uses it: once the store itself has ended it, nothing of the command is
// kept.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e_support.h"
#include "store/store.h"

namespace {

using e2e::contains;
using e2e::Kind;

class Transaction : public e2e::StoreTest {};

// Once the store itself has ended the command's transaction (a statement
// that failed and rolled it back), nothing more runs, as it would outside
// any transaction and be kept at once, and the commit keeps nothing: the
// writes accepted before are gone, and the commit says so.
TEST_P(Transaction, NothingIsKeptOnceTheStoreEndedTheTransaction) {
  store().destination(5, "Relay");
  store().destination(6, "Other");
  std::string ending;
  if (store().kind() == Kind::sqlite) {
    store().exec(
        "CREATE TRIGGER end_all BEFORE DELETE ON EVNTSERVER WHEN OLD.ID = 6 "
        "BEGIN SELECT RAISE(ROLLBACK, 'rolled back'); END");
    ending = "DELETE FROM O4SRV.EVNTSERVER WHERE ID=6";
  } else {
    ending = "SELECT 1/0";  // a failed statement ends the transaction
  }
  const auto before = store().dump();
  std::string error;
  std::unique_ptr<::edhost::Store> opened = ::edhost::Store::open(store().name(), &error);
  ASSERT_NE(opened, nullptr) << error;
  ::edhost::StoreFault fault;
  ASSERT_TRUE(opened->begin(true, &fault)) << fault.message;
  EXPECT_TRUE(opened->transactionIntact());
  ::edhost::StatementResult result;
  ASSERT_TRUE(opened->execute("DELETE FROM O4SRV.EVNTSERVER WHERE ID=5", true, &result, &fault))
      << fault.message;
  EXPECT_FALSE(opened->execute(ending, true, &result, &fault));
  EXPECT_FALSE(opened->transactionIntact());
  fault = ::edhost::StoreFault();
  EXPECT_FALSE(opened->execute("INSERT INTO O4SRV.EVNTSERVER (ID, SRVRNAME) VALUES (9, 'Mine')",
                               true, &result, &fault));
  EXPECT_FALSE(store().hasDestination(9)) << "run outside the transaction and kept";
  fault = ::edhost::StoreFault();
  EXPECT_FALSE(opened->commit(&fault));
  EXPECT_EQ(fault.kind, ::edhost::StoreFault::Kind::store);
  EXPECT_FALSE(fault.outcomeUnknown);
  EXPECT_TRUE(contains(fault.message, "undoing its changes")) << fault.message;
  opened.reset();
  EXPECT_EQ(store().dump(), before);

  // The next transaction is the store's own again, and is kept.
  opened = ::edhost::Store::open(store().name(), &error);
  ASSERT_NE(opened, nullptr) << error;
  ASSERT_TRUE(opened->begin(true, &fault)) << fault.message;
  ASSERT_TRUE(opened->execute("DELETE FROM O4SRV.EVNTSERVER WHERE ID=5", true, &result, &fault))
      << fault.message;
  EXPECT_TRUE(opened->transactionIntact());
  EXPECT_TRUE(opened->commit(&fault)) << fault.message;
  EXPECT_FALSE(store().hasDestination(5));
}

E2E_BOTH_STORES(Transaction);

}  // namespace
