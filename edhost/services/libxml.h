// SPDX-License-Identifier: Apache-2.0
// The XML library, loaded when a command first reads a message file or an
// envelope: the built-ins that need neither (list, history, grant, ...)
// start without it and the libraries it brings along.
#ifndef EDHOST_SERVICES_LIBXML_H
#define EDHOST_SERVICES_LIBXML_H

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlstring.h>

#include <string>

namespace edhost::xml {

struct Api {
  decltype(&xmlStrcmp) strCmp;
  decltype(&xmlStrEqual) strEqual;
  decltype(&xmlGetProp) getProp;
  decltype(&xmlHasProp) hasProp;
  decltype(&xmlNodeGetContent) nodeGetContent;
  decltype(&xmlDocGetRootElement) docGetRootElement;
  decltype(&xmlSetGenericErrorFunc) setGenericErrorFunc;
  decltype(&xmlSetStructuredErrorFunc) setStructuredErrorFunc;
  decltype(&xmlNewParserCtxt) newParserCtxt;
  decltype(&xmlCtxtReadFile) ctxtReadFile;
  decltype(&xmlCreatePushParserCtxt) createPushParserCtxt;
  decltype(&xmlCtxtResetPush) ctxtResetPush;
  decltype(&xmlCtxtUseOptions) ctxtUseOptions;
  decltype(&xmlParseChunk) parseChunk;
  decltype(&xmlStopParser) stopParser;
  decltype(&xmlFreeParserCtxt) freeParserCtxt;
  decltype(&xmlFreeDoc) freeDoc;
  decltype(&xmlEncodeSpecialChars) encodeSpecialChars;
  xmlFreeFunc *release;  // the library's variable xmlFree
};

// The library's functions, loaded on the first call; null, with the reason,
// when the library or one of its functions cannot be found.
const Api *api(std::string *error);

}  // namespace edhost::xml

#endif
