// SPDX-License-Identifier: Apache-2.0
// Which words a command library reads as its options, learned from its
// answers through the fake host (the words of the description sweep).
//
//   option_probe COMMAND LIBRARY... -- BASE-WORD... -- CANDIDATE...
//
// The command runs once with the base words and an option no library has,
// and once with the base words and each candidate. A candidate it answers
// as it answers that option (rc, reply key, messages shown, statements
// sent, the option's own text put in the candidate's place) is not read:
// "ignored WORD"; any other answer means that it reads it: "read WORD".
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fakehost.h"

namespace {

const char kNoOption[] = "--no-such-option-anywhere";

std::string replaced(std::string text, const std::string &from, const std::string &to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Everything the command did with the words, as one text.
std::string answerTo(CommandEntryFunction entry, const std::string &command,
                     const std::vector<std::string> &base, const std::string &word) {
  fakehost::reset();
  fakehost::setAuthorized(true);
  // A destination is found by the first look-up, so that a command that
  // reads a word it does not check first goes on to act on it.
  fakehost::queueAnswer(fakehost::rows({"Relay"}, 1));
  fakehost::setStdin("");
  std::vector<std::string> argv{"edhost", command};
  argv.insert(argv.end(), base.begin(), base.end());
  argv.push_back(word);
  int outValue = 0;
  const fakehost::CommandCall call = fakehost::callCommand(entry, argv, nullptr, &outValue);
  std::string text = std::to_string(call.rc) + " " + call.key + "\n";
  for (const fakehost::Display &d : fakehost::displays()) {
    text += "shown " + d.messageNumber;
    for (const std::string &p : d.parameters) {
      text += " " + p;
    }
    text += "\n";
  }
  for (const std::string &statement : fakehost::statements()) {
    text += statement + "\n";
  }
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: option_probe COMMAND LIBRARY... -- BASE... -- CANDIDATE...\n");
    return 2;
  }
  const std::string command = argv[1];
  int i = 2;
  CommandEntryFunction entry = nullptr;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    void *handle = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
    void *found = handle != nullptr ? dlsym(handle, command.c_str()) : nullptr;
    if (found != nullptr && entry == nullptr) {
      std::memcpy(&entry, &found, sizeof entry);
    }
  }
  std::vector<std::string> base;
  for (++i; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    base.emplace_back(argv[i]);
  }
  if (entry == nullptr) {
    std::fprintf(stderr, "option_probe: no library has the command %s\n", command.c_str());
    return 2;
  }
  const std::string unknown = answerTo(entry, command, base, kNoOption);
  for (++i; i < argc; ++i) {
    const bool same =
        answerTo(entry, command, base, argv[i]) == replaced(unknown, kNoOption, argv[i]);
    std::printf("%s %s\n", same ? "ignored" : "read", argv[i]);
  }
  return 0;
}
