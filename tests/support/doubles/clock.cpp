/*
 * Stands in for CFAbsoluteTimeGetCurrent, answering a frozen value while one is set, else the
 * system's time.
 */
#include <atomic>

#include "platform/mac/clock.h"
#include "support/doubles.h"

namespace {

std::atomic<bool> gFixed{false};
std::atomic<double> gFixedValue{0.0};

}  // namespace

void SetAbsoluteTimeForTesting(const double* fixedOrNull) {
    // The value is stored before the flag, so a reader that sees the flag set also sees the value.
    if (fixedOrNull) gFixedValue.store(*fixedOrNull);
    gFixed.store(fixedOrNull != nullptr);
}

double CFAbsoluteTimeGetCurrent() {
    if (gFixed.load()) return gFixedValue.load();
    return SystemAbsoluteTime();
}
