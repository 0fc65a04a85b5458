// SPDX-License-Identifier: Apache-2.0
// A store larger than any parser's default limit: the situation query's
// response is over 10,000,000 bytes, and every situation that names the
// deleted destination must still be rewritten.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"

namespace {

using namespace e2e;

class Large : public StoreTest {};

TEST_P(Large, ResponseOverTenMegabytesRewritesEverySituation) {
  constexpr int kSituations = 260000;
  store().destination(7, "Relay");
  const std::string table = store().table("TSITDESC");
  // Every situation is selected by the pattern; one in four names 7.
  if (store().kind() == Kind::sqlite) {
    store().exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(kSituations - 1) + ") INSERT INTO " + table +
                 " (SITNAME, SITINFO) SELECT printf('Situation_%07d', i), CASE i % 4 WHEN 0 "
                 "THEN 'SEV=Warning;TFWD=Y;TDST=3,7,12' ELSE 'SEV=Warning;TFWD=Y;TDST=3,17,12' "
                 "END FROM n");
  } else {
    store().exec("INSERT INTO " + table +
                 " (SITNAME, SITINFO) SELECT 'Situation_' || lpad(i::text, 7, '0'), CASE i % 4 "
                 "WHEN 0 THEN 'SEV=Warning;TFWD=Y;TDST=3,7,12' ELSE "
                 "'SEV=Warning;TFWD=Y;TDST=3,17,12' END FROM generate_series(0, " +
                 std::to_string(kSituations - 1) + ") AS i");
  }
  const Outcome run = del({"--id", "7", "--force"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "Rewrote " + std::to_string(kSituations / 4) + " situations"))
      << run.out.substr(0, 300);
  EXPECT_FALSE(store().hasDestination(7));
  EXPECT_EQ(store().rows("SELECT count(*) FROM " + table + " WHERE SITINFO LIKE '%TDST=3,7,%'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(store().sitinfo("Situation_0000000"), "SEV=Warning;TFWD=Y;TDST=3,12;");
  EXPECT_EQ(store().sitinfo("Situation_0000001"), "SEV=Warning;TFWD=Y;TDST=3,17,12");
}

E2E_BOTH_STORES(Large);

}  // namespace
