// SPDX-License-Identifier: Apache-2.0
// On PostgreSQL the delete command's rewrites are sent without waiting for
// each answer (libpq's pipeline mode), and a refusal among them has the
// command undone and run again answering each statement. The same commands
// run with the pipeline and without it (EDHOST_NO_PIPELINE=1) leave the
// same store and give the same status, output, report and trace: refusals
// by a trigger or a CHECK constraint at the start, in the middle and past
// the first batch of rewrites, a rewrite that changes no row, the
// rehearsal before a question, --keep-going. Only the trace's last line,
// which counts the requests, may differ. A connection lost while the
// answers are outstanding is reported as a failure that kept nothing, and
// a trace too long to hold until the answers are read says what it undid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

constexpr int kExitStoreFailure = 69;

// Where two texts part, with a little of each from there: the texts of
// thousands of situations are too long to show whole.
std::string parting(const std::string &a, const std::string &b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) {
    ++at;
  }
  const std::size_t from = at > 80 ? at - 80 : 0;
  return "at byte " + std::to_string(at) + ":\n---\n" + a.substr(from, 300) + "\n---\n" +
         b.substr(from, 300);
}

#define EXPECT_SAME_TEXT(a, b) EXPECT_TRUE((a) == (b)) << parting(a, b)

// Situations named M_0001 to M_<count>, each naming destinations 5 and 3,
// and destinations 5 and 3.
void manySituations(Backend &store, int count) {
  store.destination(5, "Relay");
  store.destination(3, "Other");
  const std::string n = std::to_string(count);
  if (store.kind() == Kind::sqlite) {
    store.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
               ") INSERT INTO TSITDESC (SITNAME, SITINFO) SELECT printf('M_%04d', i), "
               "'TDST=5,3;A=' || i FROM n");
  } else {
    store.exec(
        "INSERT INTO o4srv.tsitdesc (sitname, sitinfo) SELECT 'M_' || CASE WHEN i < 10000 "
        "THEN lpad(i::text, 4, '0') ELSE i::text END, 'TDST=5,3;A=' || i FROM "
        "generate_series(1, " +
        n + ") i");
  }
}

class PipelineTest : public StoreTest {
 protected:
  Observed runOnce(const std::function<void()> &fill, const std::vector<std::string> &args,
                   const std::string &input, bool pipelined) {
    store().clear();
    if (store().kind() == Kind::postgres) {
      // The situations are read in the order they lie in the table: a new
      // table puts them in the order they are added, as in the other run.
      store().exec("TRUNCATE o4srv.tsitdesc");
    }
    fill();
    return observe(
        store(), dir_ + "/trace." + (pipelined ? "on" : "off"), args, input,
        pipelined ? std::vector<std::string>{} : std::vector<std::string>{"EDHOST_NO_PIPELINE=1"});
  }

  // The two runs, compared; the pipelined one is returned.
  Observed same(const std::function<void()> &fill, const std::vector<std::string> &args,
                const std::string &input = "") {
    const Observed off = runOnce(fill, args, input, false);
    const Observed on = runOnce(fill, args, input, true);
    EXPECT_EQ(on.outcome.status, off.outcome.status);
    EXPECT_SAME_TEXT(on.outcome.out, off.outcome.out);
    EXPECT_SAME_TEXT(on.outcome.err, off.outcome.err);
    EXPECT_SAME_TEXT(on.trace, off.trace);
    EXPECT_TRUE(on.dump == off.dump);
    EXPECT_TRUE(contains(off.closing, " 0 sent without waiting")) << off.closing;
    return on;
  }

  // How many rewrites the run sent without waiting, from its closing line.
  static long sentAhead(const Observed &run) {
    const std::string::size_type at = run.closing.find(" sent without waiting");
    const std::string::size_type from = run.closing.rfind(' ', at - 1);
    return at == std::string::npos ? -1 : std::stol(run.closing.substr(from + 1, at - from - 1));
  }

  // A CHECK constraint (on PostgreSQL; a trigger on SQLite, which cannot
  // add one) that refuses the situation's new SITINFO once destination 5
  // is gone from it.
  void refuseNewSitinfoOf(const std::string &situation) {
    if (store().kind() == Kind::postgres) {
      store().exec(
          "ALTER TABLE o4srv.tsitdesc DROP CONSTRAINT IF EXISTS keeps_5; "
          "ALTER TABLE o4srv.tsitdesc ADD CONSTRAINT keeps_5 CHECK (sitname <> " +
          lit(situation) + " OR sitinfo LIKE '%TDST=5%')");
    } else {
      store().refuseUpdateOf(situation, "CHECK constraint failed: keeps_5");
    }
  }
};

struct Case {
  const char *what;
  int situations;
  std::vector<std::string> refused;  // by a trigger
  std::string checked;               // refused by a CHECK constraint
  std::vector<std::string> args;
  std::string input;
  int status;
  bool pipelined;  // sent without waiting on PostgreSQL
};

TEST_P(PipelineTest, TheSameCommandsGiveTheSameRunsWithAndWithoutThePipeline) {
  const std::vector<std::string> forced{"deleteeventdest", "--id", "5", "--force"};
  const Case cases[] = {
      {"a forced delete", 40, {}, "", forced, "", 0, true},
      {"past the first batch", 2500, {}, "", forced, "", 0, true},
      {"with --yes", 40, {}, "", {"--yes", "deleteeventdest", "--id", "5"}, "", 0, true},
      {"a dry run", 40, {}, "", {"--dry-run", "deleteeventdest", "--id", "5", "-f"}, "", 0, true},
      {"as records",
       40,
       {},
       "",
       {"--format", "json", "deleteeventdest", "--id", "5", "-f"},
       "",
       0,
       true},
      {"the first refused", 40, {"M_0001"}, "", forced, "", 8, true},
      {"one in the middle refused", 40, {"M_0020"}, "", forced, "", 8, true},
      {"the last refused", 40, {"M_0040"}, "", forced, "", 8, true},
      {"refused past the first batch", 2500, {"M_1800"}, "", forced, "", 8, true},
      {"two refused", 2500, {"M_0300", "M_2100"}, "", forced, "", 8, true},
      {"refused by a CHECK", 40, {}, "M_0017", forced, "", 8, true},
      {"refused as records",
       40,
       {"M_0020"},
       "",
       {"--format", "csv", "deleteeventdest", "--id", "5", "-f"},
       "",
       8,
       true},
      // The rehearsal before the question goes without waiting; its
      // refusal settles the run before anything is asked.
      {"refused in the rehearsal",
       40,
       {"M_0020"},
       "",
       {"deleteeventdest", "--id", "5"},
       "y\n",
       8,
       true},
      {"rehearsed and answered", 40, {}, "", {"deleteeventdest", "--id", "5"}, "y\n", 0, true},
      {"rehearsed and declined", 40, {}, "", {"deleteeventdest", "--id", "5"}, "n\n", 79, true},
      // Each rewrite is answered before the next, as the user asked to
      // keep what the store accepts.
      {"--keep-going",
       40,
       {"M_0020"},
       "",
       {"--keep-going", "deleteeventdest", "--id", "5", "-f"},
       "",
       8,
       false},
      {"no such destination", 40, {}, "", {"deleteeventdest", "--id", "7", "-f"}, "", 6, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const auto fill = [&] {
      manySituations(store(), c.situations);
      for (const std::string &s : c.refused) {
        store().refuseUpdateOf(s, "situation " + s + " is locked");
      }
      if (!c.checked.empty()) {
        refuseNewSitinfoOf(c.checked);
      }
    };
    const Observed on = same(fill, c.args, c.input);
    EXPECT_EQ(on.outcome.status, c.status) << on.outcome.err;
    if (store().kind() == Kind::postgres) {
      EXPECT_EQ(sentAhead(on) > 0, c.pipelined) << on.closing;
    } else {
      EXPECT_EQ(sentAhead(on), 0) << on.closing;
    }
    if (c.status == 8 && !c.pipelined) {
      EXPECT_EQ(store().sitinfo("M_0001"), "TDST=3;A=1;") << "--keep-going kept the rest";
    } else if (c.status != 0 || contains(c.args[0], "dry")) {
      EXPECT_EQ(store().sitinfo("M_0001"), "TDST=5,3;A=1") << "nothing was kept";
      EXPECT_TRUE(store().hasDestination(5));
    }
    // The triggers and the constraint go with the next fill.
    if (store().kind() == Kind::postgres) {
      store().exec(
          "ALTER TABLE o4srv.tsitdesc DROP CONSTRAINT IF EXISTS keeps_5; "
          "DO $d$ DECLARE t record; BEGIN FOR t IN SELECT tgname FROM pg_trigger WHERE "
          "tgname LIKE 'refuse_%' LOOP EXECUTE format('DROP TRIGGER %I ON o4srv.tsitdesc', "
          "t.tgname); END LOOP; END $d$");
    } else {
      for (const std::string &name : store().rows(
               "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'refuse_%'")) {
        store().exec("DROP TRIGGER " + name);
      }
    }
  }
}

// A rewrite that the rehearsal's run had accepted is refused in the run
// that counts, after the question was answered: that run is made again
// with the answer given, asking nothing and showing nothing twice.
TEST_P(PipelineTest, ARefusalAfterTheAnswerIsMetAgainWithoutAskingAgain) {
  if (store().kind() != Kind::postgres) {
    GTEST_SKIP() << "rewrites sent without waiting";
  }
  const auto fill = [this] {
    manySituations(store(), 40);
    // A sequence is not rolled back: the second rewrite of M_0020 and the
    // ones after it are refused, whatever was undone in between.
    store().exec(
        "DROP SEQUENCE IF EXISTS o4srv.tries; CREATE SEQUENCE o4srv.tries; "
        "GRANT USAGE ON SEQUENCE o4srv.tries TO PUBLIC; "
        "CREATE OR REPLACE FUNCTION o4srv.second_refused() RETURNS trigger LANGUAGE plpgsql AS "
        "$f$ BEGIN IF OLD.sitname = 'M_0020' AND nextval('o4srv.tries') > 1 THEN RAISE "
        "EXCEPTION 'situation M_0020 changed since it was read'; END IF; RETURN NEW; END $f$; "
        "DROP TRIGGER IF EXISTS second_refused ON o4srv.tsitdesc; "
        "CREATE TRIGGER second_refused BEFORE UPDATE ON o4srv.tsitdesc FOR EACH ROW EXECUTE "
        "FUNCTION o4srv.second_refused()");
  };
  for (const char *format : {"table", "json"}) {
    SCOPED_TRACE(format);
    const Observed on =
        same(fill, {"--format", format, "deleteeventdest", "--id", "5"}, "maybe\ny\n");
    EXPECT_EQ(on.outcome.status, 8) << on.outcome.err;
    EXPECT_TRUE(contains(on.outcome.err, "situation M_0020 changed since it was read"))
        << on.outcome.err;
    EXPECT_EQ(count(on.outcome.err, "Enter y to delete it"), 2u) << on.outcome.err;
    EXPECT_EQ(count(on.outcome.err, "is not y or n"), 1u) << on.outcome.err;
    EXPECT_GT(sentAhead(on), 40) << on.closing;
    EXPECT_EQ(store().sitinfo("M_0001"), "TDST=5,3;A=1");
    EXPECT_TRUE(store().hasDestination(5));
  }
}

// A trigger that quietly ignores one rewrite: the command was told that it
// changed its row, which the answer does not say, so it runs again and
// meets the refusal the host makes of a write that changed nothing.
TEST_P(PipelineTest, ARewriteThatChangesNoRowRunsAgainAndIsRefused) {
  if (store().kind() == Kind::sqlite) {
    store().exec(
        "CREATE TRIGGER ignore_one BEFORE UPDATE ON TSITDESC WHEN OLD.SITNAME = 'M_0009' "
        "BEGIN SELECT RAISE(IGNORE); END");
  } else {
    store().exec(
        "CREATE FUNCTION o4srv.ignore_one() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
        "IF OLD.sitname = 'M_0009' THEN RETURN NULL; END IF; RETURN NEW; END $f$; "
        "CREATE TRIGGER ignore_one BEFORE UPDATE ON o4srv.tsitdesc FOR EACH ROW EXECUTE "
        "FUNCTION o4srv.ignore_one()");
  }
  const Observed on =
      same([this] { manySituations(store(), 20); }, {"deleteeventdest", "--id", "5", "--force"});
  EXPECT_EQ(on.outcome.status, 8) << on.outcome.out << on.outcome.err;
  EXPECT_TRUE(contains(on.outcome.err, "changed no row")) << on.outcome.err;
  EXPECT_EQ(store().sitinfo("M_0001"), "TDST=5,3;A=1");
}

// A traced run too long for its trace to be held until the answers are
// read: the lines are written as they come, and a refusal at the end says
// that the run traced is undone before the run made again is traced.
TEST_P(PipelineTest, ATraceTooLongToHoldSaysWhatWasUndone) {
  if (store().kind() != Kind::postgres) {
    GTEST_SKIP() << "rewrites sent without waiting";
  }
  const Observed run = runOnce(
      [this] {
        manySituations(store(), 40000);
        store().refuseUpdateOf("M_9999", "situation M_9999 is locked");
      },
      {"deleteeventdest", "--id", "5", "--force"}, "", true);
  EXPECT_EQ(run.outcome.status, 8) << run.outcome.err;
  EXPECT_TRUE(contains(run.outcome.err, "situation M_9999 is locked")) << run.outcome.err;
  EXPECT_EQ(count(run.trace, "the run traced above is undone"), 1u);
  // Traced once before the refusal came to light and once in the run again.
  EXPECT_EQ(count(run.trace, "Updated Situation [M_0001]"), 2u);
  EXPECT_GT(sentAhead(run), 9999) << run.closing;
  EXPECT_EQ(store().sitinfo("M_0001"), "TDST=5,3;A=1");
}

// The server ends the connection at one rewrite while the answers are
// still outstanding: nothing is reported done, the store keeps nothing,
// and the run fails as one without the pipeline does.
TEST_P(PipelineTest, AConnectionLostAmongTheRewritesKeepsNothing) {
  if (store().kind() != Kind::postgres) {
    GTEST_SKIP() << "a connection to a server";
  }
  store().exec(
      "CREATE FUNCTION o4srv.end_session() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
      "IF OLD.sitname = 'M_1500' THEN PERFORM pg_terminate_backend(pg_backend_pid()); "
      "PERFORM pg_sleep(1); END IF; RETURN NEW; END $f$; "
      "CREATE TRIGGER end_session BEFORE UPDATE ON o4srv.tsitdesc FOR EACH ROW EXECUTE "
      "FUNCTION o4srv.end_session()");
  const auto fill = [this] { manySituations(store(), 2000); };
  for (const bool pipelined : {false, true}) {
    SCOPED_TRACE(pipelined ? "pipelined" : "answered one by one");
    const Observed run = runOnce(fill, {"deleteeventdest", "--id", "5", "--force"}, "", pipelined);
    EXPECT_EQ(run.outcome.status, kExitStoreFailure) << run.outcome.out << run.outcome.err;
    EXPECT_TRUE(contains(run.outcome.err, "the store failed while deleteeventdest ran"))
        << run.outcome.err;
    EXPECT_TRUE(contains(run.outcome.err, "is unchanged")) << run.outcome.err;
    EXPECT_FALSE(contains(run.outcome.out, "deleted")) << run.outcome.out;
    EXPECT_FALSE(contains(run.outcome.out, "rewr")) << run.outcome.out;
    EXPECT_EQ(sentAhead(run) > 0, pipelined) << run.closing;
    EXPECT_TRUE(store().hasDestination(5));
    EXPECT_EQ(store().sitinfo("M_0001"), "TDST=5,3;A=1");
    EXPECT_EQ(
        store().rows("SELECT count(*) FROM o4srv.edhost_changes WHERE command = 'deleteeventdest'"),
        std::vector<std::string>{"0"});
  }
}

E2E_BOTH_STORES(PipelineTest);

}  // namespace
