// The platform's absolute clock: seconds since 2001-01-01 00:00:00 UTC.
#pragma once

double CFAbsoluteTimeGetCurrent();
