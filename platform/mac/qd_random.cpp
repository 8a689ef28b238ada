/*
 * Keeps one generator seed shared by SetQDRandomSeed and Random, and derives a starting seed from
 * the environment or the clock.
 */
#include "platform/mac/qd_random.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/mac/clock.h"

namespace {

constexpr uint64_t kModulus = 2147483647;  // 2^31 - 1
constexpr uint64_t kMultiplier = 16807;

uint32_t gSeed = 1;

}  // namespace

void SetQDRandomSeed(uint32_t seed) {
    gSeed = (seed % kModulus == 0) ? 1 : seed;
}

int16_t Random() {
    // The product stays below 2^46, so the 64-bit multiplication cannot overflow.
    gSeed = uint32_t((uint64_t(gSeed) * kMultiplier) % kModulus);
    int16_t r = int16_t(uint16_t(gSeed & 0xFFFF));
    return r == -32768 ? 0 : r;
}

uint32_t QDRandomSeedFromClock() {
    if (const char* env = std::getenv("GIMBALUX_RANDOM_SEED")) {
        uint32_t seed = 0;
        const char* end = env + std::strlen(env);
        auto [ptr, ec] = std::from_chars(env, end, seed);
        // Only a whole, non-empty decimal string that fits 32 bits is taken; anything else falls
        // back to the clock.
        if (ec == std::errc() && ptr == end && ptr != env) return seed;
    }
    double t = CFAbsoluteTimeGetCurrent();
    // A time of zero or less gives 0, which SetQDRandomSeed turns into 1.
    if (!(t > 0.0)) return 0;  // NaN too
    if (t >= 4294967295.0) return 4294967295u;
    return uint32_t(t);
}
