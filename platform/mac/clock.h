// The platform's absolute clock: seconds since 2001-01-01 00:00:00 UTC.
#pragma once

double CFAbsoluteTimeGetCurrent();

// Test hook: a non-null value freezes the clock at *fixedOrNull (copied);
// null returns to the real clock.
void SetAbsoluteTimeForTesting(const double* fixedOrNull);
