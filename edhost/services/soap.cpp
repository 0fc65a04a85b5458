// SPDX-License-Identifier: Apache-2.0
#include "services/soap.h"

#include <libxml/chvalid.h>
#include <libxml/xmlerror.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/text.h"
#include "services/libxml.h"

namespace edhost::soap {
namespace {

const char kEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kStoreNs[] = "urn:edhost:store:1";

const xmlChar *x(const char *text) { return reinterpret_cast<const xmlChar *>(text); }

// The XML library, loaded on the first use: escaping a text or parsing an
// envelope. Null, with the reason, when it cannot be loaded.
const xml::Api *lib(std::string *error) { return xml::api(error); }
// Once the library is loaded (the parser's handlers run only then).
const xml::Api &loadedLib() {
  std::string ignored;
  return *xml::api(&ignored);
}

// True when XML can carry the text as character data: well-formed UTF-8 of
// characters that XML 1.0 allows. A carriage return is allowed too: the
// writer escapes it, so parsing does not turn it into a line feed.
bool isXmlText(std::string_view text) {
  bool ascii = true;
  for (unsigned char c : text) {
    if ((c < 0x20 || c >= 0x7f) && c != '\t' && c != '\n' && c != '\r') {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    return true;
  }
  // Strict UTF-8, as the parser will demand, of characters XML allows.
  return isValidUtf8(text.data(), text.size(), [](int c) { return xmlIsCharQ(c) != 0; });
}

bool fromHex(const std::string &hex, std::string *out) {
  if (hex.size() % 2 != 0) {
    return false;
  }
  out->clear();
  out->reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexValue(hex[i]);
    const int low = hexValue(hex[i + 1]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) {
      return false;  // a NUL cannot be part of a C text
    }
    *out += static_cast<char>(high * 16 + low);
  }
  return true;
}

// --- Building ---------------------------------------------------------------

// True for printable ASCII that holds no character XML escapes.
bool isPlainText(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7e || c == '<' || c == '>' || c == '&' || c == '"') {
      return false;
    }
  }
  return true;
}

// Appends markup to a text: the tags are constants of this file, and every
// text placed in an element or attribute is escaped by libxml2.
class Builder {
 public:
  explicit Builder(std::size_t expected = 0) {
    out_.reserve(expected + 512);
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soap:Envelope xmlns:soap=\"";
    out_ += kEnvelopeNs;
    out_ += "\" xmlns:st=\"";
    out_ += kStoreNs;
    out_ += "\"><soap:Body>";
  }

  // Opens an element; attributes may follow until the element's content.
  void start(const char *name) {
    closeStartTag();
    out_ += '<';
    out_ += name;
    open_[depth_++] = name;
    startTagOpen_ = true;
  }
  void attribute(const char *name, const std::string &value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    escaped(value);
    out_ += '"';
  }
  void end() {
    if (startTagOpen_) {
      out_ += "/>";
      startTagOpen_ = false;
    } else {
      out_ += "</";
      out_ += open_[depth_ - 1];
      out_ += '>';
    }
    --depth_;
  }

  // An element holding the text, hex-encoded when XML cannot carry it.
  // Returns where the text stands in the envelope when it went in as it is
  // and is not empty, else npos.
  std::size_t textElement(const char *name, std::string_view text) {
    if (isPlainText(text)) {
      // Printable ASCII without markup characters goes in as it is.
      closeStartTag();
      out_ += '<';
      out_ += name;
      if (text.empty()) {
        out_ += "/>";
        return std::string::npos;
      }
      out_ += '>';
      const std::size_t at = out_.size();
      out_ += text;
      out_ += "</";
      out_ += name;
      out_ += '>';
      return at;
    }
    start(name);
    if (text.empty()) {
      end();
      return std::string::npos;
    }
    const bool plain = isXmlText(text);
    if (!plain) {
      attribute("encoding", "hex");
    }
    closeStartTag();
    escaped(plain ? text : toHex(text));
    end();
    return std::string::npos;
  }

  std::string finish() {
    while (depth_ > 0) {
      end();
    }
    out_ += "</soap:Body></soap:Envelope>\n";
    return std::move(out_);
  }

 private:
  void closeStartTag() {
    if (startTagOpen_) {
      out_ += '>';
      startTagOpen_ = false;
    }
  }
  // libxml2 escapes every text that holds a character it would replace (or
  // a NUL, where it would stop); any other text it would return unchanged,
  // so that one is appended as it is, without an allocation.
  void escaped(std::string_view text) {
    bool unchanged = true;
    for (const char c : text) {
      unchanged =
          unchanged && c != '<' && c != '>' && c != '&' && c != '"' && c != '\r' && c != '\0';
    }
    if (unchanged) {
      out_ += text;
      return;
    }
    // Without the library no envelope is read either, so none of these is
    // ever sent: the reading reports why.
    std::string unloaded;
    const xml::Api *api = lib(&unloaded);
    if (api == nullptr) {
      return;
    }
    const std::string whole(text);
    xmlChar *escapedText = api->encodeSpecialChars(nullptr, x(whole.c_str()));
    if (escapedText != nullptr) {
      out_ += reinterpret_cast<const char *>(escapedText);
      (*api->release)(escapedText);
    }
  }

  std::string out_;
  // The elements of the envelopes nest three deep at most.
  std::array<const char *, 8> open_{};
  std::size_t depth_ = 0;
  bool startTagOpen_ = false;
};

// --- Parsing ----------------------------------------------------------------

enum : int { kNoNs, kEnvelope, kStore, kOtherNs };

// The elements of the envelopes; any other element is kUnknown.
enum Element : unsigned char {
  kUnknown,
  kEnvelopeElement,
  kBody,
  kExecuteResponse,
  kColumns,
  kColumn,
  kRow,
  kValue,
  kFault,
  kFaultcode,
  kFaultstring,
  kDetail,
  kStoreError,
};
const char *const kElementNames[] = {
    "",  "Envelope", "Body",      "ExecuteResponse", "Columns", "Column",    "R",
    "V", "Fault",    "faultcode", "faultstring",     "detail",  "StoreError"};

Element elementOf(const xmlChar *name) {
  const char *text = reinterpret_cast<const char *>(name);
  for (int e = kEnvelopeElement; e <= kStoreError; ++e) {
    if (text[0] == kElementNames[e][0] && std::strcmp(text, kElementNames[e]) == 0) {
      return static_cast<Element>(e);
    }
  }
  return kUnknown;
}

// What the SAX parser reported, in document order: start tags with the
// attributes the envelopes use, end tags, and text. Texts are kept in one
// buffer of the collector, so an event owns no memory. An envelope is
// shorter than 2 GiB, so 32 bits place a text in the buffer.
struct Span {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
};

struct Event {
  enum Kind : unsigned char { kStart, kEnd, kText };
  Kind kind;
  unsigned char ns;
  bool hex;       // encoding="hex"
  bool hasCount;  // changes="N" or code="N"
  Element element;
  Span span;  // of a start tag, its count; of a text, the text
};

struct Collector {
  std::vector<Event> events;
  std::string texts;
  std::string error;
  bool refused = false;       // markup that envelopes never hold
  std::size_t valueTags = 0;  // start tags of values, to size the result

  Span keep(const char *text, std::size_t length) {
    Span span{static_cast<std::uint32_t>(texts.size()), static_cast<std::uint32_t>(length)};
    texts.append(text, length);
    return span;
  }
  std::string textOf(Span span) const { return texts.substr(span.offset, span.length); }
};

Collector *collectorOf(void *ctx) {
  return static_cast<Collector *>(static_cast<xmlParserCtxtPtr>(ctx)->_private);
}

int namespaceOf(const xmlChar *uri) {
  if (uri == nullptr) {
    return kNoNs;
  }
  const char *text = reinterpret_cast<const char *>(uri);
  if (std::strcmp(text, kEnvelopeNs) == 0) {
    return kEnvelope;
  }
  return std::strcmp(text, kStoreNs) == 0 ? kStore : kOtherNs;
}

void onStart(void *ctx, const xmlChar *localname, const xmlChar *, const xmlChar *uri, int,
             const xmlChar **, int attributeCount, int, const xmlChar **attributes) {
  Collector *c = collectorOf(ctx);
  c->events.push_back(Event{Event::kStart, 0, false, false, kUnknown, {}});
  Event &e = c->events.back();
  e.ns = static_cast<unsigned char>(namespaceOf(uri));
  e.element = elementOf(localname);
  if (e.element == kValue) {
    ++c->valueTags;
  }
  // Five pointers per attribute: local name, prefix, URI, value, value end.
  for (int i = 0; i < attributeCount; ++i) {
    const xmlChar **a = attributes + static_cast<std::ptrdiff_t>(5) * i;
    const std::size_t length = static_cast<std::size_t>(a[4] - a[3]);
    const char *value = reinterpret_cast<const char *>(a[3]);
    if (loadedLib().strEqual(a[0], x("encoding")) != 0) {
      e.hex = length == 3 && std::memcmp(value, "hex", 3) == 0;
    } else if (loadedLib().strEqual(a[0], x("changes")) != 0 ||
               loadedLib().strEqual(a[0], x("code")) != 0) {
      e.span = c->keep(value, length);
      e.hasCount = true;
    }
  }
}

void onEnd(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *) {
  collectorOf(ctx)->events.push_back(Event{Event::kEnd, 0, false, false, kUnknown, {}});
}

void onText(void *ctx, const xmlChar *text, int length) {
  Collector *c = collectorOf(ctx);
  const std::size_t size = static_cast<std::size_t>(length);
  if (!c->events.empty() && c->events.back().kind == Event::kText) {
    // A text that the parser reports in pieces is contiguous in the buffer.
    c->texts.append(reinterpret_cast<const char *>(text), size);
    c->events.back().span.length += static_cast<std::uint32_t>(size);
    return;
  }
  const Span span = c->keep(reinterpret_cast<const char *>(text), size);
  c->events.push_back(Event{Event::kText, 0, false, false, kUnknown, span});
}

void refuse(void *ctx) {
  collectorOf(ctx)->refused = true;
  loadedLib().stopParser(static_cast<xmlParserCtxtPtr>(ctx));
}
void onInternalSubset(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *) { refuse(ctx); }
void onInstruction(void *ctx, const xmlChar *, const xmlChar *) { refuse(ctx); }
void onReference(void *ctx, const xmlChar *) { refuse(ctx); }

void onError(void *ctx, xmlErrorPtr error) {
  auto *parser = static_cast<xmlParserCtxtPtr>(ctx);
  Collector *c = parser == nullptr ? nullptr : static_cast<Collector *>(parser->_private);
  if (c != nullptr && c->error.empty() && error != nullptr && error->message != nullptr &&
      error->level >= XML_ERR_ERROR && error->code != XML_ERR_USER_STOP) {
    c->error = error->message;
    while (!c->error.empty() && c->error.back() == '\n') {
      c->error.pop_back();
    }
  }
}

struct ParserDeleter {
  void operator()(xmlParserCtxt *parser) const { loadedLib().freeParserCtxt(parser); }
};

// Parses a document into events with one parser, reused for every document:
// a fresh parser for each of thousands of small envelopes would cost more
// than parsing them. A document type declaration, a processing instruction
// or an entity reference is refused, so no entity is ever expanded.
bool collect(const char *text, std::size_t length, Collector *collector) {
  static std::unique_ptr<xmlParserCtxt, ParserDeleter> parser;
  if (length > static_cast<std::size_t>(INT32_MAX)) {
    collector->error = "the envelope is too large";
    return false;
  }
  std::string unloaded;
  const xml::Api *api = lib(&unloaded);
  if (api == nullptr) {
    collector->error = unloaded;
    return false;
  }
  if (!parser) {
    parser.reset(api->createPushParserCtxt(nullptr, nullptr, nullptr, 0, nullptr));
    if (!parser || parser->sax == nullptr) {
      collector->error = "cannot create an XML parser";
      return false;
    }
    xmlSAXHandler &handler = *parser->sax;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = onStart;
    handler.endElementNs = onEnd;
    handler.characters = onText;
    handler.cdataBlock = onText;
    handler.internalSubset = onInternalSubset;
    handler.externalSubset = onInternalSubset;
    handler.processingInstruction = onInstruction;
    handler.reference = onReference;
    handler.serror = onError;
  }
  xmlParserCtxtPtr p = parser.get();
  collector->events.reserve(length / 12 + 8);
  collector->texts.reserve(length);
  // The document is given to the parser whole, as the last chunk of a
  // push parse: a push parser never asks its input for more, where a parser
  // reading memory asks again for every token near the end of a document,
  // which cost more than the parsing of a small envelope did. No encoding is
  // forced: UTF-8 is the default, and naming it would route every byte
  // through a conversion buffer.
  if (api->ctxtResetPush(p, nullptr, 0, nullptr, nullptr) != 0) {
    collector->error = "cannot reset the XML parser";
    return false;
  }
  api->ctxtUseOptions(p, XML_PARSE_NONET);
  p->_private = collector;
  api->parseChunk(p, text, static_cast<int>(length), 1);
  const bool wellFormed = p->wellFormed != 0 && !collector->refused;
  p->_private = nullptr;
  if (p->myDoc != nullptr) {
    api->freeDoc(p->myDoc);
    p->myDoc = nullptr;
  }
  if (!wellFormed) {
    collector->error = collector->refused         ? "unexpected markup in the envelope"
                       : collector->error.empty() ? "not well-formed XML"
                                                  : "not well-formed XML: " + collector->error;
  }
  return wellFormed;
}

// The collector of the one document being parsed, reused so that its
// buffers keep their capacity from one envelope to the next. Envelopes are
// parsed one at a time, on one thread.
Collector &sharedCollector() {
  static Collector collector;
  collector.events.clear();
  collector.texts.clear();
  collector.error.clear();
  collector.refused = false;
  collector.valueTags = 0;
  return collector;
}

// Walks the events of a document element by element.
class Cursor {
 public:
  Cursor(const char *text, std::size_t length) : collector_(sharedCollector()) {
    if (!collect(text, length, &collector_)) {
      failed_ = true;
      error_ = collector_.error;
    }
  }

  bool failed() const { return failed_; }
  // How many value elements the document holds, at most as many values.
  std::size_t valueTags() const { return collector_.valueTags; }
  std::string error() const { return error_.empty() ? "malformed envelope" : error_; }
  bool fail(const std::string &why) {
    if (!failed_) {
      failed_ = true;
      error_ = why;
    }
    return false;
  }

  // Moves to the next start or end tag; text between tags must be blank.
  bool nextTag() {
    if (failed_) {
      return false;
    }
    const std::vector<Event> &events = collector_.events;
    for (;;) {
      if (++at_ >= events.size()) {
        return fail("envelope ends early");
      }
      if (events[at_].kind != Event::kText) {
        return true;
      }
      if (!blank(events[at_])) {
        return fail("text outside a value");
      }
    }
  }

  bool isStart(int ns, Element element) const {
    const Event &e = current();
    return e.kind == Event::kStart && e.ns == ns && e.element == element;
  }
  bool isEnd() const { return current().kind == Event::kEnd; }

  bool expectStart(int ns, Element element) {
    if (!nextTag() || !isStart(ns, element)) {
      return fail(std::string("expected element ") + kElementNames[element]);
    }
    return true;
  }
  bool expectEnd() {
    if (!nextTag() || !isEnd()) {
      return fail("unexpected element");
    }
    return true;
  }
  // True when nothing but blank text follows the element just closed.
  bool atEnd() {
    if (failed_) {
      return false;
    }
    const std::vector<Event> &events = collector_.events;
    for (std::size_t i = at_ + 1; i < events.size(); ++i) {
      if (events[i].kind != Event::kText || !blank(events[i])) {
        return fail("content after the envelope");
      }
    }
    return true;
  }

  // The changes="N" or code="N" attribute of the current start tag.
  bool count(long long *value) const {
    const Event &e = current();
    const std::string text = collector_.textOf(e.span);
    if (!e.hasCount || text.empty() || text[0] < '0' || text[0] > '9') {
      return false;
    }
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') {
      return false;
    }
    *value = v;
    return true;
  }

  // At a start tag: reads the element's text and moves past its end tag.
  // The element may hold text only; encoding="hex" is decoded.
  bool readText(std::string *out) {
    out->clear();
    const std::vector<Event> &events = collector_.events;
    const bool hex = current().hex;
    if (at_ + 1 < events.size() && events[at_ + 1].kind == Event::kText) {
      const Span span = events[++at_].span;
      out->assign(collector_.texts, span.offset, span.length);
    }
    if (at_ + 1 >= events.size() || events[at_ + 1].kind != Event::kEnd) {
      return fail("a value holds markup");
    }
    ++at_;
    if (hex) {
      std::string decoded;
      if (!fromHex(*out, &decoded)) {
        return fail("a hex-encoded value is malformed");
      }
      *out = std::move(decoded);
    }
    return true;
  }

 private:
  const Event &current() const {
    static const Event kNone{Event::kText, 0, false, false, kUnknown, {}};
    return at_ < collector_.events.size() ? collector_.events[at_] : kNone;
  }
  bool blank(const Event &e) const {
    for (std::size_t i = 0; i < e.span.length; ++i) {
      const char c = collector_.texts[e.span.offset + i];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        return false;
      }
    }
    return true;
  }

  Collector &collector_;
  std::size_t at_ = static_cast<std::size_t>(-1);
  std::string error_;
  bool failed_ = false;
};

// Reads up to and including the start tag of the body's one child.
bool openBody(Cursor &cursor) {
  return cursor.expectStart(kEnvelope, kEnvelopeElement) && cursor.expectStart(kEnvelope, kBody) &&
         cursor.nextTag();
}

// Reads the end tags of the body and the envelope, and the end of the document.
bool closeBody(Cursor &cursor) {
  return cursor.expectEnd() && cursor.expectEnd() && cursor.atEnd();
}

bool readFault(Cursor &cursor, Fault *fault) {
  std::string code;  // required by the envelope's form, and of no use here
  if (!cursor.expectStart(kNoNs, kFaultcode) || !cursor.readText(&code) ||
      !cursor.expectStart(kNoNs, kFaultstring) || !cursor.readText(&fault->message)) {
    return false;
  }
  fault->storeCode = 0;
  if (!cursor.nextTag()) {
    return false;
  }
  if (cursor.isStart(kNoNs, kDetail)) {
    if (!cursor.expectStart(kStore, kStoreError)) {
      return false;
    }
    long long storeCode = 0;
    if (!cursor.count(&storeCode) || storeCode > INT32_MAX) {
      return cursor.fail("a fault's store code is malformed");
    }
    fault->storeCode = static_cast<int>(storeCode);
    std::string ignored;
    if (!cursor.readText(&ignored) || !cursor.expectEnd() || !cursor.expectEnd()) {
      return false;
    }
  } else if (!cursor.isEnd()) {
    return cursor.fail("unexpected element in a fault");
  }
  return true;
}

bool readResult(Cursor &cursor, Result *result) {
  long long changes = 0;
  if (!cursor.count(&changes)) {
    return cursor.fail("a response without its count of changed rows");
  }
  result->changed = changes;
  if (!cursor.expectStart(kStore, kColumns)) {
    return false;
  }
  std::string value;
  for (;;) {
    if (!cursor.nextTag()) {
      return false;
    }
    if (cursor.isEnd()) {
      break;
    }
    if (!cursor.isStart(kStore, kColumn) || !cursor.readText(&value)) {
      return cursor.fail("unexpected element among the columns");
    }
    result->columns.push_back(std::move(value));
  }
  const std::size_t columns = result->columns.size();
  result->values.reserve(cursor.valueTags());
  for (;;) {
    if (!cursor.nextTag()) {
      return false;
    }
    if (cursor.isEnd()) {
      break;  // the end of the response element
    }
    if (!cursor.isStart(kStore, kRow)) {
      return cursor.fail("unexpected element among the rows");
    }
    std::size_t inRow = 0;
    for (;;) {
      if (!cursor.nextTag()) {
        return false;
      }
      if (cursor.isEnd()) {
        break;
      }
      if (!cursor.isStart(kStore, kValue) || !cursor.readText(&value)) {
        return cursor.fail("unexpected element in a row");
      }
      result->values.push_back(std::move(value));
      ++inRow;
    }
    if (inRow != columns) {
      return cursor.fail("a row does not hold one value per column");
    }
    ++result->rows;
  }
  return true;
}

}  // namespace

std::string buildResponse(const Result &result, std::vector<std::size_t> *verbatimAt) {
  // Room for the values and their markup, so that a large answer is
  // written without growing the text again and again. The rows, the bulk
  // of a large answer, use the short names R and V in the store's
  // namespace, declared as the default one.
  std::size_t expected = 0;
  for (std::size_t i = 0; i < result.values.size(); ++i) {
    expected += result.values[i].size() + sizeof "<V></V>";
  }
  Builder b(expected + result.rows * sizeof "<R></R>");
  b.start("st:ExecuteResponse");
  b.attribute("xmlns", kStoreNs);
  b.attribute("changes", std::to_string(result.changed));
  b.start("st:Columns");
  for (const std::string &column : result.columns) {
    b.textElement("st:Column", column);
  }
  b.end();
  const std::size_t columns = result.columns.size();
  if (verbatimAt != nullptr) {
    verbatimAt->clear();
    verbatimAt->reserve(result.values.size());
  }
  for (std::size_t r = 0; r < result.rows && columns > 0; ++r) {
    b.start("R");
    for (std::size_t c = 0; c < columns; ++c) {
      const std::size_t at = b.textElement("V", result.values[r * columns + c]);
      if (verbatimAt != nullptr) {
        verbatimAt->push_back(at);
      }
    }
    b.end();
  }
  return b.finish();
}

std::string buildFault(const Fault &fault) {
  Builder b;
  b.start("soap:Fault");
  b.textElement("faultcode", "soap:Server");
  b.textElement("faultstring", fault.message);
  b.start("detail");
  b.start("st:StoreError");
  b.attribute("code", std::to_string(fault.storeCode));
  b.end();
  b.end();
  return b.finish();
}

bool parseResponse(const char *text, std::size_t length, Response *response, std::string *error) {
  *response = Response();
  Cursor cursor(text, length);
  bool ok = openBody(cursor);
  if (ok && cursor.isStart(kEnvelope, kFault)) {
    response->isFault = true;
    ok = readFault(cursor, &response->fault) && closeBody(cursor);
  } else if (ok && cursor.isStart(kStore, kExecuteResponse)) {
    ok = readResult(cursor, &response->result) && closeBody(cursor);
  } else if (ok) {
    ok = cursor.fail("the body holds neither a response nor a fault");
  }
  if (!ok) {
    *error = cursor.error();
  }
  return ok;
}

}  // namespace edhost::soap
