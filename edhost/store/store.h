// SPDX-License-Identifier: Apache-2.0
// The store interface: the one place that knows which database keeps the
// event destinations (O4SRV.EVNTSERVER), the situations (O4SRV.TSITDESC) and
// who may change them. A store is named by a file path (the embedded SQLite
// store, the default) or by a connection string (PostgreSQL).
#ifndef EDHOST_STORE_H
#define EDHOST_STORE_H

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/records.h"
#include "common/texts.h"

namespace edhost {

// What one statement returned: its column names, its values row after row
// (rows x columns of them, each exactly the stored text) and, for a
// statement that writes, the number of rows it changed.
struct StatementResult {
  std::vector<std::string> columns;
  Texts values;
  std::size_t rows = 0;
  long long changed = 0;
  bool wrote = false;
};

// Why a statement was not accepted.
struct StoreFault {
  enum class Kind {
    statement,  // the store refused this statement (syntax, constraint, trigger, privilege)
    busy,       // the store stayed locked by another command for longer than the wait
    store,      // the store itself failed (disk, connection, damage); the transaction is gone
  };
  Kind kind = Kind::statement;
  std::string message;  // the store's own message
  int code = 0;         // the store's own result code, where it has one
  // Not run at all, because an earlier refusal ended the transaction.
  bool skipped = false;
  // The store cannot be changed by this account (a file it may not write);
  // the message says which.
  bool notWritable = false;
  // Of a commit: it was sent and its answer lost with the connection, so the
  // store may have kept the change or not.
  bool outcomeUnknown = false;
  // Of a commit that succeeded: its answer was lost with the connection and
  // the server, asked again, said it was made; the message says so.
  bool recovered = false;
};

// A value of edhost's own statements: a text, or NULL.
struct SqlValue {
  bool null = false;
  std::string text;
};

// What edhost claims of the change a write transaction makes: recorded
// with its history. The account and the time are the store's.
struct ChangeClaim {
  std::string command;   // empty: no claim, the change is recorded as made outside edhost
  std::string words;     // the command's words as shown, secrets masked
  std::string host;      // the client machine's name
  long long undoes = 0;  // the change an undo undoes
};

// The two tables that export and import carry whole, column by column.
enum class StoreTable { destinations, situations };

// A column of such a table, as both stores define it.
struct StoreColumn {
  const char *name;  // as the file and messages name it: "HOST1"
  enum class Kind { text, integer } kind;
  bool nullable;             // may hold NULL (the hosts)
  bool required;             // has no default: a new row must give it
  const char *defaultValue;  // the default of a new row; nullptr for NULL
  std::size_t minBytes;      // limits of a text value, in bytes (0: none)
  std::size_t maxBytes;
  const char *oneOf;  // the values it allows, separated by "|", or nullptr
};

// The columns of the table in the order of the stores and of the file; the
// first is the key.
const std::vector<StoreColumn> &storeColumns(StoreTable table);
// How a backend spells a column in its SQL.
using ColumnSpelling = std::string (*)(const StoreColumn &);
// The table's columns, in order, separated by ", ".
std::string columnListSql(StoreTable table, ColumnSpelling spell);
// INSERT of a whole row into the table named tableName, its values marked
// mark1, mark2, ... ("$" or "?"), changing every other column of a row of
// the same key (the first column) instead.
std::string upsertSql(StoreTable table, const std::string &tableName, ColumnSpelling spell,
                      const char *mark);
// The table's name in the file and in messages.
const char *storeTableName(StoreTable table);

// One value of a row: its stored text, or NULL.
struct StoreValue {
  std::string text;
  bool null = false;
  bool operator==(const StoreValue &o) const { return null == o.null && text == o.text; }
  bool operator!=(const StoreValue &o) const { return !(*this == o); }
};
// A row: one value a column, in the order of storeColumns.
using StoreRow = std::vector<StoreValue>;

// What a store did for one run, for the trace.
struct StoreStatistics {
  std::size_t roundTrips = 0;         // requests sent to a server and answered
  std::size_t preparedRewrites = 0;   // rewrites run through the prepared statement
  std::size_t pipelinedRewrites = 0;  // rewrites sent without waiting for their answers
};

// The contract every backend keeps (the SQLite file and the PostgreSQL
// database alike), so that a command and edhost see one store whichever
// keeps it:
//
// - The name: a connection string (it holds "://" or "=") is PostgreSQL's,
//   any other name the path of an SQLite file; backends.h has the one table
//   that picks the backend by that form. Only the backend of connection
//   strings knows which of their words are secrets (a password, a key's
//   passphrase): shownName() and hideSecretsInPlace() ask it, with no
//   client library needed, and location() never shows a password. A
//   password the server asks for that the name did not give goes to the
//   client library alone (setPasswordAsker).
// - LIKE: in every statement, the store's own and a library's, "X LIKE P"
//   speaks one dialect: "*" stands for any run of characters and every
//   other character, "%" and "_" included, for itself, compared
//   case-sensitively byte by byte (store/like.h; on PostgreSQL the operator
//   of the schema edhost_dialect, checked at open). LIKE with ESCAPE is
//   refused on SQLite.
// - Values: a value a library's statement reads is handed on exactly as
//   stored, or the statement is refused with a statement fault naming its
//   row and column: a value holding a NUL byte (where a library's copy
//   would end), a BLOB or bytea (not text). Bytes that are not UTF-8 travel
//   exactly where the store holds them (an SQLite file may; a PostgreSQL
//   database of UTF-8 refuses them as the statement arrives). What a user
//   gives edhost's own statements is checked to be NUL-free UTF-8
//   (valueFault) before it reaches any store.
// - A library's statements (execute): one statement a request, of data
//   access only (SELECT, INSERT, UPDATE, DELETE, with WITH and VALUES).
//   Transactions, savepoints, the schema, settings and attached files are
//   edhost's and refused; only the destinations and situations may be
//   changed (SQLite's authorizer; PostgreSQL's privileges, the history's
//   tables written by their triggers alone). Without mayWrite every
//   statement that could change rows is refused before it runs, and on
//   PostgreSQL one that could lock them too, before it waits.
// - The write lock: begin(true) takes it at once, before the command's
//   first statement, and waits for it a bounded time (5 seconds), then
//   fails busy; begin(false) takes none, and its statements read one
//   snapshot (SQLite's read transaction, PostgreSQL's READ ONLY REPEATABLE
//   READ) while other commands commit.
// - Faults: every refusal is a StoreFault of one of three kinds: statement
//   (this statement was refused; the transaction may go on, or, when the
//   store ended it, later statements are skipped), busy (another command
//   held the lock longer than the wait) and store (the store itself failed:
//   disk, connection, damage; the transaction is gone).
class Store {
 public:
  // Hands the statistics to the closing report, where one is set.
  virtual ~Store();
  Store(const Store &) = delete;
  Store &operator=(const Store &) = delete;

  // True for a name that is a connection string rather than a file path: it
  // holds "://" or "=".
  static bool isConnectionString(const std::string &name);
  // A store's name as it may be shown in any message, trace or report: a
  // file path as it is, a connection string with every secret in it (a
  // password, a key's passphrase) shown as "***".
  static std::string shownName(const std::string &name);
  // Overwrites the secrets of a store's name in place (an argument or the
  // environment of this process), so that the process list does not show
  // them; the text stays as long as it was.
  static void hideSecretsInPlace(char *name);

  // Opens an existing store.
  static std::unique_ptr<Store> open(const std::string &name, std::string *error);
  // Creates the store's tables (a new file, or the schema in an existing
  // database) and makes the account that runs this the first administrator.
  static std::unique_ptr<Store> create(const std::string &name, std::string *error);
  // Brings a store made by an earlier edhost, or one whose objects were
  // changed, to the form that create makes; an embedded store always has it.
  // With dryRun the whole upgrade is made and undone.
  enum class Upgrade { done, current, failed };
  static Upgrade upgrade(const std::string &name, bool dryRun, std::string *error);

  // Which SQL the store speaks, for edhost's own statements on its history.
  enum class Dialect { sqlite, postgres };
  virtual Dialect dialect() const = 0;
  // What the next write transaction claims of its change (see ChangeClaim).
  void setClaim(ChangeClaim claim) { claim_ = std::move(claim); }
  const ChangeClaim &claim() const { return claim_; }
  // Runs one statement of edhost's own, with $1, $2, ... as its parameters.
  virtual bool own(const std::string &sql, const std::vector<SqlValue> &params,
                   StatementResult *result, std::string *error) = 0;
  // Adds rows to a table of edhost's own: values holds the rows' values
  // one after another, width a row, in the table's column order. By the
  // store's fastest way: many rows in one statement, one prepared
  // statement stepped a row, or a copy of them all.
  virtual bool insertRows(const std::string &table, std::size_t width,
                          const std::vector<SqlValue> &values, std::string *error);

  // How the store is shown to users: an absolute path, or the connection
  // without its password.
  virtual std::string location() const = 0;
  // The account whose rights count: the operating-system account of the
  // effective user id (SQLite) or the database role (PostgreSQL).
  virtual std::string account() const = 0;
  // What kind of account that is, for messages: "account" or "role".
  virtual const char *accountKind() const = 0;

  // The transaction of one command. With write, the write lock is taken at
  // once, so that every statement of the command sees the same rows and no
  // other command changes them until the end; the wait for it is bounded.
  // Without write, every statement of the transaction reads the same
  // snapshot of the store, whatever other commands commit meanwhile.
  virtual bool begin(bool write, StoreFault *fault) = 0;
  // A write transaction that changes the history only (its pruning),
  // without the write lock on the rows, which a role that may prune but not
  // change the rows could not take.
  virtual bool beginHistoryChange(StoreFault *fault) { return begin(true, fault); }
  virtual bool commit(StoreFault *fault) = 0;
  virtual bool rollback(std::string *error) = 0;
  // False once the store itself ended the transaction after an error.
  virtual bool inTransaction() const = 0;
  // True while the transaction that begin() started is still open and the
  // store has rolled none of it back (a statement that failed and ended it
  // included): only then does commit() keep anything, and statements run
  // after it ended are refused, never run on their own.
  virtual bool transactionIntact() const = 0;
  // Savepoints inside the command's transaction.
  virtual bool savepoint(const char *name, std::string *error) = 0;
  virtual bool rollbackTo(const char *name, std::string *error) = 0;
  virtual bool release(const char *name, std::string *error) = 0;

  // Runs one statement of a command library exactly as it was sent. A
  // request holding more than one statement, or a statement outside data
  // access (transactions, schema, attached files, settings), is refused;
  // without mayWrite so is every statement that would change the store.
  virtual bool execute(const std::string &sql, bool mayWrite, StatementResult *result,
                       StoreFault *fault) = 0;

  // Sending the delete command's rewrites without waiting for each answer.
  // The command is told at once that each was accepted; the answers are
  // collected before any other request and at settlePipeline. Only a store
  // that can (a server, with the pipeline enabled) does so, and only while
  // allowed.
  virtual bool pipelines() const { return false; }
  virtual void allowPipeline(bool /*allow*/) {}
  enum class Settled {
    clean,    // every rewrite sent so was accepted and changed its one row
    refused,  // one was not: what the command was told is not what happened
    failed,   // the store failed (the connection was lost); fault says how
  };
  // Collects the answers still outstanding and says what they were; after
  // a refusal the transaction is aborted, and only a rollback (to a
  // savepoint taken before) is run in it.
  virtual Settled settlePipeline(StoreFault * /*fault*/) { return Settled::clean; }

  // What the store did so far.
  const StoreStatistics &statistics() const { return statistics_; }

  // Checks the tables of the destinations, the situations and the
  // administrators for damage that reading them does not report: a page of
  // the file copied over another. Run in the command's transaction, before
  // its first read, it covers what the command reads and writes; false
  // with a message that says the store is damaged. A database server
  // checks its own pages, so there it only returns true.
  virtual bool intact(std::string *) { return true; }

  // What the built-ins read and change. Each row is handed to take as it
  // is read, in key order, and is valid only during the call: a read of
  // many rows holds none of them. On SQLite the situations' keys are
  // checked to rise as they are read, as intact() checks them, and a read
  // that finds them out of order fails with the same message, after the
  // rows before were handed on; a whole read in order stands for that part
  // of intact() for the rest of the transaction.
  template <typename Row>
  using Take = std::function<void(const Row &)>;
  virtual bool eachDestination(const Take<Destination> &take, std::string *error) = 0;
  virtual bool eachSituation(const Take<Situation> &take, std::string *error) = 0;
  virtual bool eachAdministrator(const Take<Administrator> &take, std::string *error) = 0;
  // The same rows, held.
  bool destinations(std::vector<Destination> *out, std::string *error);
  bool situations(std::vector<Situation> *out, std::string *error);
  bool administrators(std::vector<Administrator> *out, std::string *error);
  virtual bool isAdministrator(const std::string &account, bool *listed, std::string *error) = 0;
  // Whether the account exists where the store checks accounts (the
  // system's accounts, or the server's roles).
  virtual bool accountExists(const std::string &account, bool *exists, std::string *error) = 0;
  // Whether an account that does not exist yet may be made an administrator
  // (a name the system will know later); a database grants only to roles
  // that exist.
  virtual bool grantsToFutureAccounts() const = 0;
  // refused: the change would not make the account an administrator, or
  // would not take it away, for the reason in the error.
  enum class Change { done, unchanged, lastAdministrator, refused, failed };
  // Adds or removes an administrator; removing the last administrator that
  // exists as an account is refused. With dryRun nothing is changed.
  virtual Change grant(const std::string &account, bool dryRun, std::string *error) = 0;
  virtual Change revoke(const std::string &account, bool dryRun, std::string *error) = 0;
  // Every row of the table, every column, in a stable order (destinations by
  // ID, situations by the bytes of the name), passed to take one at a time
  // so that reading holds one row, whatever the size of the store; false
  // from take stops the reading (and returns false with error empty).
  virtual bool readRows(StoreTable table, const std::function<bool(const StoreRow &)> &take,
                        std::string *error) = 0;
  // The row with the key, or found false.
  virtual bool readRow(StoreTable table, const std::string &key, StoreRow *row, bool *found,
                       std::string *error) = 0;
  // Writes the whole row: inserts it, or changes the row with its key. The
  // changes of export's counterpart, import, go through these two only.
  virtual bool putRow(StoreTable table, const StoreRow &row, std::string *error) = 0;
  virtual bool deleteRow(StoreTable table, const std::string &key, std::string *error) = 0;

  // Adds rows of edhost's own (the sample and the default destination).
  virtual bool addDestination(const Destination &destination, std::string *error) = 0;
  virtual bool addSituation(const Situation &situation, const std::string &description,
                            const std::string &condition, int interval, std::string *error) = 0;

 protected:
  Store() = default;
  StoreStatistics statistics_;
  ChangeClaim claim_;
};

// The operating-system account of the effective user id: its name, or
// "#UID" when it has none.
std::string currentAccount();
// The name of the operating-system account with the user id, or "#UID".
std::string accountName(uid_t uid);

// Asks for the password of a database role when the server wants one that
// the store's name, PGPASSWORD and the password file did not give: true
// with the password, false when nobody can be asked (no terminal) or
// nothing was given. A PostgreSQL store asks once a connection, and only
// when an asker is set.
using PasswordAsker = bool (*)(const std::string &role, std::string *password);
void setPasswordAsker(PasswordAsker asker);
PasswordAsker passwordAsker();

// Is told what each store did, when it is closed (for the trace). Never
// throws.
using ClosingReport = void (*)(const StoreStatistics &statistics) noexcept;
void setClosingReport(ClosingReport report);

}  // namespace edhost

#endif
