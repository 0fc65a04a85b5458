// SPDX-License-Identifier: Apache-2.0
// The PostgreSQL store's roles, end to end on a server of the test's own:
// who owns the store's objects, who is an administrator, the waits of grant
// and revoke, the server's own limits, and the names of the roles.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "pgserver.h"

namespace {

using e2e::contains;
using e2e::edhost;
using e2e::Kind;
using e2e::lit;
using e2e::Outcome;
using e2e::ScratchStore;

pgtest::Server &server() { return pgtest::Server::shared(); }

// SQL run by a role of the test's choice; true when the server accepted it.
bool runAs(const std::string &conninfo, const std::string &sql, std::string *err = nullptr) {
  bool ok = true;
  std::string ignored;
  server().psql(conninfo, sql, &ok, err != nullptr ? err : &ignored);
  return ok;
}

std::string superuserOf(const std::string &db) {
  return server().connectionString(db, pgtest::Server::superuser());
}

std::string valueOf(const std::string &conninfo, const std::string &sql) {
  bool ok = true;
  std::string err;
  const std::string text = server().psql(conninfo, sql, &ok, &err);
  EXPECT_TRUE(ok) << err << "\n" << sql;
  return text;
}

// A database as a database administrator sets one up for a store: owned by
// a role that may log in and create roles, as which init runs.
struct Database {
  std::string name;
  std::string owner;
  std::string store;  // the connection string as the owner
  std::string super;  // the same as the superuser
};

Database makeDatabase(const std::string &name, const std::string &owner) {
  const std::string super = superuserOf("postgres");
  std::string err;
  EXPECT_TRUE(runAs(super,
                    "CREATE DATABASE \"" + name +
                        "\" TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'",
                    &err))
      << err;
  EXPECT_TRUE(runAs(super,
                    "DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = " + lit(owner) +
                        ") THEN CREATE ROLE \"" + owner + "\" LOGIN CREATEROLE; END IF; END$$; " +
                        "ALTER DATABASE \"" + name + "\" OWNER TO \"" + owner + "\"",
                    &err))
      << err;
  return {name, owner, server().connectionString(name, owner), superuserOf(name)};
}

struct Roles {
  std::string admins;
  std::string owner;
};

Roles rolesOf(const std::string &conninfo) {
  const std::string row =
      valueOf(conninfo, "SELECT admin_role || '|' || owner_role FROM o4srv.edhost_store");
  const std::size_t bar = row.find('|');
  return {row.substr(0, bar), bar == std::string::npos ? "" : row.substr(bar + 1)};
}

std::string initAccountOf(ScratchStore &store) {
  return "owner_" + store->rows("SELECT current_database()").at(0);
}

// After revoke, the account that ran init can do no more to the store than
// any role that is not an administrator: the store's objects belong to a
// role that nobody logs in as, whose member it is only during init.
TEST(PostgresRoles, InitAccountHasNoPowerLeftAfterRevoke) {
  PGTEST_REQUIRE_SERVER();
  ScratchStore store(Kind::postgres, "powerless");
  store->destination(5, "Relay");
  store->situation("A", "TDST=5,6");
  const std::string self = initAccountOf(store);
  const Roles roles = rolesOf(store->name());
  const std::string mine = store->name();

  EXPECT_EQ(store->rows("SELECT rolcanlogin FROM pg_roles WHERE rolname = " + lit(roles.owner)),
            std::vector<std::string>{"f"});
  EXPECT_EQ(store->rows("SELECT count(*) FROM pg_auth_members WHERE roleid = "
                        "(SELECT oid FROM pg_roles WHERE rolname = " +
                        lit(roles.owner) + ")"),
            std::vector<std::string>{"0"})
      << "nobody stays a member of the owner role after init";

  store->exec("CREATE ROLE bob_powerless LOGIN");
  Outcome run = edhost({"--store", mine, "grant", "bob_powerless"});
  ASSERT_EQ(run.status, 0) << run.err;
  run = edhost({"--store", store->nameFor("bob_powerless"), "revoke", self});
  ASSERT_EQ(run.status, 0) << run.err;
  // What CREATEROLE still gives it: the README says to take it away.
  store->exec("ALTER ROLE " + self + " NOCREATEROLE");

  const auto before = store->dump();
  const std::string attempts[] = {
      "UPDATE o4srv.tsitdesc SET sitinfo = 'TDST=5,6;' WHERE sitname = 'A'",
      "DELETE FROM o4srv.evntserver WHERE id = 5",
      "INSERT INTO o4srv.evntserver (id, srvrname) VALUES (9, 'Mine')",
      "CREATE OR REPLACE FUNCTION edhost_dialect.star_like(text, text) RETURNS boolean "
      "LANGUAGE sql IMMUTABLE AS $$SELECT $1 = $2$$",
      "CREATE FUNCTION edhost_dialect.upper(text) RETURNS text LANGUAGE sql AS $$SELECT $1$$",
      "ALTER TABLE o4srv.tsitdesc DISABLE TRIGGER ALL",
      "CREATE TRIGGER t BEFORE UPDATE ON o4srv.tsitdesc FOR EACH ROW EXECUTE FUNCTION "
      "suppress_redundant_updates_trigger()",
      "DROP SCHEMA edhost_dialect CASCADE",
      "UPDATE o4srv.edhost_store SET admin_role = 'mine'",
      "GRANT \"" + roles.admins + "\" TO " + self,
      "GRANT \"" + roles.owner + "\" TO " + self,
      "SET ROLE \"" + roles.owner + "\"",
  };
  for (const std::string &sql : attempts) {
    std::string err;
    EXPECT_FALSE(runAs(mine, sql, &err)) << "the init account could still run: " << sql;
  }
  EXPECT_EQ(store->dump(), before);
  run = edhost({"--store", mine, "deleteeventdest", "--id", "5", "--force"});
  EXPECT_EQ(run.status, 2) << run.out << run.err;
  const Outcome listed = edhost({"list", mine});
  EXPECT_EQ(listed.status, 0) << "the store still opens: " << listed.err;
}

// A dialect or an ownership that is not exactly what init made is refused
// at open, before any command runs; upgrade, run by a superuser, makes it
// so again. The first change keeps the dialect's probe passing while LIKE
// skips some rows.
TEST(PostgresRoles, StoreChangedSinceInitIsRefusedAtOpen) {
  PGTEST_REQUIRE_SERVER();
  ScratchStore store(Kind::postgres, "tampered");
  store->destination(5, "Relay");
  store->situation("Hidden_secret", "TDST=5");
  const std::string self = initAccountOf(store);
  const Roles roles = rolesOf(store->name());
  const std::string owner = "\"" + roles.owner + "\"";
  struct Case {
    std::string change;
    const char *shown;
    // What upgrade will not drop itself, left for the database administrator.
    std::string theirs = "";
  };
  const Case cases[] = {
      {"CREATE OR REPLACE FUNCTION edhost_dialect.star_like(text, text) RETURNS boolean "
       "LANGUAGE sql IMMUTABLE PARALLEL SAFE AS $$SELECT CASE WHEN $1 OPERATOR(pg_catalog.~~) "
       "'%secret%' THEN false ELSE $1 OPERATOR(pg_catalog.~~) "
       "pg_catalog.replace(pg_catalog.replace("
       "pg_catalog.replace(pg_catalog.replace($2, '\\', '\\\\'), '%', '\\%'), '_', '\\_'), '*', "
       "'%') END$$",
       "the function edhost_dialect.star_like is missing, changed"},
      {"ALTER FUNCTION edhost_dialect.star_like(text, text) OWNER TO " + self,
       "the function edhost_dialect.star_like"},
      {"ALTER FUNCTION edhost_dialect.star_like(text, text) SECURITY DEFINER",
       "the function edhost_dialect.star_like"},
      {"ALTER OPERATOR edhost_dialect.~~ (text, text) OWNER TO " + self,
       "the operator edhost_dialect.~~"},
      {"DROP OPERATOR edhost_dialect.~~ (text, text)", "the operator edhost_dialect.~~ is missing"},
      {"CREATE FUNCTION edhost_dialect.upper(text) RETURNS text LANGUAGE sql AS $$SELECT $1$$",
       "not the only function of edhost_dialect", "DROP FUNCTION edhost_dialect.upper(text)"},
      {"ALTER SCHEMA edhost_dialect OWNER TO " + self,
       "the schema edhost_dialect does not belong to its owner role"},
      {"GRANT CREATE ON SCHEMA edhost_dialect TO PUBLIC", "may create objects in edhost_dialect"},
      {"ALTER SCHEMA o4srv OWNER TO " + self, "the schema o4srv does not belong"},
      {"ALTER TABLE o4srv.tsitdesc OWNER TO " + self, "a table of the schema o4srv"},
      {"GRANT " + owner + " TO " + self, "has members"},
      {"ALTER ROLE " + owner + " LOGIN", "can log in"},
  };
  const std::string super = store->nameFor(pgtest::Server::superuser());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.change);
    store->exec(c.change);
    const Outcome run =
        edhost({"--store", store->name(), "deleteeventdest", "--id", "5", "--force"});
    EXPECT_EQ(run.status, 66) << run.out << run.err;
    EXPECT_TRUE(contains(run.err, "the store is not as edhost init made it: ")) << run.err;
    EXPECT_TRUE(contains(run.err, c.shown)) << run.err;
    EXPECT_TRUE(contains(run.err, "edhost upgrade")) << run.err;
    EXPECT_TRUE(store->hasDestination(5));
    if (!c.theirs.empty()) {
      const Outcome refused = edhost({"upgrade", super});
      EXPECT_EQ(refused.status, 69) << refused.out << refused.err;
      EXPECT_TRUE(contains(refused.err, "depend on it")) << refused.err;
      store->exec(c.theirs);
    }
    const Outcome upgraded = edhost({"upgrade", super});
    EXPECT_EQ(upgraded.status, 0) << upgraded.out << upgraded.err;
    EXPECT_TRUE(
        contains(upgraded.out, c.theirs.empty() ? "Brought the store" : "nothing to upgrade"))
        << upgraded.out;
    const Outcome listed = edhost({"list", store->name()});
    EXPECT_EQ(listed.status, 0) << "made as init made it: " << listed.err;
  }
  const Outcome again = edhost({"upgrade", store->name()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(contains(again.out, "in the current form; nothing to upgrade")) << again.out;
  const Outcome deleted =
      edhost({"--store", store->name(), "deleteeventdest", "--id", "5", "--force"});
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(store->sitinfo("Hidden_secret"), "") << "the restored dialect selects every row";
}

// The objects of a store made by an earlier edhost belong to the role that
// ran init: such a store is refused with the command that upgrades it, and
// after the upgrade that role keeps no power once revoked.
TEST(PostgresRoles, StoreOfTheEarlierFormIsRefusedUntilUpgraded) {
  PGTEST_REQUIRE_SERVER();
  const Database db = makeDatabase("earlier_form", "earlier_owner");
  const std::string adminRole = "edhost_admins_earlier_form";
  // What init made before: everything belongs to the account that runs it.
  const std::string earlier = R"sql(
BEGIN;
CREATE SCHEMA edhost_dialect;
GRANT USAGE ON SCHEMA edhost_dialect TO PUBLIC;
CREATE FUNCTION edhost_dialect.star_like(text, text) RETURNS boolean
  LANGUAGE sql IMMUTABLE PARALLEL SAFE
  AS $$SELECT $1 OPERATOR(pg_catalog.~~) pg_catalog.replace(pg_catalog.replace(
       pg_catalog.replace(pg_catalog.replace($2, '\', '\\'), '%', '\%'), '_', '\_'), '*', '%')$$;
CREATE OPERATOR edhost_dialect.~~ (LEFTARG = text, RIGHTARG = text,
  FUNCTION = edhost_dialect.star_like);
CREATE SCHEMA o4srv;
CREATE TABLE o4srv.evntserver (
  id          integer PRIMARY KEY CHECK (id BETWEEN 0 AND 999),
  srvrname    text NOT NULL CHECK (octet_length(srvrname) BETWEEN 1 AND 128),
  description text NOT NULL DEFAULT '',
  srvrtype    text NOT NULL DEFAULT '',
  defaultsrvr text NOT NULL DEFAULT 'N' CHECK (defaultsrvr IN ('Y', 'N')),
  host1 text, host2 text, host3 text, host4 text,
  host5 text, host6 text, host7 text, host8 text
);
CREATE UNIQUE INDEX evntserver_one_default ON o4srv.evntserver (defaultsrvr)
  WHERE defaultsrvr = 'Y';
CREATE TABLE o4srv.tsitdesc (
  sitname     text PRIMARY KEY CHECK (octet_length(sitname) BETWEEN 1 AND 31),
  sitinfo     text NOT NULL DEFAULT '' CHECK (octet_length(sitinfo) <= 127),
  description text NOT NULL DEFAULT '',
  condition   text NOT NULL DEFAULT '',
  "interval"  integer NOT NULL DEFAULT 900 CHECK ("interval" > 0),
  autostart   text NOT NULL DEFAULT 'Y' CHECK (autostart IN ('Y', 'N'))
);
CREATE TABLE o4srv.edhost_store (
  schema_version integer NOT NULL,
  admin_role     text NOT NULL
);
GRANT USAGE ON SCHEMA o4srv TO PUBLIC;
GRANT SELECT ON ALL TABLES IN SCHEMA o4srv TO PUBLIC;
CREATE ROLE edhost_admins_earlier_form NOLOGIN;
GRANT edhost_admins_earlier_form TO CURRENT_USER WITH ADMIN OPTION;
GRANT INSERT, UPDATE, DELETE ON o4srv.evntserver, o4srv.tsitdesc TO edhost_admins_earlier_form;
INSERT INTO o4srv.edhost_store (schema_version, admin_role) VALUES (1, 'edhost_admins_earlier_form');
INSERT INTO o4srv.evntserver (id, srvrname, defaultsrvr) VALUES (0, 'Default', 'Y'), (5, 'Relay', 'N');
INSERT INTO o4srv.tsitdesc (sitname, sitinfo) VALUES ('A', 'TDST=5,6');
COMMIT;
)sql";
  std::string err;
  ASSERT_TRUE(runAs(db.store, earlier, &err)) << err;

  Outcome run = edhost({"--store", db.store, "deleteeventdest", "--id", "5", "--force"});
  EXPECT_EQ(run.status, 66) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "made by an earlier edhost")) << run.err;
  EXPECT_TRUE(contains(run.err, "edhost upgrade STORE")) << run.err;

  // A role with no rights over the store cannot upgrade it, and changes nothing.
  ASSERT_TRUE(runAs(db.super, "CREATE ROLE nobody_earlier LOGIN CREATEROLE", &err)) << err;
  run = edhost({"upgrade", server().connectionString(db.name, "nobody_earlier")});
  EXPECT_EQ(run.status, 69) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "cannot upgrade store")) << run.err;
  EXPECT_EQ(valueOf(db.super, "SELECT schema_version FROM o4srv.edhost_store"), "1");

  run = edhost({"--dry-run", "upgrade", db.store});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "Dry run: would bring the store")) << run.out;
  EXPECT_EQ(valueOf(db.super, "SELECT schema_version FROM o4srv.edhost_store"), "1");
  EXPECT_EQ(
      valueOf(db.super, "SELECT count(*) FROM pg_roles WHERE rolname LIKE 'edhost_owner_earlier%'"),
      "0");

  run = edhost({"upgrade", db.store});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "Brought the store")) << run.out;
  const Roles roles = rolesOf(db.super);
  EXPECT_EQ(roles.admins, adminRole) << "an earlier store keeps its administrator role";
  EXPECT_EQ(valueOf(db.super, "SELECT nspowner::regrole FROM pg_namespace WHERE nspname = 'o4srv'"),
            roles.owner);

  run = edhost({"--store", db.store, "deleteeventdest", "--id", "5", "--force"});
  EXPECT_EQ(run.status, 0) << "the account that ran init is still an administrator: " << run.err;
  EXPECT_EQ(valueOf(db.super, "SELECT sitinfo FROM o4srv.tsitdesc WHERE sitname = 'A'"), "TDST=6;");
  ASSERT_TRUE(runAs(db.super, "CREATE ROLE ann_earlier LOGIN", &err)) << err;
  ASSERT_EQ(edhost({"--store", db.store, "grant", "ann_earlier"}).status, 0);
  run = edhost({"--store", server().connectionString(db.name, "ann_earlier"), "revoke", db.owner});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(runAs(db.store, "UPDATE o4srv.tsitdesc SET sitinfo = ''", &err));
  EXPECT_FALSE(runAs(db.store,
                     "CREATE OR REPLACE FUNCTION edhost_dialect.star_like(text, text) RETURNS "
                     "boolean LANGUAGE sql IMMUTABLE AS $$SELECT false$$",
                     &err));
  run = edhost({"upgrade", db.store});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "nothing to upgrade")) << run.out;
}

// An administrator is a role that holds the administrator role's rights
// without SET ROLE. A NOINHERIT member holds none: grant refuses it, and it
// neither shows as one nor counts as one, so revoking every other
// administrator cannot leave the store to it.
TEST(PostgresRoles, AdministratorsAreRolesThatHoldTheRights) {
  PGTEST_REQUIRE_SERVER();
  ScratchStore store(Kind::postgres, "inherit");
  store->destination(5, "Relay");
  const std::string self = initAccountOf(store);
  const Roles roles = rolesOf(store->name());
  const std::string mine = store->name();
  store->exec("CREATE ROLE carol_inherit LOGIN NOINHERIT");

  Outcome run = edhost({"--store", mine, "grant", "carol_inherit"});
  EXPECT_EQ(run.status, 77) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "NOINHERIT")) << run.err;
  EXPECT_TRUE(store
                  ->rows("SELECT 1 FROM pg_auth_members WHERE member = "
                         "(SELECT oid FROM pg_roles WHERE rolname = 'carol_inherit')")
                  .empty())
      << "the refused grant changed nothing";

  // Made a member behind edhost's back, she is still no administrator.
  store->exec("GRANT \"" + roles.admins + "\" TO carol_inherit");
  run = edhost({"list", "admins", "--format", "csv", mine});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(contains(run.out, "carol_inherit")) << run.out;
  EXPECT_TRUE(contains(run.out, self)) << run.out;
  run = edhost({"--store", mine, "revoke", self});
  EXPECT_EQ(run.status, 77) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "last administrator")) << run.err;
  run = edhost({"--store", store->nameFor("carol_inherit"), "deleteeventdest", "--id", "5", "-f"});
  EXPECT_EQ(run.status, 2) << run.err;

  // A member of a group that is a member holds the rights: listed, counted,
  // and not revoked by taking away a membership it does not have.
  store->exec(
      "CREATE ROLE team_inherit NOLOGIN; GRANT \"" + roles.admins +
      "\" TO team_inherit WITH ADMIN OPTION; CREATE ROLE dave_inherit LOGIN IN ROLE team_inherit");
  run = edhost({"list", "admins", "--format", "csv", mine});
  EXPECT_TRUE(contains(run.out, "dave_inherit")) << run.out;
  run = edhost({"--store", mine, "revoke", "dave_inherit"});
  EXPECT_EQ(run.status, 77) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "through another role")) << run.err;
  run = edhost({"--store", mine, "revoke", self});
  EXPECT_EQ(run.status, 0) << "dave is left: " << run.err;
  run = edhost({"--store", store->nameFor("dave_inherit"), "revoke", "team_inherit"});
  EXPECT_EQ(run.status, 77) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "last administrator")) << run.err;
  run = edhost({"--store", store->nameFor("dave_inherit"), "deleteeventdest", "--id", "5", "-f"});
  EXPECT_EQ(run.status, 0) << run.err;
}

// The lock that grant and revoke take can be held by any role that may
// connect: their wait for it is bounded, and then the store is said to be
// busy.
TEST(PostgresRoles, GrantWaitsForTheAdministratorsLockABoundedTime) {
  PGTEST_REQUIRE_SERVER();
  ScratchStore store(Kind::postgres, "advisory");
  const Roles roles = rolesOf(store->name());
  store->exec("CREATE ROLE eve_advisory LOGIN; CREATE ROLE bob_advisory LOGIN");
  std::thread holder([&] {
    runAs(store->nameFor("eve_advisory"),
          "SELECT pg_advisory_lock(hashtext(" + lit(roles.admins) + ")); SELECT pg_sleep(60)");
  });
  bool held = false;
  for (int i = 0; i < 200 && !held; ++i) {
    held = !store->rows("SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND granted").empty();
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(held);
  const Outcome run = edhost({"--store", store->name(), "grant", "bob_advisory"});
  store->exec(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'eve_advisory'");
  holder.join();
  EXPECT_EQ(run.status, 69) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "the store is busy")) << run.err;
  EXPECT_TRUE(contains(run.err, "nothing was changed")) << run.err;
  const Outcome listed = edhost({"list", "admins", store->name()});
  EXPECT_FALSE(contains(listed.out, "bob_advisory")) << listed.out;
}

// A statement that the server cancels after its statement_timeout is not a
// store locked by another command.
TEST(PostgresRoles, StatementTimeoutIsToldAsSuch) {
  PGTEST_REQUIRE_SERVER();
  ScratchStore store(Kind::postgres, "timeout");
  store->destination(5, "Relay");
  store->situation("A", "TDST=5,6");
  store->exec(
      "CREATE FUNCTION o4srv.slow() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN PERFORM "
      "pg_sleep(2); RETURN NEW; END $f$; CREATE TRIGGER slow BEFORE UPDATE ON o4srv.tsitdesc "
      "FOR EACH ROW EXECUTE FUNCTION o4srv.slow(); ALTER ROLE " +
      initAccountOf(store) + " SET statement_timeout = '500ms'");
  const auto before = store->dump();
  const Outcome run = edhost({"--store", store->name(), "deleteeventdest", "--id", "5", "--force"});
  EXPECT_EQ(run.status, 69) << run.out << run.err;
  EXPECT_TRUE(contains(run.err, "the server cancelled the statement (after its statement_timeout"))
      << run.err;
  EXPECT_FALSE(contains(run.err, "locked by another command")) << run.err;
  EXPECT_EQ(store->dump(), before);
}

// The store's roles are named so that no two databases share them, and so
// that a database dropped and made again gets a store again.
TEST(PostgresRoles, RoleNamesDoNotCollideAndOutliveNoDatabase) {
  PGTEST_REQUIRE_SERVER();
  const std::string prefix(56, 'p');  // longer than the name's room in a role
  const Database first = makeDatabase(prefix + "_first", "names_owner");
  const Database second = makeDatabase(prefix + "_other", "names_owner");
  for (const Database *db : {&first, &second}) {
    const Outcome init = edhost({"init", db->store});
    EXPECT_EQ(init.status, 0) << db->name << ": " << init.err;
  }
  const Roles a = rolesOf(first.super);
  const Roles b = rolesOf(second.super);
  EXPECT_NE(a.admins, b.admins);
  EXPECT_NE(a.owner, b.owner);
  EXPECT_LE(a.admins.size(), 63u);
  valueOf(second.super, "CREATE ROLE zoe_names LOGIN");
  EXPECT_EQ(edhost({"--store", second.store, "grant", "zoe_names"}).status, 0);
  const Outcome listed = edhost({"list", "admins", first.store});
  EXPECT_FALSE(contains(listed.out, "zoe_names")) << "one store's grant is not the other's";

  // Dropped and made again: a store again, with roles of its own.
  const std::string postgres = superuserOf("postgres");
  valueOf(postgres, "DROP DATABASE \"" + first.name + "\" WITH (FORCE)");
  const Database again = makeDatabase(first.name, "names_owner");
  Outcome init = edhost({"init", again.store});
  EXPECT_EQ(init.status, 0) << init.err;
  EXPECT_NE(rolesOf(again.super).admins, a.admins);

  // A leftover role of the very name init picks is taken over when nothing
  // uses it, and refused, with what to drop, when something does.
  const Database fresh = makeDatabase("names_leftover", "names_owner");
  const std::string oid =
      valueOf(postgres, "SELECT oid FROM pg_database WHERE datname = 'names_leftover'");
  const std::string admins = "edhost_admins_names_leftover_" + oid;
  const std::string owner = "edhost_owner_names_leftover_" + oid;
  valueOf(postgres, "CREATE ROLE \"" + admins + "\" NOLOGIN; CREATE ROLE \"" + owner + "\" LOGIN");
  init = edhost({"init", fresh.store});
  EXPECT_EQ(init.status, 73) << init.out << init.err;
  EXPECT_TRUE(contains(init.err, "the role " + owner + " already exists and is in use"))
      << init.err;
  EXPECT_TRUE(contains(init.err, "DROP ROLE \"" + owner + "\"")) << init.err;
  EXPECT_EQ(valueOf(fresh.super, "SELECT count(*) FROM pg_namespace WHERE nspname = 'o4srv'"), "0");
  EXPECT_EQ(valueOf(postgres, "SELECT rolcanlogin FROM pg_roles WHERE rolname = " + lit(owner)),
            "t")
      << "a role in use is left as it was";
  valueOf(postgres, "ALTER ROLE \"" + owner + "\" NOLOGIN");
  init = edhost({"init", fresh.store});
  EXPECT_EQ(init.status, 0) << init.err;
  const Roles took = rolesOf(fresh.super);
  EXPECT_EQ(took.admins, admins);
  EXPECT_EQ(took.owner, owner);
}

}  // namespace
