// The level reduction of packed RGBA8 rows by byte lanes (SSE2 where there
// is SSE2), the same integers as ReduceHorizontal / ReduceVertical of
// pyr_kernels.h. Each channel is a byte lane of the word in memory, so the
// sums are kept in lane order (lane b is bits 8b … 8b + 7).
#pragma once

#include <cstdint>

// Per source row, for output pixels 0 … count − 1 (rounded up to even):
// h[4X + b] = Σ k(i) · lane b of row[2X + i], and edge[4X + b] the part of it
// from the two outer taps, row[2X] + row[2X + 5]. row must be readable for
// 2 · count + 8 words; h and edge hold 4 · (count + 1) values.
void ReduceHorizontalRGBA8(const uint32_t* row, int32_t count, uint16_t* h, uint16_t* edge);
// One output row from the six rows' sums, the corner taps (edges of rows 0
// and 5) taken off: (Σ k(j) · h_j − edge_0 − edge_5) / 16, scaled and limited
// as every 8-bit level is. out holds count + 1 words.
void ReduceVerticalRGBA8(const uint16_t* const h[6], const uint16_t* edge0, const uint16_t* edge5, int32_t count,
                         uint32_t* out);
