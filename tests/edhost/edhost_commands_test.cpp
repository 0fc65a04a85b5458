// The event-destination commands end to end, on both stores: a store made
// with edhost init and no sample is filled with destinations, looked at,
// edited and emptied down to destination 0 with edhost alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;

class Commands : public StoreTest {
 protected:
  Outcome run(const std::vector<std::string> &words, const std::string &input = "") {
    std::vector<std::string> args{"--store", store().name()};
    args.insert(args.end(), words.begin(), words.end());
    return edhost(args, input);
  }
  std::string row(int id) {
    const auto r =
        store().rows("SELECT SRVRNAME, DESCRIPTION, SRVRTYPE, DEFAULTSRVR, HOST1, HOST2 FROM " +
                     store().table("EVNTSERVER") + " WHERE ID = " + std::to_string(id));
    return r.empty() ? "(none)" : r[0];
  }
};

TEST_P(Commands, FillLookEditAndEmptyAStoreWithEdhostAlone) {
  // Every property, with quotes, ampersands, angle brackets and non-ASCII.
  const std::string name = "O'Brien's \"desk\" & <co> — Zürich";
  Outcome r = run({"createeventdest", "--id", "5", "--property", "NAME=" + name,
                   "DESC=Night <relay> & 'more'", "TYPE=relay/ü", "HOST1=relay.example.net:5529",
                   "HOST2=backup.example.net"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(row(5),
            name + "|Night <relay> & 'more'|relay/ü|N|relay.example.net:5529|backup.example.net");
  r = run({"createeventdest", "-i", "6", "-p", "NAME=Second"});
  ASSERT_EQ(r.status, 0) << r.err;
  store().situation("Uses_5", "SEV=Minor;TDST=5,6");
  store().situation("Uses_6", "TDST=6");

  r = run({"vieweventdest", "--id", "5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, name)) << r.out;
  EXPECT_TRUE(contains(r.out, "Uses_5")) << r.out;
  EXPECT_FALSE(contains(r.out, "Uses_6")) << r.out;

  r = run({"listeventdest"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Second")) << r.out;

  // An ID in use is refused; a second --property option is refused by edhost.
  const auto before = store().dump();
  r = run({"createeventdest", "--id", "5", "--property", "NAME=Again"});
  EXPECT_EQ(r.status, 6) << r.out << r.err;
  r = run({"createeventdest", "--id", "7", "--property", "NAME=x", "--property", "DESC=y"});
  EXPECT_EQ(r.status, 64) << r.err;
  EXPECT_EQ(store().dump(), before);

  // Editing changes the given properties only; the ID cannot be changed.
  r = run({"editeventdest", "--id", "5", "--property", "DESC=Day relay", "--force"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(row(5), name + "|Day relay|relay/ü|N|relay.example.net:5529|backup.example.net");
  const auto edited = store().dump();
  r = run({"editeventdest", "--id", "5", "--property", "ID=9", "--force"});
  EXPECT_EQ(r.status, 6) << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "013E \"ID\" cannot be changed")) << r.err;
  EXPECT_EQ(store().dump(), edited);

  // Emptied down to destination 0.
  r = run({"deleteeventdest", "--id", "5", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = run({"deleteeventdest", "--id", "6", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(store().rows("SELECT ID FROM " + store().table("EVNTSERVER") + " ORDER BY ID"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(store().sitinfo("Uses_5"), "SEV=Minor;");
  EXPECT_EQ(store().sitinfo("Uses_6"), "");
}

// Property texts and host entries that the utilities refuse reach the user
// as a clear message, and nothing changes.
TEST_P(Commands, RefusedPropertiesChangeNothing) {
  struct Case {
    std::vector<std::string> properties;
    const char *shown;
  };
  const Case cases[] = {
      {{"DESC=no name"}, "021E The new event destination has no name"},
      {{"NAME="}, "015E The property \"NAME\" cannot be empty"},
      {{"NAME=x", "NAME=y"}, "014E The property \"NAME\" is given more than once"},
      {{"NAME=x", "COLOUR=red"}, "COLOUR"},
      {{"NAME=x", "noequals"}, "noequals"},
      {{"NAME=x", "HOST1=h:99999"}, "h:99999"},
      {{"NAME=x", "HOST1=h:abc"}, "h:abc"},
      {{"NAME=x", "HOST1=h:-1"}, "h:-1"},
      {{"NAME=x", "HOST9=h"}, "HOST9"},
  };
  const auto before = store().dump();
  for (const Case &c : cases) {
    std::vector<std::string> words{"createeventdest", "--id", "8", "--property"};
    words.insert(words.end(), c.properties.begin(), c.properties.end());
    const Outcome r = run(words);
    SCOPED_TRACE(::testing::PrintToString(c.properties));
    EXPECT_EQ(r.status, 6) << r.out;
    EXPECT_FALSE(r.err.empty()) << "the user is told why";
    EXPECT_TRUE(contains(r.err, c.shown)) << r.err;
    EXPECT_EQ(store().dump(), before);
  }
}

// "HP" closes the keys that name the store; a destination or a situation of
// that name is still shown by its name, and the store where a message names it.
TEST_P(Commands, ADestinationAndASituationNamedHpAreShownByTheirNames) {
  Outcome r = run({"createeventdest", "--id", "5", "--property", "NAME=HP"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  store().situation("HP", "TDST=5,6");

  r = run({"vieweventdest", "--id", "5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Name: HP\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Situation: HP\n")) << r.out;

  r = run({"deleteeventdest", "--id", "5", "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Event destination \"HP\" (ID 5) was deleted from the store "))
      << r.out;
  EXPECT_FALSE(contains(r.out, "from the store HP")) << r.out;
  EXPECT_EQ(store().sitinfo("HP"), "TDST=6;");
}

E2E_BOTH_STORES(Commands);

}  // namespace
