// Out-of-line pyramid kernels: the sampling-table builder and the quick
// logarithm.
#include "Filter/pyramids/pyr_kernels.h"

#include <bit>
#include <cmath>

// The product of sinc(x) and sinc(x / 2), with π and π / 2 written out; it returns 1 at 0 and 0
// for NaN and outside the open range −2 … 2.
double LanczosTwoLobes(double x) {
    if (x == 0.0) return 1.0;
    if (!(x > -2.0 && x < 2.0)) return 0.0;
    // The constants are deliberately short: the tables are defined with them.
    const double a = 3.141592653 * x;
    const double b = 1.5707963265 * x;
    return (std::sin(a) / a) * (std::sin(b) / b);
}

void BuildLanczosTables(float weights[5][kSamplePhases], int32_t weights2048[5][kSamplePhases],
                        int32_t weights32768[5][kSamplePhases]) {
    // Phase p starts at b = p / 128 − 2 and takes 20 sub-samples stepping back by 1/21. Example:
    // phase 0 covers −2 down to −2 − 19/21.
    const double step = -1.0 / 21.0;
    for (int32_t p = 0; p < kSamplePhases; ++p) {
        const float b = float(p) / 128.0f - 2.0f;
        float s[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        for (int32_t j = 0; j < 20; ++j) {
            const float f = float(double(b) + double(j) * step);
            for (int32_t k = 0; k < 5; ++k) {
                double value = 0.0;
                // Tap k contributes only inside its own support, −2 − k to 2 − k open; the exact
                // centre takes 1 directly.
                if (f > float(-2 - k) && f < float(2 - k)) {
                    value = (f == float(-k)) ? 1.0 : LanczosTwoLobes(double(f) + double(k));
                }
                s[k] = float(double(s[k]) + value);
            }
        }
        // Dividing by the total makes the five taps of each phase sum to 1 before scaling.
        const float total = (((s[1] + s[0]) + s[2]) + s[3]) + s[4];
        const float n = 1.0f / total;
        float w[4];
        for (int32_t k = 0; k < 4; ++k) w[k] = s[k] * n;
        for (int32_t k = 0; k < 4; ++k) weights[k][p] = w[k];
        // Row 4 takes whatever the four rounded float weights leave of 1.
        weights[4][p] = 1.0f - (((w[0] + w[1]) + w[2]) + w[3]);
        int32_t a2048[4], a32768[4];
        for (int32_t k = 0; k < 4; ++k) {
            // Truncation, not rounding. Example: a weight of 0.3 gives 614 of 2048 (614.4
            // truncated). Row 4 then takes up all the dropped fractions.
            a2048[k] = TruncToInt32(w[k] * 2048.0f);
            a32768[k] = TruncToInt32(w[k] * 32768.0f);
            weights2048[k][p] = a2048[k];
            weights32768[k][p] = a32768[k];
        }
        weights2048[4][p] = 2048 - (a2048[0] + a2048[1] + a2048[2] + a2048[3]);
        weights32768[4][p] = 32768 - (a32768[0] + a32768[1] + a32768[2] + a32768[3]);
    }
}

// Values up to 1 and NaN give 0.
float log2approximation(float x) {
    if (!(x > 1.0f)) return 0.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(x);
    const float e = float((bits >> 23) & 255u);
    const float m = float(bits & 0x7fffffu) * (1.0f / 8388608.0f);
    const float d = m - 0.5f;
    // The biased exponent minus 126.9, plus the mantissa fraction, minus a small bow around m =
    // 0.5. Example: x = 2 has e = 128 and m = 0, giving 1.1 − 0.4 · 0.25 = 1.0.
    return ((e - 126.9f) + m) + (d * d) * -0.4f;
}
