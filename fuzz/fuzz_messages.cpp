// SPDX-License-Identifier: Apache-2.0
// edhost's message-file reader and key parser with random bytes: never a
// crash or a leak, always some text to show, and a parsed key that formats
// back to the key it came from.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "models.h"
#include "services/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);

  edhost::MessageKey key;
  const std::string keyText = bytes.c_str();
  if (edhost::parseMessageKey(keyText, &key)) {
    model::require(edhost::formatMessageKey(key.number, key.parameters) == keyText,
                   "a key formats back to itself: " + keyText);
  }

  // The same bytes as a message file.
  static std::string directory;
  if (directory.empty()) {
    char templ[] = "/tmp/fuzz_messages.XXXXXX";
    const char *made = mkdtemp(templ);
    model::require(made != nullptr, "a directory for the message file");
    directory = made;
  }
  const std::string path = directory + "/fuzz.xml";
  FILE *file = std::fopen(path.c_str(), "wb");
  model::require(file != nullptr, "the message file can be written");
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);

  edhost::MessageCatalog catalog;
  catalog.setDirectories({directory});
  catalog.setStoreLocation("/stores/events.db");
  const std::string shown = catalog.render("fuzz.xml", "004I", {"Name", "7"});
  model::require(!shown.empty(), "a message always shows something");
  catalog.renderReply("deleteeventdest", keyText);
  catalog.commands();
  return 0;
}
