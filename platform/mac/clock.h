// The platform's absolute clock: seconds since 2001-01-01 00:00:00 UTC.
#pragma once

double CFAbsoluteTimeGetCurrent();

// The system clock read in the same seconds. It is its own object, apart from
// CFAbsoluteTimeGetCurrent, so a stand-in that replaces that one can still
// read the real time through this.
double SystemAbsoluteTime();
