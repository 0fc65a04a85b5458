// SPDX-License-Identifier: Apache-2.0
#include "pgserver.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pgtest {
namespace {

const char kSuperuser[] = "pgtest_admin";

// The watcher: sh -c SCRIPT NAME DIR PG_CTL..., its standard input the pipe
// that only the test program holds open.
const char kWatcherScript[] =
    "dir=$1; shift; while read -r _; do :; done; "
    "\"$@\" stop -D \"$dir/data\" -m immediate -w; rm -rf \"$dir\"";

// What a child process printed, and how it ended.
struct Outcome {
  bool exited = false;  // it ran and exited by itself
  int status = -1;      // its exit status then
  std::string out;
  std::string err;  // its standard error, or why it could not run

  bool succeeded() const { return exited && status == 0; }
  std::string describe(const std::string &what) const {
    std::string text = what;
    if (exited) {
      text += " exited with status " + std::to_string(status);
    } else {
      text += " did not run to its end";
    }
    return err.empty() ? text : text + ": " + err;
  }
};

std::vector<char *> pointers(std::vector<std::string> &strings) {
  std::vector<char *> result;
  result.reserve(strings.size() + 1);
  for (std::string &s : strings) {
    result.push_back(s.data());
  }
  result.push_back(nullptr);
  return result;
}

std::string readAll(int fd) {
  std::string text;
  if (lseek(fd, 0, SEEK_SET) != 0) {
    return text;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  return text;
}

// An anonymous file, for a child's standard input or output: no pipe to keep
// flowing, so no deadlock however much it reads or prints.
int anonymousFile(const std::string &content) {
  const int fd = memfd_create("pgtest", MFD_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  if (lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return status;
}

// Runs ARGV (a path, or a name looked up in PATH) in CWD with ENV and INPUT
// as its standard input, and waits for it.
Outcome run(std::vector<std::string> argv, std::vector<std::string> env, const std::string &cwd,
            const std::string &input = "") {
  Outcome outcome;
  const int in = anonymousFile(input);
  const int out = anonymousFile("");
  const int err = anonymousFile("");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  pid_t pid = -1;
  int spawned = EMFILE;
  if (in >= 0 && out >= 0 && err >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    // Nothing else: the server that pg_ctl leaves running must hold no pipe
    // of this program's.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!cwd.empty()) {
      posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    }
    std::vector<char *> args = pointers(argv);
    std::vector<char *> envp = pointers(env);
    spawned = argv[0].find('/') == std::string::npos
                  ? posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data())
                  : posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    outcome.err = "cannot run " + argv[0] + ": " + std::strerror(spawned);
  } else {
    const int status = waitFor(pid);
    outcome.exited = status >= 0 && WIFEXITED(status);
    outcome.status = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.out = readAll(out);
    outcome.err = readAll(err);
  }
  for (const int fd : {in, out, err}) {
    if (fd >= 0) {
      close(fd);
    }
  }
  return outcome;
}

bool executable(const std::string &path) { return access(path.c_str(), X_OK) == 0; }

std::string firstLine(const std::string &text) { return text.substr(0, text.find('\n')); }

// "15" or "9.6" as numbers, for picking the newest installed server.
std::vector<long> versionOf(const std::string &name) {
  std::vector<long> parts;
  const char *p = name.c_str();
  while (*p != '\0') {
    char *end = nullptr;
    const long part = std::strtol(p, &end, 10);
    if (end == p || (*end != '.' && *end != '\0')) {
      return {};
    }
    parts.push_back(part);
    p = *end == '.' ? end + 1 : end;
  }
  return parts;
}

// The directory of initdb, pg_ctl and psql: pg_config's, when it has them,
// else the newest /usr/lib/postgresql/VERSION/bin; "" when there is none.
std::string findBindir() {
  const Outcome config = run({"pg_config", "--bindir"}, Server::cleanEnvironment(), "");
  if (config.succeeded()) {
    std::string dir = firstLine(config.out);
    if (executable(dir + "/initdb")) {
      return dir;
    }
  }
  std::string best;
  std::vector<long> bestVersion;
  const std::string root = "/usr/lib/postgresql";
  DIR *listing = opendir(root.c_str());
  if (listing == nullptr) {
    return best;
  }
  while (const dirent *entry = readdir(listing)) {
    const std::vector<long> version = versionOf(entry->d_name);
    const std::string dir = root + "/" + entry->d_name + "/bin";
    if (!version.empty() && version > bestVersion && executable(dir + "/initdb")) {
      best = dir;
      bestVersion = version;
    }
  }
  closedir(listing);
  return best;
}

// A conninfo value, quoted when it must be.
std::string conninfoValue(const std::string &value) {
  if (!value.empty() && value.find_first_of(" \t\n'\\=") == std::string::npos) {
    return value;
  }
  std::string quoted = "'";
  for (const char c : value) {
    if (c == '\'' || c == '\\') {
      quoted += '\\';
    }
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

Server &Server::shared() {
  static Server server;
  return server;
}

Server::Server() { start(); }

Server::~Server() { stop(); }

const char *Server::superuser() { return kSuperuser; }

bool Server::required() {
  const char *ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

std::vector<std::string> Server::cleanEnvironment() {
  std::vector<std::string> env;
  for (char **entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "PG", 2) != 0) {
      env.emplace_back(*entry);
    }
  }
  // Below /dev/null nothing can exist.
  env.emplace_back("PGPASSFILE=/dev/null/pgpass");
  env.emplace_back("PGSERVICEFILE=/dev/null/pg_service.conf");
  env.emplace_back("PGSYSCONFDIR=/dev/null/pgsysconf");
  return env;
}

void Server::start() {
  ownerPid_ = getpid();
  bindir_ = findBindir();
  if (bindir_.empty()) {
    why_ =
        "no PostgreSQL server programs: neither `pg_config --bindir` nor "
        "/usr/lib/postgresql/*/bin has initdb (Debian package postgresql)";
    return;
  }
  for (const char *program : {"pg_ctl", "psql"}) {
    if (!executable(bindir_ + "/" + program)) {
      why_ = "no " + std::string(program) + " beside initdb in " + bindir_;
      bindir_.clear();
      return;
    }
  }

  // The server refuses to run as root: then it runs as nobody.
  std::vector<std::string> asServer;
  if (geteuid() == 0) {
    const passwd *nobody = getpwnam("nobody");
    if (nobody == nullptr) {
      why_ = "running as root, and there is no account \"nobody\" to run the server as";
      return;
    }
    const group *nogroup = getgrnam("nogroup");
    uid_ = nobody->pw_uid;
    gid_ = nogroup != nullptr ? nogroup->gr_gid : nobody->pw_gid;
    std::string setpriv;
    for (const char *candidate : {"/usr/bin/setpriv", "/bin/setpriv"}) {
      if (setpriv.empty() && executable(candidate)) {
        setpriv = candidate;
      }
    }
    if (setpriv.empty()) {
      why_ = "running as root, and there is no setpriv to run the server as nobody (util-linux)";
      return;
    }
    unprivileged_ = true;
    asServer = {setpriv, "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                "--clear-groups", "--"};
  }

  // Short: the socket's path, DIR/.s.PGSQL.PORT, must fit in 107 bytes.
  char tmpl[] = "/tmp/pgt-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) {
    why_ = std::string("cannot create a directory under /tmp: ") + std::strerror(errno);
    return;
  }
  dir_ = tmpl;
  if (unprivileged_ && chown(dir_.c_str(), uid_, gid_) != 0) {
    why_ = "cannot give " + dir_ + " to nobody: " + std::strerror(errno);
    rmdir(dir_.c_str());
    return;
  }
  const std::string data = dir_ + "/data";
  const std::string pgCtl = bindir_ + "/pg_ctl";

  // The watcher waits until the pipe closes, when this process exits or dies
  // whichever way, then stops the server and removes the directory. It is in
  // a session of its own, so that a kill of the test's process group spares
  // it; the server is in one of its own too (pg_ctl puts it there).
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    why_ = std::string("cannot create a pipe: ") + std::strerror(errno);
    rmdir(dir_.c_str());
    return;
  }
  std::vector<std::string> watcher = {"/bin/sh", "-c", kWatcherScript, "pgtest-watcher", dir_};
  watcher.insert(watcher.end(), asServer.begin(), asServer.end());
  watcher.push_back(pgCtl);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawn_file_actions_addchdir_np(&actions, "/");
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::vector<char *> args = pointers(watcher);
  std::vector<std::string> env = cleanEnvironment();
  std::vector<char *> envp = pointers(env);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (spawned != 0) {
    close(fds[1]);
    why_ = std::string("cannot start the watcher: ") + std::strerror(spawned);
    rmdir(dir_.c_str());
    return;
  }
  watcherPipe_ = fds[1];
  watcherPid_ = pid;

  std::vector<std::string> initdb = asServer;
  initdb.insert(initdb.end(), {bindir_ + "/initdb", "-D", data, "--auth=trust", "-U", kSuperuser,
                               "--encoding=UTF8", "--locale=C", "--no-sync"});
  const Outcome created = run(initdb, cleanEnvironment(), dir_);
  if (!created.succeeded()) {
    why_ = created.describe("initdb");
    return;
  }

  // Derived from the process id, so that two test programs never show the
  // same socket name, though each has a directory of its own.
  port_ = 20000 + static_cast<int>(ownerPid_ % 40000);
  std::vector<std::string> pgCtlStart = asServer;
  pgCtlStart.insert(
      pgCtlStart.end(),
      {pgCtl, "start", "-w", "-D", data, "-l", dir_ + "/server.log", "-o",
       "-c listen_addresses='' -k '" + dir_ + "' -p " + std::to_string(port_) + " -c fsync=off"});
  const Outcome started = run(pgCtlStart, cleanEnvironment(), dir_);
  if (!started.succeeded()) {
    why_ = started.describe("pg_ctl start");
    const int log = open((dir_ + "/server.log").c_str(), O_RDONLY | O_CLOEXEC);
    if (log >= 0) {
      why_ += "\nserver log:\n" + readAll(log);
      close(log);
    }
    return;
  }
  available_ = true;
}

void Server::stop() {
  // A forked child that exits leaves the server to its parent.
  if (getpid() != ownerPid_ || watcherPipe_ < 0) {
    return;
  }
  close(watcherPipe_);
  watcherPipe_ = -1;
  waitFor(watcherPid_);
  available_ = false;
}

std::string Server::connectionString(const std::string &db, const std::string &user) const {
  return "host=" + conninfoValue(dir_) + " port=" + std::to_string(port_) +
         " dbname=" + conninfoValue(db) + " user=" + conninfoValue(user);
}

std::string Server::createDatabase(const std::string &name) {
  if (!available_) {
    ADD_FAILURE() << "no PostgreSQL test server: " << why_;
    return "";
  }
  std::string base;
  for (const char c : name.substr(0, 48)) {
    const auto u = static_cast<unsigned char>(c);
    base += std::isalnum(u) != 0 ? static_cast<char>(std::tolower(u)) : '_';
  }
  if (base.empty()) {
    base = "db";
  }
  std::string db = base;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    for (int n = 2; !databases_.insert(db).second; ++n) {
      db = base + "_" + std::to_string(n);
    }
  }
  bool ok = false;
  std::string err;
  psql(connectionString("postgres", kSuperuser),
       "CREATE DATABASE \"" + db +
           "\" TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'",
       &ok, &err);
  if (!ok) {
    ADD_FAILURE() << "cannot create the database " << db << ": " << err;
    return "";
  }
  return connectionString(db, kSuperuser);
}

bool Server::requirePassword(const std::string &role, std::string *err) {
  if (!available_) {
    *err = "no PostgreSQL test server: " + why_;
    return false;
  }
  const std::string hba = dir_ + "/data/pg_hba.conf";
  {
    // Rewritten in place, so that it stays the server account's.
    const std::lock_guard<std::mutex> lock(mutex_);
    const int fd = open(hba.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      *err = "cannot open " + hba + ": " + std::strerror(errno);
      return false;
    }
    const std::string rules = "local all \"" + role + "\" scram-sha-256\n" + readAll(fd);
    const bool written = lseek(fd, 0, SEEK_SET) == 0 && write(fd, rules.data(), rules.size()) ==
                                                            static_cast<ssize_t>(rules.size());
    close(fd);
    if (!written) {
      *err = "cannot write " + hba + ": " + std::strerror(errno);
      return false;
    }
  }
  bool ok = false;
  psql(connectionString("postgres", kSuperuser), "SELECT pg_catalog.pg_reload_conf()", &ok, err);
  if (!ok) {
    return false;
  }
  // The server reloads its rules a moment after it was told to.
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::string refused;
    psql(connectionString("postgres", role), "SELECT 1", &ok, &refused);
    if (!ok && refused.find("password") != std::string::npos) {
      return true;
    }
    usleep(50 * 1000);
  }
  *err = "the server still lets " + role + " in without a password";
  return false;
}

std::string Server::psql(const std::string &conninfo, const std::string &sql, bool *ok,
                         std::string *err) const {
  Outcome outcome;
  if (bindir_.empty()) {
    outcome.err = "no psql: " + why_;
  } else {
    outcome = run(
        {bindir_ + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-At", "-d", conninfo, "-f", "-"},
        cleanEnvironment(), dir_, sql);
  }
  const bool succeeded = outcome.succeeded();
  if (ok != nullptr) {
    *ok = succeeded;
  }
  if (!succeeded) {
    if (err != nullptr) {
      *err = outcome.describe("psql");
    }
    return "";
  }
  std::string out = std::move(outcome.out);
  if (!out.empty() && out.back() == '\n') {
    out.pop_back();
  }
  return out;
}

}  // namespace pgtest
