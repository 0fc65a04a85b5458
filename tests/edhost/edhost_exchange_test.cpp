// SPDX-License-Identifier: Apache-2.0
// export and import on both stores: a round trip gives the same rows, on
// one store kind and across the two; a bad file changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

class Exchange : public StoreTest {
 protected:
  Outcome run(std::vector<std::string> args, const std::string &input = "") {
    std::vector<std::string> full{"--store", store().name()};
    full.insert(full.end(), args.begin(), args.end());
    return edhost(full, input);
  }
  // Rows with quotes, markup, non-ASCII and the longest values allowed.
  void hostile() {
    const std::string t = store().table("EVNTSERVER");
    const std::string s = store().table("TSITDESC");
    std::string longName;
    while (longName.size() + 2 <= 128) longName += "\xc3\xa9";  // 128 bytes of é
    store().exec(
        "INSERT INTO " + t + " (ID, SRVRNAME, DESCRIPTION, SRVRTYPE, HOST1, HOST3) VALUES (999, " +
        lit(longName) + ", " + lit("<b>\"quoted\" & 'single'</b>\n\ttab\\") + ", '', '', 'h3')");
    store().exec("INSERT INTO " + t + " (ID, SRVRNAME) VALUES (21, 'Archive')");
    store().exec("INSERT INTO " + s +
                 " (SITNAME, SITINFO, DESCRIPTION, CONDITION, INTERVAL, AUTOSTART) VALUES (" +
                 lit(std::string(31, 'N')) + ", " + lit("TDST=999,21;" + std::string(115, 'x')) +
                 ", " + lit("日本語 \xf0\x9f\x98\x80") + ", '', 2147483647, 'N')");
    store().exec("INSERT INTO " + s + " (SITNAME, SITINFO) VALUES ('O''Neil \"x\" <y>', 'TDST=0')");
  }
  static std::string body(const std::string &document) {
    // Everything but the store's name and its administrators.
    const std::size_t at = document.find("\"store\"");
    const std::string rest = document.substr(document.find('\n', at));
    return document.substr(0, at) + rest.substr(0, rest.find("\"administrators\""));
  }
};

TEST_P(Exchange, RoundTripGivesTheSameRowsOnEachStoreKind) {
  hostile();
  const Outcome exported = run({"export"});
  ASSERT_EQ(exported.status, 0) << exported.err;
  for (Kind target : {Kind::sqlite, Kind::postgres}) {
    SCOPED_TRACE(kindName(target));
    ScratchStore other(target, "exchange_target");
    const Outcome imported =
        edhost({"--store", other->name(), "import", "--exact", "--yes", "-"}, exported.out);
    // Standard input is the file, so nothing can be asked: --yes is needed.
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Outcome again = edhost({"--store", other->name(), "export"});
    EXPECT_EQ(body(again.out), body(exported.out));
    if (target == GetParam()) {
      EXPECT_EQ(other->dump(), store().dump());
    }
    const Outcome second =
        edhost({"--store", other->name(), "import", "--exact", "--yes", "-"}, exported.out);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(contains(second.out, "Nothing to change")) << second.out;
  }
}

TEST_P(Exchange, ModesAddReplaceAndExact) {
  store().destination(5, "Five");
  store().situation("Kept", "TDST=5");
  const std::string file =
      R"({"format": "edhost-export", "version": 1,
          "destinations": [{"ID": 5, "SRVRNAME": "Renamed"}, {"ID": 6, "SRVRNAME": "Six"}],
          "situations": [{"SITNAME": "New", "SITINFO": "SEV=1", "destinations": ["6", "5"]}]})";
  const std::string path = dir_ + "/f.json";
  FILE *f = fopen(path.c_str(), "w");
  fputs(file.c_str(), f);
  fclose(f);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char *says;
    bool renamed, six, kept;
  } cases[] = {
      {{"--yes"}, 64, "exists with other values", false, false, true},
      {{"--yes", "--dry-run", "--replace"}, 0, "Dry run", false, false, true},
      {{"--no-input", "--replace"}, 64, "--no-input forbids asking", false, false, true},
      {{"--yes", "--replace"}, 0, "Imported", true, true, true},
      {{"--yes", "--exact"}, 0, "Imported", true, true, false},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args{"import", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome o = run(args);
    SCOPED_TRACE(o.out + o.err);
    EXPECT_EQ(o.status, c.status);
    EXPECT_TRUE(contains(o.out + o.err, c.says));
    EXPECT_EQ(store().rows("SELECT SRVRNAME FROM " + store().table("EVNTSERVER") + " WHERE ID = 5"),
              std::vector<std::string>{c.renamed ? "Renamed" : "Five"});
    EXPECT_EQ(store().hasDestination(6), c.six);
    EXPECT_EQ(store().rows("SELECT count(*) FROM " + store().table("TSITDESC") +
                           " WHERE SITNAME = 'Kept'"),
              std::vector<std::string>{c.kept ? "1" : "0"});
  }
  // The list alone became the SITINFO's destination entry; 0 was kept.
  EXPECT_EQ(store().sitinfo("New"), "SEV=1;TDST=6,5;");
  EXPECT_TRUE(store().hasDestination(0));
}

TEST_P(Exchange, BadFilesAreReportedWithTheirPlaceAndChangeNothing) {
  const std::vector<std::string> before = store().dump();
  const std::string head = R"({"format": "edhost-export", "version": 1, )";
  const struct {
    std::string document;
    const char *says;
  } cases[] = {
      {"not json", "line 1, column 1"},
      {R"({"format": "edhost-export", "version": 2})", "format version 2"},
      {head + R"("destinations": [{"ID": 1, "SRVRNAME": "x"})", "found the end of the input"},
      {head + R"("destinations": [{"ID": 1000, "SRVRNAME": "x"}]})", "destinations[0].ID: "},
      {head + R"("destinations": [{"ID": 1}]})", "destinations[0].SRVRNAME: is missing"},
      {head + R"("destinations": [{"ID": 1, "SRVRNAME": ")" + std::string(129, 'n') + "\"}]}",
       "destinations[0].SRVRNAME: is 129 bytes"},
      {head + R"("destinations": [{"ID": 1, "SRVRNAME": "x", "DEFAULTSRVR": "y"}]})",
       "destinations[0].DEFAULTSRVR: must be Y or N"},
      {head +
           R"("destinations": [{"ID": 2, "SRVRNAME": "x"}, {"ID": 1, "SRVRNAME": "x", "HOST1": 5}]})",
       "destinations[1].HOST1: must be a string or null"},
      {head + R"("destinations": [{"ID": 1, "SRVRNAME": {"bytes": "/w=="}}]})",
       "destinations[0].SRVRNAME: is not UTF-8"},
      {head + R"("situations": [{"SITNAME": "s", "SITINFO": ")" + std::string(128, 'i') + "\"}]}",
       "situations[0].SITINFO: is 128 bytes"},
      {head + R"("situations": [{"SITNAME": "s", "INTERVAL": 0}]})", "situations[0].INTERVAL"},
      {head + R"("situations": [{"SITNAME": "s", "AUTOSTART": "maybe"}]})",
       "situations[0].AUTOSTART"},
      {head + R"("situations": [{"SITNAME": "s", "SITINFO": "TDST=1", "destinations": ["2"]}]})",
       "situations[0].destinations: does not agree"},
      {head + R"("situations": [{"SITNAME": "s", "SITINFO": "TDST=44"}]})",
       "situations[0].SITINFO: its destination list names 44"},
      {head + R"("situations": [{"SITNAME": "s", "COLOUR": "red"}]})",
       "situations[0].COLOUR: no such column"},
  };
  for (const auto &c : cases) {
    const Outcome o = run({"import", "--yes", "-"}, c.document);
    SCOPED_TRACE(c.document.substr(0, 120) + "\n" + o.err);
    EXPECT_EQ(o.status, 64);
    EXPECT_TRUE(contains(o.err, c.says));
    EXPECT_TRUE(contains(o.err, "othing was changed"));
  }
  EXPECT_EQ(store().dump(), before);
}

TEST_P(Exchange, PlanInEachFormat) {
  const std::string file =
      R"({"format": "edhost-export", "version": 1, "destinations": [{"ID": 4, "SRVRNAME": "Four"}]})";
  const struct {
    const char *format;
    const char *says;
  } cases[] = {{"table", "create destination 4"},
               {"json", "\"action\": \"create\", \"table\": \"destinations\", \"key\": \"4\""},
               {"csv", "create,destinations,4,,,\r\n"},
               {"tsv", "create\tdestinations\t4\t\t\t\n"}};
  for (const auto &c : cases) {
    const Outcome o = run({"--format", c.format, "--dry-run", "import", "-"}, file);
    SCOPED_TRACE(o.out + o.err);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(contains(o.out, c.says));
  }
  EXPECT_FALSE(store().hasDestination(4));
}

TEST_P(Exchange, ExportRefusesToOverwriteWithoutForce) {
  const std::string path = dir_ + "/out.json";
  ASSERT_EQ(run({"export", "--output", path}).status, 0);
  EXPECT_EQ(run({"export", "--output", path}).status, 73);
  EXPECT_EQ(run({"export", "--output", path, "--force"}).status, 0);
}

E2E_BOTH_STORES(Exchange);

}  // namespace
