// SPDX-License-Identifier: Apache-2.0
#include "cli/commandwords.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "cli/values.h"
#include "common/text.h"
#include "common/visible.h"

namespace edhost {
namespace {

// edhost's own options, from the table that parses them.
const std::vector<std::string> &kHostOptions = hostOptionNames();

bool sameName(const std::string &a, const std::string &b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

bool isHostOption(const std::string &name) {
  return std::any_of(kHostOptions.begin(), kHostOptions.end(),
                     [&](const std::string &host) { return sameName(host, name); });
}

// The length of the dash that starts the word: "-", or a typographic dash
// that a word processor or a web page put in place of one.
std::size_t leadingDash(const std::string &word, std::size_t at) {
  if (at < word.size() && word[at] == '-') {
    return 1;
  }
  static const char *const kDashes[] = {
      "\xe2\x80\x90", "\xe2\x80\x91", "\xe2\x80\x92", "\xe2\x80\x93",
      "\xe2\x80\x94", "\xe2\x80\x95", "\xe2\x88\x92",
  };
  for (const char *dash : kDashes) {
    if (word.compare(at, 3, dash) == 0) {
      return 3;
    }
  }
  return 0;
}

// What an option word means without its spelling: no leading dashes, no
// case, no "-" or "_" inside. "--Dry_Run" and "-dryrun" both give "dryrun".
std::string normalized(const std::string &word) {
  std::size_t at = 0;
  for (std::size_t dash = leadingDash(word, at); dash > 0; dash = leadingDash(word, at)) {
    at += dash;
  }
  std::string out;
  for (; at < word.size(); ++at) {
    const char c = word[at];
    if (c == '-' || c == '_') {
      continue;
    }
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// Edit distance in which swapping two neighbours is one edit.
std::size_t editDistance(const std::string &a, const std::string &b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) {
    d[i][0] = i;
  }
  for (std::size_t j = 0; j <= b.size(); ++j) {
    d[0][j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string didYouMean(const std::string &word,
                       const std::vector<std::vector<std::string>> &groups) {
  const std::string meant = normalized(word);
  if (meant.empty()) {
    return "";
  }
  const std::size_t slips = meant.size() >= 5 ? 2 : meant.size() >= 3 ? 1 : 0;
  const std::size_t far = slips + 2;  // above every score below
  auto score = [&](const std::string &name) {
    const std::string known = normalized(name);
    if (known == meant) {
      return std::size_t{0};
    }
    const std::size_t distance = editDistance(meant, known);
    if (distance <= slips) {
      return distance;
    }
    if (meant.size() >= 2 && known.compare(0, meant.size(), meant) == 0) {
      return slips + 1;
    }
    return far;
  };
  std::size_t best = far;
  std::vector<std::string> names;
  for (const std::vector<std::string> &group : groups) {
    std::size_t groupBest = far;
    std::string groupName;
    for (const std::string &name : group) {
      const std::size_t s = score(name);
      if (s < groupBest) {
        groupBest = s;
        groupName = name;
      }
    }
    if (groupBest < best) {
      best = groupBest;
      names.clear();
    }
    if (groupBest == best && groupBest < far) {
      names.push_back(groupName);
    }
  }
  if (names.empty()) {
    return "";
  }
  std::string text = "; did you mean ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return text + "?";
}

namespace {

// The hint for an option word: the command's options and edhost's.
std::string suggestion(const CommandWords &command, const std::string &word) {
  std::vector<std::vector<std::string>> groups;
  for (const CommandOption &option : command.options) {
    groups.push_back(optionNames(option));
  }
  for (std::vector<std::string> &host : hostOptionGroups()) {
    groups.push_back(std::move(host));
  }
  return didYouMean(word, groups);
}

const CommandOption *findOption(const CommandWords &command, const std::string &name) {
  for (const CommandOption &option : command.options) {
    for (const std::string &known : optionNames(option)) {
      if (sameName(known, name)) {
        return &option;
      }
    }
  }
  return nullptr;
}

// A word that cannot be the value of an option: one that names an option of
// the command or of edhost, or that starts like a long option.
bool isOptionWord(const CommandWords &command, const std::string &word) {
  const std::string name = word.substr(0, word.find('='));
  return word.compare(0, 2, "--") == 0 || findOption(command, name) != nullptr ||
         isHostOption(name);
}

// Whether the rest of "-iREST" is a value joined to the short option.
bool readsAsJoinedValue(const CommandOption &option, const std::string &rest) {
  switch (option.kind) {
    case OptionKind::flag:
      return false;
    case OptionKind::value:
      return rest[0] == '=' || !option.isId || (rest[0] >= '0' && rest[0] <= '9');
    case OptionKind::list:
      return rest.find('=') != std::string::npos;
  }
  return false;
}

std::string quoted(const std::string &text) { return "'" + visibleText(text) + "'"; }

class Checker {
 public:
  Checker(const CommandWords &command, const std::vector<std::string> &words)
      : command_(command), words_(words) {}

  WordCheck run();

 private:
  bool fail(const std::string &message) {
    message_ = message;
    return false;
  }
  std::string noValues() const {
    return "option " + visibleText(openName_) + " needs at least one " + open_->valueName;
  }
  bool word(std::size_t *i);
  bool option(const std::string &name, const CommandOption &option, bool attached,
              const std::string &value, std::size_t *i);
  bool destinationId(const std::string &id);
  bool text(const std::string &value);
  bool property(const std::string &value);

  const CommandWords &command_;
  const std::vector<std::string> &words_;
  std::vector<std::string> out_;
  std::string message_;
  std::string id_;                            // the first ID given, as given
  std::string idNumber_;                      // and without its leading zeros
  std::vector<const CommandOption *> lists_;  // the list options given
  const CommandOption *open_ = nullptr;       // the list option whose values come now
  std::string openName_;                      // its name as given
  std::size_t listed_ = 0;                    // the values it has so far
  bool ended_ = false;                        // after "--"
  bool forced_ = false;                       // the force option was given
};

WordCheck Checker::run() {
  WordCheck result;
  result.usage = command_.usage;
  for (std::size_t i = 0; i < words_.size(); ++i) {
    if (!word(&i)) {
      result.message = message_;
      return result;
    }
  }
  if (open_ != nullptr && listed_ == 0) {
    result.message = noValues();
    return result;
  }
  result.ok = true;
  result.words = std::move(out_);
  result.id = idNumber_;
  result.forced = forced_;
  return result;
}

bool Checker::word(std::size_t *i) {
  const std::string &word = words_[*i];
  if (ended_) {
    const std::string name = word.substr(0, word.find('='));
    for (const std::string &host : kHostOptions) {
      if (sameName(host, name)) {
        return fail(host + " is an edhost option and must come before --");
      }
    }
    return fail("unexpected word " + quoted(word) + " after --");
  }
  const bool dashed = word.size() > 1 && word[0] == '-';
  if (open_ != nullptr) {
    if (!dashed) {
      if (!property(word)) {
        return false;
      }
      out_.push_back(word);
      ++listed_;
      return true;
    }
    if (listed_ == 0) {
      return fail(noValues());
    }
    open_ = nullptr;
  }
  if (word == "--") {
    ended_ = true;
    out_.push_back(word);
    return true;
  }
  if (!dashed) {
    const std::string hint = leadingDash(word, 0) > 0 ? suggestion(command_, word) : "";
    return fail("unexpected word " + quoted(word) + hint);
  }
  if (word.compare(0, 2, "--") == 0) {
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const CommandOption *found = findOption(command_, name);
    if (found != nullptr) {
      const bool attached = equals != std::string::npos;
      return option(name, *found, attached, attached ? word.substr(equals + 1) : "", i);
    }
  } else if (const CommandOption *found = findOption(command_, word)) {
    return option(word, *found, false, "", i);
  } else if (const CommandOption *shortFound = findOption(command_, word.substr(0, 2))) {
    // "-i10", "-i=10", "-pNAME=x": the value joined to a short name. Only
    // where the rest reads as such a value, so that "-id" or "-property" is
    // an unknown option (with a hint) rather than an ID "d".
    const std::string rest = word.substr(2);
    if (readsAsJoinedValue(*shortFound, rest)) {
      return option(word.substr(0, 2), *shortFound, true, rest[0] == '=' ? rest.substr(1) : rest,
                    i);
    }
  }
  const std::string name = word.substr(0, word.find('='));
  if (std::find(kHostOptions.begin(), kHostOptions.end(), name) != kHostOptions.end()) {
    return fail(name + " is an edhost option, not one of " + command_.name);
  }
  return fail("unknown option " + visibleText(word) + suggestion(command_, name));
}

bool Checker::option(const std::string &name, const CommandOption &option, bool attached,
                     const std::string &value, std::size_t *i) {
  const std::string shown = visibleText(name);
  switch (option.kind) {
    case OptionKind::flag:
      if (attached) {
        return fail("option " + shown + " takes no value");
      }
      forced_ = forced_ || option.skipsQuestion;
      out_.push_back(name);
      return true;
    case OptionKind::value: {
      std::string given = value;
      if (!attached) {
        if (*i + 1 >= words_.size() || isOptionWord(command_, words_[*i + 1])) {
          return fail("option " + shown + " needs a value");
        }
        given = words_[++*i];
      }
      if (option.isId ? !destinationId(given) : !text(given)) {
        return false;
      }
      out_.push_back(name);
      out_.push_back(given);
      return true;
    }
    case OptionKind::list:
      if (!option.repeats && std::find(lists_.begin(), lists_.end(), &option) != lists_.end()) {
        return fail("option " + shown + " given twice; give every " + option.valueName +
                    " after one " + option.longName);
      }
      lists_.push_back(&option);
      out_.push_back(name);
      open_ = &option;
      openName_ = name;
      listed_ = 0;
      if (attached) {
        if (!property(value)) {
          return false;
        }
        out_.push_back(value);
        ++listed_;
      }
      return true;
  }
  return true;
}

// Only decimal digits make an ID; its range is the library's to judge. Two
// IDs must name one number, since the library would take the last of them.
bool Checker::destinationId(const std::string &id) {
  std::string number;
  if (!readIdDigits(id, &number)) {
    return fail("not a destination ID: " + quoted(id));
  }
  if (id_.empty()) {
    id_ = id;
    idNumber_ = number;
  } else if (idNumber_ != number) {
    return fail("two different destination IDs: " + quoted(id_) + " and " + quoted(id));
  }
  return true;
}

// Every value goes to the library as the store will hold it: UTF-8 text.
bool Checker::text(const std::string &value) {
  const std::string why = valueFault(value);
  return why.empty() || fail("the value " + quoted(value) + " " + why);
}

// A property text (the values of the one list option) gives nothing that
// the store would refuse, and no host entry that is none.
bool Checker::property(const std::string &value) {
  if (!text(value)) {
    return false;
  }
  const std::string why = propertyFault(value);
  return why.empty() || fail("the value " + quoted(value) + " " + why);
}

}  // namespace

bool commandWords(MessageCatalog &catalog, const std::string &name, CommandWords *words) {
  CommandHelp help;
  if (!catalog.findCommand(name, &help, true) || !help.described) {
    return false;
  }
  *words = std::move(help.words);
  return true;
}

const CommandOption *forceOption(const CommandWords &command) {
  for (const CommandOption &option : command.options) {
    if (option.skipsQuestion) {
      return &option;
    }
  }
  return nullptr;
}

std::vector<std::string> optionNames(const CommandOption &option) {
  std::vector<std::string> names;
  if (!option.shortName.empty()) {
    names.push_back(option.shortName);
  }
  names.push_back(option.longName);
  names.insert(names.end(), option.aliases.begin(), option.aliases.end());
  return names;
}

std::vector<std::string> optionNames(const CommandWords &command) {
  std::vector<std::string> names;
  for (const CommandOption &option : command.options) {
    const std::vector<std::string> more = optionNames(option);
    names.insert(names.end(), more.begin(), more.end());
  }
  return names;
}

WordCheck checkCommandWords(const CommandWords &command, const std::vector<std::string> &words) {
  return Checker(command, words).run();
}

}  // namespace edhost
