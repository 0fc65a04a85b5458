// The deleteeventdest command: its entry function, the cleanup of the
// situations that name the deleted destination, and their update request.
#include "deleteeventdest.h"
#include "host/commandservices.h"
#include "host/trace.h"

TRACE_UNIT();
