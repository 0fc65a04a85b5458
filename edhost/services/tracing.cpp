// SPDX-License-Identifier: Apache-2.0
#include "services/tracing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>
#include <vector>

#include "common/text.h"
#include "common/visible.h"

namespace edhost::tracing {
namespace {

struct Writer {
  int level = 0;
  int fd = STDERR_FILENO;
  bool ownsFd = false;
  // The sync counters of the units seen: moved on when the level changes so
  // that cached levels are refreshed.
  std::set<std::int32_t *> counters;
  // While held, the lines written, kept until they are known to count;
  // past the limit they are written after all (spilled), so that a long
  // traced run does not hold its whole trace.
  bool holding = false;
  bool spilled = false;
  std::string held;
};

constexpr std::size_t kHeldLimit = std::size_t{16} << 20;

Writer &writer() {
  static Writer w;
  return w;
}

// Writes all of it unless the descriptor fails; each line goes out in one
// write where the descriptor allows, so lines from one run never interleave.
void writeAll(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::string timestamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  (void)std::snprintf(text + n, sizeof text - n, ".%06ld", now.tv_nsec / 1000);
  return text;
}

struct Word {
  const char *name;
  int bits;
};
constexpr Word kWords[] = {{"none", 0},     {"off", 0},        {"detail", kDetail},
                           {"flow", kFlow}, {"error", kError}, {"all", kDetail | kFlow | kError}};

}  // namespace

std::string vformat(const char *format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) {
    return std::string();
  }
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  (void)std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

// printf-style, so that the compiler checks every call's format.
std::string format(const char *format, ...) {  // NOLINT(cert-dcl50-cpp)
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

bool parseLevel(const std::string &text, int *level) {
  if (text.empty()) {
    return false;
  }
  if (text[0] >= '0' && text[0] <= '9') {
    errno = 0;
    char *end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value < 0 || value > 0x7fffffff) {
      return false;
    }
    *level = static_cast<int>(value);
    return true;
  }
  int bits = 0;
  for (const std::string &word : splitText(text, ',')) {
    bool known = false;
    for (const Word &w : kWords) {
      if (strcasecmp(word.c_str(), w.name) == 0) {
        bits |= w.bits;
        known = true;
      }
    }
    if (!known) {
      return false;
    }
  }
  *level = bits;
  return true;
}

void setLevel(int level) {
  writer().level = level;
  for (std::int32_t *counter : writer().counters) {
    ++*counter;
  }
}

int level() { return writer().level; }

namespace {

// Opens, one component at a time from "/" or the working directory, the
// directory that holds the path's last component, never through a symbolic
// link: a linked directory anywhere in the path could send the lines into a
// directory of someone else's choosing. The descriptor, with *name set to
// the last component, or -1 with the reason.
int openDirectoryOf(const std::string &path, std::string *name, std::string *error) {
  std::vector<std::string> components;
  for (std::string &component : splitText(path, '/')) {
    if (!component.empty()) {
      components.push_back(std::move(component));
    }
  }
  // A path that ends with "/" names a directory, which the open refuses.
  if (path.empty() || path.back() == '/') {
    components.emplace_back(".");
  }
  int dir = ::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::string walked = path[0] == '/' ? "/" : "";
  for (std::size_t i = 0; dir >= 0 && i + 1 < components.size(); ++i) {
    const std::string &component = components[i];
    walked += (walked.empty() || walked.back() == '/' ? "" : "/") + component;
    const int next =
        ::openat(dir, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int failure = errno;
    struct stat info {};
    if (next < 0 && fstatat(dir, component.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
      *error = "its directory " + walked + " is a symbolic link";
    } else if (next < 0) {
      *error = walked + ": " + std::strerror(failure);
    }
    ::close(dir);
    dir = next;
  }
  if (dir < 0 && error->empty()) {
    *error = std::strerror(errno);
  }
  *name = components.back();
  return dir;
}

}  // namespace

bool openFile(const std::string &path, std::string *error) {
  // Never through a symbolic link, in the path or at its end, which could
  // point the lines at a file of someone else's choosing; and only into a
  // regular file or a FIFO (a reader of the lines as they come), never a
  // directory or a device. Opened without waiting, so that a FIFO that
  // nobody reads is refused at once instead of holding the start.
  error->clear();
  std::string name;
  const int dir = openDirectoryOf(path, &name, error);
  if (dir < 0) {
    return false;
  }
  const int fd = ::openat(
      dir, name.c_str(),
      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
  const int failure = errno;
  struct stat info {};
  const bool isFifo =
      fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISFIFO(info.st_mode);
  ::close(dir);
  if (fd < 0) {
    *error = failure == ELOOP             ? "it is a symbolic link"
             : failure == ENXIO && isFifo ? "it is a FIFO that nobody reads"
                                          : std::strerror(failure);
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *error = "not a regular file or a FIFO";
    ::close(fd);
    return false;
  }
  closeFile();
  writer().fd = fd;
  writer().ownsFd = true;
  return true;
}

void closeFile() {
  if (writer().ownsFd) {
    ::close(writer().fd);
  }
  writer().fd = STDERR_FILENO;
  writer().ownsFd = false;
}

void watchSyncCounter(std::int32_t *counter) { writer().counters.insert(counter); }

void writeLine(const char *sourceFile, std::size_t sourceFileLength, int line, const char *function,
               std::size_t functionLength, const std::string &text) {
  std::string out = timestamp();
  out += ' ';
  if (sourceFile != nullptr) {
    // The base name is enough to find the line; build paths are long.
    std::string file(sourceFile, sourceFileLength);
    const std::size_t slash = file.rfind('/');
    out.append(slash == std::string::npos ? file : file.substr(slash + 1));
    out += ':';
  } else {
    out += "line ";
  }
  out += std::to_string(line);
  out += ' ';
  out.append(function, functionLength);
  // The text ends the line; its control characters are escaped, so that a
  // text from the store (a SITINFO holding a line end) cannot start a line
  // of its own that reads like a trace line.
  if (!text.empty()) {
    out += ": ";
    out += visibleText(text.back() == '\n' ? text.substr(0, text.size() - 1) : text);
  }
  out += '\n';
  Writer &w = writer();
  if (w.holding && w.held.size() + out.size() <= kHeldLimit) {
    w.held += out;
    return;
  }
  if (w.holding) {
    writeAll(w.fd, w.held.data(), w.held.size());
    std::string().swap(w.held);
    w.holding = false;
    w.spilled = true;
  }
  writeAll(w.fd, out.data(), out.size());
}

void hold() {
  writer().holding = true;
  writer().spilled = false;
}

void release(bool keep) noexcept {
  Writer &w = writer();
  w.holding = false;
  if (keep) {
    writeAll(w.fd, w.held.data(), w.held.size());
  }
  std::string().swap(w.held);
  const bool undone = !keep && w.spilled && w.level != 0;
  w.spilled = false;
  if (undone) {
    // Too long to hold: the lines already written say what is undone.
    try {
      writeLine(__FILE__, std::strlen(__FILE__), __LINE__, __func__, std::strlen(__func__),
                "the run traced above is undone, to be made again answering each statement");
    } catch (...) {
      // No room for the line: the trace goes without it.
    }
  }
}

// printf-style, so that the compiler checks every call's format.
// NOLINTNEXTLINE(cert-dcl50-cpp)
void hostLine(int bit, const char *sourceFile, const char *function, int line, const char *format,
              ...) {
  if ((writer().level & bit) == 0) {
    return;
  }
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  writeLine(sourceFile, std::strlen(sourceFile), line, function, std::strlen(function), text);
}

}  // namespace edhost::tracing
