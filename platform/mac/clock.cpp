/*
 * Reads the absolute clock by forwarding to SystemAbsoluteTime.
 */
#include "platform/mac/clock.h"

double CFAbsoluteTimeGetCurrent() { return SystemAbsoluteTime(); }
