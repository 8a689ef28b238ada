// Sine colour maps and their interpolation for 16-bit documents.
#include "Filter/output/UtilityMapping.h"

#include <algorithm>
#include <cmath>

#include "Filter/driver/numeric.h"

void BuildSineMap(double frequency, double phase, double offset, double amplitude, uint8_t* map) {
    if (frequency == 0.0 || std::isnan(frequency)) {
        for (int32_t i = 0; i < 256; ++i) map[i] = uint8_t(i);
        return;
    }
    for (int32_t i = 0; i < 256; ++i) {
        // θ runs from −π to +π across the map (with the truncated π the maps were made with).
        const float theta = float(i * 0.02463994237647059 - 3.141592653);
        const float w = float(std::sin((theta - phase) * frequency) * amplitude + offset);
        // Not clamped: values past ±1 wrap around the byte.
        map[i] = uint8_t(TruncToInt32(w * 127.5 + 127.5) & 0xFF);
    }
}

uint16_t Magicterp(const uint8_t* table, int32_t v, int32_t channel, unsigned char paletteFlag) {
    const auto entry = [=](int32_t k) -> int32_t {
        return paletteFlag ? table[4 * k + channel] : table[4 * channel + k];
    };
    if (v < 0) return uint16_t(128 * entry(0));
    if (v > 32768) return uint16_t(128 * entry(255));
    const int32_t i = std::min(v >> 7, 255);
    const int32_t f = v & 127;
    const int32_t j = std::min(i + 1, 255);
    return uint16_t(entry(i) * (128 - f) + entry(j) * f);
}
