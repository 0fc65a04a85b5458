// SPDX-License-Identifier: Apache-2.0
// edhost's SOAP response parser with random bytes: never a crash or a leak,
// a values array of rows x columns heap strings whenever it says it parsed,
// and any result that edhost builds parses back to itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/commandservices.h"
#include "models.h"
#include "services/soap.h"

namespace {

void parseRandomText(const std::string &text, int columns) {
  int rows = -1;
  char **values = nullptr;
  std::string copy = text;
  const int rc = parseSoapResponseIntoArray(copy.data(), &rows, columns, &values);
  if (rc != 0) {
    model::require(rows == 0 && values == nullptr, "a failed parse hands out nothing");
    return;
  }
  model::require(rows >= 0, "row count");
  model::require((rows == 0) == (values == nullptr), "an array exactly when there are rows");
  for (int i = 0; i < rows * columns; ++i) {
    model::require(values[i] != nullptr, "every slot holds a string");
    std::free(values[i]);
  }
  std::free(values);
}

void roundTrip(FuzzedDataProvider &in) {
  edhost::soap::Result result;
  const int columns = in.ConsumeIntegralInRange(1, 3);
  const int rows = in.ConsumeIntegralInRange(0, 4);
  for (int c = 0; c < columns; ++c) {
    result.columns.push_back("C" + std::to_string(c));
  }
  for (int v = 0; v < rows * columns; ++v) {
    result.values.push_back(in.ConsumeRandomLengthString(64).c_str());  // store texts are C texts
  }
  result.rows = static_cast<std::size_t>(rows);
  result.changed = in.ConsumeIntegralInRange<long long>(0, 1LL << 40);  // a count: never negative
  const std::string text = edhost::soap::buildResponse(result);
  edhost::soap::Response parsed;
  std::string error;
  model::require(edhost::soap::parseResponse(text.data(), text.size(), &parsed, &error),
                 "a built response parses: " + error);
  model::require(!parsed.isFault, "not a fault");
  model::require(parsed.result.values == result.values, "every value round-trips");
  model::require(parsed.result.rows == result.rows, "row count round-trips");
  model::require(parsed.result.changed == result.changed, "changes round-trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
      roundTrip(in);
      break;
    default: {
      const int columns = in.ConsumeIntegralInRange(1, 2);
      // A C string: the host reads the response up to its first NUL.
      parseRandomText(in.ConsumeRemainingBytesAsString().c_str(), columns);
      break;
    }
  }
  return 0;
}
