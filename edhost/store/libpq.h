// SPDX-License-Identifier: Apache-2.0
// The PostgreSQL client library, loaded only when a PostgreSQL store is
// used, so that runs on the embedded store never pay for it at start-up.
#ifndef EDHOST_STORE_LIBPQ_H
#define EDHOST_STORE_LIBPQ_H

#include <libpq-fe.h>

#include <string>

namespace edhost::pq {

struct Api {
  decltype(&PQconnectdb) connectdb;
  decltype(&PQconnectdbParams) connectdbParams;
  decltype(&PQconnectionNeedsPassword) needsPassword;
  decltype(&PQstatus) status;
  decltype(&PQerrorMessage) errorMessage;
  decltype(&PQfinish) finish;
  decltype(&PQexec) exec;
  decltype(&PQexecParams) execParams;
  decltype(&PQprepare) prepare;
  decltype(&PQexecPrepared) execPrepared;
  decltype(&PQsendQuery) sendQuery;
  decltype(&PQgetResult) getResult;
  decltype(&PQputCopyData) putCopyData;
  decltype(&PQputCopyEnd) putCopyEnd;
  decltype(&PQgetCopyData) getCopyData;
  decltype(&PQsetSingleRowMode) setSingleRowMode;
  decltype(&PQparameterStatus) parameterStatus;
  decltype(&PQresultStatus) resultStatus;
  decltype(&PQresultErrorMessage) resultErrorMessage;
  decltype(&PQresultErrorField) resultErrorField;
  decltype(&PQclear) clear;
  decltype(&PQntuples) ntuples;
  decltype(&PQnfields) nfields;
  decltype(&PQfname) fname;
  decltype(&PQftype) ftype;
  decltype(&PQgetvalue) getvalue;
  decltype(&PQgetlength) getlength;
  decltype(&PQgetisnull) getisnull;
  decltype(&PQcmdStatus) cmdStatus;
  decltype(&PQcmdTuples) cmdTuples;
  decltype(&PQtransactionStatus) transactionStatus;
  decltype(&PQuser) user;
  decltype(&PQdb) db;
  decltype(&PQhost) host;
  decltype(&PQport) port;
  decltype(&PQescapeIdentifier) escapeIdentifier;
  decltype(&PQfreemem) freemem;
  decltype(&PQsetNoticeProcessor) setNoticeProcessor;
  decltype(&PQconninfoParse) conninfoParse;
  decltype(&PQconninfoFree) conninfoFree;
  // Pipeline mode (libpq 14 and later): null where the library has none,
  // and then every request waits for its answer.
  decltype(&PQenterPipelineMode) enterPipelineMode;
  decltype(&PQexitPipelineMode) exitPipelineMode;
  decltype(&PQpipelineSync) pipelineSync;
  decltype(&PQsendQueryParams) sendQueryParams;
  decltype(&PQsendQueryPrepared) sendQueryPrepared;
  decltype(&PQsendPrepare) sendPrepare;
};

// The client library's functions, loaded on the first call; null, with the
// reason, when the library or one of its functions cannot be found.
const Api *api(std::string *error);

}  // namespace edhost::pq

#endif
