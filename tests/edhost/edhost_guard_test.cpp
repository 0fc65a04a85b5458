// SPDX-License-Identifier: Apache-2.0
// The host's own guards, on both stores, against a command library of
// someone else's: what an account that is not an administrator may not
// change, the statements only the host may send, and a host service that
// fails while the command runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

class Guard : public StoreTest {
 protected:
  Outcome hostile(const std::vector<std::string> &words) {
    std::vector<std::string> args{"--store", store().name(), "--plugin", EDHOST_TEST_HOSTILE,
                                  "hostile"};
    args.insert(args.end(), words.begin(), words.end());
    return edhost(args);
  }
};

// A library that never asks getUserAuthorization still cannot change the
// store for an account that is not an administrator.
TEST_P(Guard, NonAdministratorChangesNothingWhateverTheLibrarySends) {
  store().destination(5, "Relay");
  store().situation("A", "TDST=5");
  store().authorise(false);
  const auto before = store().dump();
  const Outcome run = hostile({"write"});
  EXPECT_EQ(count(run.out, "\n0 "), 0u) << "no write was accepted: " << run.out;
  EXPECT_EQ(count(run.out, "\n"), 3u) << run.out;
  EXPECT_TRUE(contains(run.err, "not an administrator")) << run.err;
  EXPECT_EQ(store().dump(), before);

  // For an administrator the same statements go through.
  store().authorise(true);
  const Outcome admin = hostile({"write"});
  EXPECT_EQ(admin.status, 0) << admin.err;
  EXPECT_FALSE(store().hasDestination(5));
  EXPECT_TRUE(store().hasDestination(9));
}

// What only the host may do is refused, whoever runs the command.
TEST_P(Guard, StatementsOnlyTheHostMaySendAreRefused) {
  store().destination(5, "Relay");
  const auto before = store().dump();
  std::vector<std::string> statements = {
      "SELECT 1; DELETE FROM O4SRV.EVNTSERVER WHERE ID=5",
      "COMMIT",
      "ROLLBACK",
      "BEGIN",
      "SAVEPOINT x",
      "CREATE TABLE O4SRV.EXTRA (X TEXT)",
      "DROP TABLE O4SRV.TSITDESC",
      "ALTER TABLE O4SRV.EVNTSERVER ADD COLUMN X TEXT",
  };
  if (store().kind() == Kind::sqlite) {
    statements.insert(
        statements.end(),
        {"ATTACH DATABASE '/tmp/edhost-other.db' AS OTHER", "PRAGMA O4SRV.journal_mode = DELETE",
         "INSERT INTO O4SRV.EDHOST_ADMINS (ACCOUNT, GRANTED_BY) VALUES ('x', 'x')",
         "DELETE FROM O4SRV.EDHOST_ADMINS"});
  } else {
    statements.insert(statements.end(),
                      {"SET search_path TO pg_catalog", "GRANT ALL ON O4SRV.EVNTSERVER TO PUBLIC",
                       "LOCK TABLE O4SRV.EVNTSERVER", "COPY O4SRV.EVNTSERVER TO STDOUT"});
  }
  std::vector<std::string> words{"forbidden"};
  words.insert(words.end(), statements.begin(), statements.end());
  const Outcome run = hostile(words);
  for (const std::string &sql : statements) {
    EXPECT_FALSE(contains(run.out, "\n0 " + sql + "\n") || run.out.rfind("0 " + sql + "\n", 0) == 0)
        << "accepted: " << sql << "\n"
        << run.out;
    EXPECT_TRUE(contains(run.out, " " + sql + "\n")) << sql << "\n" << run.out;
  }
  EXPECT_EQ(run.status, 8) << "a refused statement undoes the command";
  EXPECT_EQ(store().dump(), before);
  EXPECT_TRUE(store().hasDestination(5));
}

// A response the host cannot turn into rows ends the command: it is undone
// and reported, since the library cannot tell the host.
TEST_P(Guard, FailedHostServiceUndoesTheCommand) {
  store().destination(5, "Relay");
  store().situation("A", "TDST=5");
  const auto before = store().dump();
  const Outcome run = hostile({"misread"});
  EXPECT_EQ(run.status, 69) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "2 columns where the command expected 1")) << run.err;
  EXPECT_TRUE(contains(run.err, "unchanged")) << run.err;
  EXPECT_EQ(store().dump(), before);
}

// A library that writes into the escaped values of a response it was handed
// reads what the text now says, not the rows the host kept of it.
TEST_P(Guard, ALibraryReadsTheEscapedValuesItWroteIntoAResponse) {
  const Outcome run = hostile({"rewrite"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // "O'Brien & <co>" and "tab\x01", then "P'Brien & <co>" and "tax\x01".
  EXPECT_EQ(run.out,
            "0\n"
            "parse 0: 4f27427269656e2026203c636f3e 74616201\n"
            "parse 0: 5027427269656e2026203c636f3e 74617801\n");
}

// A refusal that comes after an accepted write undoes that write too.
TEST_P(Guard, RefusalAfterAnAcceptedWriteUndoesIt) {
  store().destination(5, "Relay");
  const auto before = store().dump();
  const Outcome run = hostile({"writethenrefused"});
  EXPECT_TRUE(run.out.rfind("0 DELETE FROM O4SRV.EVNTSERVER WHERE ID=5\n", 0) == 0) << run.out;
  EXPECT_FALSE(contains(run.out, "\n0 INSERT")) << run.out;
  EXPECT_EQ(run.status, 8) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "The store refused:\n  INSERT INTO O4SRV.EVNTSERVER")) << run.err;
  EXPECT_TRUE(contains(run.err, "hostile did not complete, so its changes were undone")) << run.err;
  EXPECT_EQ(store().dump(), before);
  EXPECT_TRUE(store().hasDestination(5));
}

// A return code that no command returns is the library's fault: the
// accepted write is undone and the host says so with its own status.
TEST_P(Guard, ReturnCodeOutsideTheCommandsRangeUndoesTheCommand) {
  for (const char *rc : {"-1", "64", "255"}) {
    SCOPED_TRACE(rc);
    store().clear();
    store().destination(5, "Relay");
    const auto before = store().dump();
    const Outcome run = hostile({"returns", rc});
    EXPECT_EQ(run.out, "0 DELETE FROM O4SRV.EVNTSERVER WHERE ID=5\n");
    EXPECT_EQ(run.status, 70) << run.err;
    EXPECT_TRUE(contains(run.err, std::string("edhost: hostile returned ") + rc +
                                      ", which is not a command return code; "))
        << run.err;
    EXPECT_TRUE(contains(run.err, " is unchanged.\n")) << run.err;
    EXPECT_EQ(store().dump(), before);
  }
}

// --keep-going keeps what the store accepted around a statement it refused;
// a command that fails on its own after an accepted write, with nothing
// refused, stopped half way: its write is undone and not reported as done.
TEST_P(Guard, KeepGoingKeepsNothingOfACommandThatFailedOnItsOwn) {
  for (const char *rc : {"6", "8"}) {
    SCOPED_TRACE(rc);
    store().clear();
    store().destination(5, "Relay");
    const auto before = store().dump();
    const Outcome run = edhost({"--keep-going", "--store", store().name(), "--plugin",
                                EDHOST_TEST_HOSTILE, "hostile", "returns", rc});
    EXPECT_EQ(run.out, "0 DELETE FROM O4SRV.EVNTSERVER WHERE ID=5\n");
    EXPECT_EQ(run.status, std::atoi(rc)) << run.err;
    EXPECT_EQ(run.err.rfind("edhost: hostile did not complete, so its changes were undone; ", 0),
              0u)
        << run.err;
    EXPECT_TRUE(contains(run.err, " is unchanged.\n")) << run.err;
    EXPECT_EQ(count(run.err, "\n"), 1u) << run.err;
    EXPECT_EQ(store().dump(), before);
    EXPECT_TRUE(store().hasDestination(5));
  }
}

E2E_BOTH_STORES(Guard);

// A value that cannot travel exactly as text (a NUL inside, a BLOB) makes
// the request fail with a fault naming the row, so the command's query is
// not accepted and nothing changes: cut at the NUL, "A\0B" would have
// rewritten the situation named "A". (Bytes that are not UTF-8 travel
// exactly: the commands end to end show it.)
TEST(SqliteValues, ValuesThatCannotTravelAsTextChangeNothing) {
  struct Case {
    const char *what;
    const char *name;     // an SQL expression
    const char *sitinfo;  // an SQL expression
    const char *shown;
  };
  const std::string nul =
      "holds a NUL byte (a command library's copy of it would end there) and cannot be passed "
      "on exactly";
  const Case cases[] = {
      {"NUL in a name", "CAST(X'410042' AS TEXT)", "'TDST=5,6'", nul.c_str()},
      {"NUL in a SITINFO", "'B'", "CAST(X'544453543D352C3600583D31' AS TEXT)", nul.c_str()},
      {"BLOB name", "X'4142'", "'TDST=5'", "is a BLOB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchStore store(Kind::sqlite, "values");
    store->destination(5, "Relay");
    store->situation("A", "TDST=5,7");
    store->exec(std::string("INSERT INTO TSITDESC (SITNAME, SITINFO) VALUES (") + c.name + ", " +
                c.sitinfo + ")");
    const auto before = store->dump();
    const Outcome run =
        edhost({"--store", store->name(), "deleteeventdest", "--id", "5", "--force"});
    EXPECT_EQ(run.status, 8) << run.out << run.err;
    EXPECT_TRUE(contains(run.err, c.shown)) << run.err;
    EXPECT_TRUE(contains(run.err, "deleteeventdest did not complete, so its changes were undone"))
        << run.err;
    EXPECT_TRUE(contains(run.err, "row ")) << "the fault names the row: " << run.err;
    EXPECT_EQ(store->dump(), before);
    EXPECT_EQ(store->sitinfo("A"), "TDST=5,7");
  }
}

// An UPDATE the store accepted but that changed no row (a trigger that
// ignores it) is not accepted: the delete is undone and the user told.
TEST(SqliteValues, UpdateThatChangedNoRowIsNotAccepted) {
  ScratchStore store(Kind::sqlite, "ignored");
  store->destination(5, "Relay");
  store->situation("A", "TDST=5,6");
  store->situation("B", "TDST=5,7");
  store->exec(
      "CREATE TRIGGER ignore_b BEFORE UPDATE ON TSITDESC WHEN OLD.SITNAME = 'B' "
      "BEGIN SELECT RAISE(IGNORE); END");
  const auto before = store->dump();
  const Outcome run = edhost({"--store", store->name(), "deleteeventdest", "--id", "5", "--force"});
  EXPECT_EQ(run.status, 8) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "the update of situation B: ")) << run.err;
  EXPECT_TRUE(contains(run.err, "changed no row")) << run.err;
  EXPECT_EQ(store->dump(), before);
}

// Account names with control characters are shown escaped.
TEST(SqliteValues, AccountNamesAreShownEscaped) {
  ScratchStore store(Kind::sqlite, "escaped");
  const std::string odd = "evil\x1b[2J\nroot";
  const Outcome granted = edhost({"--store", store->name(), "grant", odd, "--force"});
  EXPECT_EQ(granted.status, 0) << granted.err;
  const Outcome listed = edhost({"list", "admins", store->name()});
  for (const Outcome *o : {&granted, &listed}) {
    EXPECT_FALSE(contains(o->out + o->err, "\x1b[")) << "raw escape shown";
    EXPECT_TRUE(contains(o->out, "evil\\x1b[2J\\nroot")) << o->out;
  }
}

}  // namespace
