// SPDX-License-Identifier: Apache-2.0
// Loading command libraries, on both stores: where edhost finds them (the
// installed ones, its plug-in directory, EDHOST_PLUGIN_PATH, --plugin, all
// together), the names two of them or a built-in share, and libraries that
// go wrong on purpose: refused before they run, or stopped when they crash
// or throw, with the store left as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const std::string kFaulty = EDHOST_TEST_FAULTY;
const std::string kDefault = EDHOST_DEFAULT_PLUGIN;

class Loading : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    store().destination(5, "Relay");
    store().destination(6, "Spare");
    store().situation("A", "TDST=5;");
  }
  // edhost on this store with the faulty library added.
  Outcome faulty(const std::vector<std::string> &words, const std::vector<std::string> &env = {},
                 const std::string &plugin = kFaulty) {
    std::vector<std::string> args{"--store", store().name(), "--plugin", plugin, "faulty"};
    args.insert(args.end(), words.begin(), words.end());
    return edhost(args, "", env);
  }
  // A directory of copies of the libraries, under the given names.
  std::string libraries(const std::string &name,
                        const std::vector<std::pair<std::string, std::string>> &files) {
    const std::string dir = dir_ + "/" + name;
    fs::create_directories(dir);
    for (const auto &file : files) {
      fs::copy_file(file.second, dir + "/" + file.first, fs::copy_options::overwrite_existing);
    }
    return dir;
  }
};

// Refused before anything of it runs, or stopped in its registration: each
// with its reason, its own exit status and the store as it was.
TEST_P(Loading, BrokenLibrariesAreRefusedWithTheirReason) {
  struct Case {
    const char *what;
    std::string plugin;
    const char *registration;  // EDHOST_TEST_REGISTRATION
    int status;
    std::string err;
  };
  const std::string refused = "edhost: cannot use command library ";
  const Case cases[] = {
      {"no cnt1entd", EDHOST_TEST_NOENTRY, "", 67,
       refused + EDHOST_TEST_NOENTRY + ": it has no registration function cnt1entd\n"},
      {"the cnt1entd of the library it links", EDHOST_TEST_FOREIGN, "", 67,
       refused + EDHOST_TEST_FOREIGN +
           ": it has no registration function cnt1entd of its own (the cnt1entd found through "
           "it is " +
           kDefault + "'s)\n"},
      {"another interface", EDHOST_TEST_INTERFACE2, "", 67,
       refused + EDHOST_TEST_INTERFACE2 + ": it was built for interface 2, this edhost speaks 1\n"},
      {"other record sizes", EDHOST_TEST_RECORDSIZE, "", 67,
       refused + EDHOST_TEST_RECORDSIZE +
           ": it was built with module records of 300 bytes and entries of 48 bytes, this "
           "edhost's are 272 and 48 bytes\n"},
      {"no interface marker", EDHOST_TEST_BADMAGIC, "", 67,
       refused + EDHOST_TEST_BADMAGIC +
           ": its interface marker edhost_plugin_magic does not begin with the magic number "
           "0x50484445 (it holds 0x12345678)\n"},
      {"a crash in the registration", kFaulty, "segv", 71,
       "edhost: the registration (cnt1entd) of command library " + kFaulty +
           " crashed (SIGSEGV, an invalid memory access); nothing was changed.\n"},
      {"an abort in the registration", kFaulty, "abort", 71,
       "edhost: the registration (cnt1entd) of command library " + kFaulty +
           " aborted (SIGABRT); nothing was changed.\n"},
      {"an exception in the registration", kFaulty, "throw", 71,
       "edhost: the registration (cnt1entd) of command library " + kFaulty +
           " threw an exception: the disk is a lie; nothing was changed.\n"},
  };
  const auto before = store().dump();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = faulty(
        {"write", "done"}, {std::string("EDHOST_TEST_REGISTRATION=") + c.registration}, c.plugin);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(store().dump(), before);
  }
  // The same library, marked with this interface and left alone, works.
  const Outcome good = faulty({"write", "done"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_FALSE(store().hasDestination(5));
}

// A crash, an abort or an exception in the middle of a command that has
// changed the store: the report names the command and its library, the
// change is not committed, and the store takes the next run as usual.
TEST_P(Loading, ACommandThatCrashesOrThrowsChangesNothing) {
  struct Case {
    const char *how;
    std::vector<std::string> options;
    const char *what;
  };
  const Case cases[] = {
      {"segv", {}, "crashed (SIGSEGV, an invalid memory access)"},
      {"bus", {}, "crashed (SIGBUS, a bus error)"},
      {"fpe", {}, "crashed (SIGFPE, an arithmetic fault)"},
      {"ill", {}, "crashed (SIGILL, an illegal instruction)"},
      {"abort", {}, "aborted (SIGABRT)"},
      {"stack", {}, "crashed (SIGSEGV, an invalid memory access)"},
      {"overrun", {}, "wrote past the end of its reply buffer of 256 bytes"},
      {"throw", {}, "threw an exception: the disk is a lie"},
      {"throw-other", {}, "threw an exception that is not a std::exception"},
      // Neither keeping what the store accepted nor a dry run commits it.
      {"segv", {"--keep-going"}, "crashed (SIGSEGV, an invalid memory access)"},
      {"throw", {"--keep-going"}, "threw an exception: the disk is a lie"},
      {"segv", {"--dry-run"}, "crashed (SIGSEGV, an invalid memory access)"},
  };
  const auto before = store().dump();
  const std::string head = "edhost: command faulty of " + kFaulty + " ";
  const std::string outcome = "; its transaction was not committed: nothing was changed, ";
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.how) + (c.options.empty() ? "" : " " + c.options[0]));
    std::vector<std::string> args = c.options;
    args.insert(args.end(),
                {"--store", store().name(), "--plugin", kFaulty, "faulty", "write", c.how});
    const Outcome run = edhost(args);
    EXPECT_EQ(run.status, 71) << run.err;
    EXPECT_EQ(run.err.rfind(head + c.what + outcome, 0), 0u) << run.err;
    const std::string end = " is unchanged.\n";
    EXPECT_TRUE(run.err.size() > end.size() &&
                run.err.compare(run.err.size() - end.size(), end.size(), end) == 0)
        << run.err;
    EXPECT_EQ(count(run.err, "\n"), 1u) << run.err;
    EXPECT_EQ(store().dump(), before);
  }
  // Nothing was left locked or half written.
  const Outcome after = faulty({"write", "done"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_FALSE(store().hasDestination(5));
  EXPECT_TRUE(store().hasDestination(9));
  EXPECT_EQ(store().sitinfo("A"), "TDST=9;");
}

// The installed commands, the plug-in directory, EDHOST_PLUGIN_PATH and
// --plugin are loaded together.
TEST_P(Loading, LibrariesAreFoundInEveryPlaceTogether) {
  const std::string one = libraries("one", {{"libfaulty.so", kFaulty}});
  const std::string two = libraries("two", {{"libnoentry.so", EDHOST_TEST_NOENTRY}});
  const std::vector<std::string> env = {"EDHOST_PLUGIN_PATH=" + dir_ + "/absent::" + one + ":" +
                                        two + ":"};
  // Found through the variable, beside the installed commands; a directory
  // that is not there is said, an empty element names none, and a library
  // with no cnt1entd at all is another's dependency, passed over.
  const Outcome found = edhost({"--store", store().name(), "faulty", "reply", "001I@S"}, "", env);
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out, "001I@S\n");
  EXPECT_EQ(found.err, "edhost: EDHOST_PLUGIN_PATH names " + dir_ +
                           "/absent, which is not a directory.\n"
                           "edhost: no message file is command faulty's own (zixfaultyErr.xml, or "
                           "one that describes it); its reply is shown as its key.\n");
  const Outcome installed =
      edhost({"--store", store().name(), "deleteeventdest", "--id", "42"}, "", env);
  EXPECT_EQ(installed.status, 6) << installed.err;
  EXPECT_TRUE(contains(installed.err, "There is no event destination with ID 42")) << installed.err;

  // --plugin adds to them.
  const Outcome added =
      edhost({"--store", store().name(), "--plugin", kFaulty, "vieweventdest", "--id", "5"});
  EXPECT_EQ(added.status, 0) << added.err;
  EXPECT_TRUE(contains(added.out, "Relay")) << added.out;
  const Outcome help = edhost({"--plugin", kFaulty, "help"});
  EXPECT_EQ(help.status, 0) << help.err;
  for (const char *command : {"deleteeventdest", "createeventdest", "vieweventdest",
                              "listeventdest", "editeventdest", "faulty"}) {
    EXPECT_TRUE(contains(help.out, std::string("\n  ") + command + " ")) << command << help.out;
  }

  // The same file reached twice, through the variable and --plugin, is one
  // library; so is an installed one named again.
  const Outcome twice = edhost({"--store", store().name(), "--plugin", one + "/libfaulty.so",
                                "--plugin", kDefault, "faulty", "done"},
                               "", env);
  EXPECT_EQ(twice.status, 0) << twice.err;
  EXPECT_FALSE(contains(twice.err, "refused")) << twice.err;
}

// edhost's own plug-in directory, <libdir>/edhost beside its program's
// directory: the installed commands are found there, and so is every other
// command library in it; one that cannot be used is said and passed over.
TEST_P(Loading, ThePluginDirectoryIsRead) {
  fs::create_directories(dir_ + "/bin");
  const std::string copy = dir_ + "/bin/edhost";
  fs::copy_file(EDHOST_PATH, copy);
  fs::permissions(copy, fs::perms::owner_all);
  const fs::path built = fs::path(kDefault).parent_path();
  std::vector<std::pair<std::string, std::string>> files;
  for (const char *name :
       {"deleteeventdest", "createeventdest", "vieweventdest", "listeventdest", "editeventdest"}) {
    const std::string file = std::string("lib") + name + ".so";
    files.emplace_back(file, (built / file).string());
  }
  files.emplace_back("libzfaulty.so", kFaulty);
  files.emplace_back("libnoentry.so", EDHOST_TEST_NOENTRY);
  files.emplace_back("libforeign.so", EDHOST_TEST_FOREIGN);
  const std::string plugins = libraries(EDHOST_PLUGIN_SUBDIR, files);
  const auto run = [&](const std::vector<std::string> &words) {
    std::vector<std::string> args{"--store", store().name()};
    args.insert(args.end(), words.begin(), words.end());
    Launch how;
    how.before = {copy};
    return finish(spawn(args, {}, how), "");
  };
  const std::string passedOver = "edhost: command library " + plugins +
                                 "/libforeign.so (found in " + plugins +
                                 ") is not used: it has no registration function cnt1entd of its "
                                 "own (the cnt1entd found through it is ";
  const Outcome own = run({"faulty", "done"});
  EXPECT_EQ(own.status, 0) << own.err;
  EXPECT_EQ(own.err.rfind(passedOver, 0), 0u) << own.err;
  EXPECT_EQ(count(own.err, "\n"), 1u) << own.err;
  const Outcome installed = run({"vieweventdest", "--id", "5"});
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_TRUE(contains(installed.out, "Relay")) << installed.out;
}

// Two libraries with a command of one name, one library with a name twice,
// and a command named as a built-in: the later one is refused, aloud, with
// both libraries named; the first keeps the name.
TEST_P(Loading, SharedNamesAreRefusedAloud) {
  const std::string one = libraries("one", {{"libone.so", kFaulty}});
  const std::string two = libraries("two", {{"libtwo.so", kFaulty}});
  const std::vector<std::string> env = {
      "EDHOST_PLUGIN_PATH=" + one + ":" + two,
      "EDHOST_TEST_COMMANDS=deleteeventdest,list,help,faulty,faulty"};
  const Outcome run = edhost({"--store", store().name(), "deleteeventdest", "--id", "42"}, "", env);
  // The installed deleteeventdest ran, not the faulty library's.
  EXPECT_EQ(run.status, 6) << run.err;
  EXPECT_TRUE(contains(run.err, "There is no event destination with ID 42")) << run.err;
  for (const std::string &library : {one + "/libone.so", two + "/libtwo.so"}) {
    const std::string refused = "edhost: command %s of " + library + " is refused: ";
    const auto line = [&](const std::string &name, const std::string &why) {
      std::string text = refused;
      text.replace(text.find("%s"), 2, name);
      return text + why + "\n";
    };
    SCOPED_TRACE(library);
    EXPECT_EQ(count(run.err, line("deleteeventdest",
                                  kDefault + " registered a command of that name first.")),
              1u)
        << run.err;
    EXPECT_EQ(count(run.err, line("list", "list is a built-in command of edhost.")), 1u) << run.err;
    EXPECT_EQ(count(run.err, line("help", "help is a built-in command of edhost.")), 1u) << run.err;
  }
  // Within one library, and across the two.
  EXPECT_EQ(count(run.err, "edhost: command faulty of " + one + "/libone.so is refused: " + one +
                               "/libone.so registered a command of that name first.\n"),
            1u)
      << run.err;
  EXPECT_EQ(count(run.err, "edhost: command faulty of " + two + "/libtwo.so is refused: " + one +
                               "/libone.so registered a command of that name first.\n"),
            2u)
      << run.err;
}

// A reply whose number the command's own message file lacks is shown as
// its key, said so, and never in the words of another command's file.
TEST_P(Loading, AReplyIsShownOnlyFromTheCommandsOwnMessageFile) {
  struct Case {
    const char *what;
    const char *commands;  // EDHOST_TEST_COMMANDS
    std::string key;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"a number of its own file", "faulty", "001I@S",
       "001I The faulty command did as it was told.\n", ""},
      {"a number its file lacks and the delete command's has", "faulty", "002E@S@2@42@HP", "",
       "edhost: the message file of command faulty (zixfaultyErr.xml) has no text for message "
       "002E; its reply is shown as its key.\n002E@S@2@42@HP\n"},
      {"a command with no message file", "nofile", "002E@S@2@42@HP", "",
       "edhost: no message file is command nofile's own (zixnofileErr.xml, or one that describes "
       "it); its reply is shown as its key.\n002E@S@2@42@HP\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome run = edhost({"--store", store().name(), "--messages", EDHOST_TEST_MESSAGES,
                                "--plugin", kFaulty, c.commands, "reply", c.key},
                               "", {std::string("EDHOST_TEST_COMMANDS=") + c.commands});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

// A third party's command whose description says it only reads: while
// another command holds a write transaction on the store it answers at once
// (never the busy store's status 69), and every write it sends anyway is
// refused by the store, which is left as it was.
TEST_P(Loading, ACommandThatOnlyReadsTakesNoWriteLock) {
  const std::vector<std::string> reader = {
      "--store",  store().name(),     "--messages", EDHOST_TEST_MESSAGES,
      "--plugin", EDHOST_TEST_READER, "peekdest"};
  auto peek = [&](std::vector<std::string> words) {
    words.insert(words.begin(), reader.begin(), reader.end());
    return edhost(words);
  };
  const std::string listed = "0 Default event server\n5 Relay\n6 Spare\n";
  Child holder = spawn({"--store", store().name(), "deleteeventdest", "--id", "6"});
  std::string seen;
  ASSERT_TRUE(readUntil(holder.err, &seen, "Enter y to delete it")) << seen;
  if (store().kind() == Kind::sqlite) {
    // The holder's is the store's write lock: nobody else can take it.
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store().name().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_BUSY);
    sqlite3_close(db);
  }
  const Outcome read = peek({});
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.out, listed);
  EXPECT_EQ(read.err, "");

  const std::string readOnly =
      store().kind() == Kind::sqlite
          ? "statements that change the store are refused: the command only reads, or the "
            "account is not an administrator"
          : "statements that change the store are refused: the command only reads, or the role "
            "is not an administrator";
  // On SQLite a data-modifying WITH and a locking clause are not SQL at all.
  const bool pg = store().kind() == Kind::postgres;
  struct Case {
    const char *what;
    std::string sql;
    std::string refusal;  // empty: accepted
  };
  const Case cases[] = {
      {"a delete", "DELETE FROM O4SRV.EVNTSERVER WHERE ID=5", readOnly},
      {"an update", "UPDATE O4SRV.TSITDESC SET SITINFO='TDST=6;' WHERE SITNAME='A'", readOnly},
      {"an insert", "INSERT INTO O4SRV.EVNTSERVER (ID, SRVRNAME) VALUES (9, 'Mine')", readOnly},
      {"a delete inside a query",
       "WITH gone AS (DELETE FROM O4SRV.EVNTSERVER WHERE ID=5 RETURNING ID) SELECT ID FROM gone",
       pg ? readOnly : "near \"DELETE\": syntax error"},
      {"a row lock", "SELECT ID FROM O4SRV.EVNTSERVER WHERE ID=5 FOR KEY SHARE",
       pg ? readOnly : "near \"FOR\": syntax error"},
      {"the words of a write in a string, a name and a comment",
       "SELECT ID AS \"delete\" FROM O4SRV.EVNTSERVER WHERE SRVRNAME <> 'x'' UPDATE' -- FOR "
       "SHARE\n/* INSERT MERGE */",
       ""},
  };
  const std::vector<std::string> before = store().dump();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome tried = peek({"--try", c.sql});
    EXPECT_TRUE(contains(tried.out, listed)) << tried.out;
    EXPECT_FALSE(contains(tried.err, "locked")) << tried.err;
    if (c.refusal.empty()) {
      EXPECT_EQ(tried.status, 0) << tried.err;
      EXPECT_EQ(tried.out, "try: 0\n" + listed);
      EXPECT_EQ(tried.err, "");
      continue;
    }
    EXPECT_EQ(tried.status, 8) << tried.err;
    EXPECT_NE(tried.out.substr(0, 7), "try: 0\n") << tried.out;
    EXPECT_EQ(tried.out.substr(0, 5), "try: ") << tried.out;
    EXPECT_TRUE(contains(tried.err, "The store refused:\n  " + c.sql + ": " + c.refusal))
        << tried.err;
  }
  finish(holder, "n\n");
  EXPECT_EQ(store().dump(), before);
}

// A command whose message file does not describe it runs as before: its
// words go to it unchecked, and its help says edhost does not know them.
TEST_P(Loading, ACommandWithoutADescriptionRunsUnchecked) {
  const std::vector<std::string> env = {"EDHOST_TEST_COMMANDS=undescribed"};
  const Outcome help = edhost(
      {"--messages", EDHOST_TEST_MESSAGES, "--plugin", EDHOST_TEST_READER, "help", "undescribed"},
      "", env);
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out, "undescribed: a command of module reader in " +
                          std::string(EDHOST_TEST_READER) +
                          "; no description is installed.\n\nedhost does not know the words of "
                          "undescribed: they go to the command unchecked.\n");
  const Outcome run =
      edhost({"--store", store().name(), "--messages", EDHOST_TEST_MESSAGES, "--plugin",
              EDHOST_TEST_READER, "undescribed", "--anything", "at all"},
             "", env);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "0 Default event server\n5 Relay\n6 Spare\n");
}

// The XML library and the libraries it brings are loaded when a command
// first reads a message file or an envelope: the built-ins that read
// neither start without them, and a command of a library still has them.
TEST_P(Loading, TheXmlLibraryIsLoadedOnlyByWhatReadsXml) {
  const std::vector<std::string> traced = {"LD_DEBUG=libs"};
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"list"}, std::vector<std::string>{"list", "--format", "json"},
        std::vector<std::string>{"history"}}) {
    SCOPED_TRACE(::testing::PrintToString(words));
    std::vector<std::string> args{"--store", store().name()};
    args.insert(args.end(), words.begin(), words.end());
    const Outcome run = edhost(args, "", traced);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(contains(run.err, "libxml2")) << run.err.substr(0, 2000);
  }
  const Outcome view =
      edhost({"--store", store().name(), "vieweventdest", "--id", "5"}, "", traced);
  EXPECT_EQ(view.status, 0) << view.err;
  EXPECT_TRUE(contains(view.out, "Relay")) << view.out;
  EXPECT_TRUE(contains(view.err, "libxml2")) << "the loader's trace names what it loads";
}

// A command that a message file describes loads only the library its
// description names, beside every library that no description accounts
// for: a broken library described as carrying another command does not
// stop or warn it. Two descriptions of one name load both, and the second
// is refused as always; a description that names the wrong library falls
// back to loading them all.
TEST_P(Loading, ACommandLoadsOnlyTheLibrariesItsDescriptionNames) {
  const auto messages = [&](const std::string &name,
                            const std::vector<std::pair<std::string, std::string>> &files) {
    const std::string dir = dir_ + "/" + name;
    fs::create_directories(dir);
    for (const auto &file : files) {
      std::ofstream(dir + "/" + file.first)
          << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<messages>" << file.second
          << "</messages>\n";
    }
    return dir;
  };
  const auto described = [](const std::string &command, const std::string &library) {
    return "<command name=\"" + command + "\" library=\"" + library +
           "\"><summary>a test command</summary><usage>Usage: " + command + "</usage></command>";
  };
  const std::string plugins = libraries("crashing", {{"libcrashy.so", kFaulty}});
  const std::string crashes = "EDHOST_TEST_REGISTRATION=segv";
  const std::string path = "EDHOST_PLUGIN_PATH=" + plugins;
  const std::string crashy =
      messages("crashy", {{"zixcrashyErr.xml", described("crashy", "libcrashy.so")}});

  // Described as another command's, the crashing library is not loaded.
  const Outcome view =
      edhost({"--store", store().name(), "--messages", crashy, "vieweventdest", "--id", "5"}, "",
             {path, crashes});
  EXPECT_EQ(view.status, 0) << view.err;
  EXPECT_TRUE(contains(view.out, "Relay")) << view.out;
  EXPECT_EQ(view.err, "");
  // Its own command loads it; without the description, so does every other.
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"--messages", crashy, "crashy"},
        std::vector<std::string>{"vieweventdest", "--id", "5"}}) {
    std::vector<std::string> args{"--store", store().name()};
    args.insert(args.end(), words.begin(), words.end());
    const Outcome run = edhost(args, "", {path, crashes});
    EXPECT_EQ(run.status, 71) << run.err;
    EXPECT_TRUE(contains(run.err, "crashed (SIGSEGV")) << run.err;
  }

  // Two descriptions of one name: both are loaded, the first keeps it.
  const std::string one = libraries("one", {{"libone.so", kFaulty}});
  const std::string two = libraries("two", {{"libtwo.so", kFaulty}});
  const std::string both = messages("both", {{"zixoneErr.xml", described("faulty", "libone.so")},
                                             {"zixtwoErr.xml", described("faulty", "libtwo.so")}});
  const Outcome shared = edhost({"--store", store().name(), "--messages", both, "faulty", "done"},
                                "", {"EDHOST_PLUGIN_PATH=" + one + ":" + two});
  EXPECT_EQ(shared.status, 0) << shared.err;
  EXPECT_TRUE(contains(shared.err, "edhost: command faulty of " + two +
                                       "/libtwo.so is refused: " + one +
                                       "/libone.so registered a command of that name first.\n"))
      << shared.err;

  // Described as the view command's library's, faulty is still found in
  // its own library, which its description says carries another command.
  const std::string wrong =
      messages("wrong", {{"zixfaultyErr.xml", described("faulty", "libvieweventdest.so")},
                         {"zixotherErr.xml", described("other", "libone.so")}});
  const Outcome found = edhost({"--store", store().name(), "--messages", wrong, "faulty", "done"},
                               "", {"EDHOST_PLUGIN_PATH=" + one});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_FALSE(contains(found.err, "unknown command")) << found.err;
}

E2E_BOTH_STORES(Loading);

}  // namespace
