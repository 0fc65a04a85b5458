// SPDX-License-Identifier: Apache-2.0
// Checking the port of a host entry, and splitting the entry into host name
// and port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "deleteeventdest.h"
#include "fakehost.h"

namespace {

constexpr int kAll = 0xc1;  // flow, error and detail

class HostPort : public ::testing::Test {
 protected:
  void SetUp() override { fakehost::reset(); }
};

std::string notNumeric(const std::string &port, const std::string &entry) {
  return "ERROR, port value [" + port + "] for host entry [" + entry +
         "] doesn't appear to be a numeric value";
}
std::string outOfRange(const std::string &port, const std::string &entry) {
  return "ERROR, port value [" + port + "] for host entry [" + entry +
         "] out of range (0 to 65535, inclusive)";
}
std::string portArg(const std::string &port) { return "Host port arg is [" + port + "]"; }
std::string noPort(const std::string &text) {
  return "No port supplied for hostname [" + text + "]";
}
const std::string kTrue = "returning [true]";
const std::string kFalse = "returning [false]";

struct Case {
  std::string entry;
  bool valid;
  std::string host;
  std::string port;
  std::vector<std::string> lines;  // of the validation
};

TEST_F(HostPort, CheckAndSplit) {
  const std::string nines(20, '9');
  const Case cases[] = {
      {"host", true, "host", "0", {noPort("host"), kTrue}},
      {"host:", true, "host", "0", {noPort("host"), kTrue}},
      {"host::", true, "host", "0", {noPort("host"), kTrue}},
      {":80", true, "80", "0", {noPort(":80"), kTrue}},
      {"::80::", true, "80", "0", {noPort("::80"), kTrue}},
      {" my host :", true, " my host ", "0", {noPort(" my host "), kTrue}},
      {"host:0", true, "host", "0", {portArg("0"), kTrue}},
      {"host:1", true, "host", "1", {portArg("1"), kTrue}},
      {"host:65535", true, "host", "65535", {portArg("65535"), kTrue}},
      {"host:+80", true, "host", "+80", {portArg("+80"), kTrue}},
      {"host: 80", true, "host", " 80", {portArg(" 80"), kTrue}},
      {"host:\t\n80", true, "host", "\t\n80", {portArg("\t\n80"), kTrue}},
      {"host:80abc", true, "host", "80abc", {portArg("80abc"), kTrue}},
      {"host:8 0", true, "host", "8 0", {portArg("8 0"), kTrue}},
      {"host:000080", true, "host", "000080", {portArg("000080"), kTrue}},
      {"host:80:90", true, "host", "80", {portArg("80"), kTrue}},
      {"host::80", true, "host", "80", {portArg("80"), kTrue}},
      {"fe80::1", true, "fe80", "1", {portArg("1"), kTrue}},
      {"", true, "", "0", {kTrue}},
      {":", true, ":", "0", {kTrue}},
      {":::", true, ":::", "0", {kTrue}},
      {"host:65536",
       false,
       "host",
       "65536",
       {portArg("65536"), outOfRange("65536", "host:65536"), kFalse}},
      {"host:-1", false, "host", "-1", {portArg("-1"), outOfRange("-1", "host:-1"), kFalse}},
      {"h:" + nines, false, "h", nines, {portArg(nines), outOfRange(nines, "h:" + nines), kFalse}},
      {"h:-" + nines,
       false,
       "h",
       "-" + nines,
       {portArg("-" + nines), outOfRange("-" + nines, "h:-" + nines), kFalse}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("entry [" + c.entry + "]");
    fakehost::reset();
    fakehost::setLevel(kAll);
    std::string entry = c.entry;
    EXPECT_EQ(validateHostArgument(entry.c_str()), c.valid);
    EXPECT_EQ(fakehost::traceTexts(), c.lines);
    ASSERT_EQ(fakehost::events().size(), 2u);
    EXPECT_EQ(fakehost::events()[1].kind, 1);
    EXPECT_EQ(fakehost::events()[1].value, c.valid ? 1 : 0);

    fakehost::reset();
    fakehost::setLevel(kAll);
    char *host = nullptr;
    char *port = nullptr;
    parseHostAndPort(entry.c_str(), &host, &port);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_NE(host, entry.c_str()) << "the results are the caller's own strings";
    EXPECT_TRUE(fakehost::traceLines().empty());
    ASSERT_EQ(fakehost::events().size(), 2u);
    EXPECT_EQ(fakehost::events()[1].kind, 2);
    EXPECT_EQ(entry, c.entry) << "the entry is left as it was";
    std::free(host);
    std::free(port);
  }
}

// A port text that reads as 0 without being "0" is not numeric, and 0 is
// also out of range: both lines, the not-numeric one first. Values beyond
// the signed 64-bit range are out of range without reading as 0.
TEST_F(HostPort, PortValues) {
  struct Port {
    std::string text;
    bool notNumericLine;
    bool outOfRangeLine;
  };
  const Port ports[] = {
      {"abc", true, true},
      {"00", true, true},
      {"-0", true, true},
      {"+0", true, true},
      {" 0", true, true},
      {"++80", true, true},
      {"- 5", true, true},
      {"0x50", true, true},
      {"9223372036854775807", false, true},
      {"9223372036854775808", false, true},
      {"-9223372036854775808", false, true},
      {"-9223372036854775809", false, true},
      {"18446744073709551696", false, true},  // 2^64 + 80
      {"65535", false, false},
      {"  +65535xyz", false, false},
  };
  for (const Port &p : ports) {
    SCOPED_TRACE("port [" + p.text + "]");
    fakehost::reset();
    fakehost::setLevel(0x80);
    const std::string entry = "host:" + p.text;
    EXPECT_EQ(validateHostArgument(entry.c_str()), !p.notNumericLine && !p.outOfRangeLine);
    std::vector<std::string> lines;
    if (p.notNumericLine) {
      lines.push_back(notNumeric(p.text, entry));
    }
    if (p.outOfRangeLine) {
      lines.push_back(outOfRange(p.text, entry));
    }
    EXPECT_EQ(fakehost::traceTexts(), lines);
  }
}

TEST_F(HostPort, LinesUnderTheirBits) {
  struct Level {
    int level;
    std::vector<std::string> lines;
    std::size_t events;
  };
  const Level levels[] = {
      {0x01, {portArg("abc"), kFalse}, 0},
      {0x80, {notNumeric("abc", "host:abc"), outOfRange("abc", "host:abc")}, 0},
      {0x40, {}, 2},
      {0x3e, {}, 0},
  };
  for (const Level &l : levels) {
    fakehost::reset();
    fakehost::setLevel(l.level);
    EXPECT_FALSE(validateHostArgument("host:abc"));
    EXPECT_EQ(fakehost::traceTexts(), l.lines) << std::hex << l.level;
    EXPECT_EQ(fakehost::events().size(), l.events) << std::hex << l.level;
    for (const fakehost::TraceLine &line : fakehost::traceLines()) {
      EXPECT_EQ(line.function, "validateHostArgument");
    }
  }
  fakehost::reset();
  fakehost::setLevel(0x01);
  EXPECT_TRUE(validateHostArgument("host"));
  EXPECT_EQ(fakehost::traceTexts(), (std::vector<std::string>{noPort("host"), kTrue}));

  fakehost::reset();
  fakehost::setLevel(0x40);
  char *host = nullptr;
  char *port = nullptr;
  parseHostAndPort("h:1", &host, &port);
  ASSERT_EQ(fakehost::events().size(), 2u);
  EXPECT_EQ(fakehost::events()[0].function, "parseHostAndPort");
  std::free(host);
  std::free(port);
}

}  // namespace
