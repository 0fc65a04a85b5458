// SPDX-License-Identifier: Apache-2.0
// The vieweventdest command library: shows one event destination.
#ifndef DED_VIEWEVENTDEST_H
#define DED_VIEWEVENTDEST_H

#include "deleteeventdest.h"

// The command's entry function, with the parameters of every command entry
// (deleteeventdest's).
EVENTDEST_EXPORT int vieweventdest(int argc, char **argv, char **reply, char *unused4, int unused5,
                                   int *requestOutValue, char *firstIndicator,
                                   char *secondIndicator, void *hostContext);

#endif
