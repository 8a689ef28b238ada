// Sine colour maps and reading a map at a 16-bit channel value.
#pragma once

#include <cstdint>

// Fills 256 entries with one sine period sampled across the map, shifted and
// scaled: entry i is the low byte of trunc(127.5 × w + 127.5), so |w| above 1
// wraps around the byte. A frequency of 0 (or not a number) gives the
// identity map.
void BuildSineMap(double frequency, double phase, double offset, double amplitude, uint8_t* map);

// Interpolates a map at v on the 16-bit scale (0..32768; outside, the end
// entries), returning entry × 128 (at most 32640). With paletteFlag set,
// table is 256 four-byte entries and entry k is byte `channel` of entry k;
// otherwise entry k is byte 4 × channel + k (channel 0: a plain 256-byte map).
uint16_t Magicterp(const uint8_t* table, int32_t v, int32_t channel, unsigned char paletteFlag);
