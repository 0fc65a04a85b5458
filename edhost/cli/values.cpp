// SPDX-License-Identifier: Apache-2.0
#include "cli/values.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <iterator>

#include "commandkit/internal/tokenize.h"
#include "commandkit/properties.h"
#include "common/text.h"
#include "common/visible.h"

namespace edhost {
namespace {

// The limits of the schema's text columns; the other columns take any text.
const ColumnRule kColumnRules[] = {
    {"SRVRNAME", 1, 128, true},
    {"SITNAME", 1, 31, true},
    {"SITINFO", 0, 127, false},
};

bool sameColumn(std::string_view a, const char *b) {
  return a.size() == std::char_traits<char>::length(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// The first control character (C0, DEL, C1) of well-formed UTF-8 text, as
// "(\t, byte 3)", or empty.
std::string controlCharacter(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = 0;
    const std::size_t length = utf8Sequence(text, pos, &c);
    if (length == 0) {
      return std::string();  // not text: valueFault's to say
    }
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
      return "(" + visibleText(std::string(text.substr(pos, length))) + ", byte " +
             std::to_string(pos + 1) + ")";
    }
    pos += length;
  }
  return std::string();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

// A host name as RFC 1123 has it (letters, digits and "-" in labels of 1 to
// 63 characters that neither start nor end with "-", 253 in all), with "_"
// allowed as many internal names have it, and one final "." allowed. A name
// whose last label is all digits reads as an address and is none.
bool isHostName(std::string_view name) {
  if (!name.empty() && name.back() == '.') {
    name.remove_suffix(1);
  }
  if (name.empty() || name.size() > 253) {
    return false;
  }
  std::string_view last;
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = name.find('.', start);
    end = end == std::string_view::npos ? name.size() : end;
    const std::string_view label = name.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!letter && !isDigit(c) && c != '-' && c != '_') {
        return false;
      }
    }
    last = label;
    start = end + 1;
  }
  return !allDigits(last);
}

bool isAddress(int family, std::string_view text) {
  unsigned char address[16];
  return inet_pton(family, std::string(text).c_str(), address) == 1;
}

}  // namespace

const ColumnRule *columnRule(std::string_view column) {
  for (const ColumnRule &rule : kColumnRules) {
    if (sameColumn(column, rule.column)) {
      return &rule;
    }
  }
  return nullptr;
}

std::string columnFault(std::string_view column, std::string_view value) {
  const ColumnRule *rule = columnRule(column);
  if (rule == nullptr) {
    return std::string();
  }
  if (value.size() < rule->least || value.size() > rule->most) {
    const std::string bytes = value.size() == 1 ? " byte" : " bytes";
    return "is " + std::to_string(value.size()) + bytes + " long, and the store holds " +
           (rule->least == 0 ? "at most " + std::to_string(rule->most)
                             : std::to_string(rule->least) + " to " + std::to_string(rule->most)) +
           " (a character beyond ASCII takes 2 to 4 bytes)";
  }
  if (rule->isName) {
    const std::string control = controlCharacter(value);
    if (!control.empty()) {
      return "holds a control character " + control + ", which no name may hold";
    }
  }
  return std::string();
}

std::string hostEntryFault(std::string_view entry) {
  std::string_view host = entry;
  std::string_view port;
  bool bracketed = false;
  if (!entry.empty() && entry.front() == '[') {
    const std::size_t close = entry.find(']');
    if (close != std::string_view::npos) {
      bracketed = true;
      host = entry.substr(1, close - 1);
      const std::string_view rest = entry.substr(close + 1);
      if (!rest.empty() && rest.front() != ':') {
        host = std::string_view();  // text after "]" that is no port
      }
      port = rest.empty() ? rest : rest.substr(1);
      if (!rest.empty() && port.empty()) {
        host = std::string_view();
      }
    }
  } else if (const std::size_t colon = entry.find(':'); colon != std::string_view::npos) {
    host = entry.substr(0, colon);
    port = entry.substr(colon + 1);
    if (port.empty()) {
      host = std::string_view();
    }
  }
  const bool known = bracketed ? isAddress(AF_INET6, host)
                               : !host.empty() && (isAddress(AF_INET, host) || isHostName(host));
  if (!known) {
    return "is not a host name, an IPv4 address or an IPv6 address in brackets, with an "
           "optional port (such as relay.example.net:5529, 192.0.2.7 or [2001:db8::7]:5529)";
  }
  if (!port.empty()) {
    const bool number = allDigits(port) && port.size() <= 5;
    const unsigned long value = number ? std::stoul(std::string(port)) : 0;
    if (!number || value < 1 || value > 65535) {
      return "has the port '" + visibleText(std::string(port)) +
             "'; a port is a number from 1 to 65535";
    }
  }
  if (bracketed) {
    return "is an IPv6 address, which the command's own host check does not take: it reads "
           "the port after the first ':'. Give the host's name instead";
  }
  return std::string();
}

std::string propertyFault(const std::string &text) {
  // Read as the command reads it: the first two tokens at "=". A text that
  // reads otherwise is refused by the command itself.
  if (text.empty() || text[0] == '=' || text.find('=') == std::string::npos) {
    return std::string();
  }
  std::string work = text;
  char *cursor = &work[0];
  const char *name = nextToken(&cursor, '=');
  const char *value = name != nullptr ? nextToken(&cursor, '=') : nullptr;
  if (name == nullptr || nextToken(&cursor, '=') != nullptr) {
    return std::string();
  }
  const std::string_view given = value != nullptr ? value : "";
  const auto column = std::find_if(
      std::begin(kPropertyColumns), std::end(kPropertyColumns), [&](const PropertyColumn &c) {
        return strcasecmp(name, c.name) == 0 || strcasecmp(name, c.longName) == 0;
      });
  if (column == std::end(kPropertyColumns)) {
    return std::string();
  }
  const bool isHost = column - std::begin(kPropertyColumns) >= kHost1;
  if (isHost) {
    // An empty entry removes the host when editing; the command judges it.
    const std::string why = given.empty() ? std::string() : hostEntryFault(given);
    return why.empty() ? why : "gives " + std::string(column->name) + " a host entry that " + why;
  }
  // An empty name is the command's to refuse, with its own message.
  const std::string why = given.empty() ? std::string() : columnFault(column->column, given);
  return why.empty() ? why : "gives " + std::string(column->name) + " a value that " + why;
}

bool readIdDigits(const std::string &text, std::string *identifier) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const std::size_t digit = text.find_first_not_of('0');
  *identifier = digit == std::string::npos ? "0" : text.substr(digit);
  return true;
}

}  // namespace edhost
