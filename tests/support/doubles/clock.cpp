#include <atomic>
#include <ctime>

#include "platform/mac/clock.h"
#include "support/doubles.h"

namespace {

std::atomic<bool> gFixed{false};
std::atomic<double> gFixedValue{0.0};

}  // namespace

void SetAbsoluteTimeForTesting(const double* fixedOrNull) {
    if (fixedOrNull) gFixedValue.store(*fixedOrNull);
    gFixed.store(fixedOrNull != nullptr);
}

double CFAbsoluteTimeGetCurrent() {
    if (gFixed.load()) return gFixedValue.load();
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec - 978307200) + double(ts.tv_nsec) * 1e-9;
}
