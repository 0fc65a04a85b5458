// SPDX-License-Identifier: Apache-2.0
// The delete command's rewrites run through one prepared statement of the
// store's: the same commands run with it and without it
// (EDHOST_NO_PREPARED_REWRITE=1) leave the same store and give the same
// status, output, report and trace, refusals, --keep-going and texts made
// to confuse the recognition of the form included. Only the trace's last
// line, which counts the requests and prepared rewrites, may differ.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

class RewriteTest : public StoreTest {
 protected:
  // Runs the command on the store as fill() leaves it, with the prepared
  // rewrite or without it.
  Observed runOnce(const std::function<void()> &fill, const std::vector<std::string> &args,
                   const std::string &input, bool prepared) {
    store().clear();
    fill();
    return observe(store(), dir_ + "/trace." + (prepared ? "on" : "off"), args, input,
                   prepared ? std::vector<std::string>{}
                            : std::vector<std::string>{"EDHOST_NO_PREPARED_REWRITE=1"});
  }

  // The two runs, compared; the run with the prepared rewrite is returned.
  Observed same(const std::function<void()> &fill, const std::vector<std::string> &args,
                const std::string &input = "") {
    const Observed off = runOnce(fill, args, input, false);
    const Observed on = runOnce(fill, args, input, true);
    EXPECT_EQ(on.outcome.status, off.outcome.status);
    EXPECT_EQ(on.outcome.out, off.outcome.out);
    EXPECT_EQ(on.outcome.err, off.outcome.err);
    EXPECT_EQ(on.trace, off.trace);
    EXPECT_EQ(on.dump, off.dump);
    EXPECT_TRUE(contains(off.closing, " 0 prepared rewrites")) << off.closing;
    return on;
  }
};

// Situations whose texts look like the form's own words, quotes, or
// escapes of another dialect; every one names destination 5.
void hostileSituations(Backend &store) {
  store.destination(5, "Relay");
  store.destination(3, "Other");
  store.situation("A_Plain", "TDST=5,3");
  store.situation("O'Brien''s", "TDST=5;X='y'");
  store.situation("B_Where", "TDST=5,3;'  WHERE SITNAME ='A_Plain'");
  store.situation("C_Backslash\\'", "TDST=3,5;P=C:\\\\dir\\'");
  store.situation("D_Semicolon';--", "TDST=5;Q=');DELETE FROM O4SRV.TSITDESC;--");
  store.situation("E_Unicode_\xc3\xa9\xe2\x82\xac", "TDST=5,3;T=\xe2\x82\xac'");
  store.situation("F_Untouched", "TDST=3");
}

TEST_P(RewriteTest, ForcedDeleteWithHostileTextsIsTheSameEitherWay) {
  const Observed on =
      same([this] { hostileSituations(store()); }, {"deleteeventdest", "--id", "5", "--force"});
  EXPECT_EQ(on.outcome.status, 0) << on.outcome.out << on.outcome.err;
  EXPECT_TRUE(contains(on.closing, " 6 prepared rewrites")) << on.closing;
  EXPECT_EQ(store().sitinfo("O'Brien''s"), "X='y';") << "rewritten through the bound values";
  EXPECT_EQ(store().sitinfo("F_Untouched"), "TDST=3");
}

// The question is asked after a rehearsal under a savepoint, which is
// undone: the prepared statement serves both runs.
TEST_P(RewriteTest, RehearsalThenAnsweredRunIsTheSameEitherWay) {
  const Observed on = same([this] { hostileSituations(store()); },
                           {"--format", "json", "deleteeventdest", "--id", "5"}, "y\n");
  EXPECT_EQ(on.outcome.status, 0) << on.outcome.out << on.outcome.err;
  EXPECT_TRUE(contains(on.closing, " 12 prepared rewrites")) << on.closing;
}

TEST_P(RewriteTest, DryRunIsTheSameEitherWay) {
  same([this] { hostileSituations(store()); }, {"--dry-run", "deleteeventdest", "--id", "5", "-f"});
}

// A trigger refuses one situation: all or nothing undoes everything, and
// --keep-going keeps the others, with the same messages either way.
TEST_P(RewriteTest, RefusedRewriteIsTheSameEitherWay) {
  store().refuseUpdateOf("B_Where", "situation 'B_Where' is locked");
  const auto fill = [this] { hostileSituations(store()); };
  const Observed all = same(fill, {"deleteeventdest", "--id", "5", "--force"});
  EXPECT_EQ(all.outcome.status, 8) << all.outcome.out << all.outcome.err;
  EXPECT_TRUE(contains(all.outcome.err, "situation 'B_Where' is locked")) << all.outcome.err;
  const Observed kept = same(fill, {"--keep-going", "deleteeventdest", "--id", "5", "--force"});
  EXPECT_EQ(kept.outcome.status, 8) << kept.outcome.out << kept.outcome.err;
  EXPECT_EQ(store().sitinfo("A_Plain"), "TDST=3;");
  EXPECT_EQ(store().sitinfo("B_Where"), "TDST=5,3;'  WHERE SITNAME ='A_Plain'");
  same(fill, {"--keep-going", "--format", "csv", "deleteeventdest", "--id", "5"}, "y\n");
}

// A trigger that quietly ignores one rewrite: the rows changed, which
// decide what the command is told, come out the same.
TEST_P(RewriteTest, IgnoredRewriteIsTheSameEitherWay) {
  if (store().kind() == Kind::sqlite) {
    store().exec(
        "CREATE TRIGGER ignore_plain BEFORE UPDATE ON TSITDESC WHEN OLD.SITNAME = 'A_Plain' "
        "BEGIN SELECT RAISE(IGNORE); END");
  } else {
    store().exec(
        "CREATE FUNCTION o4srv.ignore_plain() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
        "IF OLD.sitname = 'A_Plain' THEN RETURN NULL; END IF; RETURN NEW; END $f$; "
        "CREATE TRIGGER ignore_plain BEFORE UPDATE ON o4srv.tsitdesc FOR EACH ROW EXECUTE "
        "FUNCTION o4srv.ignore_plain()");
  }
  const auto fill = [this] { hostileSituations(store()); };
  same(fill, {"deleteeventdest", "--id", "5", "--force"});
  same(fill, {"--keep-going", "deleteeventdest", "--id", "5", "--force"});
}

// A store that may not be changed by this account: the library never
// sends its rewrites, and nothing is prepared.
TEST_P(RewriteTest, NotAuthorisedIsTheSameEitherWay) {
  store().authorise(false);
  const Observed on =
      same([this] { hostileSituations(store()); }, {"deleteeventdest", "--id", "5", "--force"});
  EXPECT_EQ(on.outcome.status, 2) << on.outcome.out << on.outcome.err;
  EXPECT_TRUE(contains(on.closing, " 0 prepared rewrites")) << on.closing;
}

E2E_BOTH_STORES(RewriteTest);

}  // namespace

// The requests a small command makes on PostgreSQL: the client encoding
// goes with the connection's start, and every check at open, the role's
// standing as an administrator included, in one request (they were nine);
// then the command's own queries. A reader's transaction starts with its
// first query and ends with the connection, at no request of its own.
TEST_P(RewriteTest, SmallCommandsMakeNoMoreRequestsThanTheShell) {
  if (store().kind() != Kind::postgres) {
    GTEST_SKIP() << "requests to a server";
  }
  hostileSituations(store());
  struct Case {
    std::vector<std::string> args;
    std::size_t requests;
  };
  const Case cases[] = {
      // The check at open, the destinations (with the transaction's
      // start), the administrators and the table's two passes over the
      // situations, which see one snapshot.
      {{"list"}, 5},
      // The check at open and the command's two queries.
      {{"vieweventdest", "--id", "5"}, 3},
  };
  for (const Case &c : cases) {
    const Observed run = runOnce([this] { hostileSituations(store()); }, c.args, "", true);
    EXPECT_EQ(run.outcome.status, 0) << run.outcome.out << run.outcome.err;
    EXPECT_TRUE(
        contains(run.closing, "store closed: " + std::to_string(c.requests) + " round trips"))
        << c.args[0] << ": " << run.closing;
  }
}
