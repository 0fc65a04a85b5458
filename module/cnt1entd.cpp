// SPDX-License-Identifier: Apache-2.0
#include "module/registration.h"

#include <type_traits>

// The one command of the library. Each command library compiles this source
// with its own command's name; without one it is the delete command.
#ifndef DED_COMMAND
#define DED_COMMAND deleteeventdest
#endif
#define DED_NAME_TEXT(name) #name
#define DED_NAME(name) DED_NAME_TEXT(name)

// The command's entry function, of the type that the host calls.
EVENTDEST_EXPORT std::remove_pointer_t<CommandEntryFunction> DED_COMMAND;

const ModuleEntry CNT1_entryList[1] = {{DED_NAME(DED_COMMAND), &DED_COMMAND}};

static_assert(sizeof(CNT1_entryList) == 48, "the entry list holds one 48-byte entry");
// The utilities header and the plug-in interface declare one reply buffer,
// and the delete command's entry function (declared by both) is of the
// interface's type.
static_assert(DELETEEVENTDEST_REPLY_CAPACITY == EDHOST_REPLY_CAPACITY,
              "the utilities write keys into the host's reply buffer");
static_assert(std::is_same_v<decltype(&deleteeventdest), CommandEntryFunction>,
              "the delete command's entry is of the interface's type");

namespace {

const ModuleRecord moduleRecord = {DED_NAME(DED_COMMAND), CNT1_entryList, 1};

}  // namespace

void cnt1entd(void) {
  // The record is constant; the registration's interface takes it untyped
  // as to constness. Its result is of no use here.
  vrmcnmnt(const_cast<ModuleRecord *>(&moduleRecord), nullptr);
}
