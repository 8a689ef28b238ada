#include "platform/mac/clock.h"

#include <atomic>
#include <ctime>

namespace {

// Unix time of 2001-01-01 00:00:00 UTC.
constexpr time_t kUnixToAbsolute = 978307200;

std::atomic<bool> gFixed{false};
std::atomic<double> gFixedValue{0.0};

}  // namespace

double CFAbsoluteTimeGetCurrent() {
    if (gFixed.load()) return gFixedValue.load();
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec - kUnixToAbsolute) + double(ts.tv_nsec) * 1e-9;
}

void SetAbsoluteTimeForTesting(const double* fixedOrNull) {
    if (fixedOrNull) {
        gFixedValue.store(*fixedOrNull);
        gFixed.store(true);
    } else {
        gFixed.store(false);
    }
}
