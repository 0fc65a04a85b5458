// SPDX-License-Identifier: Apache-2.0
// The listeventdest command library: lists the event destinations.
#ifndef DED_LISTEVENTDEST_H
#define DED_LISTEVENTDEST_H

#include "deleteeventdest.h"

// The command's entry function, with the parameters of every command entry
// (deleteeventdest's).
EVENTDEST_EXPORT int listeventdest(int argc, char **argv, char **reply, char *unused4, int unused5,
                                   int *requestOutValue, char *firstIndicator,
                                   char *secondIndicator, void *hostContext);

#endif
