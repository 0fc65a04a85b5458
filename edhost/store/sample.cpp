#include "store/sample.h"

#include <sqlite3.h>

#include <vector>

namespace edhost {
namespace {

struct Destination {
  int id;
  const char *name;
  const char *description;
  const char *type;
  const char *isDefault;
  std::vector<const char *> hosts;
};

struct Situation {
  const char *name;
  const char *sitinfo;
  const char *description;
  const char *condition;
  int interval;
};

const Destination kDestinations[] = {
    {0,
     "Default event server",
     "Receives every event without a destination of its own",
     "event-server",
     "Y",
     {"events01.example.net:5529", "events02.example.net:5529"}},
    {1,
     "Operations console",
     "Round-the-clock operations bridge",
     "event-server",
     "N",
     {"opsconsole.example.net:5529"}},
    {3,
     "Security operations",
     "Security team's event console",
     "event-server",
     "N",
     {"secops.example.net:5529"}},
    {5,
     "Network team relay",
     "Forwards to the network team's queue",
     "relay",
     "N",
     {"netrelay.example.net:6001"}},
    {7,
     "O'Brien's \"night shift\" desk",
     "Night shift escalation desk",
     "event-server",
     "N",
     {"nightdesk.example.net"}},
    {10,
     "Ticketing gateway",
     "Opens incident tickets",
     "gateway",
     "N",
     {"tickets.example.net:8443", "tickets-dr.example.net:8443"}},
    {21,
     "Archive & audit <long-term>",
     "Keeps every event for the auditors",
     "archive",
     "N",
     {"archive.example.net:5530"}},
};

const Situation kSituations[] = {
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

class Insert {
 public:
  Insert(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Insert() { sqlite3_finalize(stmt_); }
  Insert(const Insert &) = delete;
  Insert &operator=(const Insert &) = delete;
  bool ok() const { return stmt_ != nullptr; }
  void text(int i, const char *value) { sqlite3_bind_text(stmt_, i, value, -1, SQLITE_STATIC); }
  void number(int i, int value) { sqlite3_bind_int(stmt_, i, value); }
  bool run() {
    const bool done = sqlite3_step(stmt_) == SQLITE_DONE;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return done;
  }

 private:
  sqlite3_stmt *stmt_ = nullptr;
};

}  // namespace

bool fillSample(Store &store, std::string *error) {
  if (!store.begin(error)) {
    return false;
  }
  bool ok = true;
  {
    Insert destination(store.db(),
                       "INSERT INTO O4SRV.EVNTSERVER (ID, SRVRNAME, DESCRIPTION, SRVRTYPE, "
                       "DEFAULTSRVR, HOST1, HOST2, HOST3, HOST4, HOST5, HOST6, HOST7, HOST8) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    Insert situation(store.db(),
                     "INSERT INTO O4SRV.TSITDESC (SITNAME, SITINFO, DESCRIPTION, CONDITION, "
                     "INTERVAL) VALUES (?1, ?2, ?3, ?4, ?5)");
    ok = destination.ok() && situation.ok();
    for (const Destination &d : kDestinations) {
      if (!ok) {
        break;
      }
      destination.number(1, d.id);
      destination.text(2, d.name);
      destination.text(3, d.description);
      destination.text(4, d.type);
      destination.text(5, d.isDefault);
      for (std::size_t h = 0; h < d.hosts.size() && h < 8; ++h) {
        destination.text(6 + static_cast<int>(h), d.hosts[h]);
      }
      ok = destination.run();
    }
    for (const Situation &s : kSituations) {
      if (!ok) {
        break;
      }
      situation.text(1, s.name);
      situation.text(2, s.sitinfo);
      situation.text(3, s.description);
      situation.text(4, s.condition);
      situation.number(5, s.interval);
      ok = situation.run();
    }
  }
  if (!ok) {
    *error = store.lastError();
    std::string ignored;
    store.rollback(&ignored);
    return false;
  }
  return store.commit(error);
}

}  // namespace edhost
