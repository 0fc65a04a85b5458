#include "output/report.h"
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

void printChangeReport(std::FILE *out, const std::vector<SituationChange> &changes,
                       const std::vector<std::string> &refusals, bool dryRun) {
  if (!changes.empty()) {
    say(out, "%s %zu situation%s:\n", dryRun ? "Would rewrite" : "Rewrote", changes.size(),
        changes.size() == 1 ? "" : "s");
    Table table({"SITUATION", "DESTINATIONS BEFORE", "DESTINATIONS AFTER"});
    for (const SituationChange &change : changes) {
      table.add({change.name, showDestinations(destinationList(change.before)),
                 showDestinations(destinationList(change.after))});
    }
    table.print(out, "  ");
  }
  if (!refusals.empty()) {
    say(out, "The store refused %zu statement%s:\n", refusals.size(),
        refusals.size() == 1 ? "" : "s");
    for (const std::string &why : refusals) {
      say(out, "  %s\n", visibleText(why).c_str());
    }
  }
}

}  // namespace edhost
