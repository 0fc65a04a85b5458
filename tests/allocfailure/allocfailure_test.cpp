// SPDX-License-Identifier: Apache-2.0
// Every heap allocation that the library makes fails in turn, one run each:
// no run may crash or leak, and each reports the failure where it can.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <string>

#include "deleteeventdest.h"
#include "fakehost.h"
#include "harness.h"

namespace {

TEST(AllocationFailure, Joining) {
  char a[] = "alpha", b[] = "beta", c[] = "gamma";
  char *strings[] = {a, nullptr, b, c};
  char *joined = nullptr;
  failEachAllocation(
      "getDelimitedStringFromArray", nothing,
      [&] { joined = getDelimitedStringFromArray(strings, 4, ','); },
      [&](bool failed) {
        if (failed) {
          EXPECT_EQ(joined, nullptr);
        } else {
          ASSERT_NE(joined, nullptr);
          EXPECT_STREQ(joined, "alpha,beta,gamma");
        }
      },
      [&] {
        std::free(joined);
        joined = nullptr;
      });
}

TEST(AllocationFailure, DisplayAndConfirmation) {
  std::getchar();  // lets stdio make the buffer of standard input before measuring
  bool answer = false;
  failEachAllocation(
      "display and confirmation", [] { fakehost::setStdin("x\ny\n"); },
      [&] {
        displayThreeParamMessage("one", "two", "three", "004I", "f.xml", false);
        answer = confirmCommandExection("006E", "f.xml");
      },
      [&](bool failed) {
        EXPECT_TRUE(answer);
        if (!failed) {
          EXPECT_EQ(fakehost::displays().size(), 2u);
        }
      },
      nothing);
}

TEST(AllocationFailure, PropertyParsing) {
  std::string t0 = "NAME=primary", t1 = "DESC=", t2 = "host1=east:80";
  char *texts[] = {t0.data(), t1.data(), t2.data()};
  char *names[3] = {}, *values[3] = {};
  char buffer[DELETEEVENTDEST_REPLY_CAPACITY];
  char *reply = buffer;
  int rc = -1;
  failEachAllocation(
      "parsePropertiesIntoParallelArrays", [&] { buffer[0] = '\0'; },
      [&] {
        rc = parsePropertiesIntoParallelArrays(3, texts, "M01E", "N02E", names, values, &reply);
      },
      [&](bool failed) {
        if (failed) {
          EXPECT_EQ(rc, 6);
          EXPECT_EQ(std::string(buffer).rfind("M01E@S@1@", 0), 0u) << buffer;
        } else {
          EXPECT_EQ(rc, 0);
          EXPECT_STREQ(buffer, "");
        }
      },
      [&] {
        for (int i = 0; i < 3; ++i) {
          std::free(names[i]);
          std::free(values[i]);
          names[i] = values[i] = nullptr;
        }
      });
}

TEST(AllocationFailure, HostAndPort) {
  bool valid = false;
  char *host = nullptr, *port = nullptr;
  failEachAllocation(
      "validateHostArgument and parseHostAndPort", nothing,
      [&] {
        valid = validateHostArgument("east:8080");
        parseHostAndPort("east:8080", &host, &port);
      },
      [&](bool failed) {
        if (!failed) {
          EXPECT_TRUE(valid);
        }
        // The split gives both results or neither.
        EXPECT_EQ(host == nullptr, port == nullptr);
        if (host != nullptr) {
          EXPECT_STREQ(host, "east");
          EXPECT_STREQ(port, "8080");
        }
      },
      [&] {
        std::free(host);
        std::free(port);
        host = port = nullptr;
      });
}

TEST(AllocationFailure, OptionValues) {
  std::string a[] = {"edhost", "cmd", "--hosts", "a", "b", "-f"};
  char *argv[] = {a[0].data(), a[1].data(), a[2].data(), a[3].data(), a[4].data(), a[5].data()};
  std::string n = "--hosts";
  char *names[] = {n.data()};
  char **found = nullptr;
  int count = -1;
  failEachAllocation(
      "getCmdLineArgsArray", nothing,
      [&] { getCmdLineArgsArray(6, argv, names, 1, &found, &count); },
      [&](bool failed) {
        if (failed) {
          EXPECT_EQ(count, 0);
          EXPECT_EQ(found, nullptr);
        } else {
          ASSERT_EQ(count, 2);
          EXPECT_STREQ(found[1], "b");
        }
      },
      [&] { freeCmdLineArgsArray(&found, count); });
}

// Three situations selected, two of which name destination 5.
void scriptSituations() {
  fakehost::queueAnswer(fakehost::rows(
      {"quiet", "TDST=15,25;A=x", "paged", "A=x;TDST=5,6;B=y", "it's", "TDST=5"}, 2));
}

TEST(AllocationFailure, SituationCleanup) {
  int rc = -1;
  failEachAllocation(
      "updateSit", scriptSituations, [&] { rc = updateSit(nullptr, "5"); },
      [&](bool failed) {
        EXPECT_EQ(rc, failed ? 8 : 0);
        if (!failed) {
          EXPECT_EQ(fakehost::requests().size(), 3u);
        }
      },
      nothing);
}

TEST(AllocationFailure, UpdateRequest) {
  // The caller makes the copy that the request takes; here it is made before
  // the measured run and moved in.
  std::list<std::string> updates;
  int rc = -1;
  failEachAllocation(
      "issueUpdaterequest",
      [&] {
        updates = {"one", "A=x;", "two's", "TDST=6;"};
      },
      [&] { rc = issueUpdaterequest(nullptr, std::move(updates), 2); },
      [&](bool failed) {
        EXPECT_EQ(rc, failed ? 8 : 0);
        if (!failed) {
          EXPECT_EQ(fakehost::requests().size(), 2u);
        }
      },
      nothing);
}

// The command with a prompt answered yes, and forced, each with the cleanup.
TEST(AllocationFailure, DeleteCommand) {
  std::getchar();  // lets stdio make the buffer of standard input before measuring
  for (const bool force : {false, true}) {
    std::string a0 = "edhost", a1 = "deleteeventdest", a2 = "--id", a3 = "5", a4 = "-f";
    char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
    const int argc = force ? 5 : 4;
    char buffer[DELETEEVENTDEST_REPLY_CAPACITY];
    char *reply = buffer;
    char first = 0, second = 0;
    int outValue = 0, rc = -1;
    failEachAllocation(
        force ? "deleteeventdest --force" : "deleteeventdest",
        [] {
          fakehost::setStdin("y\n");
          fakehost::queueAnswer(fakehost::rows({"primary"}, 1));
          fakehost::queueAnswer(fakehost::Answer());
          scriptSituations();
        },
        [&] {
          rc = deleteeventdest(argc, argv, &reply, nullptr, 0, &outValue, &first, &second, nullptr);
        },
        [&](bool failed) {
          EXPECT_EQ(first, 'Y');
          EXPECT_EQ(second, 'N');
          const std::string key = buffer;
          if (!failed) {
            EXPECT_EQ(rc, 0);
          } else if (rc == 0) {
            // Only the prompt's copies may fail unreported: the display has
            // no result, so the question goes unshown and the answer decides.
            EXPECT_FALSE(force);
            EXPECT_TRUE(fakehost::displays().empty()) << key;
          } else {
            EXPECT_EQ(rc, 8) << key;
          }
          if (key != "099E@S") {
            EXPECT_EQ(key, "007I@S@3@primary@5@HP");
          }
        },
        nothing);
  }
}

}  // namespace
