// SPDX-License-Identifier: Apache-2.0
// The records through which the host finds the library's command.
#ifndef DED_MODULE_REGISTRATION_H
#define DED_MODULE_REGISTRATION_H

#include "deleteeventdest.h"
#include "host/contents.h"

// The library's one command, CNT1_entryList: its name and its entry
// function, declared with the interface.

#endif
