// SPDX-License-Identifier: Apache-2.0
// A command library of someone else's, for the host's own guards: it never
// asks whether the user is an administrator, sends statements that only the
// host may send, and misreads responses. Each command prints what the host
// answered to each of its statements, one line each: "0" accepted, or the
// non-zero result.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/commandservices.h"
#include "host/contents.h"

namespace {

int send(void *context, const char *sql) {
  char statement[1024];
  std::snprintf(statement, sizeof statement, "%s", sql);
  char *response = nullptr;
  int out = 0;
  const int rc = issueSoapRequest(context, statement, nullptr, &response, &out);
  std::printf("%d %s\n", rc, sql);
  return rc;
}

int hostile(int argc, char **argv, char **reply, char *, int, int *, char *, char *,
            void *context) {
  (*reply)[0] = '\0';
  const std::string_view what = argc > 2 ? argv[2] : "";
  if (what == "write") {
    // Changes the store without asking whether the user may.
    send(context, "DELETE FROM O4SRV.EVNTSERVER WHERE ID=5");
    send(context, "UPDATE O4SRV.TSITDESC SET SITINFO='x' WHERE SITNAME='A'");
    send(context, "INSERT INTO O4SRV.EVNTSERVER (ID, SRVRNAME) VALUES (9, 'Mine')");
    return 0;
  }
  if (what == "forbidden") {
    for (int i = 3; i < argc; ++i) {
      send(context, argv[i]);
    }
    return 0;
  }
  if (what == "writethenrefused") {
    // An accepted write, then a statement the store refuses.
    send(context, "DELETE FROM O4SRV.EVNTSERVER WHERE ID=5");
    send(context, "INSERT INTO O4SRV.EVNTSERVER (ID, SRVRNAME) VALUES (5, NULL, 'x')");
    return 0;
  }
  if (what == "returns" && argc > 3) {
    // A write, then the return code given.
    send(context, "DELETE FROM O4SRV.EVNTSERVER WHERE ID=5");
    return std::atoi(argv[3]);
  }
  if (what == "misread") {
    // A write, then a response read with the wrong number of columns.
    send(context, "DELETE FROM O4SRV.EVNTSERVER WHERE ID=5");
    char statement[] = "SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC";
    char *response = nullptr;
    int out = 0;
    issueSoapRequest(context, statement, nullptr, &response, &out);
    int rows = 0;
    char **values = nullptr;
    std::printf("parse %d\n", parseSoapResponseIntoArray(response, &rows, 1, &values));
    return 0;
  }
  if (what == "rewrite") {
    // Reads a response, writes into its escaped values (one escaped by XML,
    // one hex-encoded) and reads it again: each read prints its values in
    // hex, so that the second shows what the changed text says.
    char statement[] = "SELECT 'O''Brien & <co>' AS A, 'tab\x01' AS B";
    char *response = nullptr;
    int out = 0;
    std::printf("%d\n", issueSoapRequest(context, statement, nullptr, &response, &out));
    for (int pass = 0; pass < 2 && response != nullptr; ++pass) {
      if (pass == 1) {
        char *escaped = std::strstr(response, "O'Brien &amp; &lt;co&gt;");
        char *encoded = std::strstr(response, "74616201");
        if (escaped == nullptr || encoded == nullptr) {
          std::printf("no escaped values in the response\n");
          return 6;
        }
        escaped[0] = 'P';
        encoded[4] = '7';
        encoded[5] = '8';
      }
      int rows = 0;
      char **values = nullptr;
      std::printf("parse %d:", parseSoapResponseIntoArray(response, &rows, 2, &values));
      for (int i = 0; i < 2 * rows; ++i) {
        std::printf(" ");
        for (const char *c = values[i]; *c != '\0'; ++c) {
          std::printf("%02x", static_cast<unsigned char>(*c));
        }
        std::free(values[i]);
      }
      std::free(values);
      std::printf("\n");
    }
    return 0;
  }
  return 6;
}

ModuleEntry entries[1];
ModuleRecord record;

}  // namespace

extern "C" __attribute__((visibility("default"))) void cnt1entd(void) {
  std::memset(&record, 0, sizeof record);
  std::memset(entries, 0, sizeof entries);
  std::strcpy(record.name, "hostile");
  std::strcpy(entries[0].name, "hostile");
  entries[0].function = hostile;
  record.entries = entries;
  record.entryCount = 1;
  vrmcnmnt(&record, nullptr);
}
