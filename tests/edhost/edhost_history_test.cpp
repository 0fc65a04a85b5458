// SPDX-License-Identifier: Apache-2.0
// The history of a store on both stores: every change recorded with its
// rows in the change's own transaction, nothing for a change that was not
// kept, the history read with its filters and formats, and undo.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "pgserver.h"

namespace e2e {
namespace {

class History : public StoreTest {
 protected:
  Outcome run(std::vector<std::string> args, const std::string &input = "") {
    std::vector<std::string> full{"--store", store().name()};
    full.insert(full.end(), args.begin(), args.end());
    return edhost(full, input);
  }
  // The recorded changes, newest first, each "number|command|summary".
  std::vector<std::string> changes() {
    const Outcome listed = run({"history", "--format", "tsv"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> out;
    std::size_t start = listed.out.find('\n') + 1;  // past the header
    while (start < listed.out.size()) {
      const std::size_t end = listed.out.find('\n', start);
      std::vector<std::string> fields;
      std::size_t from = start;
      for (;;) {
        const std::size_t tab = listed.out.find('\t', from);
        if (tab == std::string::npos || tab > end) {
          fields.push_back(listed.out.substr(from, end - from));
          break;
        }
        fields.push_back(listed.out.substr(from, tab - from));
        from = tab + 1;
      }
      out.push_back(fields[0] + "|" + fields[4] + "|" + fields[8]);
      start = end + 1;
    }
    return out;
  }
  std::string newest() {
    const std::vector<std::string> all = changes();
    return all.empty() ? std::string() : all[0].substr(0, all[0].find('|'));
  }
  void fill() {
    store().destination(5, "Relay");
    store().destination(6, "Other");
    store().situation("A", "TDST=5,6");
    store().situation("B", "SEV=1;TDST=5");
    store().situation("C", "TDST=6");
  }
};

TEST_P(History, DeleteIsRecordedWithEveryRowBeforeAndAfter) {
  fill();
  const Outcome del = run({"deleteeventdest", "--id", "5", "--force"});
  ASSERT_EQ(del.status, 0) << del.out << del.err;
  const std::vector<std::string> all = changes();
  ASSERT_FALSE(all.empty());
  EXPECT_TRUE(contains(all[0], "|deleteeventdest|deleted destination 5, rewrote 2 situations"))
      << all[0];
  const Outcome shown = run({"history", newest()});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_TRUE(contains(shown.out, "deleteeventdest --id 5 --force (as the client said)"))
      << shown.out;
  EXPECT_TRUE(contains(shown.out, "TDST=5,6")) << shown.out;
  EXPECT_TRUE(contains(shown.out, "TDST=6;")) << shown.out;
  EXPECT_TRUE(contains(shown.out, "Relay")) << shown.out;
}

// A change that was not kept leaves no record: each of these leaves the
// history as it was.
TEST_P(History, ChangesThatAreNotKeptRecordNothing) {
  fill();
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string input;
  };
  const Case cases[] = {
      {"dry run", {"--dry-run", "deleteeventdest", "--id", "5", "--force"}, ""},
      {"declined", {"deleteeventdest", "--id", "5"}, "n\n"},
      {"no such destination", {"deleteeventdest", "--id", "9", "--force"}, ""},
      {"undo declined", {"undo", "1"}, "n\n"},
      {"undo dry run", {"--dry-run", "undo", "1"}, ""},
  };
  for (const Case &c : cases) {
    const std::vector<std::string> before = changes();
    const auto rows = store().dump();
    run(c.args, c.input);
    EXPECT_EQ(changes(), before) << c.what;
    EXPECT_EQ(store().dump(), rows) << c.what;
  }
  // A refused statement undoes the whole command and records nothing.
  store().refuseUpdateOf("B", "no rewriting B");
  const std::vector<std::string> before = changes();
  const Outcome refused = run({"deleteeventdest", "--id", "5", "--force"});
  EXPECT_NE(refused.status, 0);
  EXPECT_EQ(changes(), before);
}

// Undo puts every row back exactly; the undo is itself a change, and
// undoing it makes the first change again.
TEST_P(History, UndoOfDeleteEditAndCreateRestoresTheExactRows) {
  fill();
  struct Case {
    const char *what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"delete", {"deleteeventdest", "--id", "5", "--force"}},
      {"edit", {"editeventdest", "--id", "6", "--property", "NAME=Renamed", "--force"}},
      {"create",
       {"createeventdest", "--id", "44", "--property", "NAME=New", "HOST1=h:1", "--force"}},
  };
  for (const Case &c : cases) {
    const auto original = store().dump();
    const Outcome made = run(c.args);
    ASSERT_EQ(made.status, 0) << c.what << made.out << made.err;
    const auto changed = store().dump();
    ASSERT_NE(changed, original) << c.what;
    const std::string number = newest();
    const Outcome undone = run({"undo", number, "--yes"});
    EXPECT_EQ(undone.status, 0) << c.what << undone.out << undone.err;
    EXPECT_EQ(store().dump(), original) << c.what;
    EXPECT_TRUE(contains(changes()[0], "|undo|")) << c.what;
    // The undo of the undo.
    const Outcome again = run({"undo", newest(), "--yes"});
    EXPECT_EQ(again.status, 0) << c.what << again.err;
    EXPECT_EQ(store().dump(), changed) << c.what;
    ASSERT_EQ(run({"undo", newest(), "--yes"}).status, 0);
    EXPECT_EQ(store().dump(), original) << c.what;
  }
}

// An import is one change however many rows it writes, and its undo puts
// every row back.
TEST_P(History, ImportIsOneChangeAndIsUndone) {
  fill();
  const std::vector<std::string> before = changes();
  const auto original = store().dump();
  const std::string document =
      R"({"format": "edhost-export", "version": 1, "destinations": [{"ID": 5, "SRVRNAME": )"
      R"("Renamed"}, {"ID": 7, "SRVRNAME": "Seven"}], "situations": [{"SITNAME": "A", )"
      R"("SITINFO": "TDST=7"}, {"SITNAME": "N", "SITINFO": "TDST=5"}]})";
  const Outcome imported = run({"import", "--replace", "--yes", "-"}, document);
  ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
  const std::vector<std::string> after = changes();
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_TRUE(contains(after[0], "|import|")) << after[0];
  const Outcome undone = run({"undo", newest(), "--yes"});
  EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
  EXPECT_EQ(store().dump(), original);
}

TEST_P(History, UndoWithALaterChangeChangesNothingAndNamesIt) {
  fill();
  ASSERT_EQ(run({"deleteeventdest", "--id", "5", "--force"}).status, 0);
  const std::string first = newest();
  // Changed outside edhost: recorded too, as outside.
  store().exec("UPDATE " + store().table("TSITDESC") +
               " SET SITINFO = 'TDST=9' WHERE SITNAME = 'B'");
  const std::vector<std::string> all = changes();
  ASSERT_GE(all.size(), 2u);
  EXPECT_TRUE(contains(all[0], "||rewrote situation B")) << all[0];
  const std::string later = newest();
  const auto rows = store().dump();
  const Outcome undo = run({"undo", first, "--yes"});
  EXPECT_EQ(undo.status, 76) << undo.out << undo.err;
  EXPECT_TRUE(contains(undo.err, "situation B: changed by change " + later)) << undo.err;
  EXPECT_FALSE(contains(undo.err, "situation A")) << undo.err;
  EXPECT_EQ(store().dump(), rows);
  EXPECT_EQ(newest(), later);
}

TEST_P(History, UndoIsRefusedToANonAdministrator) {
  fill();
  ASSERT_EQ(run({"deleteeventdest", "--id", "5", "--force"}).status, 0);
  const std::string number = newest();
  store().authorise(false);
  const auto rows = store().dump();
  const Outcome undo = run({"undo", number, "--yes"});
  EXPECT_EQ(undo.status, 77) << undo.out << undo.err;
  EXPECT_EQ(store().dump(), rows);
  store().authorise(true);
}

TEST_P(History, FiltersAndFormats) {
  fill();
  ASSERT_EQ(run({"deleteeventdest", "--id", "5", "--force"}).status, 0);
  ASSERT_EQ(run({"createeventdest", "--id", "8", "--property", "NAME=Eight", "--force"}).status, 0);
  const Outcome limited = run({"history", "--limit", "1", "--format", "csv"});
  EXPECT_EQ(limited.status, 0) << limited.err;
  EXPECT_EQ(count(limited.out, "\r\n"), 2u) << limited.out;
  EXPECT_TRUE(contains(limited.out, "createeventdest")) << limited.out;
  const Outcome byCommand = run({"history", "--command", "deleteeventdest", "--format", "json"});
  EXPECT_TRUE(contains(byCommand.out, "\"command\": \"deleteeventdest\"")) << byCommand.out;
  EXPECT_FALSE(contains(byCommand.out, "createeventdest")) << byCommand.out;
  const Outcome future = run({"history", "--since", "2999-01-01"});
  EXPECT_EQ(future.status, 0);
  EXPECT_TRUE(contains(future.out, "no recorded change that matches")) << future.out;
  const Outcome zoned = run({"history", "--since", "2000-01-01T00:00+05:30", "--limit", "1"});
  EXPECT_TRUE(contains(zoned.out, "createeventdest")) << zoned.out;
  const Outcome byAccount = run({"history", "--account", "nobody-at-all"});
  EXPECT_TRUE(contains(byAccount.out, "no recorded change that matches")) << byAccount.out;
  for (const char *bad : {"yesterday", "2024-02-30", "2024-05-01T25:00"}) {
    EXPECT_EQ(run({"history", "--since", bad}).status, 64) << bad;
  }
  EXPECT_EQ(run({"history", "--format", "xml"}).status, 64);
}

// Rows changed by the store's own client, not through edhost: each statement
// is one change marked as made outside edhost, and each changed row is
// recorded once, whichever columns the UPDATE sets.
TEST_P(History, ChangesOutsideEdhostAreRecordedOnceEach) {
  fill();
  // On SQLite an outside change is its statement's millisecond: the last
  // row of fill() and the first case's must not share one.
  ASSERT_FALSE(changes().empty());
  const std::string t = store().table("TSITDESC");
  struct Case {
    const char *sql;
    const char *summary;
    const char *rows;  // "key:before SITINFO>after SITINFO", by the tsv of the change
  };
  const Case cases[] = {
      {"UPDATE %T SET SITINFO = 'TDST=9' WHERE SITNAME = 'A'", "rewrote situation A",
       "A:TDST=5,6>TDST=9"},
      // SITINFO and a column that keeps its value: one record, not two.
      {"UPDATE %T SET SITINFO = 'TDST=8', DESCRIPTION = DESCRIPTION WHERE SITNAME = 'A'",
       "rewrote situation A", "A:TDST=9>TDST=8"},
      {"UPDATE %T SET SITINFO = 'TDST=7', DESCRIPTION = 'changed' WHERE SITNAME = 'B'",
       "rewrote situation B", "B:SEV=1;TDST=5>TDST=7"},
      {"UPDATE %T SET DESCRIPTION = 'again' WHERE SITNAME = 'B'", "rewrote situation B",
       "B:TDST=7>TDST=7"},
      {"UPDATE %T SET SITNAME = 'D' WHERE SITNAME = 'C'", "added situation D, removed situation C",
       "C:TDST=6>|D:>TDST=6"},
      {"UPDATE %T SET SITINFO = 'TDST=1'", "rewrote 3 situations",
       "A:TDST=8>TDST=1|B:TDST=7>TDST=1|D:TDST=6>TDST=1"},
  };
  for (const Case &c : cases) {
    std::string sql = c.sql;
    sql.replace(sql.find("%T"), 2, t);
    store().exec(sql);
    const std::vector<std::string> all = changes();
    ASSERT_FALSE(all.empty()) << c.sql;
    // An outside change has no command.
    EXPECT_EQ(all[0].substr(all[0].find('|')), std::string("||") + c.summary) << c.sql;
    const Outcome shown = run({"history", all[0].substr(0, all[0].find('|')), "--format", "tsv"});
    ASSERT_EQ(shown.status, 0) << shown.err;
    // change, table, key, column, before, after: the SITINFO lines.
    std::string rows;
    std::size_t at = 0;
    while ((at = shown.out.find("\tsitinfo\t", at)) != std::string::npos) {
      const std::size_t start = shown.out.rfind('\n', at) + 1;
      const std::size_t end = shown.out.find('\n', at);
      std::vector<std::string> f;
      std::size_t from = start;
      for (std::size_t tab; (tab = shown.out.find('\t', from)) < end; from = tab + 1) {
        f.push_back(shown.out.substr(from, tab - from));
      }
      f.push_back(shown.out.substr(from, end - from));
      rows += (rows.empty() ? "" : "|") + f[2] + ":" + f[4] + ">" + f[5];
      at = end;
    }
    EXPECT_EQ(rows, c.rows) << c.sql << "\n" << shown.out;
  }
}

// Pruning removes the changes made before the time, whatever their kind,
// keeps the later ones, and is itself a change that cannot be undone; an
// account that is not an administrator may not prune a store file.
TEST_P(History, PruningRemovesOlderChangesAndIsRecorded) {
  fill();
  ASSERT_EQ(run({"deleteeventdest", "--id", "5", "--force"}).status, 0);
  const std::vector<std::string> before = changes();
  ASSERT_GE(before.size(), 2u);
  const auto rows = store().dump();
  if (GetParam() == Kind::postgres) {
    // The role that runs edhost here is the store's administrator, not a
    // superuser: the database administrator allows it.
    const std::string name = store().name();  // "host=... user=ROLE"
    const std::size_t from = name.find("user=") + 5;
    store().exec("GRANT EXECUTE ON FUNCTION o4srv.edhost_prune(timestamptz) TO \"" +
                 name.substr(from, name.find(' ', from) - from) + "\"");
  }
  // A time before every change removes nothing, and is recorded all the same.
  const Outcome none = run({"history", "--prune-before", "2000-01-01T00:00+05:30"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_TRUE(contains(none.out, "Removed 0 changes made before 1999-12-31T18:30:00.000Z"))
      << none.out;
  std::vector<std::string> after = changes();
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_TRUE(contains(after[0], "|history|pruned the history before 1999-12-31T18:30:00.000Z"))
      << after[0];
  // A dry run removes nothing.
  ASSERT_EQ(run({"--dry-run", "history", "--prune-before", "2999-01-01"}).status, 0);
  EXPECT_EQ(changes(), after);
  const Outcome all = run({"history", "--prune-before", "2999-01-01"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_TRUE(contains(all.out, "Removed " + std::to_string(after.size()) + " changes")) << all.out;
  after = changes();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(contains(after[0], "|history|pruned the history before 2999-01-01")) << after[0];
  EXPECT_EQ(store().dump(), rows);
  const Outcome undo = run({"undo", newest(), "--yes"});
  EXPECT_EQ(undo.status, 64) << undo.err;
  EXPECT_TRUE(contains(undo.err, "cannot be put back")) << undo.err;
  // What follows the pruning is recorded as before.
  ASSERT_EQ(run({"deleteeventdest", "--id", "6", "--force"}).status, 0);
  EXPECT_EQ(changes().size(), 2u);
  for (const char *bad : {"last-week", "2024-13-01"}) {
    EXPECT_EQ(run({"history", "--prune-before", bad}).status, 64) << bad;
  }
  EXPECT_EQ(run({"history", "--prune-before", "2999-01-01", "--limit", "1"}).status, 64);
  if (GetParam() == Kind::sqlite) {
    store().authorise(false);
    const std::vector<std::string> kept = changes();
    const Outcome refused = run({"history", "--prune-before", "2999-01-01"});
    EXPECT_EQ(refused.status, 77) << refused.err;
    EXPECT_EQ(changes(), kept);
    store().authorise(true);
  }
}

// A store made by an edhost without the history (the form before it: no
// history tables, triggers or functions, and the schema version before) is
// refused with the command that upgrades it; the upgrade keeps every row,
// and from then on changes are recorded.
TEST_P(History, StoreMadeBeforeTheHistoryIsUpgradedWithNothingLost) {
  fill();
  const bool postgres = GetParam() == Kind::postgres;
  if (postgres) {
    store().exec(
        "DROP TRIGGER edhost_record ON o4srv.evntserver; "
        "DROP TRIGGER edhost_record ON o4srv.tsitdesc; "
        "DROP FUNCTION o4srv.edhost_record_evntserver(), o4srv.edhost_record_tsitdesc(), "
        "o4srv.edhost_record_membership(text, boolean), o4srv.edhost_prune(timestamptz), "
        "o4srv.edhost_change(); "
        "DROP TABLE o4srv.edhost_history, o4srv.edhost_changes; "
        "UPDATE o4srv.edhost_store SET schema_version = 2");
  } else {
    for (const std::string &trigger :
         store().rows("SELECT name FROM sqlite_schema WHERE type = 'trigger'")) {
      store().exec("DROP TRIGGER \"" + trigger + "\"");
    }
    store().exec(
        "DROP TABLE EDHOST_HISTORY; DROP TABLE EDHOST_CHANGES; DROP TABLE EDHOST_OPEN; "
        "DELETE FROM sqlite_sequence; PRAGMA user_version = 1");
  }
  const auto rows = store().dump();
  const Outcome refused = run({"deleteeventdest", "--id", "5", "--force"});
  EXPECT_EQ(refused.status, 66) << refused.out << refused.err;
  EXPECT_TRUE(contains(refused.err, "without the history of its changes")) << refused.err;
  EXPECT_TRUE(contains(refused.err, "edhost upgrade STORE")) << refused.err;
  EXPECT_EQ(store().dump(), rows);
  // The owner of the store's objects upgrades it: on PostgreSQL, where the
  // owner role cannot log in, a superuser.
  const std::string upgrader =
      postgres ? store().nameFor(pgtest::Server::superuser()) : store().name();
  const Outcome dry = edhost({"--dry-run", "upgrade", upgrader});
  EXPECT_EQ(dry.status, 0) << dry.out << dry.err;
  EXPECT_EQ(run({"list"}).status, 66);
  const Outcome upgraded = edhost({"upgrade", upgrader});
  ASSERT_EQ(upgraded.status, 0) << upgraded.out << upgraded.err;
  EXPECT_TRUE(contains(upgraded.out, "Brought the store")) << upgraded.out;
  EXPECT_EQ(store().dump(), rows);
  EXPECT_TRUE(contains(run({"history"}).out, "has no recorded change")) << run({"history"}).out;
  const Outcome del = run({"deleteeventdest", "--id", "5", "--force"});
  ASSERT_EQ(del.status, 0) << del.out << del.err;
  const std::vector<std::string> all = changes();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(contains(all[0], "|deleteeventdest|deleted destination 5, rewrote 2 situations"))
      << all[0];
  ASSERT_EQ(run({"undo", newest(), "--yes"}).status, 0);
  EXPECT_EQ(store().dump(), rows);
  const Outcome again = edhost({"upgrade", upgrader});
  EXPECT_TRUE(contains(again.out, "nothing to upgrade")) << again.out;
}

E2E_BOTH_STORES(History);

// PostgreSQL: the history belongs to the owner role; an administrator may
// read it, and neither forge, change nor delete a record of it.
TEST(PostgresHistory, AdministratorCannotForgeChangeOrDeleteHistory) {
  PGTEST_REQUIRE_SERVER();
  ScratchStore store(Kind::postgres, "histforge");
  store->destination(5, "Relay");
  store->situation("A", "TDST=5");
  bool ok = true;
  pgtest::Server &server = pgtest::Server::shared();
  const std::string admins =
      server.psql(store->name(), "SELECT admin_role FROM o4srv.edhost_store", &ok);
  store->exec("CREATE ROLE admin_forge LOGIN; GRANT \"" + admins + "\" TO admin_forge");
  const std::string admin = store->nameFor("admin_forge");
  for (const char *sql : {
           "INSERT INTO o4srv.edhost_changes (txid, made_at, account, outside) VALUES (1, now(), "
           "'someone', false)",
           "UPDATE o4srv.edhost_changes SET account = 'someone'",
           "DELETE FROM o4srv.edhost_history",
           "DELETE FROM o4srv.edhost_changes",
           "TRUNCATE o4srv.edhost_history",
           "ALTER TABLE o4srv.tsitdesc DISABLE TRIGGER edhost_record",
       }) {
    bool done = true;
    std::string err;
    server.psql(admin, sql, &done, &err);
    EXPECT_FALSE(done) << sql;
    EXPECT_TRUE(contains(err, "permission denied") || contains(err, "must be owner")) << err;
  }
  // A change made with psql by the administrator is recorded as made
  // outside edhost, with the role the server knows.
  bool done = true;
  std::string err;
  server.psql(admin, "UPDATE o4srv.tsitdesc SET sitinfo = 'TDST=7' WHERE sitname = 'A'", &done,
              &err);
  ASSERT_TRUE(done) << err;
  const std::vector<std::string> recorded = store->rows(
      "SELECT c.account || '|' || c.outside || '|' || h.row_key || '|' || h.row_after "
      "FROM o4srv.edhost_changes c JOIN o4srv.edhost_history h USING (change_no) "
      "ORDER BY change_no DESC LIMIT 1");
  EXPECT_EQ(recorded, std::vector<std::string>{"admin_forge|true|A|'A','TDST=7','','','900','Y'"});
}

// PostgreSQL: pruning runs as the owner role, which an administrator may
// not call on its own; the database administrator's GRANT EXECUTE allows
// a role.
TEST(PostgresHistory, PruningIsRefusedToAnAdministratorUntilGrantedExecute) {
  PGTEST_REQUIRE_SERVER();
  ScratchStore store(Kind::postgres, "histprune");
  store->destination(5, "Relay");
  bool ok = true;
  pgtest::Server &server = pgtest::Server::shared();
  const std::string admins =
      server.psql(store->name(), "SELECT admin_role FROM o4srv.edhost_store", &ok);
  store->exec("CREATE ROLE admin_prune LOGIN; GRANT \"" + admins + "\" TO admin_prune");
  const std::string admin = store->nameFor("admin_prune");
  const std::vector<std::string> history =
      store->rows("SELECT change_no FROM o4srv.edhost_changes ORDER BY 1");
  ASSERT_FALSE(history.empty());
  const Outcome refused = edhost({"--store", admin, "history", "--prune-before", "2999-01-01"});
  EXPECT_EQ(refused.status, 77) << refused.out << refused.err;
  EXPECT_TRUE(contains(refused.err, "GRANT EXECUTE ON FUNCTION o4srv.edhost_prune(timestamptz)"))
      << refused.err;
  EXPECT_EQ(store->rows("SELECT change_no FROM o4srv.edhost_changes ORDER BY 1"), history);
  // Nor may it call the function with psql.
  bool done = true;
  std::string err;
  server.psql(admin, "SELECT o4srv.edhost_prune('2999-01-01')", &done, &err);
  EXPECT_FALSE(done);
  EXPECT_TRUE(contains(err, "permission denied")) << err;
  // Allowed, a role that is no administrator may prune: it takes no lock
  // on the rows it may not change.
  store->exec(
      "CREATE ROLE pruner LOGIN; "
      "GRANT EXECUTE ON FUNCTION o4srv.edhost_prune(timestamptz) TO pruner");
  const Outcome allowed =
      edhost({"--store", store->nameFor("pruner"), "history", "--prune-before", "2999-01-01"});
  EXPECT_EQ(allowed.status, 0) << allowed.out << allowed.err;
  EXPECT_EQ(store->rows("SELECT account || '|' || command FROM o4srv.edhost_changes"),
            std::vector<std::string>{"pruner|history"});
}

// The connection lost while the COMMIT was being answered: the server is
// asked again with the transaction's ID, and says what became of it. The
// server is made to hold the COMMIT (a deferred trigger that sleeps, a
// synchronous standby that never answers) while the superuser terminates
// the backend.
class LostCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    PGTEST_REQUIRE_SERVER();
    store_ = std::make_unique<ScratchStore>(Kind::postgres, "lostcommit");
    (*store_)->destination(5, "Relay");
    (*store_)->situation("A", "SEV=1;TDST=5");
    const std::string name = (*store_)->name();  // "host=... user=ROLE"
    const std::size_t from = name.find("user=") + 5;
    role_ = name.substr(from, name.find(' ', from) - from);
  }
  void TearDown() override {
    if (store_ != nullptr) {
      pgtest::Server &server = pgtest::Server::shared();
      bool ok = true;
      server.psql(server.connectionString("postgres", pgtest::Server::superuser()),
                  "ALTER SYSTEM RESET synchronous_standby_names; SELECT pg_reload_conf()", &ok);
    }
  }
  // Runs the delete, waits until its backend waits for WAIT (a wait_event),
  // runs WHILE as the superuser and terminates the backend.
  Outcome deleteAndTerminate(const std::string &wait, const std::string &whileHeld = "") {
    Child child = spawn({"--store", (*store_)->name(), "deleteeventdest", "--id", "5", "--force"});
    bool held = false;
    for (int i = 0; i < 200 && !held; ++i) {
      held = !(*store_)
                  ->rows("SELECT pid FROM pg_stat_activity WHERE usename = " + lit(role_) +
                         " AND wait_event = " + lit(wait))
                  .empty();
      if (!held) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    EXPECT_TRUE(held) << "the COMMIT was never held at " << wait;
    if (!whileHeld.empty()) {
      (*store_)->exec(whileHeld);
    }
    (*store_)->rows("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = " +
                    lit(role_) + " AND wait_event = " + lit(wait));
    return finish(child, "");
  }
  void slowAtCommit() {
    (*store_)->exec(
        "CREATE FUNCTION public.slow() RETURNS trigger LANGUAGE plpgsql AS "
        "$$BEGIN PERFORM pg_sleep(60); RETURN NULL; END$$; "
        "CREATE CONSTRAINT TRIGGER slow AFTER UPDATE ON o4srv.tsitdesc DEFERRABLE INITIALLY "
        "DEFERRED FOR EACH ROW EXECUTE FUNCTION public.slow()");
  }
  std::unique_ptr<ScratchStore> store_;
  std::string role_;
};

TEST_F(LostCommit, CommittedAfterAllIsNotedAndEndsAsUsual) {
  if (store_ == nullptr) {
    return;
  }
  const auto before = (*store_)->dump();
  // The COMMIT is written locally, then waits for a standby that is not there.
  (*store_)->exec("ALTER SYSTEM SET synchronous_standby_names = 'nobody'");
  (*store_)->rows("SELECT pg_reload_conf()");
  const Outcome run = deleteAndTerminate("SyncRep");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "edhost: note: the connection was lost at the commit")) << run.err;
  EXPECT_TRUE(contains(run.err, "was committed")) << run.err;
  EXPECT_EQ(count(run.err, "\n"), 1u) << run.err;
  EXPECT_NE((*store_)->dump(), before);
  EXPECT_TRUE((*store_)->rows("SELECT 1 FROM o4srv.evntserver WHERE id = 5").empty());
}

TEST_F(LostCommit, NotCommittedSaysNothingWasChanged) {
  if (store_ == nullptr) {
    return;
  }
  slowAtCommit();
  const auto before = (*store_)->dump();
  const std::vector<std::string> history =
      (*store_)->rows("SELECT change_no FROM o4srv.edhost_changes ORDER BY 1");
  const Outcome run = deleteAndTerminate("PgSleep");
  EXPECT_EQ(run.status, 69) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "was not committed")) << run.err;
  EXPECT_TRUE(contains(run.err, "is unchanged")) << run.err;
  EXPECT_FALSE(contains(run.err, "is unknown")) << run.err;
  EXPECT_EQ((*store_)->dump(), before);
  EXPECT_EQ((*store_)->rows("SELECT change_no FROM o4srv.edhost_changes ORDER BY 1"), history);
}

// The server cannot be asked again (here: the role may no longer log in):
// the outcome is unknown, with the transaction and how to look it up.
TEST_F(LostCommit, UnreachableSaysTheOutcomeIsUnknownWithTheTransaction) {
  if (store_ == nullptr) {
    return;
  }
  slowAtCommit();
  const Outcome run = deleteAndTerminate("PgSleep", "ALTER ROLE \"" + role_ + "\" NOLOGIN");
  (*store_)->exec("ALTER ROLE \"" + role_ + "\" LOGIN");
  EXPECT_EQ(run.status, 75) << run.out << run.err;
  EXPECT_TRUE(contains(run.err,
                       "the connection to the store was lost while the changes of "
                       "deleteeventdest were being committed"))
      << run.err;
  EXPECT_TRUE(contains(run.err, "is unknown")) << run.err;
  EXPECT_TRUE(contains(run.err, "look it up later with: SELECT txid_status(")) << run.err;
}

}  // namespace
}  // namespace e2e
