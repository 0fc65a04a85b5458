#include "module/registration.h"

const ModuleEntry CNT1_entryList[1] = {{"deleteeventdest", &deleteeventdest}};

static_assert(sizeof(CNT1_entryList) == 48, "the entry list holds one 48-byte entry");

namespace {

const ModuleRecord moduleRecord = {"deleteeventdest", CNT1_entryList, 1};

}  // namespace

void cnt1entd(void) {
  // The record is constant; the registration's interface takes it untyped
  // as to constness. Its result is of no use here.
  vrmcnmnt(const_cast<ModuleRecord *>(&moduleRecord), nullptr);
}
