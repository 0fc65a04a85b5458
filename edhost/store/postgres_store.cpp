// The PostgreSQL store: the schema O4SRV in an existing database, reached
// through the client library, so that many administrators on many machines
// share one store. The database's roles are the security boundary: the
// members of the store's administrator role may change the tables, every
// other role that may connect can only read them.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/text.h"
#include "store/backends.h"
#include "store/conninfo.h"
#include "store/libpq.h"

namespace edhost {
namespace {

constexpr int kSchemaVersion = 1;
// How long a command waits for another command's write lock.
constexpr const char *kLockTimeout = "5s";
constexpr int kNameLimit = 63;  // bytes of a PostgreSQL identifier
constexpr unsigned kByteaType = 17;

// The LIKE dialect of the store: "*" stands for any run of characters and
// everything else for itself, case-sensitively. The function escapes the
// pattern's own wildcards and compares with the built-in operator, named by
// its schema so that it does not call itself; it is inlined into the query.
const char kDialect[] = R"sql(
CREATE SCHEMA edhost_dialect;
GRANT USAGE ON SCHEMA edhost_dialect TO PUBLIC;
CREATE FUNCTION edhost_dialect.star_like(text, text) RETURNS boolean
  LANGUAGE sql IMMUTABLE PARALLEL SAFE
  AS $$SELECT $1 OPERATOR(pg_catalog.~~) pg_catalog.replace(pg_catalog.replace(
       pg_catalog.replace(pg_catalog.replace($2, '\', '\\'), '%', '\%'), '_', '\_'), '*', '%')$$;
CREATE OPERATOR edhost_dialect.~~ (LEFTARG = text, RIGHTARG = text,
  FUNCTION = edhost_dialect.star_like);
)sql";

const char kSchema[] = R"sql(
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
)sql";

// The search path of every session: the dialect first, then the catalog,
// named so that it is not searched before the dialect.
const char kSessionSetup[] = "SET search_path TO edhost_dialect, pg_catalog";
// True only where the dialect is in force.
const char kDialectProbe[] =
    "SELECT ('x;TDST=5,17' LIKE '*TDST=*7*') AND NOT ('abc' LIKE 'a%') AND "
    "NOT ('abc' LIKE 'a_c') AND NOT ('Abc' LIKE 'a*') AND ('a%_\\' LIKE 'a%_\\')";

void ignoreNotice(void *, const char *) {}

// The first word of a statement, in upper case, past blanks, comments and
// opening parentheses.
std::string firstKeyword(const std::string &sql) {
  std::size_t i = 0;
  const std::size_t n = sql.size();
  for (;;) {
    while (i < n && (sql[i] == ' ' || sql[i] == '\t' || sql[i] == '\n' || sql[i] == '\r' ||
                     sql[i] == '\f' || sql[i] == '(')) {
      ++i;
    }
    if (i + 1 < n && sql[i] == '-' && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') {
        ++i;
      }
      continue;
    }
    if (i + 1 < n && sql[i] == '/' && sql[i + 1] == '*') {
      int depth = 0;  // block comments nest
      while (i + 1 < n) {
        if (sql[i] == '/' && sql[i + 1] == '*') {
          ++depth;
          i += 2;
        } else if (sql[i] == '*' && sql[i + 1] == '/') {
          i += 2;
          if (--depth == 0) {
            break;
          }
        } else {
          ++i;
        }
      }
      if (depth != 0) {
        return std::string();
      }
      continue;
    }
    break;
  }
  std::string word;
  while (i < n && ((sql[i] >= 'A' && sql[i] <= 'Z') || (sql[i] >= 'a' && sql[i] <= 'z'))) {
    word += static_cast<char>(sql[i] >= 'a' ? sql[i] - 'a' + 'A' : sql[i]);
    ++i;
  }
  return word;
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

bool isWriteKeyword(const std::string &keyword) {
  return keyword == "INSERT" || keyword == "UPDATE" || keyword == "DELETE";
}

// The administrator role of a database: roles belong to the whole server,
// so the name carries the database's; cut to the identifier limit without
// splitting a character.
std::string adminRoleFor(const std::string &database) {
  std::string name = "edhost_admins_" + database;
  if (name.size() > static_cast<std::size_t>(kNameLimit)) {
    std::size_t cut = kNameLimit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xc0) == 0x80) {
      --cut;
    }
    name.resize(cut);
  }
  return name;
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

  std::string location() const override;
  std::string account() const override {
    const char *user = api_->user(conn_);
    return user != nullptr ? user : "";
  }
  const char *accountKind() const override { return "role"; }
  bool grantsToFutureAccounts() const override { return false; }

  bool begin(bool write, StoreFault *fault) override;
  bool commit(StoreFault *fault) override;
  bool rollback(std::string *error) override {
    aborted_ = false;
    return command("ROLLBACK", error);
  }
  bool inTransaction() const override {
    const PGTransactionStatusType status = api_->transactionStatus(conn_);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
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

  bool destinations(std::vector<Destination> *out, std::string *error) override;
  bool situations(std::vector<Situation> *out, std::string *error) override;
  bool administrators(std::vector<Administrator> *out, std::string *error) override;
  bool isAdministrator(const std::string &account, bool *listed, std::string *error) override;
  bool accountExists(const std::string &account, bool *exists, std::string *error) override;
  Change grant(const std::string &account, bool dryRun, std::string *error) override;
  Change revoke(const std::string &account, bool dryRun, std::string *error) override;
  bool addDestination(const Destination &destination, std::string *error) override;
  bool addSituation(const Situation &situation, const std::string &description,
                    const std::string &condition, int interval, std::string *error) override;

 private:
  // Runs SQL of edhost's own with text parameters; null result, with the
  // error, on failure.
  std::unique_ptr<PgResult> query(const char *sql, const std::vector<std::string> &params,
                                  std::string *error);
  bool command(const char *sql, std::string *error);
  std::string identifier(const std::string &name) const;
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
  // An earlier statement of the command failed: PostgreSQL has aborted the
  // transaction and runs nothing more in it.
  bool aborted_ = false;
};

std::string trimmed(const char *message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

std::unique_ptr<PostgresStore> PostgresStore::connect(const std::string &conninfo,
                                                      std::string *error) {
  const pq::Api *api = pq::api(error);
  if (api == nullptr) {
    return nullptr;
  }
  PGconn *conn = api->connectdb(conninfo.c_str());
  if (conn == nullptr) {
    *error = "out of memory";
    return nullptr;
  }
  std::unique_ptr<PostgresStore> store(new PostgresStore(api, conn));
  store->conninfo_ = conninfo;
  store->secrets_ = conninfo::find(conninfo, api);
  if (api->status(conn) != CONNECTION_OK) {
    *error = "cannot connect: " + trimmed(api->errorMessage(conn));
    return nullptr;
  }
  api->setNoticeProcessor(conn, ignoreNotice, nullptr);
  if (api->setClientEncoding(conn, "UTF8") != 0) {
    *error = trimmed(api->errorMessage(conn));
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

std::unique_ptr<PgResult> PostgresStore::query(const char *sql,
                                               const std::vector<std::string> &params,
                                               std::string *error) {
  std::vector<const char *> values;
  values.reserve(params.size());
  for (const std::string &p : params) {
    values.push_back(p.c_str());
  }
  auto result = std::make_unique<PgResult>(
      api_, api_->execParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                             nullptr, nullptr, 0));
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

bool PostgresStore::setUp(std::string *error) {
  if (!command(kSessionSetup, error)) {
    return false;
  }
  // Without the table that marks a store, the database holds none: said
  // in words, not with the server's text about a missing relation.
  std::unique_ptr<PgResult> tables = query(
      "SELECT to_regclass('o4srv.edhost_store') IS NOT NULL, "
      "to_regclass('o4srv.evntserver') IS NOT NULL",
      {}, error);
  if (tables != nullptr && api_->ntuples(tables->get()) == 1 &&
      std::strcmp(api_->getvalue(tables->get(), 0, 0), "f") == 0) {
    *error = std::strcmp(api_->getvalue(tables->get(), 0, 1), "t") == 0
                 ? "the database holds event destinations but not the rest of an edhost store: "
                   "it is damaged or was not made by edhost init"
                 : "the database holds no edhost store (create one with edhost init)";
    return false;
  }
  std::unique_ptr<PgResult> meta =
      query("SELECT schema_version, admin_role FROM o4srv.edhost_store", {}, error);
  if (meta == nullptr || api_->ntuples(meta->get()) != 1) {
    *error = "not an edhost store (create one with edhost init)" +
             (error->empty() ? std::string() : ": " + *error);
    return false;
  }
  if (std::strtol(api_->getvalue(meta->get(), 0, 0), nullptr, 10) > kSchemaVersion) {
    *error = "made by a newer edhost";
    return false;
  }
  adminRole_ = api_->getvalue(meta->get(), 0, 1);
  std::unique_ptr<PgResult> probe = query(kDialectProbe, {}, error);
  if (probe == nullptr || api_->ntuples(probe->get()) != 1 ||
      std::strcmp(api_->getvalue(probe->get(), 0, 0), "t") != 0) {
    *error =
        "the store's LIKE dialect is not in force (the schema edhost_dialect is missing "
        "or damaged; recreate it with edhost init)" +
        (error->empty() ? std::string() : ": " + *error);
    return false;
  }
  return true;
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
  const char *db = api_->db(conn_);
  adminRole_ = adminRoleFor(db != nullptr ? db : "");
  const std::string role = identifier(adminRole_);
  const std::string ddl = std::string("BEGIN;") + kDialect + kSchema + "CREATE ROLE " + role +
                          " NOLOGIN;" + "GRANT " + role + " TO CURRENT_USER WITH ADMIN OPTION;" +
                          "GRANT INSERT, UPDATE, DELETE ON o4srv.evntserver, o4srv.tsitdesc TO " +
                          role + ";";
  // The DDL runs as one simple-protocol request, in one transaction.
  PgResult result(api_, api_->exec(conn_, ddl.c_str()));
  if (result.get() == nullptr || api_->resultStatus(result.get()) != PGRES_COMMAND_OK) {
    *error = trimmed(result.get() != nullptr ? api_->resultErrorMessage(result.get())
                                             : api_->errorMessage(conn_));
    std::string ignored;
    command("ROLLBACK", &ignored);
    return false;
  }
  if (query("INSERT INTO o4srv.edhost_store (schema_version, admin_role) VALUES ($1, $2)",
            {std::to_string(kSchemaVersion), adminRole_}, error) == nullptr ||
      !command("COMMIT", error)) {
    std::string ignored;
    command("ROLLBACK", &ignored);
    return false;
  }
  return setUp(error);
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
  } else if (sqlstate == "55P03" || sqlstate == "40P01" || sqlstate == "57014") {
    fault.kind = StoreFault::Kind::busy;
    fault.message = std::string("the store is locked by another command (waited ") + kLockTimeout +
                    "): " + fault.message;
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

bool PostgresStore::begin(bool write, StoreFault *fault) {
  aborted_ = false;
  std::string sql = std::string(write ? "BEGIN READ WRITE" : "BEGIN READ ONLY") +
                    "; SET LOCAL lock_timeout = '" + kLockTimeout + "'";
  if (write) {
    // The command's write lock: it conflicts with itself and with every
    // other writer, not with readers.
    sql += "; LOCK TABLE o4srv.evntserver, o4srv.tsitdesc IN SHARE ROW EXCLUSIVE MODE";
  }
  PgResult result(api_, api_->exec(conn_, sql.c_str()));
  if (result.get() == nullptr || api_->resultStatus(result.get()) != PGRES_COMMAND_OK) {
    *fault = faultOf(result.get());
    std::string ignored;
    command("ROLLBACK", &ignored);
    return false;
  }
  return true;
}

bool PostgresStore::commit(StoreFault *fault) {
  // A connection already lost never sent the COMMIT: the server ended the
  // transaction without keeping it.
  const bool sendable = api_->status(conn_) == CONNECTION_OK;
  PgResult result(api_, api_->exec(conn_, "COMMIT"));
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
    return false;
  }
  return true;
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
  if (!mayWrite && isWriteKeyword(keyword)) {
    return refuse("statements that change the store are refused: the role is not an administrator");
  }
  // One statement only: the extended protocol refuses a request of several.
  PgResult answer(api_,
                  api_->execParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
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

bool PostgresStore::destinations(std::vector<Destination> *out, std::string *error) {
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
    out->push_back(std::move(d));
  }
  return true;
}

bool PostgresStore::situations(std::vector<Situation> *out, std::string *error) {
  std::unique_ptr<PgResult> r = query(
      "SELECT sitname, sitinfo FROM o4srv.tsitdesc ORDER BY sitname COLLATE \"C\"", {}, error);
  if (r == nullptr) {
    return false;
  }
  for (int row = 0; row < api_->ntuples(r->get()); ++row) {
    out->push_back({api_->getvalue(r->get(), row, 0), api_->getvalue(r->get(), row, 1)});
  }
  return true;
}

bool PostgresStore::administrators(std::vector<Administrator> *out, std::string *error) {
  std::unique_ptr<PgResult> r = query(
      "SELECT m.rolname, coalesce(g.rolname, '') FROM pg_catalog.pg_auth_members a "
      "JOIN pg_catalog.pg_roles m ON m.oid = a.member "
      "LEFT JOIN pg_catalog.pg_roles g ON g.oid = a.grantor "
      "WHERE a.roleid = (SELECT oid FROM pg_catalog.pg_roles WHERE rolname = $1) "
      "ORDER BY m.rolname COLLATE \"C\"",
      {adminRole_}, error);
  if (r == nullptr) {
    return false;
  }
  for (int row = 0; row < api_->ntuples(r->get()); ++row) {
    out->push_back({api_->getvalue(r->get(), row, 0), api_->getvalue(r->get(), row, 1), ""});
  }
  return true;
}

bool PostgresStore::isAdministrator(const std::string &account, bool *listed, std::string *error) {
  std::unique_ptr<PgResult> r = query(
      "SELECT CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = $1) AND "
      "EXISTS (SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = $2) "
      "THEN pg_catalog.pg_has_role($1, $2, 'USAGE') ELSE false END",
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

Store::Change PostgresStore::changeMembership(const std::string &account, bool granting,
                                              bool dryRun, std::string *error) {
  if (!command("BEGIN", error)) {
    return Change::failed;
  }
  Change result = Change::failed;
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
  if (query("SELECT pg_catalog.pg_advisory_xact_lock(pg_catalog.hashtext($1))", {adminRole_},
            error) == nullptr) {
    return finish(Change::failed);
  }
  std::unique_ptr<PgResult> r = query(
      "SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_auth_members a "
      "  JOIN pg_catalog.pg_roles m ON m.oid = a.member "
      "  WHERE a.roleid = (SELECT oid FROM pg_catalog.pg_roles WHERE rolname = $2) "
      "  AND m.rolname = $1), "
      "(SELECT count(*) FROM pg_catalog.pg_auth_members a "
      "  JOIN pg_catalog.pg_roles m ON m.oid = a.member "
      "  WHERE a.roleid = (SELECT oid FROM pg_catalog.pg_roles WHERE rolname = $2) "
      "  AND m.rolname <> $1 AND m.rolcanlogin)",
      {account, adminRole_}, error);
  if (r == nullptr) {
    return finish(Change::failed);
  }
  const bool member = std::strcmp(api_->getvalue(r->get(), 0, 0), "t") == 0;
  const long others = std::strtol(api_->getvalue(r->get(), 0, 1), nullptr, 10);
  if (granting ? member : !member) {
    result = Change::unchanged;
  } else if (!granting && others == 0) {
    result = Change::lastAdministrator;
  } else {
    const std::string sql =
        granting ? "GRANT " + identifier(adminRole_) + " TO " + identifier(account) +
                       " WITH ADMIN OPTION"
                 : "REVOKE " + identifier(adminRole_) + " FROM " + identifier(account);
    result = command(sql.c_str(), error) ? Change::done : Change::failed;
  }
  return finish(result);
}

Store::Change PostgresStore::grant(const std::string &account, bool dryRun, std::string *error) {
  return changeMembership(account, true, dryRun, error);
}

Store::Change PostgresStore::revoke(const std::string &account, bool dryRun, std::string *error) {
  return changeMembership(account, false, dryRun, error);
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
  return query(sql.c_str(), params, error) != nullptr;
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

std::unique_ptr<Store> createPostgresStore(const std::string &conninfo, std::string *error) {
  std::unique_ptr<PostgresStore> store = PostgresStore::connect(conninfo, error);
  if (store == nullptr || !store->createSchema(error)) {
    *error = conninfo::shownMessage(conninfo, *error);
    return nullptr;
  }
  return store;
}

}  // namespace edhost
