// SPDX-License-Identifier: Apache-2.0
#include "commandkit/options.h"
#include <strings.h>

#include <cstdlib>
#include <new>

#include "commandkit/rules.h"
#include "deleteeventdest.h"
#include "host/trace.h"

TRACE_UNIT();

namespace {

bool isPropertyOption(const char *entry) {
  return strcasecmp(entry, "-p") == 0 || strcasecmp(entry, "--property") == 0;
}

// Appends the values that follow the property option at argv[at], read with
// the shared option-value reader, and returns their number. The reader
// takes the first occurrence of the option from entry 2 of the vector that
// it is given, so it is given the vector that starts two entries before
// this occurrence and ends after its values.
int appendPropertyValues(int argc, char **argv, int at, std::vector<std::string> *properties) {
  int expected = 0;
  while (at + 1 + expected < argc && argv[at + 1 + expected] != nullptr &&
         argv[at + 1 + expected][0] != '-') {
    ++expected;
  }
  char shortName[] = "-p";
  char longName[] = "--property";
  char *names[] = {shortName, longName};
  char **values = nullptr;
  int count = 0;
  getCmdLineArgsArray(expected + 3, argv + at - 2, names, 2, &values, &count);
  if (count != expected) {
    freeCmdLineArgsArray(&values, count);
    throw std::bad_alloc();  // the reader gives no values when it runs out of memory
  }
  try {
    for (int i = 0; i < count; ++i) {
      properties->emplace_back(values[i]);
    }
  } catch (...) {
    freeCmdLineArgsArray(&values, count);
    throw;
  }
  freeCmdLineArgsArray(&values, count);
  return count;
}

}  // namespace

Refusal readCommandLine(int argc, char **argv, const OptionRules &rules, CommandLine *line) {
  TRACE_ENTRY("readCommandLine");
  Refusal refusal;
  // Running out of memory is a refusal too, so that the exit is traced.
  try {
    for (int i = 2; i < argc && refusal.outcome == Outcome::done; ++i) {
      const char *entry = argv[i];
      if (entry == nullptr) {
        continue;
      }
      if (rules.id && isIdOption(entry)) {
        if (i + 1 >= argc || argv[i + 1] == nullptr) {
          TRACE_ERROR("option [%s] has no value", entry);
          refusal.outcome = Outcome::noId;
          refusal.first = entry;
        } else {
          line->id = argv[++i];
          TRACE_DETAIL("ID argument [%s]", line->id);
        }
      } else if (rules.force && isForceOption(entry)) {
        line->force = true;
      } else if (rules.properties && isPropertyOption(entry)) {
        line->propertyOption = true;
        const int count = appendPropertyValues(argc, argv, i, &line->properties);
        TRACE_DETAIL("option [%s] gives %d properties", entry, count);
        if (count == 0) {
          TRACE_ERROR("option [%s] has no property after it", entry);
          refusal.outcome = Outcome::noProperties;
          refusal.first = entry;
        }
        i += count;
      } else {
        TRACE_ERROR("[%s] is not an option of this command", entry);
        refusal.outcome = Outcome::unknownOption;
        refusal.first = entry;
      }
    }
  } catch (const std::bad_alloc &) {
    refusal = Refusal(Outcome::noMemory);
  }
  TRACE_EXIT(static_cast<int>(refusal.outcome));
  return refusal;
}

Refusal readIdArgument(const CommandLine &line, std::string *identifier) {
  TRACE_ENTRY("readIdArgument");
  Refusal refusal;
  if (line.id == nullptr) {
    TRACE_ERROR("no ID given");
    refusal.outcome = Outcome::noId;
  } else if (!rules::readDestinationId(line.id, identifier)) {
    TRACE_ERROR("SERVER ID VALUE [%s] IS NOT A NUMBER FROM 0 TO 999", line.id);
    refusal.outcome = Outcome::invalidId;
    try {
      refusal.first = line.id;
    } catch (const std::bad_alloc &) {
      refusal.outcome = Outcome::noMemory;  // so that the exit is traced
    }
  }
  TRACE_EXIT(static_cast<int>(refusal.outcome));
  return refusal;
}

Refusal readCommandLineWithId(int argc, char **argv, const OptionRules &rules, CommandLine *line,
                              std::string *identifier) {
  const Refusal refusal = readCommandLine(argc, argv, rules, line);
  return refusal.outcome != Outcome::done ? refusal : readIdArgument(*line, identifier);
}
