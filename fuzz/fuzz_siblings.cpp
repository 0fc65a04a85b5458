// SPDX-License-Identifier: Apache-2.0
// The create, view, list and edit commands with random command lines,
// random host answers and random input, judged against slow models of their
// rules: the first refusal of the command line, the ID and the properties
// is the model's, with nothing sent; otherwise every key is one of the
// command's with its own return code, every statement has its exact form
// with its ID as identifier text and its texts as literals that unquote to
// the model's values, and the situations shown or counted are those whose
// destination list names the destination.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "commands/createeventdest/createeventdest.h"
#include "commands/editeventdest/editeventdest.h"
#include "commands/listeventdest/listeventdest.h"
#include "commands/vieweventdest/vieweventdest.h"
#include "fakehost.h"
#include "host/contents.h"
#include "models.h"

namespace {

// The values index kNames and kEntries, and the fuzzer draws them as 0 to 3, so a new command
// needs its place in all three and a wider range.
enum Command { kCreate, kView, kList, kEdit };
const char *const kNames[] = {"createeventdest", "vieweventdest", "listeventdest", "editeventdest"};
const CommandEntryFunction kEntries[] = {&createeventdest, &vieweventdest, &listeventdest,
                                         &editeventdest};

// Option spellings in both cases, IDs on either side of the limit of 999, and property texts both
// good and malformed. The empty word matters: it does not start with "-", so after a property
// option it is taken as a property text.
const char *const kWords[] = {"-i",
                              "--id",
                              "--serverId",
                              "-I",
                              "-p",
                              "--property",
                              "-P",
                              "-f",
                              "--force",
                              "-F",
                              "5",
                              "007",
                              "0",
                              "999",
                              "1000",
                              "-1",
                              "abc",
                              "",
                              "x",
                              "NAME=n",
                              "name=O'Brien",
                              "DESC=",
                              "DESC=a=b",
                              "DEFAULT=Y",
                              "DEFAULT=n",
                              "DEFAULT=yes",
                              "HOST1=h:80",
                              "HOST2=h:",
                              "HOST3=:80",
                              "HOST1=h:65536",
                              "HOST1=",
                              "ID=5",
                              "NAME",
                              "=",
                              "HOST9=x",
                              "SERVERNAME=s",
                              "TYPE=t",
                              "host8=a:1",
                              "HOST4=h:0",
                              "HOST5=fe80::1",
                              "=NAME",
                              "NAME=a&b <c>"};

// Each of these passes as an ID. "07" keeps two forms apart: reply keys quote it as given, while
// statements hold 7.
const char *const kIds[] = {"5", "0", "999", "07"};
// Each text is acceptable alone to at least one of the two commands that take it, but draws can
// still be refused together: NAME twice is a duplicate, and "HOST1=" is refused by create while
// edit accepts it.
const char *const kProperties[] = {
    "NAME=n",    "NAME=O'Brien", "DESC=a&b <c>", "DESC=",   "TYPE=t",    "DEFAULT=Y",
    "DEFAULT=N", "HOST1=h:80",   "HOST1=",       "HOST2=g", "HOST8=x:1", "SERVERNAME=s"};

// One pool fills every column of every answer, so a destination list may turn up where an ID or a
// name is expected. The near misses, such as "TDST=15" beside "TDST=5", test that a number is
// matched whole.
const char *const kValues[] = {
    "5",       "0",        "Y", "N",    "TDST=5", "TDST=5,7", "TDST=05", "A=x;TDST=1,5",
    "TDST=15", "X=TDST=5", "n", "h:80", "",       "O'Brien",  "a&b <c>"};

// Short texts: no key the model expects is cut to the reply's capacity.
std::string text(FuzzedDataProvider &in, const char *const *pool, std::size_t poolSize) {
  if (in.ConsumeBool()) {
    return pool[in.ConsumeIntegralInRange<std::size_t>(0, poolSize - 1)];
  }
  // Cutting at the first NUL keeps the model's text equal to what a command sees through a char
  // pointer.
  return in.ConsumeRandomLengthString(60).c_str();
}

// The sixteen names of the shared property parser, and the command's
// properties in the order of their columns.
const char *const kPropertyNames[] = {"NAME",  "SERVERNAME", "DESC",    "DESCRIPTION",
                                      "TYPE",  "SERVERTYPE", "DEFAULT", "DEFAULTSERVER",
                                      "HOST1", "HOST2",      "HOST3",   "HOST4",
                                      "HOST5", "HOST6",      "HOST7",   "HOST8"};
// A property may be given under either name, without regard to case. The column is its name in the
// statements.
struct Slot {
  const char *name;
  const char *longName;
  const char *column;
};
// The index carries meaning in modelOf and the checks: 0 is the name, 1 and 2 are the texts that
// may be empty, 3 is the default flag and 4 to 11 are the hosts. The order must also stay that of
// kColumns.
const Slot kSlots[12] = {
    {"NAME", "SERVERNAME", "SRVRNAME"}, {"DESC", "DESCRIPTION", "DESCRIPTION"},
    {"TYPE", "SERVERTYPE", "SRVRTYPE"}, {"DEFAULT", "DEFAULTSERVER", "DEFAULTSRVR"},
    {"HOST1", "HOST1", "HOST1"},        {"HOST2", "HOST2", "HOST2"},
    {"HOST3", "HOST3", "HOST3"},        {"HOST4", "HOST4", "HOST4"},
    {"HOST5", "HOST5", "HOST5"},        {"HOST6", "HOST6", "HOST6"},
    {"HOST7", "HOST7", "HOST7"},        {"HOST8", "HOST8", "HOST8"}};

// Signs and blanks fail here, and so does the empty text, which would otherwise pass the loop
// without a single test.
bool isDigits(const std::string &s) {
  if (s.empty()) {
    return false;
  }
  for (char c : s) {
    if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

// The identifier text of an ID argument, or the empty text for none.
std::string identifierOf(const std::string &id) {
  if (!isDigits(id)) {
    return "";
  }
  // Going through a number drops leading zeros: "007" becomes "7" and "0" stays "0", while "1000"
  // gives the empty text that modelOf turns into a refusal.
  const model::Number n = model::readNumber(id);
  return n.overflow || n.value > 999 ? "" : std::to_string(n.value);
}

// Looks at the second token alone. A port written exactly "0" is let through before the range
// test, so "h:0" passes and "h:65536" is refused.
bool portRefused(const std::string &entry) {
  const std::vector<std::string> tok = model::tokens(entry, ':');
  if (tok.size() < 2 || tok[1] == "0") {
    return false;
  }
  const model::Number n = model::readNumber(tok[1]);
  return n.overflow || n.value < 1 || n.value > 65535;
}

// Putting the tokens together again and comparing with the entry catches whatever the split would
// hide: "h" and "h:80" come back unchanged, "fe80::1" does not.
bool wellFormedHost(const std::string &entry) {
  const std::vector<std::string> tok = model::tokens(entry, ':');
  return !tok.empty() && (entry == tok[0] ||
                          (tok.size() == 2 && isDigits(tok[1]) && entry == tok[0] + ":" + tok[1]));
}

// What the model makes of the command line before the store is asked.
struct Model {
  std::string refusal;  // the key, or the empty text when the store is asked
  // The argument as typed goes into reply keys, and the identifier, without leading zeros, goes
  // into statements. Mixing them up would fail on an ID such as "07".
  std::string idArgument;
  std::string identifier;
  // Tells a property given as empty from one not given, which the value alone cannot: an absent
  // host is inserted as NULL, and an edit touches only what was given.
  bool given[12] = {};
  std::string value[12];
};

// Returns at the first rule broken, so the order of the steps is itself the rule under test:
// authority, options, ID, the need for a property, the form of the texts, then the properties slot
// by slot. Moving a step changes which refusal is expected when a command line breaks several
// rules.
Model modelOf(Command command, const std::vector<std::string> &args, bool authorized) {
  Model m;
  const bool changes = command == kCreate || command == kEdit;
  // Comes before the options are read, so an unauthorised user with a bad option gets 001E and not
  // 009E.
  if (changes && !authorized) {
    m.refusal = "001E@S";
    return m;
  }
  bool idGiven = false;
  bool propertyOption = false;
  std::vector<std::string> texts;
  // Starts at 2 because the first two arguments are the program and the command name.
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string &e = args[i];
    // The list command has no options, so whatever follows its name falls through to 009E.
    if (command != kList &&
        (model::equalsIgnoringCase(e, "-i") || model::equalsIgnoringCase(e, "--id") ||
         model::equalsIgnoringCase(e, "--serverId"))) {
      if (i + 1 >= args.size()) {
        m.refusal = "008E@S";
        return m;
      }
      // The next argument is taken whatever it looks like: "--id -1" makes "-1" the ID, refused
      // later with 005E. When the option is repeated the last ID counts.
      m.idArgument = args[++i];
      idGiven = true;
    } else if (changes &&
               (model::equalsIgnoringCase(e, "-f") || model::equalsIgnoringCase(e, "--force"))) {
    } else if (changes &&
               (model::equalsIgnoringCase(e, "-p") || model::equalsIgnoringCase(e, "--property"))) {
      propertyOption = true;
      std::size_t j = i + 1;
      // The texts run up to the next argument that starts with "-". An empty argument reads as NUL
      // at index 0, so it counts as a text. Texts of repeated options add up in one list.
      for (; j < args.size() && args[j][0] != '-'; ++j) {
        texts.push_back(args[j]);
      }
      // No text followed the option. The key repeats the option as typed, for example
      // "010E@S@1@-P".
      if (j == i + 1) {
        m.refusal = "010E@S@1@" + e;
        return m;
      }
      // Leaves i on the last text taken, so that the loop's own step lands on the argument that
      // ended the run.
      i = j - 1;
    } else {
      m.refusal = "009E@S@1@" + e;
      return m;
    }
  }
  // An empty refusal means that the store is asked, and list has nothing more to check.
  if (command == kList) {
    return m;
  }
  if (!idGiven) {
    m.refusal = "008E@S";
    return m;
  }
  m.identifier = identifierOf(m.idArgument);
  if (m.identifier.empty()) {
    m.refusal = "005E@S@1@" + m.idArgument;
    return m;
  }
  if (!changes) {
    return m;
  }
  // Create without a property option is not stopped here. It goes on with no texts and ends at the
  // missing name, 021E.
  if (command == kEdit && !propertyOption) {
    m.refusal = "022E@S";
    return m;
  }
  // A text with nothing before its "=" names no property: refused as given.
  for (const std::string &t : texts) {
    // This pass covers the whole list before the next one starts, so "FOO=1" followed by "=x" is
    // refused for "=x", although the unknown name comes first.
    if (!t.empty() && t[0] == '=') {
      m.refusal = "011E@S@1@" + t;
      return m;
    }
  }
  for (const std::string &t : texts) {
    const std::vector<std::string> tok = model::tokens(t, '=');
    // Form and name are judged together, text by text: "FOO=1" followed by a bare "NAME" is
    // refused for FOO with 012E, not for the missing "=".
    if (t.find('=') == std::string::npos || tok.empty()) {
      m.refusal = "011E@S@1@" + t;
      return m;
    }
    bool known = false;
    for (const char *name : kPropertyNames) {
      known = known || model::equalsIgnoringCase(tok[0], name);
    }
    if (!known) {
      // The ID has a refusal of its own, since it is given as an option and not as a property:
      // "ID=5" gives "013E@S@1@ID".
      const bool isId =
          model::equalsIgnoringCase(tok[0], "ID") || model::equalsIgnoringCase(tok[0], "SERVERID");
      m.refusal = (isId ? "013E@S@1@" : "012E@S@1@") + tok[0];
      return m;
    }
  }
  for (const std::string &t : texts) {
    // Runs only after every name is known. "DESC=a=b" splits into three tokens and is refused
    // whole, with its text in the key.
    if (model::tokens(t, '=').size() > 2) {
      m.refusal = "016E@S@1@" + t;
      return m;
    }
  }
  // Properties are judged in column order, not in the order typed: "DEFAULT=x" followed by "NAME="
  // is refused for the empty name, because slot 0 comes before slot 3.
  for (int slot = 0; slot < 12; ++slot) {
    // Description and type may be empty for both commands, hosts only for edit, where an empty
    // value clears the column. Name and default may not be empty.
    const bool allowEmpty = slot == 1 || slot == 2 || (slot >= 4 && command == kEdit);
    std::string name, value;
    for (const std::string &t : texts) {
      const std::vector<std::string> tok = model::tokens(t, '=');
      if (!model::equalsIgnoringCase(tok[0], kSlots[slot].name) &&
          !model::equalsIgnoringCase(tok[0], kSlots[slot].longName)) {
        continue;
      }
      const std::string v = tok.size() > 1 ? tok[1] : "";
      // Tested before the duplicate: "NAME=n" followed by "NAME=" gives 015E and not 014E.
      if (!allowEmpty && v.empty()) {
        m.refusal = "015E@S@1@" + tok[0];
        return m;
      }
      // Both names fill the same slot, so "NAME=a" with "SERVERNAME=b" is a duplicate, reported
      // under the second name as typed.
      if (m.given[slot]) {
        m.refusal = "014E@S@1@" + tok[0];
        return m;
      }
      m.given[slot] = true;
      name = tok[0];
      value = v;
    }
    if (!m.given[slot]) {
      // The name is the one property that create cannot do without. Other absent properties get
      // their values in checkCreate.
      if (slot == 0 && command == kCreate) {
        m.refusal = "021E@S";
        return m;
      }
      continue;
    }
    if (slot == 3) {
      if (!model::equalsIgnoringCase(value, "Y") && !model::equalsIgnoringCase(value, "N")) {
        m.refusal = "017E@S@2@" + name + "@" + value;
        return m;
      }
      // Stored as a capital letter because the checks compare with "Y", and because the statements
      // hold the flag in that form.
      value = model::equalsIgnoringCase(value, "Y") ? "Y" : "N";
    } else if (slot >= 4 && !value.empty()) {
      // The port is judged before the shape of the entry, so "a:70000:b", wrong in both ways,
      // gives 018E. An empty host, possible only for edit, skips both tests.
      if (portRefused(value)) {
        m.refusal = "018E@S@2@" + name + "@" + value;
        return m;
      }
      if (!wellFormedHost(value)) {
        m.refusal = "019E@S@2@" + name + "@" + value;
        return m;
      }
    }
    m.value[slot] = value;
  }
  return m;
}

// Reads "NULL" or a literal at pos; true and the value (null: empty, isNull).
bool readValue(const std::string &s, std::size_t &pos, std::string &value, bool &isNull) {
  // A literal opens with a quote, so the bare word cannot be confused with a text that happens to
  // read NULL. On success pos stands just after the value, ready for the separator.
  isNull = s.compare(pos, 4, "NULL") == 0;
  if (isNull) {
    pos += 4;
    value.clear();
    return true;
  }
  return model::readLiteral(s, pos, value);
}

const std::string kTable = "O4SRV.EVNTSERVER";
// Same order as kSlots, which lets a slot number serve as the column's place both in the inserted
// values and in a row of edit's lookup.
const std::string kColumns =
    "SRVRNAME,DESCRIPTION,SRVRTYPE,DEFAULTSRVR,HOST1,HOST2,HOST3,HOST4,HOST5,HOST6,HOST7,HOST8";
const std::string kDefaults =
    "SELECT ID,SRVRNAME FROM O4SRV.EVNTSERVER WHERE DEFAULTSRVR='Y' ORDER BY ID";
const std::string kDemote = "UPDATE O4SRV.EVNTSERVER SET DEFAULTSRVR='N' WHERE DEFAULTSRVR='Y'";

// The value that the host hands out at the slot of an answer's rows.
std::string answered(const fakehost::Answer &a, std::size_t slot) {
  // Rows lie one after another, so the slot is row times columns plus column. Answers often carry
  // fewer values than their row count needs, and the missing ones read as empty.
  return slot < a.values.size() ? a.values[slot] : "";
}

// The answer to the request at the index: once the scripted ones run out,
// the host accepts with no rows.
fakehost::Answer answerAt(const std::vector<fakehost::Answer> &answers, std::size_t index) {
  return index < answers.size() ? answers[index] : fakehost::Answer();
}

// A query's answer that the commands take as rows, and it holds some.
bool hasRows(const fakehost::Answer &a) {
  return a.requestResult == 0 && a.parseResult == 0 && a.rowCount > 0;
}

// The default taken over at the place next: the old default demoted, then
// this destination promoted, as far as the statements go.
void checkTakeover(const std::vector<std::string> &sent, const std::string &identifier,
                   const std::string &command, std::size_t *next) {
  // Either statement may be absent, because a refused one ends the run. The place moves only past
  // statements that matched, so the caller's comparison with the number sent exposes a surplus
  // one.
  if (sent.size() > *next) {
    model::require(sent[*next] == kDemote, command + ": demote " + sent[*next]);
    ++*next;
    if (sent.size() > *next) {
      model::require(
          sent[*next] == "UPDATE " + kTable + " SET DEFAULTSRVR='Y' WHERE ID=" + identifier,
          command + ": promote " + sent[*next]);
      ++*next;
    }
  }
}

// Walks the statements with next as the place reached. After the lookup each step is optional,
// since a refused answer or a declined question can end the run early. What was sent must still
// have its exact form and order, and next must finish at the end.
void checkCreate(const Model &m, const std::vector<fakehost::Answer> &answers,
                 const std::vector<std::string> &sent, const std::string &key, int rc) {
  const std::string &name = m.value[0];
  const std::string &id = m.idArgument;
  model::require(
      !sent.empty() && sent[0] == "SELECT SRVRNAME FROM " + kTable + " WHERE ID=" + m.identifier,
      "create: the lookup first");
  std::size_t next = 1;
  const bool isDefault = m.given[3] && m.value[3] == "Y";
  bool takesOver = false;
  if (isDefault && sent.size() > next && sent[next] == kDefaults) {
    // Each statement uses up one queued answer, so a statement and its answer share an index. Rows
    // here mean that another destination is the default already.
    takesOver = hasRows(answerAt(answers, next));
    ++next;
  }
  if (sent.size() > next) {
    const std::string &s = sent[next];
    const std::string head =
        "INSERT INTO " + kTable + " (ID," + kColumns + ") VALUES (" + m.identifier + ",";
    model::require(model::startsWith(s, head), "insert form: " + s);
    std::size_t pos = head.size();
    for (int slot = 0; slot < 12; ++slot) {
      std::string v;
      bool isNull = false;
      model::require(readValue(s, pos, v, isNull), "insert value: " + s);
      // The flag goes in as Y only when no old default was found. In a takeover the row is
      // inserted as N and promoted after the old default has been demoted.
      const std::string expected =
          slot == 3 ? (isDefault && !takesOver ? "Y" : "N") : (m.given[slot] ? m.value[slot] : "");
      // Only an absent host is NULL. An absent description or type must be an empty literal, so
      // the text and the NULL mark are both compared.
      model::require(v == expected && isNull == (slot >= 4 && !m.given[slot]),
                     "insert value of " + std::string(kSlots[slot].column) + ": " + s);
      model::require(pos < s.size() && s[pos] == (slot == 11 ? ')' : ','), "insert form: " + s);
      ++pos;
    }
    model::require(pos == s.size(), "nothing after the insert: " + s);
    ++next;
  }
  if (takesOver) {
    checkTakeover(sent, m.identifier, "create", &next);
  }
  model::require(next == sent.size(), "create: unknown statement " + sent.back());

  // The return code follows from the key: 8 for these three, 0 for 007I and 003I, and 6 for 020E,
  // of which only the start with the ID and the end are compared.
  if (key == "099E@S" || key == "030E@S@2@" + name + "@" + id ||
      key == "031E@S@2@" + name + "@" + id) {
    model::require(rc == 8, "create: code 8 for " + key);
  } else if (key == "007I@S@3@" + name + "@" + id + "@HP" || key == "003I@S@2@" + name + "@" + id) {
    model::require(rc == 0, "create: code 0 for " + key);
  } else {
    model::require(
        model::startsWith(key, "020E@S@3@" + id + "@") && model::endsWith(key, "@HP") && rc == 6,
        "create: key " + key);
  }
}

// Works like checkCreate, but the lookup reads all twelve columns, and its answer supplies the
// current values against which the update is judged.
void checkEdit(const Model &m, const std::vector<fakehost::Answer> &answers,
               const std::vector<std::string> &sent, const std::string &key, int rc) {
  const std::string &id = m.idArgument;
  model::require(!sent.empty() && sent[0] == "SELECT " + kColumns + " FROM " + kTable +
                                                 " WHERE ID=" + m.identifier,
                 "edit: the lookup first");
  std::size_t next = 1;
  if (sent.size() > next && sent[next] == kDefaults) {
    model::require(m.given[3] && m.value[3] == "Y", "edit: defaults read for a new default");
    ++next;
  }
  const std::string updateHead = "UPDATE " + kTable + " SET ";
  // The demotion also begins with "UPDATE" and the same table, so it has to be told apart first,
  // or it would be read as an update of this destination.
  if (sent.size() > next && sent[next] != kDemote) {
    const std::string &s = sent[next];
    model::require(model::startsWith(s, updateHead), "update form: " + s);
    std::size_t pos = updateHead.size();
    int last = -1;
    for (;;) {
      int slot = -1;
      for (int k = 0; k < 12; ++k) {
        const std::string column = std::string(kSlots[k].column) + "=";
        if (s.compare(pos, column.size(), column) == 0) {
          slot = k;
          pos += column.size();
        }
      }
      // Slots must rise strictly, which rules out both a wrong order and a repeated column. An
      // unknown column leaves slot at -1 and fails even in the first round, as last starts at -1
      // too.
      model::require(slot > last, "update columns in order: " + s);
      last = slot;
      std::string v;
      bool isNull = false;
      model::require(readValue(s, pos, v, isNull), "update value: " + s);
      const std::string current = answered(answerAt(answers, 0), static_cast<std::size_t>(slot));
      // A column may appear only if it was given and differs from the stored value. With HOST1
      // stored as "h:80", "HOST1=h:80" must not be sent, while "HOST1=" must be sent as NULL.
      model::require(
          m.given[slot] && v == m.value[slot] && v != current && isNull == (slot >= 4 && v.empty()),
          "update of " + std::string(kSlots[slot].column) + ": " + s);
      if (s[pos] != ',') {
        break;
      }
      ++pos;
    }
    model::require(s.substr(pos) == " WHERE ID=" + m.identifier, "update condition: " + s);
    ++next;
  }
  // Does nothing when no statement is left, which is the usual case of an edit that leaves the
  // default alone.
  checkTakeover(sent, m.identifier, "edit", &next);
  model::require(next == sent.size(), "edit: unknown statement " + sent.back());

  if (key == "099E@S" || (model::startsWith(key, "030E@S@2@") && model::endsWith(key, "@" + id)) ||
      (model::startsWith(key, "031E@S@2@") && model::endsWith(key, "@" + id))) {
    model::require(rc == 8, "edit: code 8 for " + key);
  } else if (key == "002E@S@2@" + id + "@HP") {
    model::require(rc == 6, "edit: code 6 for " + key);
  } else {
    // A finished edit and one that ends without a change both return 0. The name in the middle of
    // the key is not compared, only the prefix and the ID.
    const bool done = model::startsWith(key, "007I@S@3@") && model::endsWith(key, "@" + id + "@HP");
    const bool same =
        (model::startsWith(key, "023I@S@2@") || model::startsWith(key, "003I@S@2@")) &&
        model::endsWith(key, "@" + id);
    model::require((done || same) && rc == 0, "edit: key " + key);
  }
}

void checkView(const Model &m, const std::vector<fakehost::Answer> &answers,
               const std::vector<std::string> &sent, const std::string &key, int rc) {
  const std::string &id = m.idArgument;
  model::require(!sent.empty() && sent[0] == "SELECT " + kColumns + " FROM " + kTable +
                                                 " WHERE ID=" + m.identifier,
                 "view: the lookup first");
  if (sent.size() > 1) {
    // The pattern is wider than the rule: '*TDST=*5*' also finds "TDST=15". The command has to
    // sort out such rows itself, which the comparison below tests.
    model::require(
        sent.size() == 2 && sent[1] ==
                                "SELECT SITNAME,SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE "
                                "'*TDST=*" +
                                    m.identifier + "*'",
        "view: the situations " + sent.back());
  }
  if (key == "099E@S") {
    model::require(rc == 8, "view: code 8");
    return;
  }
  if (key == "002E@S@2@" + id + "@HP") {
    model::require(rc == 6, "view: code 6");
    return;
  }
  model::require(rc == 0 && sent.size() == 2, "view: key " + key);
  std::vector<std::string> naming;
  const fakehost::Answer a = answerAt(answers, 1);
  for (int r = 0; r < a.rowCount; ++r) {
    // The rewriting model serves as the membership test: a text that would be rewritten to drop
    // the identifier is one that names it. For 5, "TDST=5,7" counts and "TDST=15" does not.
    if (model::rewrite(answered(a, 2 * r + 1), m.identifier).rewritten) {
      naming.push_back(answered(a, 2 * r));
    }
  }
  std::sort(naming.begin(), naming.end());
  model::require(key == "007I@S@2@" + id + "@" + std::to_string(naming.size()), "view: " + key);
  std::vector<std::string> shown;
  for (const fakehost::Display &d : fakehost::displays()) {
    if (d.messageNumber == "047I") {
      shown.push_back(d.parameters[0]);
    }
  }
  // The names shown are not sorted here, so this also requires the command to show them in sorted
  // order, with equal names repeated.
  model::require(shown == naming, "view: the situations that name it");
}

void checkList(const std::vector<fakehost::Answer> &answers, const std::vector<std::string> &sent,
               const std::string &key, int rc) {
  model::require(!sent.empty() &&
                     sent[0] == "SELECT ID,SRVRNAME,DEFAULTSRVR FROM O4SRV.EVNTSERVER ORDER BY ID",
                 "list: the destinations first");
  if (sent.size() > 1) {
    model::require(sent.size() == 2 &&
                       sent[1] == "SELECT SITINFO FROM O4SRV.TSITDESC WHERE SITINFO LIKE '*TDST=*'",
                   "list: the situations " + sent.back());
  }
  if (key == "099E@S") {
    model::require(rc == 8, "list: code 8");
    return;
  }
  // With no destinations there is nothing to count for, so the situations must not be asked for.
  if (key == "003I@S@1@HP") {
    model::require(rc == 0 && sent.size() == 1, "list: empty");
    return;
  }
  model::require(rc == 0 && sent.size() == 2, "list: key " + key);
  const fakehost::Answer d = answerAt(answers, 0);
  const fakehost::Answer s = answerAt(answers, 1);
  model::require(key == "007I@S@2@" + std::to_string(d.rowCount) + "@HP", "list: " + key);
  const std::vector<fakehost::Display> &shown = fakehost::displays();
  model::require(shown.size() == static_cast<std::size_t>(d.rowCount), "list: a line each");
  for (int r = 0; r < d.rowCount; ++r) {
    const std::string idText = answered(d, 3 * r);
    // The ID column holds random text here. A number in range is reduced as an argument would be,
    // "07" to "7", and other text is searched for as it stands.
    const std::string identifier = identifierOf(idText).empty() ? idText : identifierOf(idText);
    int count = 0;
    for (int k = 0; k < s.rowCount; ++k) {
      // Adds at most one per situation, however often its text names the destination.
      count += model::rewrite(answered(s, k), identifier).rewritten ? 1 : 0;
    }
    const fakehost::Display &line = shown[static_cast<std::size_t>(r)];
    model::require(line.messageNumber == (answered(d, 3 * r + 2) == "Y" ? "061I" : "060I") &&
                       line.parameters == std::vector<std::string>{idText, answered(d, 3 * r + 1),
                                                                   std::to_string(count)},
                   "list: the line of " + idText);
  }
}

}  // namespace

// Draws a command line, host answers and input, runs the command once, then judges the outcome.
// The order of the draws decides how a saved input is decoded, so changing it gives old inputs a
// new meaning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Command command = static_cast<Command>(in.ConsumeIntegralInRange(0, 3));
  std::vector<std::string> args = {"edhost", kNames[command]};
  if (in.ConsumeBool()) {
    // A command line of the command's own options, mostly valid, so that
    // runs go on to the store.
    args.push_back("--id");
    args.push_back(text(in, kIds, std::size(kIds)));
    if (command == kCreate || command == kEdit) {
      args.push_back("-p");
      for (int i = in.ConsumeIntegralInRange(1, 5); i > 0; --i) {
        args.push_back(text(in, kProperties, std::size(kProperties)));
      }
      if (in.ConsumeBool()) {
        args.push_back("-f");
      }
    }
  }
  // These words also follow a valid start, so a good command line can still be spoilt by a stray
  // word, a second ID or a duplicate property.
  for (int i = in.ConsumeIntegralInRange(0, 10); i > 0; --i) {
    args.push_back(text(in, kWords, std::size(kWords)));
  }
  const bool authorized = in.ConsumeIntegralInRange(0, 7) != 0;
  std::vector<fakehost::Answer> answers;
  for (int i = in.ConsumeIntegralInRange(0, 5); i > 0; --i) {
    fakehost::Answer a;
    a.requestResult = in.ConsumeIntegralInRange(0, 5) == 0 ? 1 : 0;
    a.parseResult = in.ConsumeIntegralInRange(0, 7) == 0 ? 2 : 0;
    // Drawn apart from the number of values, so an answer may claim more rows than it fills, or
    // even -1 rows, which hasRows and the loops treat as none.
    a.rowCount = in.ConsumeIntegralInRange(-1, 3);
    for (int v = in.ConsumeIntegralInRange(0, 24); v > 0; --v) {
      a.values.push_back(text(in, kValues, std::size(kValues)));
    }
    answers.push_back(a);
  }
  // The fake host keeps its state between calls in one process, so it is cleared before this run's
  // settings and answers go in.
  fakehost::reset();
  fakehost::setLevel(in.ConsumeBool() ? 0xff : 0);
  fakehost::setAuthorized(authorized);
  for (const fakehost::Answer &a : answers) {
    fakehost::queueAnswer(a);
  }
  fakehost::setStdin(in.ConsumeRandomLengthString(4));

  int outValue = 0;
  const fakehost::CommandCall call =
      fakehost::callCommand(kEntries[command], args, nullptr, &outValue);
  const int rc = call.rc;
  const std::string &key = call.key;
  // These four hold for every outcome, refusals included, so they are checked before the model is
  // asked.
  model::require(call.overrun == 0, "write past the capacity");
  model::require(call.terminated, "key is terminated");
  model::require(call.first == 'Y' && call.second == 'N', "indicators");
  model::require(fakehost::authorizationCalls() == (command == kCreate || command == kEdit ? 1 : 0),
                 "authorisation asked by the commands that change the store, once");

  const Model m = modelOf(command, args, authorized);
  const std::vector<std::string> sent = fakehost::statements();
  // A refusal must match in full: the key letter for letter, code 2 for missing authority and 6
  // otherwise, and no trace in the store or on the display.
  if (!m.refusal.empty()) {
    model::require(key == m.refusal, "refusal " + key + ", the model's " + m.refusal);
    model::require(rc == (m.refusal == "001E@S" ? 2 : 6), "refusal code");
    model::require(sent.empty() && fakehost::displays().empty(), "nothing sent or shown");
    return 0;
  }
  switch (command) {
    case kCreate:
      checkCreate(m, answers, sent, key, rc);
      break;
    case kEdit:
      checkEdit(m, answers, sent, key, rc);
      break;
    case kView:
      checkView(m, answers, sent, key, rc);
      break;
    case kList:
      checkList(answers, sent, key, rc);
      break;
  }
  return 0;
}
