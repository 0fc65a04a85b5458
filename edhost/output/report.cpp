#include "output/report.h"

#include "common/text.h"
#include "output/console.h"

#include "output/table.h"

namespace edhost {

std::string destinationList(const std::string &sitinfo) {
  std::size_t start = 0;
  while (start < sitinfo.size()) {
    std::size_t end = sitinfo.find(';', start);
    if (end == std::string::npos) {
      end = sitinfo.size();
    }
    const std::string entry = sitinfo.substr(start, end - start);
    start = end + 1;
    if (entry.compare(0, 4, "TDST") != 0 || (entry.size() > 4 && entry[4] != '=')) {
      continue;
    }
    const std::size_t valueStart = entry.find_first_not_of('=', 4);
    if (valueStart == std::string::npos) {
      return std::string();
    }
    return entry.substr(valueStart, entry.find('=', valueStart) - valueStart);
  }
  return std::string();
}

bool readDestinationEntries(const std::string &sitinfo, std::vector<std::string> *entries) {
  entries->clear();
  bool found = false;
  for (const std::string &entry : splitText(sitinfo, ';')) {
    if (entry.compare(0, 4, "TDST") == 0 && (entry.size() == 4 || entry[4] == '=')) {
      found = true;
      for (const std::string &d : splitText(destinationList(sitinfo), ',')) {
        if (!d.empty()) {
          entries->push_back(d);
        }
      }
      break;
    }
  }
  return found;
}

std::string showDestinations(const std::string &list) {
  std::string out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) {
      end = list.size();
    }
    if (end > start) {
      if (!out.empty()) {
        out += ", ";
      }
      out += list.substr(start, end - start);
    }
    start = end + 1;
  }
  return out.empty() ? "(none)" : out;
}

void printChangeReport(std::FILE *out, const std::vector<SituationChange> &changes, bool dryRun) {
  if (changes.empty()) {
    return;
  }
  say(out, "%s %zu situation%s:\n", dryRun ? "Would rewrite" : "Rewrote", changes.size(),
      changes.size() == 1 ? "" : "s");
  Table table({"SITUATION", "DESTINATIONS BEFORE", "DESTINATIONS AFTER"});
  for (const SituationChange &change : changes) {
    table.add({change.name,
               change.beforeKnown ? showDestinations(destinationList(change.before)) : "?",
               showDestinations(destinationList(change.after))});
  }
  table.print(out, "  ");
}

void printRefusals(std::FILE *out, const std::vector<Refusal> &refusals) {
  std::size_t skipped = 0;
  std::size_t shown = 0;
  for (const Refusal &refusal : refusals) {
    if (refusal.skipped) {
      ++skipped;
      continue;
    }
    if (shown++ == 0) {
      say(out, "The store refused:\n");
    }
    if (!refusal.situation.empty()) {
      say(out, "  the update of situation %s: %s\n", visibleText(refusal.situation).c_str(),
          visibleText(refusal.message).c_str());
    } else {
      say(out, "  %s: %s\n", visibleText(refusal.statement).c_str(),
          visibleText(refusal.message).c_str());
    }
  }
  if (skipped > 0) {
    say(out, "  and %zu more statement%s %s not run after that.\n", skipped,
        skipped == 1 ? "" : "s", skipped == 1 ? "was" : "were");
  }
}

}  // namespace edhost
