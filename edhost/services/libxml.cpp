// SPDX-License-Identifier: Apache-2.0
#include "services/libxml.h"

#include "common/dynamic.h"

namespace edhost::xml {

using dynamic::bind;

const Api *api(std::string *error) {
  static Api loaded{};
  static bool ready = false;
  static std::string failure;
  if (ready) {
    return &loaded;
  }
  if (!failure.empty()) {
    *error = failure;
    return nullptr;
  }
  void *handle = dynamic::open("libxml2.so.2", "the XML library", "libxml2", &failure);
  if (handle == nullptr) {
    *error = failure;
    return nullptr;
  }
  std::string missing;
  const bool all =
      bind(handle, "xmlStrcmp", &loaded.strCmp, &missing) &&
      bind(handle, "xmlStrEqual", &loaded.strEqual, &missing) &&
      bind(handle, "xmlGetProp", &loaded.getProp, &missing) &&
      bind(handle, "xmlHasProp", &loaded.hasProp, &missing) &&
      bind(handle, "xmlNodeGetContent", &loaded.nodeGetContent, &missing) &&
      bind(handle, "xmlDocGetRootElement", &loaded.docGetRootElement, &missing) &&
      bind(handle, "xmlSetGenericErrorFunc", &loaded.setGenericErrorFunc, &missing) &&
      bind(handle, "xmlSetStructuredErrorFunc", &loaded.setStructuredErrorFunc, &missing) &&
      bind(handle, "xmlNewParserCtxt", &loaded.newParserCtxt, &missing) &&
      bind(handle, "xmlCtxtReadFile", &loaded.ctxtReadFile, &missing) &&
      bind(handle, "xmlCreatePushParserCtxt", &loaded.createPushParserCtxt, &missing) &&
      bind(handle, "xmlCtxtResetPush", &loaded.ctxtResetPush, &missing) &&
      bind(handle, "xmlCtxtUseOptions", &loaded.ctxtUseOptions, &missing) &&
      bind(handle, "xmlParseChunk", &loaded.parseChunk, &missing) &&
      bind(handle, "xmlStopParser", &loaded.stopParser, &missing) &&
      bind(handle, "xmlFreeParserCtxt", &loaded.freeParserCtxt, &missing) &&
      bind(handle, "xmlFreeDoc", &loaded.freeDoc, &missing) &&
      bind(handle, "xmlEncodeSpecialChars", &loaded.encodeSpecialChars, &missing) &&
      bind(handle, "xmlFree", &loaded.release, &missing);
  if (!all) {
    failure = "the XML library has no function " + missing;
    *error = failure;
    return nullptr;
  }
  ready = true;
  return &loaded;
}

}  // namespace edhost::xml
