// SPDX-License-Identifier: Apache-2.0
// The PostgreSQL store: the schema O4SRV in an existing database, reached
// through the client library, so that many administrators on many machines
// share one store. The database's roles are the security boundary: the
// members of the store's administrator role may change the tables, every
// other role that may connect can only read them.
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string_view>
#include <thread>

#include "common/text.h"
#include "store/backends.h"
#include "store/conninfo.h"
#include "store/history.h"
#include "store/libpq.h"
#include "store/rewrite.h"

namespace edhost {
namespace {

// 1: the objects belonged to the role that ran init. 2: they belong to a
// role of their own that nobody logs in as, and the store names it. 3: the
// history of every change, kept by that role's triggers.
constexpr int kSchemaVersion = 3;
// How often, and how long apart, edhost tries to reach the server again to
// learn what became of a commit whose answer was lost.
constexpr int kOutcomeTries = 4;
constexpr int kOutcomeWaitMilliseconds = 750;
// How long a command waits for another command's write lock, and grant and
// revoke for one another.
constexpr int kLockWaitSeconds = 5;
constexpr const char *kLockTimeout = "5s";
constexpr int kNameLimit = 63;  // bytes of a PostgreSQL identifier
constexpr unsigned kByteaType = 17;
// The rewrites sent without waiting between two points where the server
// answers them all; two such batches at most are outstanding, so that the
// answers waiting to be read stay few, whatever the number of rewrites.
constexpr std::size_t kPipelineBatch = 1024;
// The delete command's rewrite with its two values bound, prepared once a
// connection.
constexpr const char *kRewriteName = "edhost_rewrite";
constexpr const char *kRewriteSql = "UPDATE O4SRV.TSITDESC SET SITINFO=$1  WHERE SITNAME =$2";

// The LIKE dialect of the store: "*" stands for any run of characters and
// everything else for itself, case-sensitively. The function escapes the
// pattern's own wildcards and compares with the built-in operator, named by
// its schema so that it does not call itself; it is inlined into the query.
// Its body is also what the check at open compares the stored one with.
const char kStarLikeBody[] =
    R"sql(SELECT $1 OPERATOR(pg_catalog.~~) pg_catalog.replace(pg_catalog.replace(
       pg_catalog.replace(pg_catalog.replace($2, '\', '\\'), '%', '\%'), '_', '\_'), '*', '%'))sql";

// The dialect's objects, made as the owner role in its schema.
std::string dialectObjects() {
  return std::string(R"sql(
GRANT USAGE ON SCHEMA edhost_dialect TO PUBLIC;
CREATE FUNCTION edhost_dialect.star_like(text, text) RETURNS boolean
  LANGUAGE sql IMMUTABLE PARALLEL SAFE
  AS $edhost$)sql") +
         kStarLikeBody + R"sql($edhost$;
CREATE OPERATOR edhost_dialect.~~ (LEFTARG = text, RIGHTARG = text,
  FUNCTION = edhost_dialect.star_like);
)sql";
}

// The tables, made as the owner role in the schema o4srv.
const char kSchema[] = R"sql(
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
  admin_role     text NOT NULL,
  owner_role     text NOT NULL
);
)sql";

// What every store grants, whatever made it: reading to everyone, writing
// the two tables to the administrator role ($ADMINS).
const char kGrants[] = R"sql(
GRANT USAGE ON SCHEMA o4srv TO PUBLIC;
GRANT SELECT ON ALL TABLES IN SCHEMA o4srv TO PUBLIC;
GRANT INSERT, UPDATE, DELETE ON o4srv.evntserver, o4srv.tsitdesc TO $ADMINS;
)sql";

// The check at open that the store is exactly as init made it: the first
// fault found, as one of the words of kFormFaults, or the empty text. $1 is
// the owner role, $2 the administrator role, $3 the dialect's body. It runs
// with only pg_catalog on the search path, so that nothing in the dialect's
// schema can answer for the catalog.
const char kFormCheck[] = R"sql(
WITH o AS (SELECT oid, rolcanlogin OR rolsuper AS logs_in FROM pg_catalog.pg_roles
           WHERE rolname = $1),
     d AS (SELECT oid, nspowner, nspacl FROM pg_catalog.pg_namespace
           WHERE nspname = 'edhost_dialect'),
     s AS (SELECT oid, nspowner FROM pg_catalog.pg_namespace WHERE nspname = 'o4srv'),
     f AS (SELECT p.* FROM pg_catalog.pg_proc p JOIN d ON p.pronamespace = d.oid),
     x AS (SELECT p.* FROM pg_catalog.pg_operator p JOIN d ON p.oprnamespace = d.oid)
SELECT CASE
  WHEN NOT EXISTS (SELECT FROM o) THEN 'owner-missing'
  WHEN NOT EXISTS (SELECT FROM pg_catalog.pg_roles WHERE rolname = $2) THEN 'admins-missing'
  WHEN (SELECT logs_in FROM o) THEN 'owner-logs-in'
  WHEN EXISTS (SELECT FROM pg_catalog.pg_roles m, o
               WHERE m.oid <> o.oid AND NOT m.rolsuper
                 AND pg_catalog.pg_has_role(m.oid, o.oid, 'MEMBER'))
    THEN 'owner-members'
  WHEN (SELECT nspowner FROM s) IS DISTINCT FROM (SELECT oid FROM o) THEN 'schema-owner'
  WHEN (SELECT count(*) FROM pg_catalog.pg_class c JOIN s ON c.relnamespace = s.oid
        JOIN o ON c.relowner = o.oid
        WHERE c.relkind = 'r' AND c.relname IN ('evntserver', 'tsitdesc', 'edhost_store')) <> 3
    THEN 'table-owner'
  WHEN (SELECT nspowner FROM d) IS DISTINCT FROM (SELECT oid FROM o) THEN 'dialect-owner'
  WHEN EXISTS (SELECT FROM d, pg_catalog.aclexplode(d.nspacl) a
               WHERE a.privilege_type = 'CREATE' AND a.grantee <> d.nspowner)
    THEN 'dialect-create'
  WHEN (SELECT count(*) FROM f) <> 1 OR NOT EXISTS (
         SELECT FROM f JOIN o ON f.proowner = o.oid
         WHERE f.proname = 'star_like' AND f.prokind = 'f' AND f.prosrc = $3
           AND NOT f.prosecdef AND NOT f.proretset AND f.provolatile = 'i'
           AND f.proconfig IS NULL AND f.prorettype = 16 AND f.proargtypes = '25 25'
           AND f.prolang = (SELECT oid FROM pg_catalog.pg_language WHERE lanname = 'sql'))
    THEN 'function'
  WHEN (SELECT count(*) FROM x) <> 1 OR NOT EXISTS (
         SELECT FROM x JOIN o ON x.oprowner = o.oid JOIN f ON x.oprcode::oid = f.oid
         WHERE x.oprname = '~~' AND x.oprkind = 'b' AND x.oprleft = 25 AND x.oprright = 25
           AND x.oprresult = 16 AND x.oprcom = 0 AND x.oprnegate = 0
           AND x.oprrest = 0 AND x.oprjoin = 0)
    THEN 'operator'
  WHEN (SELECT count(*) FROM pg_catalog.pg_class c JOIN s ON c.relnamespace = s.oid
        JOIN o ON c.relowner = o.oid
        WHERE c.relkind = 'r' AND c.relname IN ('edhost_changes', 'edhost_history')) <> 2
    THEN 'history-owner'
  WHEN EXISTS (SELECT FROM pg_catalog.pg_class c JOIN s ON c.relnamespace = s.oid,
               pg_catalog.aclexplode(c.relacl) a
               WHERE c.relname IN ('edhost_changes', 'edhost_history')
                 AND a.grantee <> c.relowner AND a.privilege_type <> 'SELECT')
    THEN 'history-rights'
  WHEN (SELECT count(*) FROM pg_catalog.pg_trigger t JOIN pg_catalog.pg_class c ON c.oid = t.tgrelid
        JOIN s ON c.relnamespace = s.oid
        WHERE t.tgname = 'edhost_record' AND t.tgenabled IN ('O', 'A')
          AND c.relname IN ('evntserver', 'tsitdesc')) <> 2
    THEN 'history-triggers'
  WHEN (SELECT count(*) FROM pg_catalog.pg_proc p JOIN s ON p.pronamespace = s.oid
        JOIN o ON p.proowner = o.oid WHERE p.prosecdef AND p.proname IN ('edhost_change',
          'edhost_record_evntserver', 'edhost_record_tsitdesc', 'edhost_record_membership',
          'edhost_prune')) <> 5
    THEN 'history-functions'
  ELSE '' END
)sql";

struct FormFault {
  const char *word;
  const char *what;  // after "the store is not as edhost init made it: "
};
const FormFault kFormFaults[] = {
    {"owner-missing", "its owner role %s does not exist"},
    {"admins-missing", "its administrator role %s does not exist"},
    {"owner-logs-in", "its owner role %s can log in or is a superuser"},
    {"owner-members", "its owner role %s has members"},
    {"schema-owner", "the schema o4srv does not belong to its owner role %s"},
    {"table-owner",
     "a table of the schema o4srv is missing or does not belong to its owner role %s"},
    {"dialect-owner", "the schema edhost_dialect does not belong to its owner role %s"},
    {"dialect-create", "a role other than its owner role %s may create objects in edhost_dialect"},
    {"function",
     "the function edhost_dialect.star_like is missing, changed, or not the only function of "
     "edhost_dialect (owner role %s)"},
    {"operator",
     "the operator edhost_dialect.~~ is missing, changed, or not the only operator of "
     "edhost_dialect (owner role %s)"},
    {"history-owner",
     "a table of its history (edhost_changes, edhost_history) is missing or does not belong to "
     "its owner role %s"},
    {"history-rights", "a role other than its owner role %s may change its history"},
    {"history-triggers",
     "a trigger that records its changes (edhost_record) is missing or disabled (owner role %s)"},
    {"history-functions",
     "a function that records its changes is missing or does not run as its owner role %s"},
};

// The one test of an administrator: a role that holds the rights of the
// administrator role ($2) without SET ROLE. Superusers hold every right,
// but as superusers, not as administrators of the store: they are neither
// listed nor counted.
const char kIsAdministrator[] =
    "pg_catalog.pg_has_role(r.oid, a.oid, 'USAGE') AND r.oid <> a.oid AND NOT r.rolsuper";

// The search path of every session: the dialect first, then the catalog,
// named so that it is not searched before the dialect.
const char kSessionSetup[] = "SET search_path TO edhost_dialect, pg_catalog";
// True only where the dialect is in force.
const char kDialectProbe[] =
    "SELECT ('x;TDST=5,17' LIKE '*TDST=*7*') AND NOT ('abc' LIKE 'a%') AND "
    "NOT ('abc' LIKE 'a_c') AND NOT ('Abc' LIKE 'a*') AND ('a%_\\' LIKE 'a%_\\')";

void ignoreNotice(void *, const char *) {}

// Past the comment that starts at i, if one does; false for a block
// comment that does not end.
bool skipComment(const std::string &sql, std::size_t *i, bool *skipped) {
  const std::size_t n = sql.size();
  *skipped = false;
  if (*i + 1 < n && sql[*i] == '-' && sql[*i + 1] == '-') {
    while (*i < n && sql[*i] != '\n') {
      ++*i;
    }
    *skipped = true;
    return true;
  }
  if (*i + 1 < n && sql[*i] == '/' && sql[*i + 1] == '*') {
    int depth = 0;  // block comments nest
    while (*i + 1 < n) {
      if (sql[*i] == '/' && sql[*i + 1] == '*') {
        ++depth;
        *i += 2;
      } else if (sql[*i] == '*' && sql[*i + 1] == '/') {
        *i += 2;
        if (--depth == 0) {
          break;
        }
      } else {
        ++*i;
      }
    }
    *skipped = true;
    return depth == 0;
  }
  return true;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isWordChar(char c) { return isLetter(c) || c == '_' || c == '$' || (c >= '0' && c <= '9'); }
std::string upper(std::string word) {
  for (char &c : word) {
    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return word;
}

// The first word of a statement, in upper case, past blanks, comments and
// opening parentheses.
std::string firstKeyword(const std::string &sql) {
  std::size_t i = 0;
  const std::size_t n = sql.size();
  for (bool skipped = true; skipped;) {
    while (i < n && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r' ||
                     sql[i] == '\f' || sql[i] == '(')) {
      ++i;
    }
    if (!skipComment(sql, &i, &skipped)) {
      return std::string();
    }
  }
  std::size_t end = i;
  while (end < n && isLetter(sql[end])) {
    ++end;
  }
  return upper(sql.substr(i, end - i));
}

// Past the quoted text that starts at i: a string ('', and backslashes in
// an E string), a quoted name or a dollar-quoted string. False for one
// that does not end.
bool skipQuoted(const std::string &sql, std::size_t *i) {
  const std::size_t n = sql.size();
  const char quote = sql[*i];
  if (quote == '$') {
    std::size_t tag = *i + 1;
    while (tag < n && sql[tag] != '$' && isWordChar(sql[tag])) {
      ++tag;
    }
    if (tag >= n || sql[tag] != '$') {
      ++*i;  // a parameter such as $1
      return true;
    }
    const std::string delimiter = sql.substr(*i, tag + 1 - *i);
    const std::size_t close = sql.find(delimiter, tag + 1);
    *i = close == std::string::npos ? n : close + delimiter.size();
    return close != std::string::npos;
  }
  const bool escapes = quote == '\'' && *i > 0 && (sql[*i - 1] == 'E' || sql[*i - 1] == 'e');
  for (++*i; *i < n; ++*i) {
    if (escapes && sql[*i] == '\\') {
      ++*i;
    } else if (sql[*i] == quote) {
      if (*i + 1 < n && sql[*i + 1] == quote) {
        ++*i;
      } else {
        ++*i;
        return true;
      }
    }
  }
  return false;
}

// Whether a statement may change rows or lock them anywhere in it, in a
// data-modifying WITH or a locking clause too: in a read-only transaction
// the server would wait for the write lock of another command before it
// refused such a statement. Text it cannot read to the end counts as one.
bool mayWriteOrLock(const std::string &sql) {
  const std::size_t n = sql.size();
  std::string previous;
  for (std::size_t i = 0; i < n;) {
    bool skipped = false;
    if (!skipComment(sql, &i, &skipped)) {
      return true;
    }
    if (skipped) {
      continue;
    }
    const char c = sql[i];
    if (c == '\'' || c == '"' || (c == '$' && (i == 0 || !isWordChar(sql[i - 1])))) {
      if (!skipQuoted(sql, &i)) {
        return true;
      }
      continue;
    }
    if (!isLetter(c) && c != '_') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && isWordChar(sql[end])) {
      ++end;
    }
    const std::string word = upper(sql.substr(i, end - i));
    if (word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "MERGE" ||
        (previous == "FOR" && (word == "SHARE" || word == "KEY"))) {
      return true;
    }
    previous = word;
    i = end;
  }
  return false;
}

bool isDataAccess(const std::string &keyword) {
  static const char *const kAllowed[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "WITH", "VALUES"};
  for (const char *allowed : kAllowed) {
    if (keyword == allowed) {
      return true;
    }
  }
  return false;
}

// A role of the store: roles belong to the whole server, so the name
// carries the database's, cut to fit without splitting a character, and its
// OID, which no other database has while this one exists.
std::string roleNameFor(const char *prefix, const std::string &database, const std::string &oid) {
  const std::string tail = "_" + oid;
  std::string name = prefix + database;
  const std::size_t room = static_cast<std::size_t>(kNameLimit) - tail.size();
  if (name.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) {
      --cut;
    }
    name.resize(cut);
  }
  return name + tail;
}

std::string replaced(std::string text, const std::string &from, const std::string &to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class PgResult {
 public:
  PgResult(const pq::Api *api, PGresult *result) : api_(api), result_(result) {}
  ~PgResult() {
    if (result_ != nullptr) {
      api_->clear(result_);
    }
  }
  PgResult(const PgResult &) = delete;
  PgResult &operator=(const PgResult &) = delete;
  PGresult *get() const { return result_; }

 private:
  const pq::Api *api_;
  PGresult *result_;
};

class PostgresStore final : public Store {
 public:
  PostgresStore(const pq::Api *api, PGconn *conn) : api_(api), conn_(conn) {}
  ~PostgresStore() override { api_->finish(conn_); }

  static std::unique_ptr<PostgresStore> connect(const std::string &conninfo, std::string *error);
  bool setUp(std::string *error);
  bool createSchema(std::string *error);
  Upgrade upgradeSchema(bool dryRun, std::string *error);

  Dialect dialect() const override { return Dialect::postgres; }
  bool own(const std::string &sql, const std::vector<SqlValue> &params, StatementResult *result,
           std::string *error) override;
  bool insertRows(const std::string &table, std::size_t width, const std::vector<SqlValue> &values,
                  std::string *error) override;

  std::string location() const override;
  std::string account() const override {
    const char *user = api_->user(conn_);
    return user != nullptr ? user : "";
  }
  const char *accountKind() const override { return "role"; }
  bool grantsToFutureAccounts() const override { return false; }

  bool begin(bool write, StoreFault *fault) override { return start(write, write, fault); }
  bool beginHistoryChange(StoreFault *fault) override { return start(true, false, fault); }
  bool start(bool write, bool lock, StoreFault *fault);
  bool commit(StoreFault *fault) override;
  bool rollback(std::string *error) override {
    aborted_ = false;
    return (!writing_ && deferEnd("ROLLBACK")) || command("ROLLBACK", error);
  }
  bool inTransaction() const override {
    if (deferredState_ != Deferred::none) {
      return deferredState_ == Deferred::begin;
    }
    const PGTransactionStatusType status = api_->transactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
  }
  bool transactionIntact() const override {
    if (deferredState_ != Deferred::none) {
      return deferredState_ == Deferred::begin;
    }
    return !aborted_ && api_->transactionStatus(conn_) == PQTRANS_INTRANS;
  }
  bool savepoint(const char *name, std::string *error) override {
    return command(("SAVEPOINT " + std::string(name)).c_str(), error);
  }
  bool rollbackTo(const char *name, std::string *error) override {
    const bool ok = command(("ROLLBACK TO SAVEPOINT " + std::string(name)).c_str(), error);
    if (ok) {
      aborted_ = false;
    }
    return ok;
  }
  bool release(const char *name, std::string *error) override {
    return command(("RELEASE SAVEPOINT " + std::string(name)).c_str(), error);
  }

  bool execute(const std::string &sql, bool mayWrite, StatementResult *result,
               StoreFault *fault) override;

  bool pipelines() const override {
    return pipelineEnabled_ && preparedRewrites_ && api_->enterPipelineMode != nullptr;
  }
  void allowPipeline(bool allow) override { pipelineAllowed_ = allow && pipelines(); }
  Settled settlePipeline(StoreFault *fault) override;

  bool eachDestination(const Take<Destination> &take, std::string *error) override;
  bool eachSituation(const Take<Situation> &take, std::string *error) override;
  bool eachAdministrator(const Take<Administrator> &take, std::string *error) override;
  bool isAdministrator(const std::string &account, bool *listed, std::string *error) override;
  bool accountExists(const std::string &account, bool *exists, std::string *error) override;
  Change grant(const std::string &account, bool dryRun, std::string *error) override;
  Change revoke(const std::string &account, bool dryRun, std::string *error) override;
  bool readRows(StoreTable table, const std::function<bool(const StoreRow &)> &take,
                std::string *error) override;
  bool readRow(StoreTable table, const std::string &key, StoreRow *row, bool *found,
               std::string *error) override;
  bool putRow(StoreTable table, const StoreRow &row, std::string *error) override;
  bool deleteRow(StoreTable table, const std::string &key, std::string *error) override;
  bool addDestination(const Destination &destination, std::string *error) override;
  bool addSituation(const Situation &situation, const std::string &description,
                    const std::string &condition, int interval, std::string *error) override;

 private:
  // Runs SQL of edhost's own whose parameters may be NULL.
  std::unique_ptr<PgResult> queryRow(const std::string &sql, const StoreRow &params,
                                     std::string *error);
  StoreRow rowOf(PGresult *r, int row, StoreTable table) const;
  // Reads the rows of the query by COPY TO STDOUT, each handed to take as
  // it arrives; false from take stops the reading (false, error empty).
  bool copyRows(const std::string &select, std::size_t width,
                const std::function<bool(const StoreRow &)> &take, std::string *error);
  // Reads the results that end a copy: true when it went (ok) and every
  // result says the command completed; else the first fault, or message.
  bool endCopy(bool ok, std::string message, std::string *error);
  // Runs SQL of edhost's own with text parameters; null result, with the
  // error, on failure.
  std::unique_ptr<PgResult> query(const std::string &sql, const std::vector<std::string> &params,
                                  std::string *error);
  bool command(const char *sql, std::string *error);
  // Runs statements of edhost's own, several in one request.
  bool script(const std::string &sql, std::string *error);
  // Rolls back the transaction that failed; false, for the caller.
  bool abandon();
  std::string identifier(const std::string &name) const;
  // The store's two role names for this database.
  bool roleNames(std::string *admins, std::string *owner, std::string *error);
  // Creates the role, or takes over a leftover one of that name that
  // nothing uses.
  bool makeRole(const std::string &name, std::string *error);
  // Makes the account a member of the owner role while the store's objects
  // are made, and takes it out again, leaving the role.
  bool joinOwner(std::string *error);
  bool leaveOwner(std::string *error);
  // The check that the store is as init made it; empty, or what is not.
  bool formFault(std::string *fault, std::string *error);
  // What a word of the check of the store's form says, or the empty text.
  std::string formFaultOf(const std::string &word) const;
  // Hands the server what edhost claims of this transaction's change.
  bool sendClaim(std::string *error);
  // The transaction begin() started may write: only then may its commit be
  // asked about after a lost answer.
  bool writing_ = false;
  // After a commit whose answer was lost: asks the server again, on a new
  // connection, whether the transaction was committed.
  bool askOutcome(const std::string &txid, StoreFault *fault);
  // Takes the administrator list's lock, waiting a bounded time.
  bool lockAdministrators(std::string *error);
  StoreFault faultOf(PGresult *result) const;
  // Changes the administrator role's membership in a transaction of its own.
  Change changeMembership(const std::string &account, bool granting, bool dryRun,
                          std::string *error);

  const pq::Api *api_;
  PGconn *conn_;
  // The connection string as given and its secrets, which the location
  // never shows, whatever the client library read them as.
  std::string conninfo_;
  conninfo::Secrets secrets_;
  std::string adminRole_;
  std::string ownerRole_;
  // An earlier statement of the command failed: PostgreSQL has aborted the
  // transaction and runs nothing more in it.
  bool aborted_ = false;
  // The delete command's rewrites go through one prepared statement, made
  // on the connection at the first of them.
  const bool preparedRewrites_ = preparedRewritesEnabled();
  bool rewritePrepared_ = false;
  // Whether the server reads the text exactly as the statement's two
  // values bound: its literals must read the same either way.
  bool rewritable(const std::string &sql) const;
  // Counts a request sent and answered.
  template <typename Answer>
  Answer counted(Answer answer) {
    ++statistics_.roundTrips;
    return answer;
  }
  // Sends the statement, the prepared rewrite where it is one.
  PGresult *send(const std::string &sql, StoreFault *fault, bool *failed);

  // The rewrites sent in pipeline mode, answered later. What is
  // outstanding, in the order the answers come: the rewrite's preparation
  // ('p'), rewrites ('r') and the points where the server answers all that
  // came before ('s').
  const bool pipelineEnabled_ = pipelinedRewritesEnabled();
  bool pipelineAllowed_ = false;
  bool piping_ = false;
  bool prepareQueued_ = false;
  std::deque<char> outstanding_;
  std::size_t queued_ = 0;  // rewrites sent since the last such point
  std::size_t syncs_ = 0;   // those points not yet answered
  // What the answers read so far said, until settlePipeline hands it on.
  Settled piped_ = Settled::clean;
  StoreFault pipeFault_;
  // Sends the rewrite without waiting for its answer; false when it was
  // not sent (the connection cannot enter pipeline mode, or was lost:
  // then piped_ is failed).
  bool queueRewrite(const std::string &name, const std::string &sitinfo);
  void sync();
  // Reads the answers up to the oldest outstanding point.
  void readBatch();
  // Notes what one answer said.
  void noteAnswer(char kind, PGresult *r);
  void noteLost(const std::string &message);
  // Reads every outstanding answer and leaves pipeline mode; run before
  // any other request.
  void collect();

  // Statements of edhost's own whose answers nothing waits for: a
  // reader's start, and its end. They go with the next request, in its
  // round trip, or not at all when none follows: the server ends an open
  // transaction with the connection, and a reader's keeps nothing.
  enum class Deferred { none, begin, end };
  Deferred deferredState_ = Deferred::none;
  std::vector<std::string> deferred_;
  // Sends the request (the extended protocol: one statement), after what
  // is deferred, in one round trip; the answer of the first deferred
  // statement that failed stands for the request's.
  PGresult *request(const char *sql, int count, const char *const *values);
  // What is deferred, as the start of a request of several statements;
  // it is then no longer deferred.
  std::string takeDeferred();
  // Sends what is deferred on its own.
  void flushDeferred();
  // Defers the end of a reader's transaction, or drops its start that
  // went nowhere; false where the transaction is not a reader's that is
  // still open.
  bool deferEnd(const char *end);
  // Whether the role of the connection is an administrator, as the check
  // at open found: 1 or 0, or -1 once a grant or revoke may have changed
  // it.
  int selfAdministrator_ = -1;
};

std::string trimmed(const char *message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Connects again with a password asked for, when the server wants one that
// the connection string, PGPASSWORD and the password file did not give:
// the failed connection is finished and the new one returned. Without an
// answer the failed one is returned, with the reason in *refusal. The
// password reaches the client library only, as a keyword of its own after
// the expanded string, and joins the secrets that no message shows.
PGconn *connectWithAskedPassword(const pq::Api *api, const std::string &conninfo, PGconn *failed,
                                 conninfo::Secrets *secrets, std::string *refusal) {
  const char *user = api->user(failed);
  const std::string role = user != nullptr ? user : "";
  std::string password;
  const PasswordAsker ask = passwordAsker();
  if (ask == nullptr || !ask(role, &password)) {
    *refusal = "cannot connect: " + trimmed(api->errorMessage(failed)) +
               "\nThe server asks for the password of role " + role +
               " and none was given (edhost asks for it only at a terminal): give it in "
               "PGPASSWORD or in a password file (~/.pgpass, or the file PGPASSFILE names).";
    return failed;
  }
  api->finish(failed);
  const char *const keywords[] = {"dbname", "password", "client_encoding", nullptr};
  const char *const values[] = {conninfo.c_str(), password.c_str(), "UTF8", nullptr};
  PGconn *conn = api->connectdbParams(keywords, values, 1);
  secrets->texts.push_back(password);
  std::fill(password.begin(), password.end(), '\0');
  return conn;
}

std::unique_ptr<PostgresStore> PostgresStore::connect(const std::string &conninfo,
                                                      std::string *error) {
  const pq::Api *api = pq::api(error);
  if (api == nullptr) {
    return nullptr;
  }
  // The client encoding goes with the connection's start, which costs no
  // request of its own.
  const char *const keywords[] = {"dbname", "client_encoding", nullptr};
  const char *const values[] = {conninfo.c_str(), "UTF8", nullptr};
  PGconn *conn = api->connectdbParams(keywords, values, 1);
  if (conn == nullptr) {
    *error = "out of memory";
    return nullptr;
  }
  conninfo::Secrets secrets = conninfo::find(conninfo, api);
  std::string refusal;
  if (api->status(conn) != CONNECTION_OK && api->needsPassword(conn) != 0) {
    conn = connectWithAskedPassword(api, conninfo, conn, &secrets, &refusal);
    if (conn == nullptr) {
      *error = "out of memory";
      return nullptr;
    }
  }
  std::unique_ptr<PostgresStore> store(new PostgresStore(api, conn));
  store->conninfo_ = conninfo;
  store->secrets_ = std::move(secrets);
  if (api->status(conn) != CONNECTION_OK) {
    *error = conninfo::maskedMessage(
        conninfo, store->secrets_,
        refusal.empty() ? "cannot connect: " + trimmed(api->errorMessage(conn)) : refusal);
    return nullptr;
  }
  api->setNoticeProcessor(conn, ignoreNotice, nullptr);
  const char *encoding = api->parameterStatus(conn, "client_encoding");
  if (encoding == nullptr || std::strcmp(encoding, "UTF8") != 0) {
    *error = std::string("the server does not take the client encoding UTF8: it uses ") +
             (encoding != nullptr ? encoding : "none it names");
    return nullptr;
  }
  return store;
}

std::string PostgresStore::location() const {
  const auto part = [this](const char *value) {
    const std::string text = value != nullptr ? value : "";
    return conninfo::reveals(conninfo_, secrets_, text) ? std::string("***") : text;
  };
  const std::string user = part(api_->user(conn_));
  const std::string h = part(api_->host(conn_));
  const std::string port = part(api_->port(conn_));
  const std::string db = part(api_->db(conn_));
  std::string text = "postgresql://";
  if (!user.empty()) {
    text += user + "@";
  }
  // A socket directory is shown as the host parameter, as it cannot stand in
  // the authority part.
  const bool socket = !h.empty() && h[0] == '/';
  if (!socket) {
    text += h;
    if (!port.empty()) {
      text += ":" + port;
    }
  }
  text += "/" + db;
  if (socket) {
    text += "?host=" + h;
    if (!port.empty()) {
      text += "&port=" + port;
    }
  }
  return text;
}

std::unique_ptr<PgResult> PostgresStore::query(const std::string &sql,
                                               const std::vector<std::string> &params,
                                               std::string *error) {
  collect();
  std::vector<const char *> values;
  values.reserve(params.size());
  for (const std::string &p : params) {
    values.push_back(p.c_str());
  }
  auto result = std::make_unique<PgResult>(
      api_, request(sql.c_str(), static_cast<int>(values.size()), values.data()));
  const ExecStatusType status =
      result->get() != nullptr ? api_->resultStatus(result->get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    *error = trimmed(result->get() != nullptr ? api_->resultErrorMessage(result->get())
                                              : api_->errorMessage(conn_));
    return nullptr;
  }
  return result;
}

bool PostgresStore::command(const char *sql, std::string *error) {
  return query(sql, {}, error) != nullptr;
}

std::string PostgresStore::identifier(const std::string &name) const {
  char *quoted = api_->escapeIdentifier(conn_, name.data(), name.size());
  if (quoted == nullptr) {
    return std::string();
  }
  std::string text = quoted;
  api_->freemem(quoted);
  return text;
}

bool PostgresStore::script(const std::string &sql, std::string *error) {
  collect();
  PgResult result(api_, counted(api_->exec(conn_, (takeDeferred() + sql).c_str())));
  if (result.get() == nullptr || api_->resultStatus(result.get()) != PGRES_COMMAND_OK) {
    *error = trimmed(result.get() != nullptr ? api_->resultErrorMessage(result.get())
                                             : api_->errorMessage(conn_));
    return false;
  }
  return true;
}

bool PostgresStore::abandon() {
  std::string ignored;
  command("ROLLBACK", &ignored);
  return false;
}

bool PostgresStore::formFault(std::string *fault, std::string *error) {
  if (!command("SET search_path TO pg_catalog", error)) {
    return false;
  }
  std::unique_ptr<PgResult> r = query(kFormCheck, {ownerRole_, adminRole_, kStarLikeBody}, error);
  if (r == nullptr || !command(kSessionSetup, error)) {
    return false;
  }
  *fault = formFaultOf(api_->getvalue(r->get(), 0, 0));
  return true;
}

std::string PostgresStore::formFaultOf(const std::string &word) const {
  for (const FormFault &f : kFormFaults) {
    if (word == f.word) {
      const std::string what = f.what;
      const std::size_t at = what.find("%s");
      const std::string role = word == "admins-missing" ? adminRole_ : ownerRole_;
      return what.substr(0, at) + role + what.substr(at + 2);
    }
  }
  return word;
}

bool PostgresStore::setUp(std::string *error) {
  // Every check at open in one request of several statements, each with
  // a result of its own; the first that fails ends the request, and what
  // came before it is read as if each had been sent alone. The check of the
  // store's form reads the two role names itself.
  const std::string form =
      replaced(replaced(replaced(kFormCheck, "$1", "(SELECT owner_role FROM o4srv.edhost_store)"),
                        "$2", "(SELECT admin_role FROM o4srv.edhost_store)"),
               "$3", std::string("$edhost$") + kStarLikeBody + "$edhost$");
  const std::string sql = std::string("SET search_path TO pg_catalog;") +
                          "SELECT schema_version, admin_role FROM o4srv.edhost_store;" +
                          "SELECT owner_role FROM o4srv.edhost_store;" + form + ";" +
                          kSessionSetup + ";" + kDialectProbe + ";" +
                          "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_roles r, "
                          "pg_catalog.pg_roles a WHERE r.rolname = SESSION_USER AND a.rolname = "
                          "(SELECT admin_role FROM o4srv.edhost_store) AND (r.rolsuper OR " +
                          kIsAdministrator + "))";
  std::vector<std::unique_ptr<PgResult>> results;
  if (counted(api_->sendQuery(conn_, sql.c_str())) != 0) {
    for (PGresult *r = api_->getResult(conn_); r != nullptr; r = api_->getResult(conn_)) {
      results.push_back(std::make_unique<PgResult>(api_, r));
    }
  }
  // The result of statement i, when it succeeded; else null, with its
  // error (or the connection's) in *error.
  const auto result = [&](std::size_t i) -> PGresult * {
    PGresult *r = i < results.size() ? results[i]->get() : nullptr;
    const ExecStatusType status = r != nullptr ? api_->resultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
      return r;
    }
    if (r != nullptr) {
      *error = trimmed(api_->resultErrorMessage(r));
    } else if (results.empty() || i == results.size()) {
      *error = trimmed(api_->errorMessage(conn_));
    }
    return nullptr;
  };
  if (result(0) == nullptr) {
    return false;
  }
  PGresult *meta = result(1);
  if (meta == nullptr || api_->ntuples(meta) != 1) {
    // Without the table that marks a store, the database holds none: said
    // in words, not with the server's text about a missing relation.
    std::string ignored;
    std::unique_ptr<PgResult> tables = query(
        "SELECT to_regclass('o4srv.edhost_store') IS NOT NULL, "
        "to_regclass('o4srv.evntserver') IS NOT NULL",
        {}, &ignored);
    if (tables != nullptr && api_->ntuples(tables->get()) == 1 &&
        std::strcmp(api_->getvalue(tables->get(), 0, 0), "f") == 0) {
      *error = std::strcmp(api_->getvalue(tables->get(), 0, 1), "t") == 0
                   ? "the database holds event destinations but not the rest of an edhost "
                     "store: it is damaged or was not made by edhost init"
                   : "the database holds no edhost store (create one with edhost init)";
      return false;
    }
    *error = "not an edhost store (create one with edhost init)" +
             (error->empty() ? std::string() : ": " + *error);
    return false;
  }
  const long version = std::strtol(api_->getvalue(meta, 0, 0), nullptr, 10);
  if (version > kSchemaVersion) {
    *error = "made by a newer edhost";
    return false;
  }
  adminRole_ = api_->getvalue(meta, 0, 1);
  if (version == 2) {
    *error =
        "made by an earlier edhost, without the history of its changes; add it with: edhost "
        "upgrade STORE (as a superuser; nothing of the store is lost)";
    return false;
  }
  if (version < kSchemaVersion) {
    *error =
        "made by an earlier edhost, whose store belongs to the role that ran init, so that "
        "this role keeps every power over it even when it is no longer an administrator; "
        "bring the store to the current form with: edhost upgrade STORE (as that role, "
        "while it may create roles, or as a superuser)";
    return false;
  }
  PGresult *owner = result(2);
  if (owner == nullptr || api_->ntuples(owner) != 1) {
    return false;
  }
  ownerRole_ = api_->getvalue(owner, 0, 0);
  PGresult *check = result(3);
  if (check == nullptr || result(4) == nullptr) {
    return false;
  }
  const std::string fault = formFaultOf(api_->getvalue(check, 0, 0));
  if (!fault.empty()) {
    *error = "the store is not as edhost init made it: " + fault +
             "; a database administrator should find out why, and can make it so again with "
             "edhost upgrade STORE";
    return false;
  }
  PGresult *probe = result(5);
  if (probe == nullptr || api_->ntuples(probe) != 1 ||
      std::strcmp(api_->getvalue(probe, 0, 0), "t") != 0) {
    *error =
        "the store's LIKE dialect is not in force (the schema edhost_dialect is missing "
        "or damaged; make it again with edhost upgrade STORE)" +
        (error->empty() ? std::string() : ": " + *error);
    return false;
  }
  // Whether this role is an administrator, which every command asks first.
  PGresult *self = result(6);
  if (self != nullptr && api_->ntuples(self) == 1) {
    selfAdministrator_ = std::strcmp(api_->getvalue(self, 0, 0), "t") == 0 ? 1 : 0;
  }
  error->clear();
  return true;
}

bool PostgresStore::roleNames(std::string *admins, std::string *owner, std::string *error) {
  std::unique_ptr<PgResult> r = query(
      "SELECT datname, oid FROM pg_catalog.pg_database WHERE datname = "
      "pg_catalog.current_database()",
      {}, error);
  if (r == nullptr || api_->ntuples(r->get()) != 1) {
    return false;
  }
  const std::string db = api_->getvalue(r->get(), 0, 0);
  const std::string oid = api_->getvalue(r->get(), 0, 1);
  *admins = roleNameFor("edhost_admins_", db, oid);
  *owner = roleNameFor("edhost_owner_", db, oid);
  return true;
}

bool PostgresStore::makeRole(const std::string &name, std::string *error) {
  // A role of this name is left over from a database that was dropped
  // (whose OID this one now has): it is taken over only when it has no
  // attribute, no member, no role and nothing that depends on it.
  std::unique_ptr<PgResult> r = query(
      "SELECT r.rolsuper OR r.rolcanlogin OR r.rolcreaterole OR r.rolcreatedb OR "
      "r.rolreplication OR r.rolbypassrls, "
      "EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members m WHERE m.roleid = r.oid OR "
      "m.member = r.oid), "
      "EXISTS (SELECT 1 FROM pg_catalog.pg_shdepend d WHERE d.refclassid = "
      "'pg_catalog.pg_authid'::pg_catalog.regclass AND d.refobjid = r.oid) "
      "FROM pg_catalog.pg_roles r WHERE r.rolname = $1",
      {name}, error);
  if (r == nullptr) {
    return false;
  }
  if (api_->ntuples(r->get()) == 0) {
    return command(("CREATE ROLE " + identifier(name) + " NOLOGIN").c_str(), error);
  }
  const char *why =
      std::strcmp(api_->getvalue(r->get(), 0, 0), "t") == 0   ? "has attributes"
      : std::strcmp(api_->getvalue(r->get(), 0, 1), "t") == 0 ? "has members or is a member"
      : std::strcmp(api_->getvalue(r->get(), 0, 2), "t") == 0 ? "owns objects or holds privileges"
                                                              : nullptr;
  if (why != nullptr) {
    *error = "the role " + name + " already exists and is in use (it " + why +
             "); if it is left over from a store whose database was dropped, drop it (DROP ROLE " +
             identifier(name) + ", after REASSIGN OWNED and DROP OWNED where it owns objects) " +
             "and run init again";
    return false;
  }
  return true;
}

bool PostgresStore::joinOwner(std::string *error) {
  return command(("GRANT " + identifier(ownerRole_) + " TO CURRENT_USER").c_str(), error);
}

bool PostgresStore::leaveOwner(std::string *error) {
  return command("RESET ROLE", error) &&
         command(("REVOKE " + identifier(ownerRole_) + " FROM CURRENT_USER").c_str(), error);
}

bool PostgresStore::createSchema(std::string *error) {
  std::unique_ptr<PgResult> existing =
      query("SELECT 1 FROM pg_catalog.pg_namespace WHERE nspname IN ('o4srv', 'edhost_dialect')",
            {}, error);
  if (existing == nullptr) {
    return false;
  }
  if (api_->ntuples(existing->get()) > 0) {
    *error = "the database already holds a store (schema o4srv or edhost_dialect exists)";
    return false;
  }
  if (!command("BEGIN", error)) {
    return false;
  }
  // The store's objects belong to a role that nobody logs in as; the account
  // running this is its member only until they are made.
  if (!roleNames(&adminRole_, &ownerRole_, error) || !makeRole(adminRole_, error) ||
      !makeRole(ownerRole_, error) || !joinOwner(error) ||
      !script("CREATE SCHEMA edhost_dialect AUTHORIZATION " + identifier(ownerRole_) +
                  "; CREATE SCHEMA o4srv AUTHORIZATION " + identifier(ownerRole_),
              error) ||
      !command(("SET LOCAL ROLE " + identifier(ownerRole_)).c_str(), error) ||
      !script(dialectObjects() + kSchema + replaced(kGrants, "$ADMINS", identifier(adminRole_)) +
                  replaced(history::postgresObjects(), "$ADMINS", identifier(adminRole_)),
              error) ||
      query("INSERT INTO o4srv.edhost_store (schema_version, admin_role, owner_role) "
            "VALUES ($1, $2, $3)",
            {std::to_string(kSchemaVersion), adminRole_, ownerRole_}, error) == nullptr ||
      !leaveOwner(error) ||
      !command(("GRANT " + identifier(adminRole_) + " TO CURRENT_USER WITH ADMIN OPTION").c_str(),
               error)) {
    return abandon();
  }
  bool administrator = false;
  const char *self = api_->user(conn_);
  if (!isAdministrator(self != nullptr ? self : "", &administrator, error)) {
    return abandon();
  }
  if (!administrator) {
    *error = "the role " + account() +
             " would not be an administrator of the store: it does not inherit the rights of "
             "the roles it belongs to (NOINHERIT); run init as a role that does";
    return abandon();
  }
  if (!command("COMMIT", error)) {
    return abandon();
  }
  return setUp(error);
}

Store::Upgrade PostgresStore::upgradeSchema(bool dryRun, std::string *error) {
  auto failed = [&]() {
    abandon();
    return Upgrade::failed;
  };
  if (!command("SET search_path TO pg_catalog", error) || !command("BEGIN", error)) {
    return Upgrade::failed;
  }
  std::unique_ptr<PgResult> meta =
      query("SELECT schema_version, admin_role FROM o4srv.edhost_store", {}, error);
  if (meta == nullptr || api_->ntuples(meta->get()) != 1) {
    *error = "not an edhost store (create one with edhost init)" +
             (error->empty() ? std::string() : ": " + *error);
    return failed();
  }
  const long version = std::strtol(api_->getvalue(meta->get(), 0, 0), nullptr, 10);
  if (version > kSchemaVersion) {
    *error = "made by a newer edhost";
    return failed();
  }
  adminRole_ = api_->getvalue(meta->get(), 0, 1);
  std::string fault;
  if (version >= 2) {
    std::unique_ptr<PgResult> owner = query("SELECT owner_role FROM o4srv.edhost_store", {}, error);
    if (owner == nullptr || api_->ntuples(owner->get()) != 1) {
      return failed();
    }
    ownerRole_ = api_->getvalue(owner->get(), 0, 0);
    if (!formFault(&fault, error)) {
      return failed();
    }
    if (fault.empty() && version == kSchemaVersion) {
      abandon();
      return Upgrade::current;
    }
  } else {
    std::string ignored;
    if (!roleNames(&ignored, &ownerRole_, error) || !makeRole(ownerRole_, error)) {
      return failed();
    }
  }
  const std::string owner = identifier(ownerRole_);
  // The owner role is used for nothing else: no log-in, no members. The
  // dialect is made again from nothing, whatever it had become.
  std::unique_ptr<PgResult> members = query(
      "SELECT m.rolname FROM pg_catalog.pg_auth_members a "
      "JOIN pg_catalog.pg_roles m ON m.oid = a.member "
      "WHERE a.roleid = (SELECT oid FROM pg_catalog.pg_roles WHERE rolname = $1)",
      {ownerRole_}, error);
  if (members == nullptr) {
    return failed();
  }
  std::string sql = "ALTER ROLE " + owner + " NOLOGIN;";
  for (int row = 0; row < api_->ntuples(members->get()); ++row) {
    sql += "REVOKE " + owner + " FROM " + identifier(api_->getvalue(members->get(), row, 0)) + ";";
  }
  if (!script(sql, error) || !joinOwner(error) ||
      !script("DROP OPERATOR IF EXISTS edhost_dialect.~~ (text, text);"
              "DROP FUNCTION IF EXISTS edhost_dialect.star_like(text, text);"
              "DROP SCHEMA IF EXISTS edhost_dialect;"
              "CREATE SCHEMA edhost_dialect AUTHORIZATION " +
                  owner + "; ALTER SCHEMA o4srv OWNER TO " + owner +
                  "; ALTER TABLE o4srv.evntserver OWNER TO " + owner +
                  "; ALTER TABLE o4srv.tsitdesc OWNER TO " + owner +
                  "; ALTER TABLE o4srv.edhost_store OWNER TO " + owner +
                  "; ALTER TABLE IF EXISTS o4srv.edhost_changes OWNER TO " + owner +
                  "; ALTER TABLE IF EXISTS o4srv.edhost_history OWNER TO " + owner,
              error) ||
      !command(("SET LOCAL ROLE " + owner).c_str(), error) ||
      !script(dialectObjects() + replaced(kGrants, "$ADMINS", identifier(adminRole_)) +
                  replaced(history::postgresObjects(), "$ADMINS", identifier(adminRole_)),
              error)) {
    return failed();
  }
  if (version == 2 && (query("UPDATE o4srv.edhost_store SET schema_version = $1",
                             {std::to_string(kSchemaVersion)}, error) == nullptr)) {
    return failed();
  }
  if (version < 2 &&
      (!command("ALTER TABLE o4srv.edhost_store ADD COLUMN owner_role text", error) ||
       query("UPDATE o4srv.edhost_store SET schema_version = $1, owner_role = $2",
             {std::to_string(kSchemaVersion), ownerRole_}, error) == nullptr ||
       !command("ALTER TABLE o4srv.edhost_store ALTER COLUMN owner_role SET NOT NULL", error))) {
    return failed();
  }
  if (!leaveOwner(error) || !formFault(&fault, error)) {
    return failed();
  }
  if (!fault.empty()) {
    *error = "the store is still not as edhost init makes it: " + fault;
    return failed();
  }
  if (dryRun) {
    abandon();
  } else if (!command("COMMIT", error)) {
    return failed();
  }
  return Upgrade::done;
}

StoreFault PostgresStore::faultOf(PGresult *result) const {
  StoreFault fault;
  const char *primary =
      result != nullptr ? api_->resultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  fault.message = trimmed(primary != nullptr  ? primary
                          : result != nullptr ? api_->resultErrorMessage(result)
                                              : api_->errorMessage(conn_));
  const char *state =
      result != nullptr ? api_->resultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const std::string sqlstate = state != nullptr ? state : "";
  if (api_->status(conn_) != CONNECTION_OK || sqlstate.empty()) {
    fault.kind = StoreFault::Kind::store;
  } else if (sqlstate == "55P03" || sqlstate == "40P01") {
    fault.kind = StoreFault::Kind::busy;
    fault.message = std::string("the store is locked by another command (waited ") + kLockTimeout +
                    "): " + fault.message;
  } else if (sqlstate == "57014") {
    // The server's own limit (statement_timeout, set for the role or the
    // database) or a cancel request, never the wait for the write lock.
    fault.kind = StoreFault::Kind::store;
    fault.message =
        "the server cancelled the statement (after its statement_timeout, or on request): " +
        fault.message;
  } else {
    const std::string cls = sqlstate.substr(0, 2);
    fault.kind = cls == "08" || cls == "53" || cls == "57" || cls == "58" || cls == "XX"
                     ? StoreFault::Kind::store
                     : StoreFault::Kind::statement;
  }
  if (!sqlstate.empty()) {
    fault.message += " (SQLSTATE " + sqlstate + ")";
  }
  return fault;
}

bool PostgresStore::start(bool write, bool lock, StoreFault *fault) {
  collect();
  aborted_ = false;
  if (!write && api_->enterPipelineMode != nullptr) {
    // Nothing in a reader's start can be refused that its first statement
    // would not meet too: it goes with that statement.
    deferred_.emplace_back("BEGIN READ ONLY ISOLATION LEVEL REPEATABLE READ");
    deferred_.push_back(std::string("SET LOCAL lock_timeout = '") + kLockTimeout + "'");
    deferredState_ = Deferred::begin;
    writing_ = false;
    return true;
  }
  // A reader's statements all see the snapshot of its first.
  std::string sql =
      std::string(write ? "BEGIN READ WRITE" : "BEGIN READ ONLY ISOLATION LEVEL REPEATABLE READ") +
      "; SET LOCAL lock_timeout = '" + kLockTimeout + "'";
  if (lock) {
    // The command's write lock: it conflicts with itself and with every
    // other writer, not with readers.
    sql += "; LOCK TABLE o4srv.evntserver, o4srv.tsitdesc IN SHARE ROW EXCLUSIVE MODE";
  }
  PgResult result(api_, counted(api_->exec(conn_, (takeDeferred() + sql).c_str())));
  std::string error;
  if (result.get() == nullptr || api_->resultStatus(result.get()) != PGRES_COMMAND_OK) {
    *fault = faultOf(result.get());
    std::string ignored;
    command("ROLLBACK", &ignored);
    return false;
  }
  writing_ = write;
  if (write && !sendClaim(&error)) {
    fault->kind = StoreFault::Kind::store;
    fault->message = error;
    std::string ignored;
    command("ROLLBACK", &ignored);
    return false;
  }
  return true;
}

bool PostgresStore::sendClaim(std::string *error) {
  // Settings of this transaction only, read by the trigger that records the
  // first changed row: the client's claim, shown as such. The account and
  // the time are the server's.
  return query(
             "SELECT pg_catalog.set_config('edhost.command', $1, true), "
             "pg_catalog.set_config('edhost.words', $2, true), "
             "pg_catalog.set_config('edhost.host', $3, true), "
             "pg_catalog.set_config('edhost.undoes', $4, true)",
             {claim_.command.empty() ? std::string("edhost") : claim_.command,
              claim_.words.empty() ? std::string("edhost") : claim_.words, claim_.host,
              claim_.undoes > 0 ? std::to_string(claim_.undoes) : std::string()},
             error) != nullptr;
}

bool PostgresStore::commit(StoreFault *fault) {
  // A rewrite refused among those sent ahead marks the transaction failed.
  collect();
  // A reader's commit keeps nothing: its end goes with the next request.
  if (!writing_ && !aborted_ && deferEnd("COMMIT")) {
    return true;
  }
  // Only the transaction begin() started, with no statement of it failed,
  // is committed: the server would answer COMMIT of a failed one with a
  // rollback, and with none open there is nothing of the command's to keep.
  if (!transactionIntact() && api_->status(conn_) == CONNECTION_OK) {
    fault->kind = StoreFault::Kind::store;
    fault->code = 0;
    fault->outcomeUnknown = false;
    fault->message = aborted_ || api_->transactionStatus(conn_) == PQTRANS_INERROR
                         ? "a statement failed, which ended the command's transaction on the "
                           "server, undoing its changes"
                         : "the server had ended the command's transaction, undoing its changes";
    std::string ignored;
    if (inTransaction()) {
      rollback(&ignored);
    }
    return false;
  }
  // A connection already lost never sent the COMMIT: the server ended the
  // transaction without keeping it.
  const bool sendable = api_->status(conn_) == CONNECTION_OK;
  // The transaction's ID outlives the connection: with it the server can
  // be asked later whether the commit was made.
  std::string txid;
  {
    std::string ignored;
    std::unique_ptr<PgResult> id =
        sendable && writing_ ? query("SELECT pg_catalog.txid_current_if_assigned()", {}, &ignored)
                             : nullptr;
    if (id != nullptr && api_->ntuples(id->get()) == 1 && api_->getisnull(id->get(), 0, 0) == 0) {
      txid = api_->getvalue(id->get(), 0, 0);
    }
  }
  PgResult result(api_, counted(api_->exec(conn_, (takeDeferred() + "COMMIT").c_str())));
  const char *status = result.get() != nullptr ? api_->cmdStatus(result.get()) : nullptr;
  if (result.get() == nullptr || api_->resultStatus(result.get()) != PGRES_COMMAND_OK ||
      status == nullptr || std::strcmp(status, "COMMIT") != 0) {
    *fault = faultOf(result.get());
    fault->kind = StoreFault::Kind::store;
    // Only an answer on a connection that is still there says that the
    // change was not kept: a connection lost after the COMMIT was sent (a
    // terminated server process, a network fault) may have lost the
    // answer of a commit that was made.
    fault->outcomeUnknown =
        sendable && (result.get() == nullptr || api_->status(conn_) != CONNECTION_OK);
    if (fault->message.empty()) {
      fault->message = "the server rolled the transaction back";
    }
    if (fault->outcomeUnknown) {
      return askOutcome(txid, fault);
    }
    return false;
  }
  return true;
}

bool PostgresStore::askOutcome(const std::string &txid, StoreFault *fault) {
  const std::string lost = fault->message;
  if (txid.empty()) {
    // No transaction ID was ever assigned: the transaction wrote nothing.
    fault->outcomeUnknown = false;
    fault->message = lost + "; the transaction had changed nothing, so nothing was committed";
    return false;
  }
  std::string why;
  for (int attempt = 0; attempt < kOutcomeTries; ++attempt) {
    if (attempt > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kOutcomeWaitMilliseconds));
    }
    PGconn *again = api_->connectdb(conninfo_.c_str());
    if (again == nullptr) {
      continue;
    }
    if (api_->status(again) != CONNECTION_OK) {
      why = trimmed(api_->errorMessage(again));
      api_->finish(again);
      continue;
    }
    api_->setNoticeProcessor(again, ignoreNotice, nullptr);
    const char *values[] = {txid.c_str()};
    PgResult answer(api_, api_->execParams(again, "SELECT pg_catalog.txid_status($1::bigint)", 1,
                                           nullptr, values, nullptr, nullptr, 0));
    std::string status;
    if (answer.get() != nullptr && api_->resultStatus(answer.get()) == PGRES_TUPLES_OK &&
        api_->ntuples(answer.get()) == 1 && api_->getisnull(answer.get(), 0, 0) == 0) {
      status = api_->getvalue(answer.get(), 0, 0);
    } else {
      why = trimmed(answer.get() != nullptr ? api_->resultErrorMessage(answer.get())
                                            : api_->errorMessage(again));
    }
    api_->finish(again);
    // The old connection is done with; the new one takes its place.
    if (status == "committed" || status == "aborted") {
      api_->finish(conn_);
      conn_ = api_->connectdb(conninfo_.c_str());
      if (conn_ != nullptr && api_->status(conn_) == CONNECTION_OK) {
        std::string ignored;
        api_->setNoticeProcessor(conn_, ignoreNotice, nullptr);
        command(kSessionSetup, &ignored);
      }
      if (status == "committed") {
        fault->outcomeUnknown = false;
        fault->recovered = true;
        fault->message = "the connection was lost at the commit (" + lost +
                         "); asked again, the server says transaction ";
        fault->message += txid;
        fault->message += " was committed";
        return true;
      }
      fault->outcomeUnknown = false;
      fault->message = lost + "; asked again, the server says transaction ";
      fault->message += txid;
      fault->message += " was not committed";
      return false;
    }
    // "in progress": the server has not finished with it yet.
  }
  fault->message = lost + "; the server could not be asked again" +
                   (why.empty() ? std::string() : " (" + why + ")") + ". The transaction is " +
                   txid + ": look it up later with: SELECT txid_status(" + txid + ")";
  return false;
}

bool PostgresStore::own(const std::string &sql, const std::vector<SqlValue> &params,
                        StatementResult *result, std::string *error) {
  *result = StatementResult();
  collect();
  std::vector<const char *> values;
  values.reserve(params.size());
  for (const SqlValue &p : params) {
    values.push_back(p.null ? nullptr : p.text.c_str());
  }
  PgResult answer(api_, request(sql.c_str(), static_cast<int>(values.size()), values.data()));
  PGresult *r = answer.get();
  const ExecStatusType status = r != nullptr ? api_->resultStatus(r) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    *error = faultOf(r).message;
    aborted_ = inTransaction();
    return false;
  }
  const int columns = api_->nfields(r);
  const int rows = api_->ntuples(r);
  for (int c = 0; c < columns; ++c) {
    result->columns.emplace_back(api_->fname(r, c));
  }
  for (int row = 0; row < rows; ++row) {
    for (int c = 0; c < columns; ++c) {
      result->values.emplace_back(api_->getvalue(r, row, c),
                                  static_cast<std::size_t>(api_->getlength(r, row, c)));
    }
  }
  result->rows = static_cast<std::size_t>(rows);
  const char *tuples = api_->cmdTuples(r);
  result->changed = tuples != nullptr ? std::strtoll(tuples, nullptr, 10) : 0;
  return true;
}

// COPY FROM STDIN: the rows go to the server in its text form, with no
// statement to parse and no parameters to bind.
bool PostgresStore::insertRows(const std::string &table, std::size_t width,
                               const std::vector<SqlValue> &values, std::string *error) {
  if (width == 0 || values.empty()) {
    return true;
  }
  {
    PgResult start(api_, counted(api_->exec(conn_, ("COPY " + table + " FROM STDIN").c_str())));
    if (start.get() == nullptr || api_->resultStatus(start.get()) != PGRES_COPY_IN) {
      *error = faultOf(start.get()).message;
      aborted_ = inTransaction();
      return false;
    }
  }
  std::string data;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const SqlValue &v = values[i];
    if (v.null) {
      data += "\\N";
    }
    for (char c : v.null ? std::string_view() : std::string_view(v.text)) {
      switch (c) {
        case '\\':
          data += "\\\\";
          break;
        case '\t':
          data += "\\t";
          break;
        case '\n':
          data += "\\n";
          break;
        case '\r':
          data += "\\r";
          break;
        default:
          data += c;
      }
    }
    data += (i + 1) % width == 0 ? '\n' : '\t';
  }
  const bool sent = api_->putCopyData(conn_, data.data(), static_cast<int>(data.size())) == 1 &&
                    api_->putCopyEnd(conn_, nullptr) == 1;
  if (!sent) {
    (void)api_->putCopyEnd(conn_, "the rows could not be sent");
  }
  return endCopy(sent, sent ? std::string() : trimmed(api_->errorMessage(conn_)), error);
}

bool PostgresStore::endCopy(bool ok, std::string message, std::string *error) {
  for (PGresult *r = api_->getResult(conn_); r != nullptr; r = api_->getResult(conn_)) {
    PgResult result(api_, r);
    if (api_->resultStatus(r) != PGRES_COMMAND_OK && ok) {
      ok = false;
      message = faultOf(r).message;
    }
  }
  if (!ok) {
    *error = message;
    aborted_ = inTransaction();
  }
  return ok;
}

bool PostgresStore::execute(const std::string &sql, bool mayWrite, StatementResult *result,
                            StoreFault *fault) {
  *result = StatementResult();
  const std::string keyword = firstKeyword(sql);
  auto refuse = [&](const std::string &message) {
    fault->kind = StoreFault::Kind::statement;
    fault->code = 0;
    fault->message = message;
    return false;
  };
  if (aborted_) {
    fault->skipped = true;
    return refuse(
        "not run: an earlier statement of this command failed, which ended the "
        "command's transaction on the server");
  }
  if (!isDataAccess(keyword)) {
    return refuse(keyword.empty()
                      ? "the request holds no statement"
                      : "only data access is allowed; " + keyword + " statements are the host's");
  }
  if (!mayWrite && mayWriteOrLock(sql)) {
    return refuse(
        "statements that change the store are refused: the command only reads, or the role is "
        "not an administrator");
  }
  std::string name;
  std::string sitinfo;
  if (pipelineAllowed_ && mayWrite && piped_ == Settled::clean && rewritable(sql) &&
      readSituationUpdate(sql, &name, &sitinfo)) {
    // The command is told what the prepared rewrite tells when it changes
    // its one row; the answer, read later, must say so, or the command is
    // run again answering each statement.
    if (queueRewrite(name, sitinfo)) {
      result->wrote = true;
      result->changed = 1;
      return true;
    }
    if (piped_ == Settled::failed) {
      *fault = pipeFault_;
      return false;
    }
  }
  collect();
  if (piped_ != Settled::clean) {
    // What the command was told of a rewrite sent ahead was not so; it is
    // run again, and this statement is not run now.
    *fault = pipeFault_;
    fault->kind = StoreFault::Kind::store;
    fault->skipped = true;
    return false;
  }
  bool failed = false;
  PgResult answer(api_, send(sql, fault, &failed));
  if (failed) {
    return false;
  }
  PGresult *r = answer.get();
  const ExecStatusType status = r != nullptr ? api_->resultStatus(r) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    *fault = faultOf(r);
    if (status == PGRES_EMPTY_QUERY) {
      return refuse("the request holds no statement");
    }
    aborted_ = inTransaction();
    return false;
  }
  const int columns = api_->nfields(r);
  const int rows = api_->ntuples(r);
  for (int c = 0; c < columns; ++c) {
    result->columns.emplace_back(api_->fname(r, c));
  }
  result->values.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
  for (int row = 0; row < rows; ++row) {
    for (int c = 0; c < columns; ++c) {
      const char *value = api_->getvalue(r, row, c);
      const std::size_t length = static_cast<std::size_t>(api_->getlength(r, row, c));
      std::string why = api_->ftype(r, c) == kByteaType && api_->getisnull(r, row, c) == 0
                            ? "is binary data (bytea), not text"
                            : untransportable(value, length);
      if (!why.empty()) {
        std::string where = "row " + std::to_string(row + 1);
        if (c > 0) {
          where += std::string(" (") + api_->fname(r, 0) + " '" + api_->getvalue(r, row, 0) + "')";
        }
        *result = StatementResult();
        where += ", column ";
        where += api_->fname(r, c);
        where += ": the stored value ";
        where += why;
        where += " and cannot be passed on exactly";
        return refuse(where);
      }
      result->values.emplace_back(value, length);
    }
  }
  result->rows = static_cast<std::size_t>(rows);
  const char *tuples = api_->cmdTuples(r);
  const char *tag = api_->cmdStatus(r);
  const std::string command = tag != nullptr ? tag : "";
  result->wrote = command.compare(0, 7, "INSERT ") == 0 || command.compare(0, 7, "UPDATE ") == 0 ||
                  command.compare(0, 7, "DELETE ") == 0 || command.compare(0, 6, "MERGE ") == 0;
  result->changed = result->wrote && tuples != nullptr ? std::strtoll(tuples, nullptr, 10) : 0;
  return true;
}

bool PostgresStore::rewritable(const std::string &sql) const {
  // A literal holding bytes that are not UTF-8 is refused as the text
  // arrives, a bound value with other words. (A backslash reads the same
  // either way: a session where it would be an escape in a literal fails
  // the dialect probe at open.)
  return isValidUtf8(sql.data(), sql.size());
}

PGresult *PostgresStore::send(const std::string &sql, StoreFault *fault, bool *failed) {
  std::string name;
  std::string sitinfo;
  if (!preparedRewrites_ || !rewritable(sql) || !readSituationUpdate(sql, &name, &sitinfo)) {
    // One statement only: the extended protocol refuses a request of several.
    return request(sql.c_str(), 0, nullptr);
  }
  flushDeferred();
  if (!rewritePrepared_) {
    // The parameters take the types the literals would take: the columns'.
    PgResult prepared(api_, counted(api_->prepare(conn_, kRewriteName, kRewriteSql, 2, nullptr)));
    if (prepared.get() == nullptr || api_->resultStatus(prepared.get()) != PGRES_COMMAND_OK) {
      *fault = faultOf(prepared.get());
      aborted_ = inTransaction();
      *failed = true;
      return nullptr;
    }
    rewritePrepared_ = true;
  }
  const char *const values[] = {sitinfo.c_str(), name.c_str()};
  ++statistics_.preparedRewrites;
  return counted(api_->execPrepared(conn_, kRewriteName, 2, values, nullptr, nullptr, 0));
}

bool PostgresStore::queueRewrite(const std::string &name, const std::string &sitinfo) {
  if (!piping_) {
    if (api_->enterPipelineMode(conn_) != 1) {
      return false;
    }
    piping_ = true;
  }
  if (!rewritePrepared_ && !prepareQueued_) {
    // The parameters take the types the literals would take: the columns'.
    if (api_->sendPrepare(conn_, kRewriteName, kRewriteSql, 2, nullptr) != 1) {
      noteLost(trimmed(api_->errorMessage(conn_)));
      return false;
    }
    outstanding_.push_back('p');
    prepareQueued_ = true;
  }
  const char *const values[] = {sitinfo.c_str(), name.c_str()};
  if (api_->sendQueryPrepared(conn_, kRewriteName, 2, values, nullptr, nullptr, 0) != 1) {
    noteLost(trimmed(api_->errorMessage(conn_)));
    return false;
  }
  outstanding_.push_back('r');
  ++statistics_.preparedRewrites;
  ++statistics_.pipelinedRewrites;
  if (++queued_ >= kPipelineBatch) {
    sync();
    if (syncs_ > 2) {
      readBatch();
    }
  }
  return piped_ != Settled::failed;
}

void PostgresStore::sync() {
  queued_ = 0;
  if (api_->pipelineSync(conn_) != 1) {
    noteLost(trimmed(api_->errorMessage(conn_)));
    return;
  }
  ++statistics_.roundTrips;
  outstanding_.push_back('s');
  ++syncs_;
}

void PostgresStore::noteLost(const std::string &message) {
  if (piped_ != Settled::failed) {
    piped_ = Settled::failed;
    pipeFault_ = StoreFault();
    pipeFault_.kind = StoreFault::Kind::store;
    pipeFault_.message =
        "the connection to the server was lost while rewrites sent ahead were being answered, "
        "so none of the command's changes was kept: " +
        (message.empty() ? std::string("no answer came") : message);
  }
  outstanding_.clear();
  syncs_ = 0;
  queued_ = 0;
  prepareQueued_ = false;
}

void PostgresStore::noteAnswer(char kind, PGresult *r) {
  const ExecStatusType status = api_->resultStatus(r);
  if (kind == 'p') {
    prepareQueued_ = false;
    rewritePrepared_ = status == PGRES_COMMAND_OK;
  }
  const char *tuples = kind == 'r' && status == PGRES_COMMAND_OK ? api_->cmdTuples(r) : nullptr;
  const bool asTold = status == PGRES_COMMAND_OK && (kind != 'r' || std::strcmp(tuples, "1") == 0);
  if (asTold || piped_ != Settled::clean) {
    return;
  }
  if (status == PGRES_FATAL_ERROR && api_->status(conn_) != CONNECTION_OK) {
    noteLost(faultOf(r).message);
    return;
  }
  // A refusal, a wait for a lock that ran out or a rewrite that changed no
  // row: the run again without pipelining meets it where it happens.
  piped_ = Settled::refused;
  pipeFault_ = StoreFault();
  pipeFault_.kind = StoreFault::Kind::statement;
  pipeFault_.message = status == PGRES_COMMAND_OK
                           ? std::string("a rewrite sent ahead changed ") + tuples + " rows"
                           : faultOf(r).message;
}

void PostgresStore::readBatch() {
  while (!outstanding_.empty()) {
    const char kind = outstanding_.front();
    outstanding_.pop_front();
    PGresult *r = api_->getResult(conn_);
    if (r == nullptr) {
      noteLost(trimmed(api_->errorMessage(conn_)));
      return;
    }
    PgResult answer(api_, r);
    if (kind == 's') {
      --syncs_;
      if (api_->resultStatus(r) != PGRES_PIPELINE_SYNC) {
        noteLost(trimmed(api_->errorMessage(conn_)));
      }
      return;
    }
    // Each request's answer, an aborted one's too, ends with a null result.
    for (PGresult *more = api_->getResult(conn_); more != nullptr; more = api_->getResult(conn_)) {
      api_->clear(more);
    }
    noteAnswer(kind, r);
    if (piped_ == Settled::failed) {
      return;
    }
  }
}

void PostgresStore::collect() {
  if (!piping_) {
    return;
  }
  if (!outstanding_.empty() && outstanding_.back() != 's') {
    sync();
  }
  while (!outstanding_.empty() && piped_ != Settled::failed) {
    readBatch();
  }
  if (api_->status(conn_) == CONNECTION_OK && api_->exitPipelineMode(conn_) != 1) {
    noteLost(trimmed(api_->errorMessage(conn_)));
  }
  piping_ = false;
  if (piped_ != Settled::clean) {
    aborted_ = true;
  }
}

Store::Settled PostgresStore::settlePipeline(StoreFault *fault) {
  collect();
  const Settled settled = piped_;
  if (settled != Settled::clean) {
    *fault = pipeFault_;
  }
  piped_ = Settled::clean;
  return settled;
}

PGresult *PostgresStore::request(const char *sql, int count, const char *const *values) {
  collect();
  if (deferred_.empty() || api_->enterPipelineMode(conn_) != 1) {
    flushDeferred();
    return counted(api_->execParams(conn_, sql, count, nullptr, values, nullptr, nullptr, 0));
  }
  std::vector<std::string> first;
  first.swap(deferred_);
  deferredState_ = Deferred::none;
  bool sent = true;
  for (const std::string &statement : first) {
    sent = sent && api_->sendQueryParams(conn_, statement.c_str(), 0, nullptr, nullptr, nullptr,
                                         nullptr, 0) == 1;
  }
  sent = sent &&
         api_->sendQueryParams(conn_, sql, count, nullptr, values, nullptr, nullptr, 0) == 1 &&
         api_->pipelineSync(conn_) == 1;
  ++statistics_.roundTrips;
  PGresult *refusal = nullptr;
  PGresult *answer = nullptr;
  for (std::size_t i = 0; sent && i <= first.size(); ++i) {
    PGresult *r = api_->getResult(conn_);
    if (r == nullptr) {
      sent = false;  // the connection was lost: its message says so
      break;
    }
    for (PGresult *more = api_->getResult(conn_); more != nullptr; more = api_->getResult(conn_)) {
      api_->clear(more);
    }
    if (i == first.size()) {
      answer = r;
    } else if (refusal == nullptr && api_->resultStatus(r) != PGRES_COMMAND_OK) {
      refusal = r;
    } else {
      api_->clear(r);
    }
  }
  if (sent) {
    PgResult sync(api_, api_->getResult(conn_));
  }
  if (api_->status(conn_) == CONNECTION_OK) {
    api_->exitPipelineMode(conn_);
  }
  if (refusal != nullptr) {
    if (answer != nullptr) {
      api_->clear(answer);
    }
    return refusal;
  }
  return answer;
}

std::string PostgresStore::takeDeferred() {
  std::string text;
  for (const std::string &statement : deferred_) {
    text += statement + "; ";
  }
  deferred_.clear();
  deferredState_ = Deferred::none;
  return text;
}

void PostgresStore::flushDeferred() {
  if (!deferred_.empty()) {
    const std::string sql = takeDeferred();
    PgResult ignored(api_, counted(api_->exec(conn_, sql.c_str())));
  }
}

bool PostgresStore::deferEnd(const char *end) {
  if (deferredState_ == Deferred::begin) {
    deferred_.clear();
    deferredState_ = Deferred::none;
    return true;
  }
  if (deferredState_ != Deferred::none || api_->status(conn_) != CONNECTION_OK) {
    return false;
  }
  const PGTransactionStatusType status = api_->transactionStatus(conn_);
  if (status != PQTRANS_INTRANS && status != PQTRANS_INERROR) {
    return false;
  }
  deferred_.emplace_back(end);
  deferredState_ = Deferred::end;
  return true;
}

bool PostgresStore::eachDestination(const Take<Destination> &take, std::string *error) {
  std::unique_ptr<PgResult> r = query(
      "SELECT id, srvrname, description, srvrtype, defaultsrvr, host1, host2, host3, host4, "
      "host5, host6, host7, host8 FROM o4srv.evntserver ORDER BY id",
      {}, error);
  if (r == nullptr) {
    return false;
  }
  for (int row = 0; row < api_->ntuples(r->get()); ++row) {
    auto v = [&](int c) { return std::string(api_->getvalue(r->get(), row, c)); };
    Destination d{v(0), v(1), v(3), v(4), v(2), {}};
    for (int h = 5; h < 13; ++h) {
      if (!v(h).empty()) {
        d.hosts.push_back(v(h));
      }
    }
    take(d);
  }
  return true;
}

bool PostgresStore::eachSituation(const Take<Situation> &take, std::string *error) {
  const char *select = "SELECT sitname, sitinfo FROM o4srv.tsitdesc ORDER BY sitname COLLATE \"C\"";
  auto handOn = [&](const PgResult &r) {
    Situation s;
    for (int row = 0; row < api_->ntuples(r.get()); ++row) {
      s.name.assign(api_->getvalue(r.get(), row, 0),
                    static_cast<std::size_t>(api_->getlength(r.get(), row, 0)));
      s.sitinfo.assign(api_->getvalue(r.get(), row, 1),
                       static_cast<std::size_t>(api_->getlength(r.get(), row, 1)));
      take(s);
    }
  };
  // One request whose rows arrive one at a time: the answer of a million
  // rows is never held whole, and it takes one round trip.
  collect();
  flushDeferred();
  if (counted(api_->sendQuery(conn_, select)) == 0) {
    *error = trimmed(api_->errorMessage(conn_));
    return false;
  }
  const bool single = api_->setSingleRowMode(conn_) == 1;
  bool ok = true;
  for (PGresult *r = api_->getResult(conn_); r != nullptr; r = api_->getResult(conn_)) {
    PgResult result(api_, r);
    const ExecStatusType status = api_->resultStatus(r);
    if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
      if (ok) {
        handOn(result);
      }
    } else if (ok) {
      ok = false;
      *error = trimmed(api_->resultErrorMessage(r));
    }
  }
  if (ok && !single && api_->status(conn_) != CONNECTION_OK) {
    *error = trimmed(api_->errorMessage(conn_));
    return false;
  }
  return ok;
}

bool PostgresStore::eachAdministrator(const Take<Administrator> &take, std::string *error) {
  std::unique_ptr<PgResult> r = query(
      std::string("SELECT r.rolname, coalesce((SELECT g.rolname FROM pg_catalog.pg_auth_members m "
                  "JOIN pg_catalog.pg_roles g ON g.oid = m.grantor "
                  "WHERE m.roleid = a.oid AND m.member = r.oid), '') "
                  "FROM pg_catalog.pg_roles r, pg_catalog.pg_roles a WHERE a.rolname = $1 AND ") +
          kIsAdministrator + " ORDER BY r.rolname COLLATE \"C\"",
      {adminRole_}, error);
  if (r == nullptr) {
    return false;
  }
  for (int row = 0; row < api_->ntuples(r->get()); ++row) {
    take({api_->getvalue(r->get(), row, 0), api_->getvalue(r->get(), row, 1), ""});
  }
  return true;
}

bool PostgresStore::isAdministrator(const std::string &account, bool *listed, std::string *error) {
  if (selfAdministrator_ >= 0 && account == this->account()) {
    *listed = selfAdministrator_ == 1;
    return true;
  }
  // A superuser may change everything, the store included.
  std::unique_ptr<PgResult> r =
      query(std::string("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_roles r, pg_catalog.pg_roles a "
                        "WHERE r.rolname = $1 AND a.rolname = $2 AND (r.rolsuper OR ") +
                kIsAdministrator + "))",
            {account, adminRole_}, error);
  if (r == nullptr) {
    return false;
  }
  *listed = std::strcmp(api_->getvalue(r->get(), 0, 0), "t") == 0;
  return true;
}

bool PostgresStore::accountExists(const std::string &account, bool *exists, std::string *error) {
  std::unique_ptr<PgResult> r =
      query("SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = $1", {account}, error);
  if (r == nullptr) {
    return false;
  }
  *exists = api_->ntuples(r->get()) == 1;
  return true;
}

bool PostgresStore::lockAdministrators(std::string *error) {
  // Any role that may connect can take an advisory lock, so the wait for it
  // is bounded as a command's wait for the write lock is.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLockWaitSeconds);
  for (;;) {
    std::unique_ptr<PgResult> r =
        query("SELECT pg_catalog.pg_try_advisory_xact_lock(pg_catalog.hashtext($1))", {adminRole_},
              error);
    if (r == nullptr) {
      return false;
    }
    if (std::strcmp(api_->getvalue(r->get(), 0, 0), "t") == 0) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      *error = "the store is busy: another session holds the lock of its administrators (waited " +
               std::string(kLockTimeout) + "); nothing was changed, try again later";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

Store::Change PostgresStore::changeMembership(const std::string &account, bool granting,
                                              bool dryRun, std::string *error) {
  selfAdministrator_ = -1;
  if (!command("BEGIN", error)) {
    return Change::failed;
  }
  auto finish = [&](Change outcome) {
    std::string ignored;
    if (outcome == Change::done && !dryRun) {
      if (!command("COMMIT", error)) {
        command("ROLLBACK", &ignored);
        return Change::failed;
      }
    } else {
      command("ROLLBACK", &ignored);
    }
    return outcome;
  };
  // Two administrators revoking each other wait for one another here, so
  // the store is never left without one.
  if (!lockAdministrators(error)) {
    return finish(Change::failed);
  }
  // Where the role stands, by the one test of an administrator.
  const std::string state =
      std::string(
          "SELECT r.rolsuper, r.rolinherit, "
          "EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members m "
          "WHERE m.roleid = a.oid AND m.member = r.oid), ") +
      kIsAdministrator + ", (SELECT count(*) FROM pg_catalog.pg_roles r WHERE r.rolcanlogin AND " +
      kIsAdministrator +
      ") FROM pg_catalog.pg_roles r, pg_catalog.pg_roles a WHERE r.rolname = $1 AND a.rolname = $2";
  struct Standing {
    bool exists = false;
    bool super = false;
    bool inherits = false;
    bool member = false;
    bool administrator = false;
    long administrators = 0;  // that may log in
  };
  auto standing = [&](Standing *out) {
    std::unique_ptr<PgResult> r = query(state, {account, adminRole_}, error);
    if (r == nullptr) {
      return false;
    }
    if (api_->ntuples(r->get()) != 1) {
      *out = Standing();
      return true;
    }
    auto yes = [&](int c) { return std::strcmp(api_->getvalue(r->get(), 0, c), "t") == 0; };
    *out = {true,   yes(0), yes(1),
            yes(2), yes(3), std::strtol(api_->getvalue(r->get(), 0, 4), nullptr, 10)};
    return true;
  };
  Standing before;
  if (!standing(&before)) {
    return finish(Change::failed);
  }
  if (!before.exists) {
    if (granting) {
      *error = "there is no role " + account;
      return finish(Change::failed);
    }
    return finish(Change::unchanged);
  }
  const std::string role = identifier(adminRole_);
  // Recorded while this role is still an administrator, in the change's
  // transaction: a change that is not made rolls it back.
  auto record = [&]() {
    return sendClaim(error) && query("SELECT o4srv.edhost_record_membership($1, $2)",
                                     {account, granting ? "t" : "f"}, error) != nullptr;
  };
  if (granting) {
    if (before.administrator || before.super) {
      return finish(Change::unchanged);
    }
    Standing after;
    if (!record() ||
        !command(("GRANT " + role + " TO " + identifier(account) + " WITH ADMIN OPTION").c_str(),
                 error) ||
        !standing(&after)) {
      return finish(Change::failed);
    }
    if (!after.administrator) {
      *error = !after.inherits
                   ? "the role " + account +
                         " does not inherit the rights of the roles it belongs to (NOINHERIT), "
                         "so membership would not make it an administrator; make it inherit "
                         "first (ALTER ROLE ... INHERIT)"
                   : "the role " + account + " would still not be an administrator";
      return finish(Change::refused);
    }
    return finish(Change::done);
  }
  if (before.super) {
    *error = "the role " + account +
             " is a superuser, which may change every store; revoke cannot take that away";
    return finish(Change::refused);
  }
  if (!before.administrator) {
    return finish(Change::unchanged);
  }
  if (!before.member) {
    *error = "the role " + account +
             " is an administrator through another role it belongs to; revoke that role, or "
             "take " +
             account + " out of it";
    return finish(Change::refused);
  }
  Standing after;
  if (!record() || !command(("REVOKE " + role + " FROM " + identifier(account)).c_str(), error) ||
      !standing(&after)) {
    return finish(Change::failed);
  }
  if (after.administrator) {
    *error = "the role " + account +
             " is still an administrator through another role it belongs to; revoke that role, "
             "or take " +
             account + " out of it";
    return finish(Change::refused);
  }
  if (after.administrators == 0) {
    return finish(Change::lastAdministrator);
  }
  return finish(Change::done);
}

Store::Change PostgresStore::grant(const std::string &account, bool dryRun, std::string *error) {
  return changeMembership(account, true, dryRun, error);
}

Store::Change PostgresStore::revoke(const std::string &account, bool dryRun, std::string *error) {
  return changeMembership(account, false, dryRun, error);
}

namespace {

const char *tableSql(StoreTable table) {
  return table == StoreTable::destinations ? "o4srv.evntserver" : "o4srv.tsitdesc";
}

// A column's name in the server's catalog: lower case, and "interval",
// a keyword, quoted.
std::string columnSql(const StoreColumn &column) {
  std::string name = column.name;
  for (char &c : name) {
    c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return name == "interval" ? "\"interval\"" : name;
}

std::string columnList(StoreTable table) { return columnListSql(table, columnSql); }

std::string selectSql(StoreTable table) {
  return "SELECT " + columnList(table) + " FROM " + tableSql(table);
}

std::string keySql(StoreTable table) { return columnSql(storeColumns(table)[0]); }

}  // namespace

std::unique_ptr<PgResult> PostgresStore::queryRow(const std::string &sql, const StoreRow &params,
                                                  std::string *error) {
  collect();
  std::vector<const char *> values;
  values.reserve(params.size());
  for (const StoreValue &p : params) {
    values.push_back(p.null ? nullptr : p.text.c_str());
  }
  auto result = std::make_unique<PgResult>(
      api_, request(sql.c_str(), static_cast<int>(values.size()), values.data()));
  const ExecStatusType status =
      result->get() != nullptr ? api_->resultStatus(result->get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    *error = trimmed(result->get() != nullptr ? api_->resultErrorMessage(result->get())
                                              : api_->errorMessage(conn_));
    aborted_ = inTransaction();
    return nullptr;
  }
  return result;
}

StoreRow PostgresStore::rowOf(PGresult *r, int row, StoreTable table) const {
  const std::size_t n = storeColumns(table).size();
  StoreRow out(n);
  for (std::size_t c = 0; c < n; ++c) {
    const int column = static_cast<int>(c);
    out[c].null = api_->getisnull(r, row, column) != 0;
    out[c].text.assign(api_->getvalue(r, row, column),
                       static_cast<std::size_t>(api_->getlength(r, row, column)));
  }
  return out;
}

bool PostgresStore::readRows(StoreTable table, const std::function<bool(const StoreRow &)> &take,
                             std::string *error) {
  const std::string order =
      table == StoreTable::destinations ? " ORDER BY id" : " ORDER BY sitname COLLATE \"C\"";
  return copyRows(selectSql(table) + order, storeColumns(table).size(), take, error);
}

namespace {

// A value of COPY's text form as its text: the escapes undone.
void uncopied(const char *from, const char *end, std::string *out) {
  out->clear();
  while (from < end) {
    char c = *from++;
    if (c == '\\' && from < end) {
      c = *from++;
      switch (c) {
        case 'b':
          c = '\b';
          break;
        case 'f':
          c = '\f';
          break;
        case 'n':
          c = '\n';
          break;
        case 'r':
          c = '\r';
          break;
        case 't':
          c = '\t';
          break;
        case 'v':
          c = '\v';
          break;
        case 'x': {
          int value = 0;
          for (int i = 0; i < 2 && from < end && hexValue(*from) >= 0; ++i) {
            value = value * 16 + hexValue(*from++);
          }
          c = static_cast<char>(value);
          break;
        }
        default:
          if (c >= '0' && c <= '7') {
            int value = c - '0';
            for (int i = 0; i < 2 && from < end && *from >= '0' && *from <= '7'; ++i) {
              value = value * 8 + (*from++ - '0');
            }
            c = static_cast<char>(value);
          }
      }
    }
    *out += c;
  }
}

}  // namespace

// One request whose rows stream back in the server's text form, a row at
// a time: neither the client library nor edhost holds more than one, and
// there is no round trip for each block of them.
bool PostgresStore::copyRows(const std::string &select, std::size_t width,
                             const std::function<bool(const StoreRow &)> &take,
                             std::string *error) {
  {
    PgResult start(api_, counted(api_->exec(conn_, ("COPY (" + select + ") TO STDOUT").c_str())));
    if (start.get() == nullptr || api_->resultStatus(start.get()) != PGRES_COPY_OUT) {
      *error = faultOf(start.get()).message;
      aborted_ = inTransaction();
      return false;
    }
  }
  StoreRow row(width);
  bool stopped = false;
  bool unreadable = false;
  for (;;) {
    char *line = nullptr;
    const int length = api_->getCopyData(conn_, &line, 0);
    if (length < 0) {
      break;
    }
    if (!stopped && !unreadable) {
      const char *at = line;
      const char *end = line + length - (length > 0 && line[length - 1] == '\n' ? 1 : 0);
      std::size_t c = 0;
      for (; c < width && at <= end; ++c) {
        const char *stop = static_cast<const char *>(std::memchr(at, '\t', end - at));
        stop = stop != nullptr ? stop : end;
        row[c].null = stop - at == 2 && at[0] == '\\' && at[1] == 'N';
        uncopied(at, row[c].null ? at : stop, &row[c].text);
        at = stop + 1;
      }
      unreadable = c != width || at != end + 1;
      stopped = !unreadable && !take(row);
    }
    api_->freemem(line);
  }
  if (!endCopy(true, trimmed(api_->errorMessage(conn_)), error)) {
    return false;
  }
  if (stopped) {
    error->clear();
    return false;
  }
  if (unreadable) {
    *error = "a row of the store's copy could not be read";
    return false;
  }
  return true;
}

bool PostgresStore::readRow(StoreTable table, const std::string &key, StoreRow *row, bool *found,
                            std::string *error) {
  std::unique_ptr<PgResult> r =
      query(selectSql(table) + " WHERE " + keySql(table) + " = $1", {key}, error);
  if (r == nullptr) {
    return false;
  }
  *found = api_->ntuples(r->get()) == 1;
  if (*found) {
    *row = rowOf(r->get(), 0, table);
  }
  return true;
}

bool PostgresStore::putRow(StoreTable table, const StoreRow &row, std::string *error) {
  const std::string sql = upsertSql(table, tableSql(table), columnSql, "$");
  return queryRow(sql, row, error) != nullptr;
}

bool PostgresStore::deleteRow(StoreTable table, const std::string &key, std::string *error) {
  return query("DELETE FROM " + std::string(tableSql(table)) + " WHERE " + keySql(table) + " = $1",
               {key}, error) != nullptr;
}

bool PostgresStore::addDestination(const Destination &d, std::string *error) {
  std::vector<std::string> params{d.id, d.name, d.description, d.type,
                                  d.isDefault.empty() ? "N" : d.isDefault};
  std::string sql =
      "INSERT INTO o4srv.evntserver (id, srvrname, description, srvrtype, defaultsrvr";
  std::string values = "$1, $2, $3, $4, $5";
  for (std::size_t h = 0; h < d.hosts.size() && h < 8; ++h) {
    sql += ", host" + std::to_string(h + 1);
    values += ", $" + std::to_string(h + 6);
    params.push_back(d.hosts[h]);
  }
  sql += ") VALUES (" + values + ")";
  return query(sql, params, error) != nullptr;
}

bool PostgresStore::addSituation(const Situation &s, const std::string &description,
                                 const std::string &condition, int interval, std::string *error) {
  return query(
             "INSERT INTO o4srv.tsitdesc (sitname, sitinfo, description, condition, "
             "\"interval\") VALUES ($1, $2, $3, $4, $5)",
             {s.name, s.sitinfo, description, condition, std::to_string(interval)},
             error) != nullptr;
}

}  // namespace

std::unique_ptr<Store> openPostgresStore(const std::string &conninfo, std::string *error) {
  std::unique_ptr<PostgresStore> store = PostgresStore::connect(conninfo, error);
  if (store == nullptr || !store->setUp(error)) {
    *error = conninfo::shownMessage(conninfo, *error);
    return nullptr;
  }
  return store;
}

Store::Upgrade upgradePostgresStore(const std::string &conninfo, bool dryRun, std::string *error) {
  std::unique_ptr<PostgresStore> store = PostgresStore::connect(conninfo, error);
  Store::Upgrade outcome = Store::Upgrade::failed;
  if (store != nullptr) {
    outcome = store->upgradeSchema(dryRun, error);
    if (outcome != Store::Upgrade::failed && !dryRun && !store->setUp(error)) {
      outcome = Store::Upgrade::failed;
    }
  }
  if (outcome == Store::Upgrade::failed) {
    *error = conninfo::shownMessage(conninfo, *error);
  }
  return outcome;
}

std::unique_ptr<Store> createPostgresStore(const std::string &conninfo, std::string *error) {
  std::unique_ptr<PostgresStore> store = PostgresStore::connect(conninfo, error);
  if (store == nullptr || !store->createSchema(error)) {
    *error = conninfo::shownMessage(conninfo, *error);
    return nullptr;
  }
  return store;
}

}  // namespace edhost
