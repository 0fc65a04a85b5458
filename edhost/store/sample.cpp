// SPDX-License-Identifier: Apache-2.0
#include "store/sample.h"

#include <vector>

namespace edhost {
namespace {

// Fills a store from two constant tables inside one transaction: begin, destinations, situations,
// then commit, or rollback if an insert reports failure. One flag, ok, carries the result through
// both loops, so a failed destination also keeps the situations from being added. Without sample
// data, a single destination is stored and no situations.
struct SampleSituation {
  const char *name;
  const char *sitinfo;
  const char *description;
  const char *condition;
  int interval;
};

// Row order matters: fillStore without sample data stops after the first row, so a row placed
// ahead of 0 would be stored in its stead.
const Destination kDestinations[] = {
    {"0",
     "Default event server",
     "event-server",
     "Y",
     "Receives every event without a destination of its own",
     {"events01.example.net:5529", "events02.example.net:5529"}},
    {"1",
     "Operations console",
     "event-server",
     "N",
     "Round-the-clock operations bridge",
     {"opsconsole.example.net:5529"}},
    {"3",
     "Security operations",
     "event-server",
     "N",
     "Security team's event console",
     {"secops.example.net:5529"}},
    {"5",
     "Network team relay",
     "relay",
     "N",
     "Forwards to the network team's queue",
     {"netrelay.example.net:6001"}},
    {"7",
     "O'Brien's \"night shift\" desk",
     "event-server",
     "N",
     "Night shift escalation desk",
     {"nightdesk.example.net"}},
    {"10",
     "Ticketing gateway",
     "gateway",
     "N",
     "Opens incident tickets",
     {"tickets.example.net:8443", "tickets-dr.example.net:8443"}},
    {"21",
     "Archive & audit <long-term>",
     "archive",
     "N",
     "Keeps every event for the auditors",
     {"archive.example.net:5530"}},
};

// The parts of SITINFO come in no fixed order: TDST is first in Memory_Low, in the middle in
// Night_Watch and last in Disk_Space_Low, and Queue_Depth has none. The 15 in Backup_Missed
// matches no id in kDestinations.
const SampleSituation kSituations[] = {
    {"Disk_Space_Low", "SEV=Critical;TFWD=Y;TDST=5,10,21", "A file system is almost full",
     "free space below 5 percent", 300},
    {"CPU_Busy", "SEV=Warning;TFWD=Y;TDST=1,21", "Processor busy for a long time",
     "processor busy above 95 percent for 15 minutes", 900},
    {"Memory_Low", "TDST=10;SEV=Critical", "Available memory is running out",
     "available memory below 2 percent", 300},
    {"Log_Errors", "SEV=Minor;TFWD=Y;TDST=7", "Errors written to the system log",
     "more than 10 error lines in 5 minutes", 300},
    {"Night_Watch", "TFWD=Y;TDST=7,1;SEV=Minor", "Anything unusual during the night",
     "any warning between 22:00 and 06:00", 600},
    {"Web_Latency", "SEV=Warning;TDST=21,10,1", "Web pages answer slowly",
     "median response time above 2 seconds", 120},
    {"Process_Down", "SEV=Critical;TFWD=Y;TDST=0", "A monitored process is gone",
     "process count is 0", 60},
    {"O'Neil's \"edge\" check", "SEV=Warning;NOTE=a&b <edge>;TDST=5", "Edge router health",
     "interface errors above 1 percent", 300},
    {"Backup_Missed", "SEV=Critical;TDST=15;RUN=10", "Last night's backup did not run",
     "no backup record in 26 hours", 3600},
    {"Login_Failures", "SEV=Critical;TFWD=Y;TDST=3,21", "Repeated failed logins",
     "more than 5 failed logins in 1 minute", 60},
    {"Queue_Depth", "SEV=Warning;RUN=1;TFWD=N", "Message queue is filling up",
     "queue depth above 10000", 300},
};

}  // namespace

bool fillStore(Store &store, bool sample, std::string *error) {
  StoreFault fault;
  // Nothing has been added at this point, so this exit makes no rollback call.
  if (!store.begin(true, &fault)) {
    *error = fault.message;
    return false;
  }
  // The first destination is the default one, 0, which is never deleted.
  bool ok = true;
  for (const Destination &d : kDestinations) {
    // Once ok is false, && skips the remaining inserts, so no later call can replace the message
    // of the one that failed.
    ok = ok && store.addDestination(d, error);
    if (!sample) {
      break;
    }
  }
  for (const SampleSituation &s : kSituations) {
    // With sample false the loop still runs through the table, but !sample settles each test
    // before addSituation is called.
    ok = ok && (!sample || store.addSituation({s.name, s.sitinfo}, s.description, s.condition,
                                              s.interval, error));
  }
  if (!ok) {
    // The rollback gets a string of its own, so that error still tells why the insert failed.
    std::string ignored;
    store.rollback(&ignored);
    return false;
  }
  if (!store.commit(&fault)) {
    *error = fault.message;
    return false;
  }
  return true;
}

}  // namespace edhost
