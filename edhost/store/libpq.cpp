// SPDX-License-Identifier: Apache-2.0
#include "store/libpq.h"

#include "common/dynamic.h"

namespace edhost::pq {

using dynamic::bind;

// Fills one process-wide table of client library entry points and hands out its address, so that
// PostgresStore and PgResult can keep the pointer for as long as they live. The three statics
// carry the outcome from one call to the next: either the table is complete and returned at once,
// or the first failure's text is repeated. A caller must test the result for null before using any
// entry; *error is written only when null is returned.
const Api *api(std::string *error) {
  static Api loaded{};
  static bool ready = false;
  // Outlives the call, so a failure is remembered along with its reason.
  static std::string failure;
  if (ready) {
    return &loaded;
  }
  // A failed load is final for the process: later calls get the same text and the library is not
  // searched for again, even if it has been installed meanwhile.
  if (!failure.empty()) {
    *error = failure;
    return nullptr;
  }
  // The handle is not closed in this function, because the addresses bound below are valid only
  // while the library stays loaded.
  void *handle = dynamic::open("libpq.so.5", "the PostgreSQL client library", "libpq5", &failure);
  if (handle == nullptr) {
    *error = failure;
    return nullptr;
  }
  std::string missing;
  // The chain stops at the first name that cannot be bound, so missing tells of that one and the
  // entries after it stay null from the static's zero initialisation.
  const bool all = bind(handle, "PQconnectdb", &loaded.connectdb, &missing) &&
                   bind(handle, "PQconnectdbParams", &loaded.connectdbParams, &missing) &&
                   bind(handle, "PQconnectionNeedsPassword", &loaded.needsPassword, &missing) &&
                   bind(handle, "PQstatus", &loaded.status, &missing) &&
                   bind(handle, "PQerrorMessage", &loaded.errorMessage, &missing) &&
                   bind(handle, "PQfinish", &loaded.finish, &missing) &&
                   bind(handle, "PQexec", &loaded.exec, &missing) &&
                   bind(handle, "PQexecParams", &loaded.execParams, &missing) &&
                   bind(handle, "PQprepare", &loaded.prepare, &missing) &&
                   bind(handle, "PQexecPrepared", &loaded.execPrepared, &missing) &&
                   bind(handle, "PQsendQuery", &loaded.sendQuery, &missing) &&
                   bind(handle, "PQgetResult", &loaded.getResult, &missing) &&
                   bind(handle, "PQputCopyData", &loaded.putCopyData, &missing) &&
                   bind(handle, "PQputCopyEnd", &loaded.putCopyEnd, &missing) &&
                   bind(handle, "PQgetCopyData", &loaded.getCopyData, &missing) &&
                   bind(handle, "PQsetSingleRowMode", &loaded.setSingleRowMode, &missing) &&
                   bind(handle, "PQparameterStatus", &loaded.parameterStatus, &missing) &&
                   bind(handle, "PQresultStatus", &loaded.resultStatus, &missing) &&
                   bind(handle, "PQresultErrorMessage", &loaded.resultErrorMessage, &missing) &&
                   bind(handle, "PQresultErrorField", &loaded.resultErrorField, &missing) &&
                   bind(handle, "PQclear", &loaded.clear, &missing) &&
                   bind(handle, "PQntuples", &loaded.ntuples, &missing) &&
                   bind(handle, "PQnfields", &loaded.nfields, &missing) &&
                   bind(handle, "PQfname", &loaded.fname, &missing) &&
                   bind(handle, "PQftype", &loaded.ftype, &missing) &&
                   bind(handle, "PQgetvalue", &loaded.getvalue, &missing) &&
                   bind(handle, "PQgetlength", &loaded.getlength, &missing) &&
                   bind(handle, "PQgetisnull", &loaded.getisnull, &missing) &&
                   bind(handle, "PQcmdStatus", &loaded.cmdStatus, &missing) &&
                   bind(handle, "PQcmdTuples", &loaded.cmdTuples, &missing) &&
                   bind(handle, "PQtransactionStatus", &loaded.transactionStatus, &missing) &&
                   bind(handle, "PQuser", &loaded.user, &missing) &&
                   bind(handle, "PQdb", &loaded.db, &missing) &&
                   bind(handle, "PQhost", &loaded.host, &missing) &&
                   bind(handle, "PQport", &loaded.port, &missing) &&
                   bind(handle, "PQescapeIdentifier", &loaded.escapeIdentifier, &missing) &&
                   bind(handle, "PQfreemem", &loaded.freemem, &missing) &&
                   bind(handle, "PQsetNoticeProcessor", &loaded.setNoticeProcessor, &missing) &&
                   bind(handle, "PQconninfoParse", &loaded.conninfoParse, &missing) &&
                   bind(handle, "PQconninfoFree", &loaded.conninfoFree, &missing);
  // Optional: without them the client library is still used, answering
  // every request before the next is sent.
  std::string absent;
  // These report into absent, which is not read again, so a library without them produces no error
  // text.
  const bool pipeline = bind(handle, "PQenterPipelineMode", &loaded.enterPipelineMode, &absent) &&
                        bind(handle, "PQexitPipelineMode", &loaded.exitPipelineMode, &absent) &&
                        bind(handle, "PQpipelineSync", &loaded.pipelineSync, &absent) &&
                        bind(handle, "PQsendQueryParams", &loaded.sendQueryParams, &absent) &&
                        bind(handle, "PQsendQueryPrepared", &loaded.sendQueryPrepared, &absent) &&
                        bind(handle, "PQsendPrepare", &loaded.sendPrepare, &absent);
  // The six are used together, and pipelines() and start() test only this pointer. If the first
  // five are found but PQsendPrepare is not, it is set back to null, so both take pipeline mode as
  // absent although other entries are filled.
  if (!pipeline) {
    loaded.enterPipelineMode = nullptr;
  }
  // Tested apart from pipeline: one required function missing refuses the whole library, as
  // callers use these entries without a null test.
  if (!all) {
    failure = "the PostgreSQL client library has no function " + missing;
    *error = failure;
    return nullptr;
  }
  // Set only once every required entry is bound, so a partly filled table is never returned.
  ready = true;
  return &loaded;
}

}  // namespace edhost::pq
