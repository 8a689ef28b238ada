// QuickDraw's random generator: the minimal-standard generator
// (seed × 16807 mod 2^31 − 1), answering the low 16 bits of each new seed.
#pragma once

#include <cstdint>

// A seed of 0 (or any multiple of 2^31 − 1) would stick at 0; it becomes 1.
void SetQDRandomSeed(uint32_t seed);

// The next value, −32767..32767 (−32768 is answered as 0).
int16_t Random();

// The seed to install: the absolute clock clamped to 0..4294967295 and
// truncated, unless GIMBALUX_RANDOM_SEED holds a decimal uint32, which wins.
uint32_t QDRandomSeedFromClock();
