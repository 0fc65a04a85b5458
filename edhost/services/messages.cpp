// SPDX-License-Identifier: Apache-2.0
#include "services/messages.h"

#include "common/text.h"
#include "output/console.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "common/visible.h"
#include "services/libxml.h"

namespace edhost {
namespace {

// Where a message names the store the command runs on.
constexpr std::string_view kStorePlaceholder = "{store}";
// And the account it runs as.
constexpr std::string_view kAccountPlaceholder = "{account}";

const xmlChar *x(const char *text) { return reinterpret_cast<const xmlChar *>(text); }

// The XML library, which read() has loaded before anything below runs.
const xml::Api &lib() {
  std::string ignored;
  return *xml::api(&ignored);
}

bool isElement(const xmlNode *node, const char *name) {
  return node->type == XML_ELEMENT_NODE && lib().strCmp(node->name, x(name)) == 0;
}

std::string attributeOf(xmlNode *node, const char *name) {
  xmlChar *value = lib().getProp(node, x(name));
  if (value == nullptr && lib().hasProp(node, x(name)) != nullptr) {
    throw std::bad_alloc();  // an attribute that is there but could not be copied
  }
  std::string out = value == nullptr ? std::string() : reinterpret_cast<const char *>(value);
  (*lib().release)(value);
  return out;
}

// libxml2 takes a printf-like handler; this one prints nothing.
void silentParser(void * /*context*/, const char * /*format*/, ...) {}  // NOLINT(cert-dcl50-cpp)

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A message's wording: white space collapsed, <br/> as a line break.
std::string flowText(const xmlNode *node) {
  std::string out;
  bool pendingBlank = false;
  for (const xmlNode *child = node->children; child != nullptr; child = child->next) {
    if (isElement(child, "br")) {
      out += '\n';
      pendingBlank = false;
      continue;
    }
    if (child->type != XML_TEXT_NODE || child->content == nullptr) {
      continue;
    }
    for (const char *p = reinterpret_cast<const char *>(child->content); *p != '\0'; ++p) {
      if (isBlank(*p)) {
        pendingBlank = true;
        continue;
      }
      if (pendingBlank && !out.empty() && out.back() != '\n') {
        out += ' ';
      }
      pendingBlank = false;
      out += *p;
    }
  }
  return out;
}

// Preformatted text (usage): lines kept, common indentation and blank lines
// at either end removed.
std::string blockText(xmlNode *node) {
  xmlChar *content = lib().nodeGetContent(node);
  std::string text = content == nullptr ? std::string() : reinterpret_cast<const char *>(content);
  (*lib().release)(content);
  std::vector<std::string> lines = splitText(text, '\n');
  auto blank = [](const std::string &line) {
    return std::all_of(line.begin(), line.end(), isBlank);
  };
  while (!lines.empty() && blank(lines.front())) {
    lines.erase(lines.begin());
  }
  while (!lines.empty() && blank(lines.back())) {
    lines.pop_back();
  }
  std::size_t indent = std::string::npos;
  for (const std::string &line : lines) {
    if (!blank(line)) {
      indent = std::min(indent, line.find_first_not_of(" \t"));
    }
  }
  std::string out;
  for (const std::string &line : lines) {
    out += blank(line) ? std::string() : line.substr(indent);
    out += '\n';
  }
  return out;
}

// A message file name names a file in a message directory, never a path.
bool isPlainFileName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool yes(xmlNode *node, const char *name) { return attributeOf(node, name) == "yes"; }

// One <option> of a command's description; false, with the reason, for one
// that names no option or gives a kind of value edhost does not know.
bool readOption(xmlNode *node, CommandOption *option, std::string *fault) {
  option->longName = attributeOf(node, "name");
  option->shortName = attributeOf(node, "short");
  option->aliases = splitText(attributeOf(node, "aliases"), ' ');
  option->aliases.erase(std::remove(option->aliases.begin(), option->aliases.end(), ""),
                        option->aliases.end());
  option->help = attributeOf(node, "help");
  option->skipsQuestion = yes(node, "skips-question");
  option->repeats = yes(node, "repeats");
  const std::string value = attributeOf(node, "value");
  if (value == "destination-id") {
    option->kind = OptionKind::value;
    option->isId = true;
    option->valueName = "ID";
  } else if (value == "property-list") {
    option->kind = OptionKind::list;
    option->valueName = "NAME=VALUE";
  } else if (value == "text") {
    option->kind = OptionKind::value;
    option->valueName = "VALUE";
  } else if (value != "flag") {
    *fault = "option " + option->longName + " takes a value of unknown kind \"" + value + "\"";
    return false;
  }
  if (option->longName.compare(0, 2, "--") != 0 ||
      (!option->shortName.empty() &&
       (option->shortName.size() != 2 || option->shortName[0] != '-')) ||
      (option->skipsQuestion && option->kind != OptionKind::flag)) {
    *fault = "option \"" + option->longName + "\" is not a --name, a -x short name and a kind";
    return false;
  }
  return true;
}

// The one-line usage, from the options: a flag may be left out, a value
// must be given.
std::string usageLine(const CommandWords &words) {
  std::string line = "edhost [--store STORE] " + words.name;
  for (const CommandOption &option : words.options) {
    std::string part = option.longName;
    if (option.kind != OptionKind::flag) {
      part += " " + option.valueName + (option.kind == OptionKind::list ? "..." : "");
    }
    line += option.kind == OptionKind::flag ? " [" + part + "]" : " " + part;
  }
  return line;
}

// The description in the attributes of <command> and its <option>s.
void readDescription(xmlNode *node, CommandHelp *help) {
  const std::string changes = attributeOf(node, "changes");
  if (changes.empty()) {
    return;
  }
  CommandWords &words = help->words;
  words.name = help->name;
  words.summary = help->summary;
  words.onlyReads = changes == "no";
  words.writesMustChange = yes(node, "writes-must-change");
  words.rehearsed = yes(node, "preview");
  words.verb = attributeOf(node, "verb");
  words.stop = attributeOf(node, "stop");
  if (changes != "yes" && changes != "no") {
    help->fault = "changes=\"" + changes + "\" is neither yes nor no";
  } else if (verbForms(words.verb) == nullptr) {
    help->fault = "verb=\"" + words.verb + "\" is not create, change, delete or show";
  }
  for (xmlNode *part = node->children; part != nullptr; part = part->next) {
    if (isElement(part, "option")) {
      CommandOption option;
      if (!readOption(part, &option, &help->fault)) {
        break;
      }
      words.options.push_back(std::move(option));
    }
  }
  words.usage = usageLine(words);
  help->described = help->fault.empty();
}

}  // namespace

const VerbForms *verbForms(const std::string &verb) {
  static const VerbForms kVerbs[] = {
      {"create", "Creating", "created", VerbForms::Leaves::destination},
      {"change", "Changing", "changed", VerbForms::Leaves::destination},
      {"delete", "Deleting", "deleted", VerbForms::Leaves::nothing},
      {"show", "Showing", "shown", VerbForms::Leaves::destination},
  };
  for (const VerbForms &forms : kVerbs) {
    if (verb == forms.verb) {
      return &forms;
    }
  }
  return nullptr;
}

bool parseMessageKey(const std::string &text, MessageKey *key) {
  const std::vector<std::string> parts = splitText(text, '@');
  if (parts.size() < 2 || parts[0].empty() || parts[1] != "S") {
    return false;
  }
  key->number = parts[0];
  key->parameters.clear();
  if (parts.size() == 2) {
    return true;
  }
  const std::string &count = parts[2];
  if (count.empty() || count.size() > 1 || count[0] < '1' || count[0] > '9') {
    return false;
  }
  const std::size_t n = static_cast<std::size_t>(count[0] - '0');
  if (parts.size() < 3 + n) {
    return false;
  }
  const std::size_t surplus = parts.size() - 3 - n;
  std::string first = parts[3];
  for (std::size_t i = 0; i < surplus; ++i) {
    first += '@';
    first += parts[4 + i];
  }
  key->parameters.push_back(first);
  for (std::size_t i = 4 + surplus; i < parts.size(); ++i) {
    key->parameters.push_back(parts[i]);
  }
  return true;
}

std::string formatMessageKey(const std::string &number,
                             const std::vector<std::string> &parameters) {
  std::string key = number + "@S";
  if (!parameters.empty()) {
    key += '@' + std::to_string(parameters.size());
    for (const std::string &p : parameters) {
      key += '@' + p;
    }
  }
  return key;
}

void MessageCatalog::FreeDoc::operator()(void *doc) const {
  lib().freeDoc(static_cast<xmlDocPtr>(doc));
}

const std::string &MessageCatalog::wording(const File &file,
                                           std::map<std::string, Message>::const_iterator message) {
  auto known = file.worded.find(message->first);
  if (known == file.worded.end()) {
    // A prompt ends in a blank, so the answer is not typed against it.
    std::string text = flowText(static_cast<const xmlNode *>(message->second.node));
    if (message->second.prompt) {
      text += ' ';
    }
    known = file.worded.emplace(message->first, std::move(text)).first;
  }
  return known->second;
}

void MessageCatalog::setDirectories(std::vector<std::string> directories) {
  directories_ = std::move(directories);
  files_.clear();
}

bool MessageCatalog::read(const std::string &path, File *file) {
  // A file the parser could not read whole (running out of memory too) is
  // none: half a description would check other words than the command's.
  // Its faults, running out of memory among them, are edhost's to say.
  std::string unloaded;
  const xml::Api *api = xml::api(&unloaded);
  if (api == nullptr) {
    say(stderr, "edhost: cannot read the message file %s: %s\n", visibleText(path).c_str(),
        unloaded.c_str());
    return false;
  }
  api->setGenericErrorFunc(nullptr, silentParser);
  api->setStructuredErrorFunc(nullptr, nullptr);
  xmlParserCtxtPtr context = api->newParserCtxt();
  if (context == nullptr) {
    throw std::bad_alloc();
  }
  xmlDocPtr doc = api->ctxtReadFile(
      context, path.c_str(), nullptr,
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT);
  const bool whole = context->wellFormed != 0 && context->errNo == XML_ERR_OK;
  const bool noMemory = context->errNo == XML_ERR_NO_MEMORY;
  api->freeParserCtxt(context);
  if (noMemory) {
    api->freeDoc(doc);
    throw std::bad_alloc();
  }
  xmlNode *root = doc == nullptr || !whole ? nullptr : api->docGetRootElement(doc);
  if (root == nullptr || doc->intSubset != nullptr || !isElement(root, "messages")) {
    api->freeDoc(doc);
    return false;
  }
  file->doc.reset(doc);
  for (xmlNode *node = root->children; node != nullptr; node = node->next) {
    if (isElement(node, "message")) {
      file->messages[attributeOf(node, "number")] = {node, attributeOf(node, "prompt") == "yes"};
    } else if (isElement(node, "command")) {
      CommandHelp help;
      help.name = attributeOf(node, "name");
      help.library = attributeOf(node, "library");
      for (xmlNode *part = node->children; part != nullptr; part = part->next) {
        if (isElement(part, "summary")) {
          help.summary = flowText(part);
        } else if (isElement(part, "usage")) {
          help.usage = blockText(part);
        }
      }
      readDescription(node, &help);
      file->commands.push_back(help);
    }
  }
  file->readable = true;
  return true;
}

std::string MessageCatalog::searched() const {
  std::string text = directories_.empty() ? std::string("(no directory)") : directories_.front();
  for (std::size_t i = 1; i < directories_.size(); ++i) {
    text += ", ";
    text += directories_[i];
  }
  return text;
}

void MessageCatalog::showingKeys(const std::string &why) {
  // Said once a run: one missing file explains every key that follows.
  if (!keysExplained_) {
    keysExplained_ = true;
    say(stderr, "edhost: %s; showing message keys instead.\n", why.c_str());
  }
}

const MessageCatalog::File &MessageCatalog::load(const std::string &name, bool onlyIfPresent) {
  auto found = files_.find(name);
  if (found != files_.end()) {
    return *found->second;
  }
  auto file = std::make_unique<File>();
  // A file of the name that is not a message file does not hide a good one
  // in a later directory.
  std::string broken;
  std::string used;
  for (const std::string &dir : isPlainFileName(name) ? directories_ : std::vector<std::string>()) {
    std::string path = dir;
    path += '/';
    path += name;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    if (read(path, file.get())) {
      used = path;
      break;
    }
    if (broken.empty()) {
      broken = path;
    }
  }
  if (onlyIfPresent && broken.empty() && !file->readable) {
    return absent_;
  }
  if (!broken.empty() && file->readable) {
    say(stderr, "edhost: %s is not a message file; using %s instead.\n",
        visibleText(broken).c_str(), visibleText(used).c_str());
  } else if (!broken.empty()) {
    showingKeys(visibleText(broken) + " is not a message file");
  } else if (!file->readable) {
    showingKeys("message file " + visibleText(name) + " not found in " + visibleText(searched()));
  }
  return *(files_[name] = std::move(file));
}

std::string MessageCatalog::render(const std::string &file, const std::string &number,
                                   const std::vector<std::string> &parameters, bool *prompt) {
  if (prompt != nullptr) {
    *prompt = false;
  }
  const File &f = load(file);
  auto found = f.messages.find(number);
  if (found == f.messages.end()) {
    return formatMessageKey(number, parameters);
  }
  if (prompt != nullptr) {
    *prompt = found->second.prompt;
  }
  const std::string &text = wording(f, found);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The store is named by its placeholder only: a parameter "HP", the
    // closing one of a key that names the store, is a destination's or a
    // situation's name anywhere else, and shown as it is.
    if (text[i] == '{' && text.compare(i, kStorePlaceholder.size(), kStorePlaceholder) == 0) {
      out += visibleText(storeLocation_);
      i += kStorePlaceholder.size() - 1;
      continue;
    }
    if (text[i] == '{' && text.compare(i, kAccountPlaceholder.size(), kAccountPlaceholder) == 0) {
      out += visibleText(account_);
      i += kAccountPlaceholder.size() - 1;
      continue;
    }
    if (text[i] == '{' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' &&
        text[i + 2] == '}') {
      const std::size_t n = static_cast<std::size_t>(text[i + 1] - '1');
      if (n < parameters.size()) {
        out += visibleText(parameters[n]);
      }
      i += 2;
      continue;
    }
    out += text[i];
  }
  // A wording that comes out blank would show the user nothing at all.
  if (out.find_first_not_of(" \t\n") == std::string::npos) {
    return formatMessageKey(number, parameters);
  }
  return out;
}

std::string MessageCatalog::renderReply(const std::string &command, const std::string &key,
                                        bool optional) {
  MessageKey parsed;
  if (!parseMessageKey(key, &parsed)) {
    return key;
  }
  // The file by the name the command libraries give it spares reading every
  // other file.
  const std::string named = "zix" + command + "Err.xml";
  std::vector<std::string> own;
  if (load(named, true).readable) {
    own.push_back(named);
    if (files_[named]->messages.count(parsed.number) != 0) {
      return render(named, parsed.number, parsed.parameters);
    }
  }
  loadAll();
  for (const auto &entry : files_) {
    const std::vector<CommandHelp> &described = entry.second->commands;
    if (entry.first != named &&
        std::any_of(described.begin(), described.end(),
                    [&command](const CommandHelp &c) { return c.name == command; })) {
      own.push_back(entry.first);
    }
  }
  for (const std::string &file : own) {
    if (files_[file]->messages.count(parsed.number) != 0) {
      return render(file, parsed.number, parsed.parameters);
    }
  }
  if (optional || keysExplained_) {
    return key;
  }
  if (own.empty()) {
    say(stderr,
        "edhost: no message file is command %s's own (%s, or one that describes it); "
        "its reply is shown as its key.\n",
        visibleText(command).c_str(), visibleText(named).c_str());
  } else {
    std::string files = own.front();
    for (std::size_t i = 1; i < own.size(); ++i) {
      files += ", " + own[i];
    }
    say(stderr,
        "edhost: the message file of command %s (%s) has no text for message %s; its reply is "
        "shown as its key.\n",
        visibleText(command).c_str(), visibleText(files).c_str(),
        visibleText(parsed.number).c_str());
  }
  return key;
}

void MessageCatalog::loadAll(bool quiet) {
  for (const std::string &dir : directories_) {
    DIR *d = opendir(dir.c_str());
    if (d == nullptr && errno == ENOMEM) {
      throw std::bad_alloc();  // the descriptions it holds would be missed
    }
    if (d == nullptr) {
      continue;
    }
    std::vector<std::string> names;
    while (const dirent *entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) {
        names.push_back(name);
      }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
      load(name, quiet);
    }
  }
  if (quiet) {
    return;
  }
  for (const auto &entry : files_) {
    if (entry.second->readable) {
      return;
    }
  }
  showingKeys("no message file found in " + visibleText(searched()));
}

bool MessageCatalog::findCommand(const std::string &name, CommandHelp *help, bool quiet) {
  loadAll(quiet);
  for (const auto &entry : files_) {
    for (const CommandHelp &c : entry.second->commands) {
      if (c.name == name) {
        *help = c;
        return true;
      }
    }
  }
  return false;
}

std::vector<CommandHelp> MessageCatalog::commands(bool quiet) {
  loadAll(quiet);
  std::vector<CommandHelp> out;
  for (const auto &entry : files_) {
    out.insert(out.end(), entry.second->commands.begin(), entry.second->commands.end());
  }
  return out;
}

}  // namespace edhost
