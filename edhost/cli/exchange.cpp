// SPDX-License-Identifier: Apache-2.0
#include "cli/exchange.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "cli/builtins.h"
#include "cli/commit.h"
#include "commandkit/internal/destinationlist.h"
#include "common/json.h"
#include "common/text.h"
#include "output/console.h"
#include "output/destinations.h"
#include "output/listing.h"
#include "output/table.h"
#include "services/display.h"
#include "services/tracing.h"
#include "store/history.h"
#include "store/staging.h"
#include "store/store.h"

namespace edhost {

// Writes a store's tables as one JSON document and reads such a document back into a store. An
// export takes its rows in one read transaction and reaches a named file through a temporary one
// beside it. An import parses the file as a stream into a staging table, compares the staged
// entries with the stored rows, shows the resulting plan and only then writes. Everything from
// staging to commit is one transaction, so a refusal on the way is a rollback. Faults and plan
// lines wait in temporary files, not in memory.
const char kExchangeFormat[] = "edhost-export";

namespace {

// Destinations stand first because situations name them: the export lists the tables in this order
// and the import writes rows in it. The deletions in importStore go the other way round, with a
// list of their own.
const StoreTable kTables[] = {StoreTable::destinations, StoreTable::situations};

// The lines of the plan shown at a terminal; --format gives it whole.
constexpr std::size_t kShownPlanLines = 40;

// True for a JSON integer: an optional minus, then digits without a leading zero. 0, -5 and -0
// pass; an empty text, a lone minus, 007 and 1.0 fail. The size is not looked at, so a caller that
// converts the text must watch for overflow, as columnFault does.
bool isInteger(const std::string &text) {
  const std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  return text.size() > start && text.find_first_not_of("0123456789", start) == std::string::npos &&
         (text[start] != '0' || text.size() == start + 1);
}

// --- export

// The value of a column as JSON: an integer as a number, NULL as null, a
// text by the one JSON writer.
void appendValue(std::string *out, const StoreColumn &column, const StoreValue &value) {
  // An integer column's text goes out bare only when it is a valid JSON number; a text such as 007
  // would break the document and is written as a quoted string.
  if (value.null) {
    *out += "null";
  } else if (column.kind == StoreColumn::Kind::integer && isInteger(value.text)) {
    *out += value.text;
  } else {
    appendJson(out, value.text);
  }
}

// False with the store's fault, or with why the stream failed and
// *unwritten set.
bool writeDocument(Store &store, std::FILE *stream, std::string *error, bool *unwritten) {
  Sink out(stream);
  std::string &text = out.text();
  // Stays 0 while the stream is sound. When readRows returns false, this tells a failed write,
  // whose cause it holds, from a fault of the store, which belongs in *error already.
  int failure = 0;
  text += "{\n  \"format\": \"";
  text += kExchangeFormat;
  text += "\",\n  \"version\": " + std::to_string(kExchangeVersion) + ",\n  \"store\": ";
  appendJson(&text, store.location());
  for (StoreTable table : kTables) {
    const std::vector<StoreColumn> &columns = storeColumns(table);
    text += ",\n  \"";
    text += storeTableName(table);
    text += "\": [";
    // Settles the separator and the closing bracket: the first row opens with a line break alone,
    // later ones with a comma before it. A table without rows closes at once, as [].
    bool first = true;
    const bool read = store.readRows(
        table,
        [&](const StoreRow &row) {
          text += first ? "\n    {" : ",\n    {";
          first = false;
          // A row's values come in the order of storeColumns, so c pairs each value with its
          // column name.
          for (std::size_t c = 0; c < columns.size(); ++c) {
            text += c > 0 ? ", \"" : "\"";
            text += columns[c].name;
            text += "\": ";
            appendValue(&text, columns[c], row[c]);
          }
          text += '}';
          out.pass();
          // The first write that fails ends the export, with its cause
          // kept before the store's calls change errno.
          if (std::ferror(stream) != 0) {
            // A failed stream may leave errno at 0; EIO is taken then, so that failure cannot be 0
            // after a failed write. Returning false stops readRows.
            failure = errno != 0 ? errno : EIO;
            return false;
          }
          return true;
        },
        error);
    if (!read) {
      if (failure != 0) {
        *error = std::strerror(failure);
        *unwritten = true;
        errno = failure;  // for the note of the failed output
      }
      return false;
    }
    text += first ? "]" : "\n  ]";
  }
  // For information: import does not read them.
  std::vector<Administrator> administrators;
  if (!store.administrators(&administrators, error)) {
    return false;
  }
  text += ",\n  \"administrators\": [";
  for (std::size_t i = 0; i < administrators.size(); ++i) {
    const Administrator &a = administrators[i];
    text += i > 0 ? ",\n    {\"account\": " : "\n    {\"account\": ";
    appendJson(&text, a.account);
    text += ", \"granted_by\": ";
    appendJson(&text, a.grantedBy);
    text += ", \"granted_at\": ";
    appendJson(&text, a.grantedAt);
    text += '}';
  }
  text += administrators.empty() ? "]\n}\n" : "\n  ]\n}\n";
  // The end of the document counts too: a full disk may show only when the last text is written.
  if (!out.finish()) {
    *error = std::strerror(errno != 0 ? errno : EIO);
    *unwritten = true;
    return false;
  }
  return true;
}

// Moves the written file to its name. Without force the name must still be
// free: a hard link fails where a file has appeared since it was checked,
// where a rename would replace it. A file system without hard links takes
// the rename after a last check.
bool putInPlace(const std::string &temporary, const std::string &output, bool force,
                bool *appeared) {
  if (!force) {
    // link makes the second name in one step or fails, so no other process can slip a file in
    // between a check and the move. Once both names exist the temporary one goes; finding it
    // already gone is no failure.
    if (::link(temporary.c_str(), output.c_str()) == 0) {
      return ::unlink(temporary.c_str()) == 0 || errno == ENOENT;
    }
    if (errno == EEXIST) {
      *appeared = true;
      return false;
    }
    // These errors say that a hard link cannot be had here, so the rename is tried. Others, such
    // as EACCES or ENOSPC, are real failures, and errno is left for the caller to report.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV) {
      return false;
    }
    struct stat info {};
    // lstat also sees a link that points nowhere, which the rename would replace.
    if (lstat(output.c_str(), &info) == 0) {
      *appeared = true;
      return false;
    }
  }
  return std::rename(temporary.c_str(), output.c_str()) == 0;
}

int exportUsage(const std::string &message) {
  say(stderr, "edhost export: %s\nUsage: edhost export [--output FILE [--force]] [STORE]\n",
      message.c_str());
  return kExitUsage;
}

}  // namespace

// Settles the options and the target before the store is opened, so that a usage error or a file
// in the way costs nothing. Then the rows are read in one transaction, which ends by rollback as
// nothing was changed, and last the finished file moves to its name.
int exportStore(const Options &options) {
  std::string output;
  bool force = false;
  std::vector<std::string> operands;
  const std::vector<std::string> &args = options.args;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string &arg = args[i];
    if (arg == "--output" || arg.compare(0, 9, "--output=") == 0) {
      // The bare --output has 8 characters, so a longer argument carries its value behind the = at
      // index 8. --output=a gives a; --output= gives an empty name, which is refused below. The
      // bare form takes the next argument whatever it looks like.
      if (arg.size() > 8) {
        output = arg.substr(9);
      } else if (i + 1 < args.size()) {
        output = args[++i];
      } else {
        return exportUsage("option --output needs a value");
      }
      if (output.empty()) {
        return exportUsage("--output needs a file name");
      }
    } else if (arg == "--force") {
      force = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return exportUsage("unknown option " + visibleText(arg));
    } else {
      operands.push_back(arg);
    }
  }
  if (!options.format.empty() && options.format != "json") {
    return exportUsage("export writes json only");
  }
  std::string name;
  std::string error;
  if (const int resolved = resolveStore(options, operands, &name, &error).status;
      resolved != kExitOk) {
    if (resolved == kExitUsage) {
      return exportUsage(error);
    }
    say(stderr, "edhost export: %s\n", error.c_str());
    return resolved;
  }
  struct stat info {};
  // lstat looks at the name itself and does not follow a link, so a link to a regular file is
  // refused as well. This early check spares a useless read of the store; without --force
  // putInPlace checks again at the end.
  if (!output.empty() && lstat(output.c_str(), &info) == 0) {
    // The file is replaced by renaming: a device, a pipe or a link there
    // would be replaced itself (as root, /dev/null too), not written to.
    if (!S_ISREG(info.st_mode)) {
      say(stderr, "edhost export: %s is not a regular file; export replaces only a regular file.\n",
          visibleText(output).c_str());
      return kExitCannotCreate;
    }
    if (!force) {
      say(stderr, "edhost export: %s exists; give --force to replace it.\n",
          visibleText(output).c_str());
      return kExitCannotCreate;
    }
  }
  int status = kExitOk;
  std::unique_ptr<Store> store = openStore(name, &status);
  if (store == nullptr) {
    return status;
  }
  StoreFault fault;
  // One snapshot: every row read as of one moment.
  if (!store->begin(false, &fault)) {
    say(stderr, "edhost: cannot read store %s: %s\n", visibleText(store->location()).c_str(),
        visibleText(fault.message).c_str());
    return kExitStoreFailure;
  }
  std::FILE *stream = stdout;
  std::string temporary;
  if (!output.empty()) {
    // Written beside the file and renamed over it at the end: the file is
    // either the old one or the whole new one.
    const std::size_t slash = output.rfind('/');
    // A rename works only within one file system, so the temporary file goes into the target's
    // directory: for dir/out.json the template is dir/.edhost-export-XXXXXX. A name without a
    // slash gives one in the current directory.
    temporary = (slash == std::string::npos ? std::string() : output.substr(0, slash + 1)) +
                ".edhost-export-XXXXXX";
    // mkstemp writes the chosen characters over the X's, so it needs a writable buffer with a
    // closing null byte. The real name is copied back once the stream is open.
    std::vector<char> path(temporary.begin(), temporary.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    if (fd < 0 || (stream = fdopen(fd, "w")) == nullptr) {
      say(stderr, "edhost export: cannot create a file beside %s: %s\n",
          visibleText(output).c_str(), std::strerror(errno));
      // A descriptor without a stream means that mkstemp worked and fdopen failed: the file exists
      // and has to go.
      if (fd >= 0) {
        ::close(fd);
        ::unlink(path.data());
      }
      std::string ignored;
      store->rollback(&ignored);
      return kExitCannotCreate;
    }
    temporary = path.data();
  }
  bool unwritten = false;
  const bool written = writeDocument(*store, stream, &error, &unwritten);
  // Said before the rollback, whose calls may change the errno that the note needs.
  if (unwritten && output.empty()) {
    noteWriteFailure(stdout);
  }
  std::string ignored;
  store->rollback(&ignored);
  // The store failed while it was read: said as the store's fault.
  const bool unread = !written && !unwritten;
  auto readFailed = [&]() {
    say(stderr, "edhost: cannot read store %s: %s\n", visibleText(store->location()).c_str(),
        visibleText(error).c_str());
    return kExitStoreFailure;
  };
  if (!output.empty()) {
    // The data is forced to disk before the name points to it, so that a crash after the move does
    // not leave a name with lost contents.
    const bool synced = written && fsync(fileno(stream)) == 0;
    // Closed whether or not the writing worked, so the stream is not leaked. The result counts,
    // because closing can be what reports a late write failure.
    const bool closed = std::fclose(stream) == 0;
    bool appeared = false;
    // The order of the tests matters: putInPlace runs only when the file was written, synced and
    // closed, so an incomplete document does not take the name.
    if (!written || !synced || !closed || !putInPlace(temporary, output, force, &appeared)) {
      if (appeared) {
        ::unlink(temporary.c_str());
        say(stderr,
            "edhost export: %s was made while the store was read; give --force to replace it.\n",
            visibleText(output).c_str());
        return kExitCannotCreate;
      }
      // An empty text means that the document was written and a later step failed, which left only
      // errno. It is read before the unlink below can change it.
      if (error.empty()) {
        error = std::strerror(errno);
      }
      ::unlink(temporary.c_str());
      if (unread) {
        return readFailed();
      }
      say(stderr, "edhost export: cannot write %s: %s\n", visibleText(output).c_str(),
          visibleText(error).c_str());
      return kExitCannotWrite;
    }
    return kExitOk;
  }
  // A failed write to standard output was reported above, so only its exit status is left to give.
  if (!written) {
    return unread ? readFailed() : kExitCannotWrite;
  }
  return kExitOk;
}

namespace {

// --- import

std::string placeOf(StoreTable table, std::size_t index) {
  return std::string(storeTableName(table)) + "[" + std::to_string(index) + "]";
}

// Why the text cannot be the column's value, or empty. The checks that
// create and edit make of a value, then the store's own limits.
std::string columnFault(const StoreColumn &column, const std::string &text) {
  // Bad text is refused before anything measures or converts it. An integer column is then judged
  // by its range alone, a text column by its length and, where it has one, its list of allowed
  // values.
  std::string fault = valueFault(text);
  if (!fault.empty()) {
    return fault;
  }
  if (column.kind == StoreColumn::Kind::integer) {
    const bool id = std::strcmp(column.name, "ID") == 0;
    const long long low = id ? 0 : 1;
    const long long high = id ? 999 : 2147483647;
    // strtoll tells of an overflow through errno, so that is cleared first. Text that is no
    // integer becomes low - 1 and fails the range test: for an ID, abc gives -1, which is below 0.
    // An ID of 1000 fails at the other end, above 999.
    errno = 0;
    const long long n = isInteger(text) ? std::strtoll(text.c_str(), nullptr, 10) : low - 1;
    if (errno != 0 || n < low || n > high) {
      return "must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    }
    return std::string();
  }
  if (text.size() < column.minBytes) {
    return "must not be empty";
  }
  // A maxBytes of 0 means that no limit is checked. Sizes are bytes, so text outside ASCII reaches
  // the limit with fewer characters.
  if (column.maxBytes > 0 && text.size() > column.maxBytes) {
    return "is " + std::to_string(text.size()) + " bytes long; the store holds at most " +
           std::to_string(column.maxBytes);
  }
  if (column.oneOf != nullptr) {
    const std::vector<std::string> allowed = splitText(column.oneOf, '|');
    if (std::find(allowed.begin(), allowed.end(), text) == allowed.end()) {
      // The one character at index 1 is swapped for the word, so Y|N reads Y or N. This suits a
      // list of two values whose first is one character long; another kind of list needs its own
      // wording.
      return std::string("must be ") + std::string(column.oneOf).replace(1, 1, " or ");
    }
  }
  return std::string();
}

// The text a JSON value gives a column: a string, {"bytes": BASE64}, an
// integer column's number; false with the fault.
bool columnText(const StoreColumn &column, const JsonValue &value, StoreValue *out,
                std::string *fault) {
  using Type = JsonValue::Type;
  // Only the JSON form is judged here; whether the text suits the column is left to columnFault. A
  // number such as 1.5 for an integer column therefore passes here and fails there.
  out->null = false;
  if (value.type == Type::null && column.nullable) {
    out->null = true;
    out->text.clear();
    return true;
  }
  if (value.type == Type::number && column.kind == StoreColumn::Kind::integer) {
    out->text = value.text;
    return true;
  }
  if (value.type == Type::string) {
    out->text = value.text;
    return true;
  }
  // The object counts as bytes only when that is its sole member; with a second member it is
  // refused as a wrong type.
  const JsonValue *bytes =
      value.type == Type::object && value.members.size() == 1 ? value.member("bytes") : nullptr;
  if (bytes != nullptr && bytes->type == Type::string) {
    if (!fromBase64(bytes->text, &out->text)) {
      *fault = "\"bytes\" is not base64";
      return false;
    }
    return true;
  }
  *fault = std::string("must be ") +
           (column.kind == StoreColumn::Kind::integer ? "a number"
            : column.nullable                         ? "a string or null"
                                                      : "a string") +
           ", not " + jsonTypeName(value.type);
  return false;
}

// Checks one entry of the file and makes it; every fault goes to faults
// with its place. One function, for every check of an entry.
void readEntry(StoreTable table, std::size_t index, const JsonValue &value, StagedEntry *entry,
               std::vector<std::string> *faults) {
  const std::string place = placeOf(table, index);
  const std::vector<StoreColumn> &columns = storeColumns(table);
  entry->table = table;
  entry->index = index;
  // The caller uses one entry object for a whole array, so the fields are reset first. row and
  // given get one slot for each column, which lets later code index them even after a fault.
  entry->row.assign(columns.size(), StoreValue());
  entry->given.assign(columns.size(), false);
  entry->listGiven = false;
  entry->list.clear();
  if (value.type != JsonValue::Type::object) {
    faults->push_back(place + ": must be an object, not " + jsonTypeName(value.type));
    return;
  }
  // A fault does not end the loop, so one pass reports the faults of all the entry's members.
  for (const auto &member : value.members) {
    const std::string at = place + "." + visibleText(member.first);
    // For a situation, destinations is no column but another form of the list inside SITINFO.
    // listGiven is set for an empty array too: that asks for an empty list, while a member left
    // out asks for nothing.
    if (table == StoreTable::situations && member.first == "destinations") {
      entry->listGiven = true;
      if (member.second.type != JsonValue::Type::array) {
        faults->push_back(at + ": must be an array of destination IDs");
        continue;
      }
      for (std::size_t i = 0; i < member.second.items.size(); ++i) {
        const JsonValue &item = member.second.items[i];
        std::string text = item.text;
        // An ID may be given as 5 or as "5"; both become the text 5. A number that is no integer,
        // such as 1.5, is refused as a wrong type.
        if (item.type == JsonValue::Type::number && isInteger(item.text)) {
          text = item.text;
        } else if (item.type != JsonValue::Type::string) {
          faults->push_back(at + "[" + std::to_string(i) + "]: must be a string, not " +
                            jsonTypeName(item.type));
          continue;
        }
        const std::string fault = valueFault(text);
        // These characters separate the parts of a SITINFO. An ID such as 1;X=2 would add an entry
        // of its own once withList joins the list into the text.
        if (!fault.empty() || text.empty() || text.find_first_of(",;=") != std::string::npos) {
          faults->push_back(at + "[" + std::to_string(i) +
                            "]: " + (fault.empty() ? "is not a destination entry" : fault));
          continue;
        }
        entry->list.push_back(text);
      }
      continue;
    }
    std::size_t c = 0;
    while (c < columns.size() && member.first != columns[c].name) {
      ++c;
    }
    if (c == columns.size()) {
      faults->push_back(at + ": no such column");
      continue;
    }
    std::string fault;
    // columnFault sees only texts: a null that the column allows needs no further check, and a
    // value of the wrong type has its fault already.
    if (columnText(columns[c], member.second, &entry->row[c], &fault) && !entry->row[c].null) {
      fault = columnFault(columns[c], entry->row[c].text);
    }
    if (!fault.empty()) {
      faults->push_back(at + ": ");
      faults->back() += fault;
      continue;
    }
    // Set only for a value that passed. A faulty one stays ungiven, and the default fills its slot
    // below.
    entry->given[c] = true;
  }
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // A required column with a bad value is ungiven too. It does stand in the object, so asking
    // value.member keeps it from being reported as missing on top of its own fault.
    if (columns[c].required && !entry->given[c] && value.member(columns[c].name) == nullptr) {
      faults->push_back(place + "." + columns[c].name + ": is missing");
    }
  }
  // Column 1 of a situation is SITINFO. The order counts: a list of 1 and 2 does not agree with
  // TDST=2,1. When readDestinationEntries returns false nothing is compared, and stepOf later
  // writes the given list in.
  if (entry->listGiven && entry->given[1]) {
    std::vector<std::string> inSitinfo;
    if (readDestinationEntries(entry->row[1].text, &inSitinfo) && inSitinfo != entry->list) {
      faults->push_back(place + ".destinations: does not agree with the TDST entry of SITINFO");
    }
  }
  // The row it makes when it is created: the columns left out take their
  // defaults; a destination's ID as the store shows it.
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (!entry->given[c]) {
      entry->row[c].null = columns[c].defaultValue == nullptr;
      entry->row[c].text = columns[c].defaultValue != nullptr ? columns[c].defaultValue : "";
    }
  }
  if (table == StoreTable::destinations && entry->given[0]) {
    // The number is written anew, so that -0, which columnFault lets through as 0, becomes 0 and
    // matches the stored key. Only a given ID is converted, as others have not passed the check.
    entry->row[0].text = std::to_string(std::strtol(entry->row[0].text.c_str(), nullptr, 10));
  }
}

// The SITINFO with the list as its destination entry, in the form the
// command libraries read: the first TDST entry rewritten, later ones
// dropped, each entry followed by ";".
std::string withList(const std::string &sitinfo, const std::vector<std::string> &list) {
  // With the list 1 and 2, A=1;TDST=3;B=2;TDST=4 becomes A=1;TDST=1,2;B=2; and an empty SITINFO
  // becomes TDST=1,2; alone. An empty list still leaves an entry, TDST=; with nothing after the
  // equals sign.
  std::string tdst = "TDST=";
  for (std::size_t i = 0; i < list.size(); ++i) {
    tdst += (i > 0 ? "," : "") + list[i];
  }
  std::string out;
  bool placed = false;
  for (const std::string &piece : splitText(sitinfo, ';')) {
    if (piece.empty()) {
      continue;
    }
    if (isDestinationEntry(piece.c_str())) {
      if (!placed) {
        out += tdst + ";";
        placed = true;
      }
      continue;
    }
    out += piece + ";";
  }
  return placed ? out : out + tdst + ";";
}

// Texts kept in a file of their own until they are shown: every fault of
// a file of any size is reported, and the plan shown whole, with none of
// them held in memory.
class Spool {
 public:
  // A file that cannot be opened is not reported here. Its errno is kept at once, and the first
  // add marks the texts as lost.
  Spool() : file_(std::tmpfile()), error_(file_ == nullptr ? errno : 0) {}
  ~Spool() {
    if (file_ != nullptr) {
      (void)std::fclose(file_);
    }
  }
  Spool(const Spool &) = delete;
  Spool &operator=(const Spool &) = delete;
  void add(const std::string &text) {
    // Counted before the write, so size() and empty() stay right when the texts are lost. An
    // import whose faults could not be kept is thus still refused.
    ++count_;
    // Each text is stored as its length and then its bytes, so line breaks and null bytes inside
    // it do no harm. The native form of the length is enough, as the same process reads it back.
    const std::size_t size = text.size();
    if (!lost_ && (file_ == nullptr || std::fwrite(&size, sizeof size, 1, file_) != 1 ||
                   std::fwrite(text.data(), 1, size, file_) != size)) {
      lose();
    }
  }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  bool lost() const { return lost_; }
  // Hands on each text in the order added; false when they could not be
  // kept or read back.
  bool each(const std::function<void(const std::string &)> &take) {
    // An empty spool succeeds without touching its file, even when that could not be opened.
    if (count_ == 0) {
      return true;
    }
    if (lost_ || std::fseek(file_, 0, SEEK_SET) != 0) {
      return lose();
    }
    std::string text;
    for (std::size_t i = 0; i < count_; ++i) {
      std::size_t size = 0;
      if (std::fread(&size, sizeof size, 1, file_) != 1) {
        return lose();
      }
      text.resize(size);
      if (size > 0 && std::fread(&text[0], 1, size, file_) != size) {
        return lose();
      }
      // take must not add to this same spool: a write here would land in the middle of the
      // reading. Adding to another spool is fine.
      take(text);
    }
    // Goes back to the end, so that a later add appends. C also asks for a repositioning between
    // reading from a stream and writing to it.
    return std::fseek(file_, 0, SEEK_END) == 0 || lose();
  }
  // Why the texts could not be kept or read back.
  std::string why() const {
    // A read that meets the end of the file need not set errno, so EIO is named when no cause is
    // known.
    return std::string("a temporary file failed: ") + std::strerror(error_ != 0 ? error_ : EIO);
  }

 private:
  // The first failure stays: a later one may be only its consequence.
  bool lose() {
    // Without a file the cause is the one that the constructor kept, and errno may by now belong
    // to something else.
    if (!lost_ && file_ != nullptr) {
      error_ = errno;
    }
    lost_ = true;
    return false;
  }
  std::FILE *file_;
  int error_;
  std::size_t count_ = 0;
  bool lost_ = false;
};

// Reads the document, handing on each entry of its arrays as it is read;
// every fault of an entry goes to faults with its place.
bool readDocument(std::FILE *in, const std::function<bool(const StagedEntry &)> &take,
                  Spool *faults, std::string *error) {
  // Two kinds of trouble are kept apart. Broken JSON, a foreign format or another version ends the
  // reading through *error; a bad entry goes to faults and the reading goes on. When take returns
  // false, *error is left as it was, so the caller must know that reason itself.
  JsonReader reader(in);
  std::string name;
  bool done = false;
  bool formatSeen = false;
  bool versionSeen = false;
  std::set<std::string> seen;
  if (!reader.beginObject()) {
    *error = reader.error();
    return false;
  }
  for (;;) {
    if (!reader.nextMember(&name, &done)) {
      *error = reader.error();
      return false;
    }
    if (done) {
      break;
    }
    // As in any object of the file: a second array of a table would give
    // two entries one place.
    if (!seen.insert(name).second) {
      *error = "the member \"" + visibleText(name) + "\" is given twice";
      return false;
    }
    const StoreTable *table = nullptr;
    for (const StoreTable &t : kTables) {
      // Keeps an earlier match when the next table's name differs. The pointer goes into the
      // static kTables, so it outlives the loop.
      table = name == storeTableName(t) ? &t : table;
    }
    if (table != nullptr) {
      if (!reader.beginArray()) {
        *error = reader.error();
        return false;
      }
      JsonValue item;
      StagedEntry entry;
      std::vector<std::string> found;
      for (std::size_t index = 0;; ++index) {
        if (!reader.nextItem(&done) || (!done && !reader.value(&item))) {
          *error = reader.error();
          return false;
        }
        if (done) {
          break;
        }
        found.clear();
        readEntry(*table, index, item, &entry, &found);
        for (const std::string &f : found) {
          faults->add(f);
        }
        // A faulty entry is handed on like a sound one, so a true result does not mean sound
        // entries: the caller must look at faults as well.
        if (!take(entry)) {
          return false;
        }
      }
      continue;
    }
    JsonValue value;
    if (!reader.value(&value)) {
      *error = reader.error();
      return false;
    }
    // The members may come in any order, so format and version may be judged after whole tables
    // were handed on. The caller must not act on the entries for good before this method has
    // returned true.
    if (name == "format") {
      formatSeen = true;
      if (value.type != JsonValue::Type::string || value.text != kExchangeFormat) {
        *error =
            std::string("not an edhost export (its \"format\" is not \"") + kExchangeFormat + "\")";
        return false;
      }
    } else if (name == "version") {
      versionSeen = true;
      if (value.type != JsonValue::Type::number || value.text != std::to_string(kExchangeVersion)) {
        *error = "of format version " + visibleText(value.text) + "; this edhost reads version " +
                 std::to_string(kExchangeVersion);
        return false;
      }
    } else if (name != "store" && name != "administrators") {
      faults->add(visibleText(name) + ": no such part of an export");
    }
  }
  if (!reader.end()) {
    *error = reader.error();
    return false;
  }
  if (!formatSeen || !versionSeen) {
    *error = std::string("not an edhost export (it has no \"") +
             (formatSeen ? "version" : "format") + "\")";
    return false;
  }
  return true;
}

// One step of the plan.
struct Step {
  enum class Action { create, change, remove, keep, conflict } action;
  StoreTable table;
  std::string key;
  StoreRow before;  // of change, remove, keep and conflict
  StoreRow after;   // of create, change and conflict
};

// These words are data as well as text: they appear in the json, csv and tsv records of the plan,
// so a new wording changes that output too.
const char *actionName(Step::Action a) {
  switch (a) {
    case Step::Action::create:
      return "create";
    case Step::Action::change:
      return "change";
    case Step::Action::remove:
      return "delete";
    case Step::Action::keep:
      return "keep";
    case Step::Action::conflict:
      return "differs";
  }
  return "";
}

// The quotes tell a text from a missing value: the text NULL is shown as 'NULL', a null as NULL.
std::string shownValue(const StoreValue &v) {
  return v.null ? "NULL" : "'" + visibleText(v.text) + "'";
}

// "COLUMN: before -> after" for each column that differs.
std::vector<std::string> differences(const Step &step) {
  // Both rows must have all the columns, so this suits only change and conflict; the other actions
  // may leave before or after empty.
  std::vector<std::string> out;
  const std::vector<StoreColumn> &columns = storeColumns(step.table);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (step.before[c] != step.after[c]) {
      out.push_back(std::string(columns[c].name) + ": " + shownValue(step.before[c]) + " -> " +
                    shownValue(step.after[c]));
    }
  }
  return out;
}

std::string singular(StoreTable table) {
  return table == StoreTable::destinations ? "destination" : "situation";
}

// The step an entry makes of the stored row (nullptr: none): false when it
// changes nothing. Left out: the default of a new row, the stored value of
// a row changed; a destination list given on its own is written into the
// SITINFO (rewritten then set).
bool stepOf(const StagedEntry &e, const StoreRow *stored, bool replacing, Step *step,
            bool *rewritten) {
  // Works out a step from its arguments alone and writes nothing, so importStore can call it for
  // the plan and again while writing. For a stored row only the given columns replace values: the
  // defaults that readEntry filled in count for a new row alone.
  step->table = e.table;
  step->key = e.row[0].text;
  step->before = stored != nullptr ? *stored : StoreRow();
  step->after = stored != nullptr ? *stored : e.row;
  if (stored != nullptr) {
    for (std::size_t c = 0; c < e.row.size(); ++c) {
      if (e.given[c]) {
        step->after[c] = e.row[c];
      }
    }
  }
  *rewritten = false;
  // The list is compared with the one in the resulting SITINFO. A text that already holds the same
  // list keeps its spelling, so no change is planned for its form alone.
  if (e.table == StoreTable::situations && e.listGiven) {
    std::vector<std::string> current;
    if (!readDestinationEntries(step->after[1].text, &current) || current != e.list) {
      step->after[1].text = withList(step->after[1].text, e.list);
      *rewritten = true;
    }
  }
  if (stored == nullptr) {
    step->action = Step::Action::create;
    return true;
  }
  // Without --replace or --exact a differing row is a conflict, which is shown but not written.
  // The action is set even when the rows are equal, so a caller must ignore the step after a false
  // result.
  step->action = replacing ? Step::Action::change : Step::Action::conflict;
  return step->before != step->after;
}

// The plan's lines for a terminal, kept until they are shown: at most
// kShownPlanLines when capped.
class PlanTable {
 public:
  PlanTable(bool capped, Spool *out) : capped_(capped), out_(out) {}
  void add(const Step &step) {
    const std::string what = std::string(actionName(step.action)) + " " + singular(step.table) +
                             " " + visibleText(step.key);
    switch (step.action) {
      case Step::Action::create:
      case Step::Action::remove:
        line(what);
        break;
      case Step::Action::keep:
        line(what + " (the default destination 0 is never deleted)");
        break;
      case Step::Action::change:
      case Step::Action::conflict:
        line(what + ":");
        for (const std::string &d : differences(step)) {
          line("    " + d);
        }
        break;
    }
  }
  // What was not kept, said after the lines.
  void finish() const {
    if (lines_ > out_->size()) {
      say(stdout, "  ... and %zu more lines; --format json, csv or tsv shows the whole plan.\n",
          lines_ - out_->size());
    }
  }

 private:
  void line(const std::string &text) {
    ++lines_;
    if (!capped_ || lines_ <= kShownPlanLines) {
      out_->add(text);
    }
  }
  bool capped_;
  Spool *out_;
  std::size_t lines_ = 0;
};

// The plan's records: one a step, or a changed column of one.
void emitRecords(const Step &step, const std::function<void(const RecordRow &row)> &emit) {
  // A record has six values, in the order of the column names in importStore. That method keeps
  // the plan value by value and cuts it into rows again, so both places must change together.
  auto record = [&](const char *column, const std::string &before, const std::string &after) {
    emit({RecordValue::of(actionName(step.action)), RecordValue::of(storeTableName(step.table)),
          RecordValue::of(step.key), RecordValue::of(column), RecordValue::of(before),
          RecordValue::of(after)});
  };
  // A step that compares no columns still gives one record, with its last three values empty.
  if (step.action != Step::Action::change && step.action != Step::Action::conflict) {
    record("", "", "");
    return;
  }
  const std::vector<StoreColumn> &columns = storeColumns(step.table);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (step.before[c] != step.after[c]) {
      record(columns[c].name, step.before[c].text, step.after[c].text);
    }
  }
}

int importUsage(const std::string &message) {
  say(stderr,
      "edhost import: %s\nUsage: edhost import FILE|- [--replace|--exact] [--allow-missing] "
      "[STORE]\n",
      message.c_str());
  return kExitUsage;
}

}  // namespace

// Runs in stages: options, administrator check, staging the file, comparing and planning, showing
// the plan, asking, writing, commit. Any of them may end the import, and up to the writing stage
// only the staging table has been filled.
int importStore(const Options &options) {
  bool replace = false;
  bool exact = false;
  bool allowMissing = false;
  std::vector<std::string> operands;
  for (const std::string &arg : options.args) {
    if (arg == "--replace") {
      replace = true;
    } else if (arg == "--exact") {
      exact = true;
    } else if (arg == "--allow-missing") {
      allowMissing = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return importUsage("unknown option " + visibleText(arg));
    } else {
      operands.push_back(arg);
    }
  }
  if (replace && exact) {
    return importUsage("--replace and --exact are two modes; give one");
  }
  ListFormat format = ListFormat::table;
  if (!options.format.empty() && !parseListFormat(options.format, &format)) {
    return importUsage("unknown format " + visibleText(options.format) +
                       " (table, json, csv or tsv)");
  }
  if (operands.empty()) {
    return importUsage("name the file to import, or - for standard input");
  }
  // The first operand is the file; the rest goes to resolveStore to name the store. A lone -
  // arrives here as an operand because the option test asks for more than one character.
  const std::string file = operands[0];
  operands.erase(operands.begin());
  std::string name;
  std::string error;
  if (const int resolved = resolveStore(options, operands, &name, &error).status;
      resolved != kExitOk) {
    if (resolved == kExitUsage) {
      return importUsage(error);
    }
    say(stderr, "edhost import: %s\n", error.c_str());
    return resolved;
  }
  const bool fromInput = file == "-";
  const std::string shownFile = fromInput ? "standard input" : visibleText(file);
  std::FILE *in = fromInput ? stdin : std::fopen(file.c_str(), "r");
  if (in == nullptr) {
    say(stderr, "edhost import: cannot open %s: %s\n", shownFile.c_str(), std::strerror(errno));
    return kExitNoStore;
  }
  // Closes the file on every way out of the method, but leaves standard input open.
  struct Close {
    std::FILE *in;
    bool mine;
    ~Close() {
      if (mine) {
        (void)std::fclose(in);
      }
    }
  } closeIn{in, !fromInput};

  int status = kExitOk;
  std::unique_ptr<Store> store = openStore(name, &status);
  if (store == nullptr) {
    return status;
  }
  store->setClaim(history::claimOf("import", options.args));
  const std::string where = visibleText(store->location());
  bool listed = false;
  // Asked before the transaction begins, so an account that is refused neither starts a change of
  // the store nor has its file read.
  if (!store->isAdministrator(store->account(), &listed, &error)) {
    say(stderr, "edhost: cannot read the administrators of %s: %s\n", where.c_str(),
        visibleText(error).c_str());
    return kExitStoreFailure;
  }
  if (!listed) {
    say(stderr, "edhost: %s %s is not an administrator of %s; ask an administrator to import.\n",
        store->accountKind(), shownName(store->account()).c_str(), where.c_str());
    return kExitNotPermitted;
  }
  StoreFault fault;
  if (!store->begin(true, &fault)) {
    say(stderr, "edhost: cannot change store %s: %s\n", where.c_str(),
        visibleText(fault.message).c_str());
    return kExitStoreFailure;
  }
  // From here on a return before the commit has to roll back first, through abandon or through one
  // of the two helpers below that call it.
  auto abandon = [&]() {
    std::string ignored;
    store->rollback(&ignored);
  };
  // Reports the text in error, so the call that failed must have filled it.
  auto storeFailed = [&]() {
    say(stderr, "edhost: store %s failed: %s; nothing was changed.\n", where.c_str(),
        visibleText(error).c_str());
    abandon();
    return kExitStoreFailure;
  };
  auto refuse = [&](Spool &faults, const char *one, const char *many) {
    // The rollback comes first, so the transaction is not held open while a long list of faults is
    // printed.
    abandon();
    say(stderr, "edhost import: %s: %zu %s:\n", shownFile.c_str(), faults.size(),
        faults.size() == 1 ? one : many);
    if (!faults.each([](const std::string &f) { say(stderr, "  %s\n", f.c_str()); })) {
      say(stderr, "  (they could not be kept to be listed: %s)\n", faults.why().c_str());
    }
    say(stderr, "Nothing was changed.\n");
    return kExitUsage;
  };

  // The file, read once into the store's temporary table of this
  // transaction.
  Staging staging(*store);
  Spool faults;
  bool staged = store->intact(&error) && staging.create(&error);
  if (!staged) {
    return storeFailed();
  }
  std::string unread;
  // The reading can end early for two reasons. staged turns false when the store fails to take an
  // entry, with the reason in error; otherwise unread has the file's fault. staged must be asked
  // first, because unread is empty in the former case.
  const bool read = readDocument(
      in, [&](const StagedEntry &e) { return staged = staging.add(e, &error); }, &faults, &unread);
  if (!staged) {
    return storeFailed();
  }
  if (!read) {
    abandon();
    say(stderr, "edhost import: %s: %s; nothing was changed.\n", shownFile.c_str(), unread.c_str());
    return kExitUsage;
  }
  // Repeated keys can be sought only once the whole file is staged. They have to be refused, as
  // the counts and isDefault below reckon with one entry for each key.
  if (!staging.finish(&error) ||
      !staging.eachRepeat(
          [&](const StagedEntry &e) {
            faults.add(placeOf(e.table, e.index) + "." + storeColumns(e.table)[0].name + ": " +
                       visibleText(e.row[0].text) + " is given more than once");
          },
          &error)) {
    return storeFailed();
  }
  // Refused before the comparison with the store, so stepOf sees only entries whose values passed
  // their checks.
  if (!faults.empty()) {
    return refuse(faults, "bad entry", "bad entries");
  }

  // The check of every entry against its row in the store, and what the
  // plan holds.
  std::map<std::string, StoreRow> storeDestinations;  // at most 1,000
  std::vector<std::string> fileDestinations;
  if (!store->readRows(
          StoreTable::destinations,
          [&](const StoreRow &row) {
            storeDestinations.emplace(row[0].text, row);
            return true;
          },
          &error) ||
      !staging.destinationKeys(&fileDestinations, &error)) {
    return storeFailed();
  }
  // The destinations there will be.
  std::set<std::string> ids(fileDestinations.begin(), fileDestinations.end());
  // With 0, 1 and 2 in the store and 2 and 3 in the file, a plain import ends with 0, 1, 2 and 3.
  // --exact ends with 0, 2 and 3, as 1 will be deleted and 0 stays.
  for (const auto &d : storeDestinations) {
    if (!exact || d.first == "0") {
      ids.insert(d.first);
    }
  }
  const bool replacing = replace || exact;
  Spool missing;
  Spool conflicts;
  std::map<std::string, bool> isDefault;  // of the destinations the plan writes
  std::size_t changes = 0;
  // Indexed by the StoreTable value first. The closing message takes row 0 for destinations and
  // row 1 for situations, so the enumerators must keep these values.
  std::size_t counts[2][3] = {};  // created, changed, deleted of each table
  std::size_t steps = 0;
  // The plan as the check finds it: the entries in file order, then (with
  // --exact) the rows the file lacks; shown once the check has passed.
  Spool plan;
  // The cap holds only at a terminal; a table sent to a file or a pipe is kept whole.
  PlanTable planTable(format == ListFormat::table && isatty(STDOUT_FILENO) != 0, &plan);
  auto planned = [&](const Step &s) {
    ++steps;
    if (format == ListFormat::table) {
      planTable.add(s);
    } else {
      emitRecords(s, [&](const RecordRow &row) {
        for (const RecordValue &v : row) {
          plan.add(v.text);
        }
      });
    }
  };
  Step step;
  bool rewritten = false;
  const bool checked = staging.eachEntry(
      nullptr,
      [&](std::size_t ordinal, const StagedEntry &e, const StoreRow *stored) {
        const bool changing = stepOf(e, stored, replacing, &step, &rewritten);
        const std::string place = placeOf(e.table, e.index);
        if (rewritten) {
          // readEntry checked the list and the SITINFO apart. Only the joined text shows whether
          // it still fits the column.
          const std::string tooLong = columnFault(storeColumns(e.table)[1], step.after[1].text);
          if (!tooLong.empty()) {
            faults.add(place + ".destinations: the SITINFO it makes " + tooLong);
          }
          // Hands the joined text to the staged entry, so that the writes further down work with
          // the SITINFO that was planned and checked.
          if (!staging.setSitinfo(ordinal, step.after[1].text, &error)) {
            return false;
          }
        }
        // Looks at the row as it would be, and before unchanged entries return. A stored situation
        // that the file merely repeats is therefore checked for unknown destinations as well.
        if (e.table == StoreTable::situations) {
          std::vector<std::string> list;
          readDestinationEntries(step.after[1].text, &list);
          for (const std::string &id : list) {
            if (ids.count(id) == 0) {
              missing.add(place + (e.listGiven ? ".destinations" : ".SITINFO") +
                          ": its destination list names " + visibleText(id) +
                          ", which is neither in the store nor in the file");
            }
          }
        }
        if (!changing) {
          return true;
        }
        planned(step);
        // A conflict enters the plan but not the counts, as it will not be written.
        if (step.action == Step::Action::conflict) {
          conflicts.add(std::string(storeTableName(e.table)) + " " + visibleText(step.key) +
                        ": exists with other values");
        } else {
          ++changes;
          ++counts[static_cast<int>(e.table)][step.action == Step::Action::create ? 0 : 1];
          if (e.table == StoreTable::destinations) {
            // Column 4 is DEFAULTSRVR. Only rows to be written are recorded; for a conflict the
            // stored flag counts below.
            isDefault[step.key] = step.after[4].text == "Y";
          }
        }
        return true;
      },
      [](std::size_t) { return true; }, &error);
  if (!checked) {
    return storeFailed();
  }
  // One default destination at most, among the destinations there will be.
  for (const auto &d : storeDestinations) {
    // Destinations that the plan does not write keep their stored flag. If 1 is the default in the
    // store and the file creates 2 with Y, both count and the import is refused; if the file also
    // changes 1 to N, one is left.
    if (ids.count(d.first) != 0 && isDefault.count(d.first) == 0) {
      isDefault[d.first] = d.second[4].text == "Y";
    }
  }
  std::size_t defaultsAfter = 0;
  for (const auto &d : isDefault) {
    defaultsAfter += d.second ? 1 : 0;
  }
  if (defaultsAfter > 1) {
    faults.add("destinations: more than one would be the default (DEFAULTSRVR 'Y')");
  }
  if (exact) {
    for (StoreTable t : kTables) {
      if (!staging.eachAbsent(
              t,
              [&](const std::string &key) {
                // Destination 0 is shown as kept but not counted, so a file that lacks nothing
                // else leaves changes at 0.
                const bool kept = t == StoreTable::destinations && key == "0";
                Step absent{kept ? Step::Action::keep : Step::Action::remove, t, key, {}, {}};
                planned(absent);
                changes += kept ? 0 : 1;
                counts[static_cast<int>(t)][2] += kept ? 0 : 1;
                return true;
              },
              [](const std::vector<std::string> &) { return true; }, &error)) {
        return storeFailed();
      }
    }
  }
  // Destination lists that name what is not there, even when what they
  // name could not be kept to be listed.
  if (!missing.empty() && !allowMissing &&
      !missing.each([&](const std::string &m) { faults.add(m); })) {
    faults.add(std::to_string(missing.size()) +
               " destination lists name destinations that are neither in the store nor in the "
               "file (" +
               missing.why() + ")");
  }
  if (!faults.empty()) {
    return refuse(faults, "bad entry", "bad entries");
  }
  // Unknown destinations get this far only with --allow-missing; without it they became faults
  // above and the import was refused.
  if (!missing.each(
          [](const std::string &m) { say(stderr, "edhost import: warning: %s\n", m.c_str()); })) {
    say(stderr,
        "edhost import: warning: %zu destination lists name destinations that are neither in the "
        "store nor in the file; they could not be listed (%s)\n",
        missing.size(), missing.why().c_str());
  }

  if (format != ListFormat::table) {
    const std::vector<std::string> columns{"action", "table", "key", "column", "before", "after"};
    RecordSection section{"plan", columns, [&](const std::function<void(const RecordRow &)> &emit) {
                            // The plan holds one value a text, so two records are 12 texts. Each
                            // goes into the next slot, and the sixth completes a row, which is
                            // emitted and then filled anew.
                            RecordRow row(columns.size());
                            std::size_t at = 0;
                            return plan.each([&](const std::string &text) {
                              row[at] = RecordValue::of(text);
                              if (++at == row.size()) {
                                emit(row);
                                at = 0;
                              }
                            });
                          }};
    const bool shown = writeRecords(stdout, store->location(), {section}, format);
    // The spool is asked as well as the writer, and named first: when the plan could not be read
    // back, the output is not to blame.
    if (!shown || plan.lost()) {
      abandon();
      if (plan.lost()) {
        say(stderr, "edhost import: the plan could not be kept: %s; nothing was changed.\n",
            plan.why().c_str());
      } else {
        noteWriteFailure(stdout);
      }
      return kExitCannotWrite;
    }
  } else if (steps > 0) {
    say(stdout, "Plan for %s:\n", where.c_str());
    if (!plan.each([](const std::string &line) { say(stdout, "  %s\n", line.c_str()); })) {
      abandon();
      say(stderr, "edhost import: the plan could not be kept: %s; nothing was changed.\n",
          plan.why().c_str());
      return kExitCannotWrite;
    }
    planTable.finish();
  }
  // Comes after the plan, so the user has seen which columns differ before the import is refused.
  if (!conflicts.empty()) {
    return refuse(conflicts, "entry exists with other values (give --replace to change it)",
                  "entries exist with other values (give --replace to change them)");
  }
  // In the record formats standard output carries only the plan, so this message and those after
  // it go to standard error there.
  if (changes == 0) {
    abandon();
    say(format == ListFormat::table ? stdout : stderr,
        "Nothing to change: %s already holds what %s gives.\n", where.c_str(), shownFile.c_str());
    return kExitOk;
  }
  // The dry run ends after the checks and the plan but before the question, so it needs no answer
  // and finds the same bad entries as a real import.
  if (options.dryRun) {
    abandon();
    say(format == ListFormat::table ? stdout : stderr,
        "Dry run: %zu change%s planned; nothing was changed.\n", changes, changes == 1 ? "" : "s");
    return kExitOk;
  }
  if (!options.yes) {
    // This value stands when the question is not asked: under --no-input, or when standard input
    // was the file itself and can hold no answer.
    Answer answer = Answer::forbidden;
    if (!options.noInput && !fromInput) {
      // The plan may still be in the buffer; it has to be on the screen before the question about
      // it.
      flush(stdout);
      Answering answering;
      answering.goAhead = "import";
      answering.stop = "change nothing";
      answer = askYesNo(
          "Make these " + std::to_string(changes) + " changes to " + where + "? [y/n] ", answering);
      closePromptLine();
    }
    // A spoken no is a choice and has its own exit status. No answer at all is a usage error whose
    // message points to --yes.
    if (answer != Answer::yes) {
      abandon();
      if (answer == Answer::no) {
        say(stderr, "Nothing was changed.\n");
        return kExitDeclined;
      }
      say(stderr,
          "edhost: import asks for confirmation, but %s; nothing was changed. Give --yes to "
          "import without asking.\n",
          answer == Answer::forbidden && options.noInput ? "--no-input forbids asking"
          : fromInput ? "the file is read from standard input, which cannot answer"
                      : "standard input, which is not a terminal, ended before an answer");
      return kExitUsage;
    }
  }
  // Rows that others name go in first and out last. The destinations are
  // written one by one in file order, as the store checks its one default
  // after each row; the situations' entries by one statement of each kind,
  // or, when each write is traced, by one a page.
  const bool traced = (tracing::level() & tracing::kDetail) != 0;
  for (StoreTable t : kTables) {
    const std::size_t *made = counts[static_cast<int>(t)];
    const bool oneByOne = t == StoreTable::destinations;
    if (!traced && !oneByOne) {
      // The bounds are ordinals with the lower one left out: 0 to size() takes in the whole
      // staging, ordinal - 1 to ordinal a single entry. The two flags tell whether the plan
      // creates and whether it changes rows of this table.
      if (!staging.put(t, 0, staging.size(), made[0] > 0, made[1] > 0, &error)) {
        return storeFailed();
      }
      continue;
    }
    std::size_t written = 0;
    bool creates = false;
    bool changed = false;
    if (!staging.eachEntry(
            &t,
            [&](std::size_t ordinal, const StagedEntry &e, const StoreRow *stored) {
              // The steps are worked out again, as those of the planning were not kept. Unchanged
              // entries drop out here as they did there.
              if (!stepOf(e, stored, replacing, &step, &rewritten)) {
                return true;
              }
              EDHOST_TRACE(tracing::kDetail, "import: %s %s %s", actionName(step.action),
                           singular(t).c_str(), visibleText(step.key).c_str());
              const bool create = step.action == Step::Action::create;
              (create ? creates : changed) = true;
              // A destination is written at once. A situation only sets the flags above and waits
              // for the end of its page.
              return !oneByOne || staging.put(t, ordinal - 1, ordinal, create, !create, &error);
            },
            [&](std::size_t last) {
              // Writes the page's situations: when it ends at ordinal 200 and the one before ended
              // at 100, the bounds are 100 and 200. The flags start afresh, so they speak for one
              // page alone.
              const bool put = oneByOne || staging.put(t, written, last, creates, changed, &error);
              written = last;
              creates = changed = false;
              return put;
            },
            &error)) {
      return storeFailed();
    }
  }
  if (exact) {
    // Situations go first, as they may name destinations that are about to be deleted.
    for (StoreTable t : {StoreTable::situations, StoreTable::destinations}) {
      std::vector<std::string> gone;
      if (!staging.eachAbsent(
              t,
              [&](const std::string &key) {
                // The same exception as in the plan, where this row was shown as kept; the two
                // tests must agree.
                if (t == StoreTable::destinations && key == "0") {
                  return true;
                }
                EDHOST_TRACE(tracing::kDetail, "import: delete %s %s", singular(t).c_str(),
                             visibleText(key).c_str());
                gone.push_back(key);
                return true;
              },
              [&](const std::vector<std::string> &) {
                // gone is used and not the keys handed in, because it leaves out destination 0. It
                // is cleared so that the next page does not delete the same keys again.
                const bool removed = staging.remove(t, gone, &error);
                gone.clear();
                return removed;
              },
              &error)) {
        return storeFailed();
      }
    }
  }
  if (!commitChange(*store, &fault)) {
    // Asked first, because with an unknown outcome the message below, that nothing was changed,
    // could be false.
    if (fault.outcomeUnknown) {
      return tellOutcomeUnknown("import", where.c_str(), fault, "edhost history");
    }
    say(stderr, "edhost: store %s failed at the commit: %s; nothing was changed.\n", where.c_str(),
        visibleText(fault.message).c_str());
    return kExitStoreFailure;
  }
  say(format == ListFormat::table ? stdout : stderr,
      "Imported %s into %s: destinations %zu created, %zu changed, %zu deleted; situations %zu "
      "created, %zu changed, %zu deleted.\n",
      shownFile.c_str(), where.c_str(), counts[0][0], counts[0][1], counts[0][2], counts[1][0],
      counts[1][1], counts[1][2]);
  return kExitOk;
}

}  // namespace edhost
