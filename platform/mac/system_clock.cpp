/*
 * Returns realtime-clock seconds counted from the kUnixToAbsolute epoch: whole seconds plus the
 * nanosecond fraction.
 */
#include "platform/mac/clock.h"

#include <ctime>

namespace {

// Unix time of 2001-01-01 00:00:00 UTC.
constexpr time_t kUnixToAbsolute = 978307200;

}  // namespace

double SystemAbsoluteTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec - kUnixToAbsolute) + double(ts.tv_nsec) * 1e-9;
}
