// SPDX-License-Identifier: Apache-2.0
// The create, view, list and edit commands with every heap allocation that
// they make failing in turn: no crash and no leak; a run either ends with a
// refusal of its own table (the utilities report their own running out of
// memory as refused input) and no change sent, or does the whole work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/createeventdest/createeventdest.h"
#include "commands/editeventdest/editeventdest.h"
#include "commands/listeventdest/listeventdest.h"
#include "commands/vieweventdest/vieweventdest.h"
#include "deleteeventdest.h"
#include "fakehost.h"
#include "harness.h"
#include "host/contents.h"

namespace {

struct CommandRun {
  const char *command;
  CommandEntryFunction entry;
  std::vector<std::string> options;
  std::vector<fakehost::Answer> answers;
  std::string key;  // of the whole work
  std::vector<std::string> statements;
  std::size_t displays;
  std::set<std::string> refusals;  // the keys a failed allocation may end in, besides 098E@S
};

const std::string kCreateInsert =
    "INSERT INTO O4SRV.EVNTSERVER "
    "(ID,SRVRNAME,DESCRIPTION,SRVRTYPE,DEFAULTSRVR,HOST1,HOST2,HOST3,HOST4,HOST5,HOST6,HOST7,"
    "HOST8) VALUES (5,'O''Brien','a&b','','N','east:5529',NULL,'west',NULL,NULL,NULL,NULL,NULL)";
const std::string kDemote = "UPDATE O4SRV.EVNTSERVER SET DEFAULTSRVR='N' WHERE DEFAULTSRVR='Y'";
const std::string kPromote = "UPDATE O4SRV.EVNTSERVER SET DEFAULTSRVR='Y' WHERE ID=5";
const std::string kRow =
    "SELECT SRVRNAME,DESCRIPTION,SRVRTYPE,DEFAULTSRVR,HOST1,HOST2,HOST3,HOST4,HOST5,HOST6,HOST7,"
    "HOST8 FROM O4SRV.EVNTSERVER WHERE ID=5";
const std::string kDefaults =
    "SELECT ID,SRVRNAME FROM O4SRV.EVNTSERVER WHERE DEFAULTSRVR='Y' ORDER BY ID";

fakehost::Answer relay() {
  std::vector<std::string> values = {"Relay", "Forwards", "relay", "N", "east:6001"};
  values.resize(12);
  return fakehost::rows(values, 12);
}

const fakehost::Answer kOldDefault = fakehost::rows({"0", "Default server"}, 2);

// The texts that the property parser and the host-entry check report when
// they run out of memory: as a malformed property and as a bad port.
const std::set<std::string> kPropertyRefusals = {
    "011E@S@1@NAME=O'Brien", "011E@S@1@DESC=a&b",     "011E@S@1@HOST1=east:5529",
    "011E@S@1@HOST3=west",   "011E@S@1@DEFAULT=Y",    "018E@S@2@HOST1@east:5529",
    "018E@S@2@HOST3@west",   "011E@S@1@NAME=Gateway", "011E@S@1@HOST1=",
    "011E@S@1@HOST2=h:80",   "018E@S@2@HOST2@h:80",
};

std::vector<CommandRun> commandRuns() {
  return {
      {"createeventdest",
       &createeventdest,
       {"--id", "5", "-p", "NAME=O'Brien", "DESC=a&b", "HOST1=east:5529", "-p", "HOST3=west",
        "DEFAULT=Y"},
       {fakehost::Answer(), kOldDefault},
       "007I@S@3@O'Brien@5@HP",
       {"SELECT SRVRNAME FROM O4SRV.EVNTSERVER WHERE ID=5", kDefaults, kCreateInsert, kDemote,
        kPromote},
       2,
       kPropertyRefusals},
      {"editeventdest",
       &editeventdest,
       {"--id", "5", "-p", "NAME=Gateway", "HOST1=", "HOST2=h:80", "DEFAULT=Y"},
       {relay(), kOldDefault},
       "007I@S@3@Gateway@5@HP",
       {kRow, kDefaults,
        "UPDATE O4SRV.EVNTSERVER SET SRVRNAME='Gateway',HOST1=NULL,HOST2='h:80' WHERE ID=5",
        kDemote, kPromote},
       6,
       kPropertyRefusals},
      {"vieweventdest",
       &vieweventdest,
       {"--id", "5"},
       {relay(), fakehost::rows({"a", "TDST=5,6", "b", "TDST=15", "c", "A=x;TDST=5"}, 2)},
       "007I@S@2@5@2",
       {kRow, "SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE '*TDST=*5*'"},
       8,
       {}},
      {"listeventdest",
       &listeventdest,
       {},
       {fakehost::rows({"0", "Default", "Y", "5", "Relay", "N"}, 3),
        fakehost::rows({"TDST=5,6", "TDST=0,5"}, 1)},
       "007I@S@2@2@HP",
       {"SELECT ID,SRVRNAME,DEFAULTSRVR FROM O4SRV.EVNTSERVER ORDER BY ID",
        "SELECT SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE '*TDST=*'"},
       2,
       {}},
  };
}

bool isPrefix(const std::vector<std::string> &part, const std::vector<std::string> &whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

TEST(AllocationFailure, Commands) {
  std::getchar();  // lets stdio make the buffer of standard input before measuring
  for (const CommandRun &r : commandRuns()) {
    std::vector<std::string> texts = {"edhost", r.command};
    texts.insert(texts.end(), r.options.begin(), r.options.end());
    std::vector<char *> argv;
    for (std::string &t : texts) {
      argv.push_back(t.data());
    }
    argv.push_back(nullptr);
    char buffer[DELETEEVENTDEST_REPLY_CAPACITY];
    char *reply = buffer;
    char first = 0, second = 0;
    int outValue = 0, rc = -1;
    failEachAllocation(
        r.command,
        [&] {
          fakehost::setStdin("y\n");
          for (const fakehost::Answer &a : r.answers) {
            fakehost::queueAnswer(a);
          }
        },
        [&] {
          rc = r.entry(static_cast<int>(texts.size()), argv.data(), &reply, nullptr, 0, &outValue,
                       &first, &second, nullptr);
        },
        [&](bool failed) {
          SCOPED_TRACE(r.command);
          const std::string key = buffer;
          EXPECT_EQ(first, 'Y');
          EXPECT_EQ(second, 'N');
          // Every traced function that was entered was left through its exit.
          std::map<std::string, int> open;
          for (const fakehost::Event &e : fakehost::events()) {
            open[e.function] += e.kind == 0 ? 1 : -1;
          }
          for (const auto &[function, entered] : open) {
            EXPECT_EQ(entered, 0) << function << " entered without its exit";
          }
          if (!failed || rc == 0) {
            // The whole work; a display whose copies could not be made is
            // the only thing that may be missing.
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(key, r.key);
            EXPECT_EQ(fakehost::statements(), r.statements);
            EXPECT_EQ(fakehost::displays().size() == r.displays, !failed);
            return;
          }
          // Refused before any change was sent: every statement sent is
          // one of the reads that come before the changes.
          EXPECT_TRUE(key == "098E@S" || r.refusals.count(key) != 0) << key;
          EXPECT_EQ(rc, key == "098E@S" ? 8 : 6) << key;
          EXPECT_TRUE(isPrefix(fakehost::statements(), r.statements));
          EXPECT_LE(fakehost::statements().size(), 2u) << key;
        },
        nothing);
  }
}

}  // namespace
