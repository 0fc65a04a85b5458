// SPDX-License-Identifier: Apache-2.0
// The delete command with random argument vectors and random host answers:
// never a write past the reply capacity, a key of the documented form with
// its return code, the indicators set, and only a validated identifier
// where a number goes in a statement.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <string>
#include <vector>

#include "deleteeventdest.h"
#include "fakehost.h"
#include "models.h"

namespace {

// The numbers sit at the edges of the range 0 to 999 and of a 32-bit int, which ends one below
// 2147483648. The options come in both letter cases, as random bytes would seldom spell them.
const char *const kWords[] = {"-i",         "--id", "--serverId", "-f",  "--force", "-I", "--FORCE",
                              "5",          "007",  "0",          "999", "1000",    "-1", "abc",
                              "2147483648", "",     "  42",       "+3",  "'",       "@"};

// c_str() cuts the random text at its first NUL, since a C argument string cannot carry one
// inside.
std::string argument(FuzzedDataProvider &in) {
  if (in.ConsumeBool()) {
    return kWords[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kWords) - 1)];
  }
  return in.ConsumeRandomLengthString(400).c_str();
}

// Accepts only the normalised decimal form of 1 to 999: "7" passes, while "007" and "0" fail on
// the leading zero.
bool isIdentifier(const std::string &s) {
  if (s.empty() || s.size() > 3 || s[0] == '0') {
    return false;
  }
  for (char c : s) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// The identifier in a statement that ends with one, else the empty text.
std::string trailingIdentifier(const std::string &s, const std::string &head) {
  // Empty also when nothing follows the head, so the caller cannot tell that from another
  // statement.
  return model::startsWith(s, head) ? s.substr(head.size()) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> args;
  const int argc = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < argc; ++i) {
    args.push_back(argument(in));
  }
  // The fake host keeps its state between calls and the fuzzer runs many inputs in one process, so
  // each run starts from a reset.
  fakehost::reset();
  fakehost::setLevel(in.ConsumeBool() ? 0xff : 0);
  fakehost::setAuthorized(in.ConsumeIntegralInRange(0, 7) != 0);
  for (int i = in.ConsumeIntegralInRange(0, 5); i > 0; --i) {
    fakehost::Answer a;
    a.requestResult = in.ConsumeIntegralInRange(0, 3) == 0 ? 1 : 0;
    a.parseResult = in.ConsumeIntegralInRange(0, 5) == 0 ? 2 : 0;
    // With -1 or 0 rows the loop below adds no values; 3 rows of 2 columns give 6.
    a.rowCount = in.ConsumeIntegralInRange(-1, 3);
    const int columns = in.ConsumeIntegralInRange(1, 2);
    for (int v = 0; v < a.rowCount * columns; ++v) {
      a.values.push_back(in.ConsumeRandomLengthString(300).c_str());
    }
    fakehost::queueAnswer(a);
  }
  fakehost::setStdin(in.ConsumeRandomLengthString(8));

  int outValue = 0;
  const fakehost::CommandCall call =
      fakehost::callCommand(&deleteeventdest, args, nullptr, &outValue);
  const int rc = call.rc;
  const std::string &key = call.key;
  model::require(call.overrun == 0, "write past the capacity");
  model::require(call.terminated, "key is terminated");
  model::require(call.first == 'Y' && call.second == 'N', "indicators");

  // The key decides which return code is due; each accepted form sets it below.
  int expectedRc = -1;
  if (key == "001E@S") {
    expectedRc = 2;
  } else if (key == "003E@S" || key == "008E@S" || model::startsWith(key, "005E@S@1@") ||
             (model::startsWith(key, "002E@S@2@") && model::endsWith(key, "@HP"))) {
    expectedRc = 6;
  } else if (key == "099E@S") {
    expectedRc = 8;
  } else if (key.empty()) {
    expectedRc = 0;
  } else if (model::startsWith(key, "007I@S@3@") && model::endsWith(key, "@HP")) {
    // This key allows two results, so the check is made here and the comparison below then holds
    // trivially.
    model::require(rc == 0 || rc == 8, "success key with result " + std::to_string(rc));
    expectedRc = rc;
  } else {
    model::fail("undocumented key: " + key);
  }
  model::require(rc == expectedRc, "result " + std::to_string(rc) + " for key " + key);

  std::string id;
  for (const std::string &s : fakehost::statements()) {
    std::string found = trailingIdentifier(s, "SELECT SRVRNAME FROM O4SRV.EVNTSERVER WHERE ID=");
    if (found.empty()) {
      found = trailingIdentifier(s, "DELETE FROM O4SRV.EVNTSERVER WHERE ID=");
    }
    if (found.empty() &&
        model::startsWith(
            s, "SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE '*TDST=*")) {
      // What is left of a pattern for 7 is "7*'", and dropping two characters gives "7". The
      // ending is tested before the cut because size() - 2 would wrap around on a shorter text.
      found = s.substr(
          std::strlen("SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE '*TDST=*"));
      model::require(model::endsWith(found, "*'"), "pattern form: " + s);
      found.resize(found.size() - 2);
    }
    if (found.empty()) {
      // A SELECT or DELETE with no identifier after its head also arrives here with found empty,
      // and fails because it is no UPDATE.
      model::require(model::startsWith(s, "UPDATE O4SRV.TSITDESC SET SITINFO='"),
                     "unknown statement: " + s);
      continue;
    }
    model::require(isIdentifier(found), "identifier text: " + s);
    // id holds the identifier of the earlier statements, so a run that selects 5 and then deletes
    // 7 fails.
    model::require(id.empty() || id == found, "one identifier per run");
    id = found;
  }
  return 0;
}
