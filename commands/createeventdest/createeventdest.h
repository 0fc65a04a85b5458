// SPDX-License-Identifier: Apache-2.0
// The createeventdest command library: creates one event destination.
#ifndef DED_CREATEEVENTDEST_H
#define DED_CREATEEVENTDEST_H

#include "deleteeventdest.h"

// The command's entry function, with the parameters of every command entry
// (deleteeventdest's).
EVENTDEST_EXPORT int createeventdest(int argc, char **argv, char **reply, char *unused4,
                                     int unused5, int *requestOutValue, char *firstIndicator,
                                     char *secondIndicator, void *hostContext);

#endif
