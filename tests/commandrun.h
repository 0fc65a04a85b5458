// SPDX-License-Identifier: Apache-2.0
// Runs an event-destination command through the fake host, as a host would,
// and checks what every run of every command must keep: the reply buffer's
// capacity and terminator, the indicators, the command's entry and exit
// events, an "Issuing request" line before each statement, and a key and
// displays that the command's own message file holds with no more
// placeholders than parameters.
#ifndef DED_TESTS_COMMANDRUN_H
#define DED_TESTS_COMMANDRUN_H

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "commandcall.h"
#include "fakehost.h"
#include "host/contents.h"

namespace commandrun {

struct Scenario : commandcall::Setup {
  std::vector<std::string> options;  // entries 2 on; entries 0 and 1 are the host's
};

struct Result {
  int rc = -1;
  std::string key;
};

// A message of a message file: its text and the highest "{N}" in it.
struct Message {
  std::string text;
  int highest = 0;
};

struct MessageFile {
  bool readable = false;
  std::map<std::string, Message> messages;
  std::vector<std::string> numbers;  // in file order, repeats kept
  std::vector<std::string> commands;
  bool summary = false;
  bool usage = false;
};

inline std::string contentOf(xmlNode *node) {
  xmlChar *content = xmlNodeGetContent(node);
  std::string text = content != nullptr ? reinterpret_cast<const char *>(content) : "";
  xmlFree(content);
  return text;
}

inline std::string attributeOf(xmlNode *node, const char *name) {
  xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
  std::string text = value != nullptr ? reinterpret_cast<const char *>(value) : "";
  xmlFree(value);
  return text;
}

inline bool named(const xmlNode *node, const char *name) {
  return node->type == XML_ELEMENT_NODE &&
         std::strcmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

// The message file of the command, from the command's source folder.
inline const MessageFile &messageFileOf(const std::string &command) {
  static std::map<std::string, MessageFile> files;
  auto found = files.find(command);
  if (found != files.end()) {
    return found->second;
  }
  MessageFile &file = files[command];
  const std::string path =
      std::string(DED_COMMANDS_DIR) + "/" + command + "/zix" + command + "Err.xml";
  xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET);
  xmlNode *root = doc != nullptr ? xmlDocGetRootElement(doc) : nullptr;
  file.readable = root != nullptr && named(root, "messages");
  for (xmlNode *node = root != nullptr ? root->children : nullptr; node != nullptr;
       node = node->next) {
    if (named(node, "message")) {
      Message message;
      message.text = contentOf(node);
      for (std::size_t i = 0; i + 2 < message.text.size(); ++i) {
        if (message.text[i] == '{' && message.text[i + 2] == '}' && message.text[i + 1] >= '1' &&
            message.text[i + 1] <= '9') {
          message.highest = std::max(message.highest, message.text[i + 1] - '0');
        }
      }
      const std::string number = attributeOf(node, "number");
      file.numbers.push_back(number);
      file.messages[number] = message;
    } else if (named(node, "command")) {
      file.commands.push_back(attributeOf(node, "name"));
      for (xmlNode *part = node->children; part != nullptr; part = part->next) {
        file.summary = file.summary || (named(part, "summary") && !contentOf(part).empty());
        file.usage = file.usage || (named(part, "usage") && !contentOf(part).empty());
      }
    }
  }
  xmlFreeDoc(doc);
  return file;
}

// The file is a message file that describes the command, with every
// message number once.
inline void expectMessageFile(const std::string &command) {
  const MessageFile &file = messageFileOf(command);
  ASSERT_TRUE(file.readable) << command;
  EXPECT_EQ(file.commands, std::vector<std::string>{command});
  EXPECT_TRUE(file.summary);
  EXPECT_TRUE(file.usage);
  EXPECT_EQ(file.messages.size(), file.numbers.size()) << "a message number given twice";
}

// The message exists in the command's file and shows no parameter that it
// is not given.
inline void expectMessage(const std::string &command, const std::string &number, int parameters) {
  const MessageFile &file = messageFileOf(command);
  auto found = file.messages.find(number);
  ASSERT_NE(found, file.messages.end()) << number << " is not in the file of " << command;
  EXPECT_LE(found->second.highest, parameters) << number << ": " << found->second.text;
}

// The number of a key and its parameter count ("HP" included).
inline void expectKeyInFile(const std::string &command, const std::string &key) {
  const std::size_t at = key.find("@S");
  ASSERT_NE(at, std::string::npos) << key;
  int parameters = 0;
  if (key.size() > at + 3 && key[at + 2] == '@') {
    parameters = key[at + 3] - '0';
  }
  expectMessage(command, key.substr(0, at), parameters);
}

inline int context = 0;
inline int outValue = 0;

inline Result run(CommandEntryFunction entry, const std::string &command, const Scenario &s) {
  std::vector<std::string> texts = {"edhost", command};
  texts.insert(texts.end(), s.options.begin(), s.options.end());
  const fakehost::CommandCall call =
      commandcall::call(entry, command, std::move(texts), s, &context, &outValue);
  Result result;
  result.rc = call.rc;
  result.key = call.key;
  if (!result.key.empty()) {
    expectKeyInFile(command, result.key);
  }

  for (const fakehost::Request &r : fakehost::requests()) {
    EXPECT_EQ(r.context, &context);
    EXPECT_EQ(r.reserved, nullptr);
    EXPECT_EQ(r.outValue, &outValue);
    EXPECT_TRUE(r.responseOut);
  }
  if ((s.level & 0x01) != 0) {
    std::vector<std::string> issued;
    for (const fakehost::TraceLine &l : fakehost::traceLines()) {
      if (l.format == "Issuing request [%s]") {
        issued.push_back(l.text);
      }
    }
    std::vector<std::string> expected;
    for (const std::string &statement : fakehost::statements()) {
      expected.push_back("Issuing request [" + statement + "]");
    }
    EXPECT_EQ(issued, expected);
  }

  const std::string file = "zix" + command + "Err.xml";
  for (const fakehost::Display &d : fakehost::displays()) {
    EXPECT_EQ(d.messageFile, file);
    EXPECT_EQ(d.one, 1);
    EXPECT_EQ(d.flag, 0);
    expectMessage(command, d.messageNumber, d.count);
  }
  return result;
}

// A display as the tests state it: the message number and its parameters.
struct Shown {
  std::string number;
  std::vector<std::string> parameters;
  bool operator==(const Shown &other) const {
    return number == other.number && parameters == other.parameters;
  }
};

inline std::ostream &operator<<(std::ostream &out, const Shown &shown) {
  out << shown.number;
  for (const std::string &p : shown.parameters) {
    out << " [" << p << "]";
  }
  return out;
}

inline std::vector<Shown> shown() {
  std::vector<Shown> out;
  for (const fakehost::Display &d : fakehost::displays()) {
    out.push_back({d.messageNumber, d.parameters});
  }
  return out;
}

inline std::string joined(const std::vector<std::string> &options) {
  std::string out;
  for (const std::string &o : options) {
    out += (out.empty() ? "" : " ") + ("'" + o + "'");
  }
  return out;
}

}  // namespace commandrun

#endif
