// SPDX-License-Identifier: Apache-2.0
// The editeventdest command library: changes properties of one event
// destination.
#ifndef DED_EDITEVENTDEST_H
#define DED_EDITEVENTDEST_H

#include "deleteeventdest.h"

// The command's entry function, with the parameters of every command entry
// (deleteeventdest's).
EVENTDEST_EXPORT int editeventdest(int argc, char **argv, char **reply, char *unused4, int unused5,
                                   int *requestOutValue, char *firstIndicator,
                                   char *secondIndicator, void *hostContext);

#endif
