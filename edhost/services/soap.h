// SPDX-License-Identifier: Apache-2.0
// The SOAP envelopes that edhost's request service hands a command library
// as the store's answer to one statement: the response that carries its
// rows, and the fault that reports a statement the store did not accept.
// The library reads them back through the host's parse service. Built and
// parsed with libxml2, so every text is escaped by the library; a text that
// XML cannot carry as characters (control characters, bytes that are not
// UTF-8) travels hex-encoded, so every text round-trips.
#ifndef EDHOST_SOAP_H
#define EDHOST_SOAP_H

#include <cstddef>
#include <string>
#include <vector>

#include "store/store.h"

namespace edhost::soap {

// What a statement returned.
using Result = StatementResult;

// A statement the store did not run. The envelope's fault code is always
// "Server": the store server did not run it, and the message says why.
struct Fault {
  std::string message;  // the store's own message
  int storeCode = 0;    // the store's result code
};

// With verbatimAt, also where each value stands in the text, value after
// value: the offset of one written as it is (never an empty one), or npos
// for one that was escaped, encoded or empty.
std::string buildResponse(const Result &result, std::vector<std::size_t> *verbatimAt = nullptr);
std::string buildFault(const Fault &fault);

struct Response {
  bool isFault = false;
  Fault fault;
  Result result;
};

// False, with the reason, when the text is not a response envelope of the
// expected shape.
bool parseResponse(const char *text, std::size_t length, Response *response, std::string *error);

}  // namespace edhost::soap

#endif
