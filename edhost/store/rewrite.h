// SPDX-License-Identifier: Apache-2.0
// The delete command's rewrite of one situation, in the exact form the
// command writes it: UPDATE O4SRV.TSITDESC SET SITINFO='...'  WHERE
// SITNAME ='...'. The change log reads it to know what changed; both stores
// run it through one prepared statement with its two values bound, which
// changes nothing but the time it takes.
#ifndef EDHOST_STORE_REWRITE_H
#define EDHOST_STORE_REWRITE_H

#include <string>

namespace edhost {

// The situation an UPDATE statement of the delete command's form rewrites,
// and its new SITINFO; false for any other statement.
bool readSituationUpdate(const std::string &statement, std::string *name, std::string *sitinfo);

// True unless the environment variable EDHOST_NO_PREPARED_REWRITE is set
// and not empty: a diagnostic that sends every rewrite as the text it is.
bool preparedRewritesEnabled();

// True unless EDHOST_NO_PIPELINE is set and not empty: a diagnostic that
// has every rewrite answered before the next is sent, where a server
// would otherwise take them without waiting.
bool pipelinedRewritesEnabled();

}  // namespace edhost

#endif
