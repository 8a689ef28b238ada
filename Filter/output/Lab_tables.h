// The two colour tables of the Lab glue modes: 16 × 16 × 16 nodes of three
// bytes, node (i, j, k) at byte 3i + 48j + 768k. Lab is held in bytes:
// L 0..255 for L* 0..100, a and b offset by 128. Lattice index n stands for
// the channel value 17n at 8 bits.
#pragma once

#include <cstdint>

constexpr int32_t kLabTableBytes = 16 * 16 * 16 * 3;  // 12288

// (R, G, B) → (L, a, b).
const uint8_t* RGB_to_Lab_table();
// (L, a, b) → (R, G, B), out-of-gamut nodes clipped.
const uint8_t* Lab_to_RGB_table();
