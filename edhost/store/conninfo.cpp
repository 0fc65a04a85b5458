// SPDX-License-Identifier: Apache-2.0
#include "store/conninfo.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "common/text.h"
#include "store/libpq.h"

namespace edhost::conninfo {
namespace {

using Range = std::pair<std::size_t, std::size_t>;

// Words that name a secret when the client library cannot say which do;
// matched in any case, so that more is hidden rather than less.
const char *const kSecretWords[] = {"password", "secret"};

const char kMask[] = "***";

// The blanks of the keyword/value form (isspace in the C locale).
bool isBlank(char c) { return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0'; }

// One option as read from the string: the range its value stands in and
// the value as read.
struct Token {
  std::string keyword;
  std::string value;
  Range range;
};

// Percent-decoding of a URI part; false for a bad escape or %00, which the
// client library refuses.
bool decoded(std::string_view raw, std::string *out) {
  out->clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      *out += raw[i];
      continue;
    }
    if (i + 2 >= raw.size()) {
      return false;
    }
    const int high = hexValue(raw[i + 1]);
    const int low = hexValue(raw[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) {
      return false;
    }
    *out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

// The length of the URI scheme the client library knows, or 0.
std::size_t uriPrefix(const std::string &text) {
  for (const char *prefix : {"postgresql://", "postgres://"}) {
    if (text.compare(0, std::strlen(prefix), prefix) == 0) {
      return std::strlen(prefix);
    }
  }
  return 0;
}

// Reads the value that starts at *p as the keyword/value form has it: quoted
// with ' or bare up to a blank, a backslash taking the next byte as it is.
// False for a quote that is not closed; *p is left after the value.
bool readValue(const std::string &text, std::size_t *p, std::string *value) {
  const std::size_t n = text.size();
  const bool quoted = *p < n && text[*p] == '\'';
  if (quoted) {
    ++*p;
  }
  while (*p < n && (quoted ? text[*p] != '\'' : !isBlank(text[*p]))) {
    if (text[*p] == '\\') {
      ++*p;
      if (*p == n) {
        break;
      }
    }
    *value += text[(*p)++];
  }
  if (quoted) {
    if (*p == n) {
      return false;
    }
    ++*p;
  }
  return true;
}

// Reads the keyword/value form as the client library does: blanks around
// "=", a value quoted with ' or bare up to a blank, a backslash taking the
// next byte as it is. False where the library would refuse the string.
bool readKeywordValues(const std::string &text, std::vector<Token> *tokens) {
  const std::size_t n = text.size();
  std::size_t p = 0;
  while (p < n) {
    if (isBlank(text[p])) {
      ++p;
      continue;
    }
    const std::size_t start = p;
    while (p < n && text[p] != '=' && !isBlank(text[p])) {
      ++p;
    }
    Token token;
    token.keyword = text.substr(start, p - start);
    while (p < n && isBlank(text[p])) {
      ++p;
    }
    if (p == n || text[p] != '=') {
      return false;
    }
    ++p;
    while (p < n && isBlank(text[p])) {
      ++p;
    }
    token.range.first = p;
    if (!readValue(text, &p, &token.value)) {
      return false;
    }
    token.range.second = p;
    tokens->push_back(token);
  }
  return true;
}

// Reads a URI's password and query options as the client library does: the
// user information ends at the first "@" before any "/", and the query
// starts at the first "?" after it.
bool readUri(const std::string &text, std::size_t prefix, std::vector<Token> *tokens) {
  const std::size_t n = text.size();
  std::size_t end = prefix;
  while (end < n && text[end] != '@' && text[end] != '/') {
    ++end;
  }
  std::size_t rest = prefix;
  if (end < n && text[end] == '@') {
    std::size_t colon = prefix;
    while (text[colon] != ':' && text[colon] != '@') {
      ++colon;
    }
    Token token{"password", "", {colon + 1, end}};
    if (text[colon] == ':' && end > colon + 1) {
      if (!decoded(std::string_view(text).substr(colon + 1, end - colon - 1), &token.value)) {
        return false;
      }
      tokens->push_back(token);
    }
    rest = end + 1;
  }
  std::size_t p = text.find('?', rest);
  if (p == std::string::npos) {
    return true;
  }
  ++p;
  while (p < n) {
    const std::size_t start = p;
    std::size_t equals = std::string::npos;
    while (p < n && text[p] != '&') {
      if (text[p] == '=') {
        if (equals != std::string::npos) {
          return false;
        }
        equals = p;
      }
      ++p;
    }
    if (equals == std::string::npos) {
      return false;
    }
    Token token;
    token.range = {equals + 1, p};
    const std::string_view whole(text);
    if (!decoded(whole.substr(start, equals - start), &token.keyword) ||
        !decoded(whole.substr(equals + 1, p - equals - 1), &token.value)) {
      return false;
    }
    if (token.keyword == "ssl" && token.value == "true") {
      token.keyword = "sslmode";
      token.value = "require";
    }
    tokens->push_back(token);
    if (p < n) {
      ++p;
    }
  }
  return true;
}

bool read(const std::string &text, std::vector<Token> *tokens) {
  const std::size_t prefix = uriPrefix(text);
  return prefix > 0 ? readUri(text, prefix, tokens) : readKeywordValues(text, tokens);
}

// A URI's password as it was meant, though its "@", "/" or "?" were not
// escaped: from the first ":" after "://" to the last "@" before the query
// that follows the first "@". An "@" that only stands in a query after the
// path starts no user information.
void addAuthority(const std::string &text, std::vector<Range> *ranges) {
  const std::size_t scheme = text.find("://");
  if (scheme == std::string::npos) {
    return;
  }
  const std::size_t start = scheme + 3;
  const std::size_t first = text.find('@', start);
  if (first == std::string::npos) {
    return;
  }
  const std::size_t slash = text.find('/', start);
  const std::size_t query = text.find('?', start);
  if (slash < first && query < first && slash < query) {
    return;
  }
  const std::size_t at = text.rfind('@', text.find('?', first));
  const std::size_t colon = text.find(':', start);
  if (colon < at) {
    ranges->emplace_back(colon + 1, at);
  }
}

// Where a secret word ends if one starts at text[i], matched in any case
// and through percent-escapes; 0 when none does.
std::size_t secretWordEnd(const std::string &text, std::size_t i,
                          const std::set<std::string> &words) {
  for (const std::string &word : words) {
    std::size_t p = i;
    std::size_t k = 0;
    while (k < word.size() && p < text.size()) {
      char c = text[p];
      std::size_t width = 1;
      if (c == '%' && p + 2 < text.size() && hexValue(text[p + 1]) >= 0 &&
          hexValue(text[p + 2]) >= 0) {
        c = static_cast<char>(hexValue(text[p + 1]) * 16 + hexValue(text[p + 2]));
        width = 3;
      }
      const auto lower = [](char x) {
        return x >= 'A' && x <= 'Z' ? static_cast<char>(x + 32) : x;
      };
      if (lower(c) != word[k]) {
        break;
      }
      p += width;
      ++k;
    }
    if (k == word.size()) {
      return p;
    }
  }
  return 0;
}

// Without an agreed reading: everything after the first secret word.
void addAfterSecretWord(const std::string &text, const std::set<std::string> &words,
                        std::vector<Range> *ranges) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::size_t p = secretWordEnd(text, i, words);
    if (p == 0) {
      continue;
    }
    while (p < text.size() && isBlank(text[p])) {
      ++p;
    }
    if (p < text.size() && text[p] == '=') {
      ++p;
    }
    while (p < text.size() && isBlank(text[p])) {
      ++p;
    }
    ranges->emplace_back(p, text.size());
    return;
  }
}

std::vector<Range> merged(std::vector<Range> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<Range> out;
  for (const Range &r : ranges) {
    if (!out.empty() && r.first <= out.back().second) {
      out.back().second = std::max(out.back().second, r.second);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// The part text[from, to) with the hidden ranges in it shown as masks.
std::string rendered(const std::string &text, const Secrets &secrets, std::size_t from,
                     std::size_t to) {
  std::string out;
  std::size_t pos = from;
  for (const Range &r : secrets.hidden) {
    const bool within =
        r.first == r.second ? from <= r.first && r.first <= to : r.first < to && r.second > from;
    if (!within) {
      continue;
    }
    const std::size_t a = std::max(r.first, from);
    const std::size_t b = std::min(r.second, to);
    if (a < pos) {
      continue;
    }
    out.append(text, pos, a - pos);
    out += kMask;
    pos = b;
  }
  out.append(text, pos, to - pos);
  return out;
}

}  // namespace

Secrets find(const std::string &conninfo, const pq::Api *api) {
  std::vector<Range> ranges;
  addAuthority(conninfo, &ranges);
  std::set<std::string> words(std::begin(kSecretWords), std::end(kSecretWords));
  std::vector<Token> secretTokens;
  bool agreed = false;
  if (api != nullptr) {
    // Which options are secret, and their values, as the library reads them.
    char *why = nullptr;
    PQconninfoOption *options = api->conninfoParse(conninfo.c_str(), &why);
    if (why != nullptr) {
      api->freemem(why);
    }
    const bool parsed = options != nullptr;
    if (!parsed) {
      options = api->conninfoParse("", nullptr);
    }
    std::set<std::string> secretKeywords;
    std::map<std::string, std::string> theirs;
    for (PQconninfoOption *o = options; o != nullptr && o->keyword != nullptr; ++o) {
      if (o->dispchar != nullptr && std::strchr(o->dispchar, '*') != nullptr) {
        secretKeywords.insert(o->keyword);
        words.insert(o->keyword);
        if (o->val != nullptr) {
          theirs[o->keyword] = o->val;
        }
      }
    }
    if (options != nullptr) {
      api->conninfoFree(options);
    }
    std::vector<Token> tokens;
    if (parsed && read(conninfo, &tokens)) {
      std::map<std::string, std::string> mine;
      for (const Token &t : tokens) {
        if (secretKeywords.count(t.keyword) != 0) {
          mine[t.keyword] = t.value;
          secretTokens.push_back(t);
        }
      }
      agreed = mine == theirs;
    }
  }
  Secrets secrets;
  if (agreed) {
    for (const Token &t : secretTokens) {
      ranges.push_back(t.range);
      secrets.texts.push_back(t.value);
    }
  } else {
    addAfterSecretWord(conninfo, words, &ranges);
  }
  secrets.hidden = merged(ranges);
  for (const Range &r : secrets.hidden) {
    const std::string raw = conninfo.substr(r.first, r.second - r.first);
    secrets.texts.push_back(raw);
    std::string value;
    if (decoded(raw, &value) && value != raw) {
      secrets.texts.push_back(value);
    }
    // The first value of the part as the keyword/value form reads it.
    std::size_t p = 0;
    value.clear();
    readValue(raw, &p, &value);
    if (value != raw) {
      secrets.texts.push_back(value);
    }
  }
  secrets.texts.erase(std::remove(secrets.texts.begin(), secrets.texts.end(), std::string()),
                      secrets.texts.end());
  return secrets;
}

std::string shown(const std::string &conninfo, const Secrets &secrets) {
  return rendered(conninfo, secrets, 0, conninfo.size());
}

bool reveals(const std::string &conninfo, const Secrets &secrets, const std::string &text) {
  if (text.empty()) {
    return false;
  }
  for (std::size_t at = conninfo.find(text); at != std::string::npos;
       at = conninfo.find(text, at + 1)) {
    for (const Range &r : secrets.hidden) {
      if (r.first < at + text.size() && at < r.second) {
        return true;
      }
    }
  }
  for (const std::string &secret : secrets.texts) {
    if (text.find(secret) != std::string::npos ||
        (text.size() >= 4 && secret.find(text) != std::string::npos)) {
      return true;
    }
  }
  return false;
}

std::string maskedMessage(const std::string &conninfo, const Secrets &secrets,
                          const std::string &message) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = message.find('"', pos);
    const std::size_t close = open == std::string::npos ? open : message.find('"', open + 1);
    if (close == std::string::npos) {
      out.append(message, pos, std::string::npos);
      break;
    }
    const std::string quoted = message.substr(open + 1, close - open - 1);
    out.append(message, pos, open + 1 - pos);
    if (!reveals(conninfo, secrets, quoted)) {
      out += quoted;
    } else {
      // Where the part stands in the string, it is shown as the string is.
      const std::size_t at = conninfo.find(quoted);
      out += at != std::string::npos ? rendered(conninfo, secrets, at, at + quoted.size()) : kMask;
    }
    out += '"';
    pos = close + 1;
  }
  for (const std::string &secret : secrets.texts) {
    if (secret.size() < 4) {
      continue;
    }
    for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at)) {
      out.replace(at, secret.size(), kMask);
      at += sizeof kMask - 1;
    }
  }
  return out;
}

const pq::Api *clientLibrary() {
  std::string ignored;
  return pq::api(&ignored);
}

std::string shownName(const std::string &conninfo) {
  return shown(conninfo, find(conninfo, clientLibrary()));
}

std::string shownMessage(const std::string &conninfo, const std::string &message) {
  return maskedMessage(conninfo, find(conninfo, clientLibrary()), message);
}

void scrub(char *conninfo) {
  const Secrets secrets = find(conninfo, nullptr);
  for (const Range &r : secrets.hidden) {
    std::memset(conninfo + r.first, '*', r.second - r.first);
  }
}

}  // namespace edhost::conninfo
