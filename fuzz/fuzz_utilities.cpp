// SPDX-License-Identifier: Apache-2.0
// Property parsing and lookup, host and port, option value arrays and
// joining, each against a slow model.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "deleteeventdest.h"
#include "fakehost.h"
#include "models.h"

namespace {

// The draws below use the range 0 to 15, so they have to change along with the number of names.
const char *const kPropertyNames[] = {"NAME",  "SERVERNAME", "DESC",    "DESCRIPTION",
                                      "TYPE",  "SERVERTYPE", "DEFAULT", "DEFAULTSERVER",
                                      "HOST1", "HOST2",      "HOST3",   "HOST4",
                                      "HOST5", "HOST6",      "HOST7",   "HOST8"};

// One text in four starts with a known name and "=", since random bytes would seldom get past the
// name check. Both kinds end at their first NUL.
std::string text(FuzzedDataProvider &in, std::size_t max) {
  if (in.ConsumeIntegralInRange(0, 3) == 0) {
    return std::string(kPropertyNames[in.ConsumeIntegralInRange<std::size_t>(0, 15)]) + "=" +
           in.ConsumeRandomLengthString(8).c_str();
  }
  return in.ConsumeRandomLengthString(max).c_str();
}

void properties(FuzzedDataProvider &in) {
  std::vector<std::string> texts;
  const int n = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < n; ++i) {
    texts.push_back(text(in, 300));
  }
  // Pointers are taken only once texts is complete, because a later push_back could move the
  // strings and leave them dangling.
  std::vector<char *> props;
  for (std::string &t : texts) {
    props.push_back(t.data());
  }
  // Eight slots for at most six texts, so at least two spare ones show a write past the count.
  std::vector<char *> names(8, nullptr), values(8, nullptr);
  char buffer[512];
  // The fill pattern shows a write beyond the capacity, and the NUL at the front shows whether a
  // successful parse left the reply alone.
  std::memset(buffer, 0xa5, sizeof buffer);
  buffer[0] = '\0';
  char *reply = buffer;
  const int rc = parsePropertiesIntoParallelArrays(n, props.data(), "M01E", "N02E", names.data(),
                                                   values.data(), &reply);
  for (std::size_t i = DELETEEVENTDEST_REPLY_CAPACITY; i < sizeof buffer; ++i) {
    model::require(static_cast<unsigned char>(buffer[i]) == 0xa5, "write past the capacity");
  }
  int expectedRc = 0;
  std::string expectedKey;
  // Number of leading slots that may be filled. A malformed text stops before its own slot, an
  // unknown name after it: "NAME=a" with "FOO=b" gives 2, with FOO stored.
  int parsed = n;
  for (int i = 0; i < n; ++i) {
    const std::vector<std::string> tok = model::tokens(texts[i], '=');
    if (texts[i].find('=') == std::string::npos || tok.empty()) {
      expectedRc = 6;
      expectedKey = "M01E@S@1@" + texts[i];
      model::require(names[i] == nullptr && values[i] == nullptr, "malformed slots stay null");
      parsed = i;
      break;
    }
    model::require(names[i] != nullptr && tok[0] == names[i], "stored name");
    model::require(values[i] != nullptr && (tok.size() > 1 ? tok[1] : "") == values[i],
                   "stored value");
    bool valid = false;
    for (const char *name : kPropertyNames) {
      valid |= model::equalsIgnoringCase(tok[0], name);
    }
    if (!valid) {
      expectedRc = 6;
      expectedKey = "N02E@S@1@" + tok[0];
      parsed = i + 1;
      break;
    }
  }
  model::require(rc == expectedRc, "parse result");
  if (expectedRc == 6) {
    // A key too long for the reply is cut inside its text, backing up over
    // at most three UTF-8 continuation bytes.
    const std::string key = buffer;
    model::require(model::startsWith(expectedKey, key), "key " + key);
    // One byte goes to the terminator and up to three to the backing up, so a cut key is at least
    // the capacity less 4 long. A shorter one must be complete.
    model::require(
        key.size() == expectedKey.size() || key.size() + 4 >= DELETEEVENTDEST_REPLY_CAPACITY,
        "key cut at the capacity " + key);
  } else {
    model::require(buffer[0] == '\0', "reply untouched");
  }
  for (int i = parsed; i < 8; ++i) {
    model::require(names[i] == nullptr && values[i] == nullptr, "later slots untouched");
  }
  // The lookup reads every name up to n, which are all set only after a successful parse.
  if (rc == 0) {
    const std::string a = kPropertyNames[in.ConsumeIntegralInRange<std::size_t>(0, 15)];
    const std::string b =
        in.ConsumeBool()
            ? a
            : std::string(kPropertyNames[in.ConsumeIntegralInRange<std::size_t>(0, 15)]);
    const bool allowEmpty = in.ConsumeBool();
    // A value that no lookup returns, so an index left untouched when nothing matches can be told
    // from a written one.
    int index = -7;
    const int found =
        getPropertyIndex(a.c_str(), b.c_str(), n, names.data(), values.data(), &index, allowEmpty);
    // Results are -1 for no match, 0 for one, 1 for an empty value not allowed and 10 for a second
    // match. The index is that of the last match looked at: "NAME=a" with "SERVERNAME=b", looked
    // up under both names, gives 10 and index 1.
    int expected = -1, expectedIndex = -7;
    bool seen = false;
    for (int i = 0; i < n; ++i) {
      if (!model::equalsIgnoringCase(names[i], a) && !model::equalsIgnoringCase(names[i], b)) {
        continue;
      }
      if (!allowEmpty && values[i][0] == '\0') {
        expected = 1;
        expectedIndex = i;
        break;
      }
      expectedIndex = i;
      if (seen) {
        expected = 10;
        break;
      }
      seen = true;
      expected = 0;
    }
    model::require(found == expected && index == expectedIndex, "lookup");
  }
  // Covers all eight slots whatever the result, since a failed parse still leaves earlier copies
  // to the caller, and freeing null does nothing.
  for (int i = 0; i < 8; ++i) {
    std::free(names[i]);
    std::free(values[i]);
  }
}

void hostAndPort(FuzzedDataProvider &in) {
  std::string entry = in.ConsumeBool() ? "host:" + in.ConsumeRandomLengthString(24)
                                       : in.ConsumeRandomLengthString(64);
  entry = entry.c_str();
  const std::vector<std::string> tok = model::tokens(entry, ':');
  bool expected = true;
  int errorLines = 0;
  if (tok.size() > 1 && tok[1] != "0") {
    const model::Number n = model::readNumber(tok[1]);
    // A zero not written as plain "0" breaks two rules and logs two lines: "h:00" expects 2,
    // "h:70000" expects 1, and "h:0" expects none and is valid.
    if (!n.overflow && n.value == 0) {
      expected = false;
      ++errorLines;
    }
    if (n.overflow || n.value < 1 || n.value > 65535) {
      expected = false;
      ++errorLines;
    }
  }
  fakehost::reset();
  fakehost::setLevel(0x80);
  model::require(validateHostArgument(entry.c_str()) == expected, "validation of " + entry);
  model::require(static_cast<int>(fakehost::traceLines().size()) == errorLines, "error lines");

  char *host = nullptr, *port = nullptr;
  parseHostAndPort(entry.c_str(), &host, &port);
  model::require(host != nullptr && port != nullptr, "split results");
  // An entry without tokens comes back whole as the host, and a missing port comes back as "0".
  // Both results are heap strings that the caller frees.
  model::require(host == (tok.empty() ? entry : tok[0]), "host of " + entry);
  model::require(port == (tok.size() > 1 ? tok[1] : "0"), "port of " + entry);
  std::free(host);
  std::free(port);
}

void optionValues(FuzzedDataProvider &in) {
  const char *const pool[] = {"--id", "-i", "--ID", "-x", "-5", "", "v", "w"};
  std::vector<std::string> args;
  const int argc = in.ConsumeIntegralInRange(0, 9);
  for (int i = 0; i < argc; ++i) {
    args.push_back(in.ConsumeBool() ? pool[in.ConsumeIntegralInRange<std::size_t>(0, 7)]
                                    : in.ConsumeRandomLengthString(12).c_str());
  }
  std::vector<char *> argv;
  for (std::string &a : args) {
    argv.push_back(a.data());
  }
  char n1[] = "--id", n2[] = "-i";
  char *names[] = {n1, n2};
  char **values = nullptr;
  int count = -1;
  getCmdLineArgsArray(argc, argv.data(), names, 2, &values, &count);
  std::vector<std::string> expected;
  bool found = false;
  // Stops before the last argument: an option with nothing after it is not found and yields no
  // array. Only the first match counts.
  for (int i = 2; i < argc - 1 && !found; ++i) {
    if (model::equalsIgnoringCase(args[i], "--id") || model::equalsIgnoringCase(args[i], "-i")) {
      found = true;
      // "--id" followed by "-5" is found with no values, so the array exists while the count is 0.
      // An empty argument is a value.
      for (int j = i + 1; j < argc && args[j][0] != '-'; ++j) {
        expected.push_back(args[j]);
      }
    }
  }
  model::require(count == static_cast<int>(expected.size()), "value count");
  model::require(found == (values != nullptr), "array made only when found");
  for (int i = 0; i < count; ++i) {
    model::require(expected[i] == values[i], "value copy");
  }
  freeCmdLineArgsArray(&values, count);
}

void joining(FuzzedDataProvider &in) {
  std::vector<std::string> texts;
  std::vector<bool> present;
  const int n = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < n; ++i) {
    present.push_back(in.ConsumeBool());
    texts.push_back(in.ConsumeRandomLengthString(16).c_str());
  }
  // A NUL cannot serve as a delimiter inside a C string, so a comma takes its place in the call
  // and in the model alike.
  const char delimiter = in.ConsumeIntegral<char>();
  std::vector<char *> slots;
  std::vector<std::string> kept;
  for (int i = 0; i < n; ++i) {
    // Null slots are skipped without a delimiter, but empty texts are joined: "a", null and ""
    // give "a,".
    slots.push_back(present[i] ? texts[i].data() : nullptr);
    if (present[i]) {
      kept.push_back(texts[i]);
    }
  }
  char *joined = getDelimitedStringFromArray(slots.data(), n, delimiter == '\0' ? ',' : delimiter);
  // Null means that no slot was present. A single empty text gives an empty string instead, which
  // is not null.
  if (kept.empty()) {
    model::require(joined == nullptr, "nothing to join");
  } else {
    model::require(
        joined != nullptr &&
            model::join(kept, std::string(1, delimiter == '\0' ? ',' : delimiter)) == joined,
        "joined text");
  }
  std::free(joined);
}

}  // namespace

// Each input runs one of the four groups, chosen by the first draw, on a fake host that has just
// been reset.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  fakehost::reset();
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      properties(in);
      break;
    case 1:
      hostAndPort(in);
      break;
    case 2:
      optionValues(in);
      break;
    default:
      joining(in);
      break;
  }
  return 0;
}
