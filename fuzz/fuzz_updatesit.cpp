// SPDX-License-Identifier: Apache-2.0
// Situation cleanup over random rows and a random identifier: every update
// sent has the exact form, its literals unquote to the texts the model
// computes, the new SITINFO sent, read as readers read it, names exactly what
// the old list named less the identifier, and no situation that does not
// name the identifier is touched.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "deleteeventdest.h"
#include "fakehost.h"
#include "models.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string id = std::to_string(in.ConsumeIntegralInRange(1, 999));
  std::vector<std::string> values;
  const int rowCount = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < rowCount; ++i) {
    std::string name = in.ConsumeRandomLengthString(64);
    std::string sitinfo = in.ConsumeRandomLengthString(300);
    // A C string ends at its first NUL, as it would in the host's rows.
    values.push_back(name.c_str());
    values.push_back(sitinfo.c_str());
  }
  const bool queryRefused = in.ConsumeBool();
  const std::vector<std::uint8_t> updateResults = in.ConsumeRemainingBytes<std::uint8_t>();

  fakehost::reset();
  fakehost::setLevel(0xff);
  fakehost::Answer query = fakehost::rows(values, 2);
  if (queryRefused) {
    query.requestResult = 3;
  }
  fakehost::queueAnswer(query);
  // Update i is refused when its byte is a multiple of 4.
  auto updateRefused = [&](std::size_t i) {
    return i < updateResults.size() && i < 16 && updateResults[i] % 4 == 0;
  };
  for (std::size_t i = 0; i < updateResults.size() && i < 16; ++i) {
    fakehost::queueAnswer(updateRefused(i) ? fakehost::refused(1) : fakehost::Answer());
  }

  const int rc = updateSit(nullptr, id.c_str());

  const std::vector<std::string> sent = fakehost::statements();
  model::require(!sent.empty(), "the query is sent");
  model::require(
      sent[0] ==
          "SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE '*TDST=*" + id + "*'",
      "query text: " + sent[0]);
  struct Expected {
    std::string name;
    std::string oldSitinfo;
    std::string newSitinfo;
  };
  std::vector<Expected> expected;
  if (!queryRefused) {
    for (int i = 0; i < rowCount; ++i) {
      const model::Rewrite r = model::rewrite(values[2 * i + 1], id);
      if (r.rewritten) {
        expected.push_back({values[2 * i], values[2 * i + 1], r.newSitinfo});
      }
    }
  }
  model::require(sent.size() == expected.size() + 1, "one update per situation that names it");
  bool refusedSeen = false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string &s = sent[i + 1];
    const std::string head = "UPDATE O4SRV.TSITDESC SET SITINFO=";
    model::require(model::startsWith(s, head), "update form: " + s);
    std::size_t pos = head.size();
    std::string sitinfo, name;
    model::require(model::readLiteral(s, pos, sitinfo), "SITINFO literal: " + s);
    const std::string middle = "  WHERE SITNAME =";
    model::require(s.compare(pos, middle.size(), middle) == 0, "update spacing: " + s);
    pos += middle.size();
    model::require(model::readLiteral(s, pos, name), "name literal: " + s);
    model::require(pos == s.size(), "nothing after the name literal: " + s);
    model::require(name == expected[i].name, "name round-trips: " + s);
    const std::string fault = model::rewriteFault(expected[i].oldSitinfo, id, sitinfo);
    model::require(fault.empty(), "new SITINFO of '" + expected[i].oldSitinfo + "': " + fault);
    model::require(sitinfo == expected[i].newSitinfo, "new SITINFO: " + s);
    refusedSeen |= updateRefused(i);
  }
  const int expectedRc = queryRefused || refusedSeen ? 8 : 0;
  model::require(rc == expectedRc, "result " + std::to_string(rc));

  const std::string count =
      "no of Situation Updated = " + std::to_string(queryRefused ? 0 : rowCount);
  bool countSeen = false;
  for (const std::string &line : fakehost::traceTexts()) {
    countSeen |= line == count;
  }
  model::require(countSeen, "count line " + count);
  return 0;
}
