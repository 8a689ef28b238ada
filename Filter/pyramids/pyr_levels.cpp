// Level building: rows of level L are gathered (clamped at the borders) into
// small strip buffers and reduced by the kernels of pyr_kernels.h.
#include "Filter/pyramids/pyr_levels.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyr_kernels.h"
#include "Filter/pyramids/pyr_reduce_rgba8.h"
#include "Filter/driver/row_bands.h"

namespace {

// Output columns per strip: keeps the row cache on the stack (no allocation,
// nothing to fail) and small enough for the cache.
constexpr int32_t kStrip = 128;
constexpr int32_t kSpan = 2 * kStrip + 4;
constexpr int32_t kMaxPixelBytes = 16;
// Rows narrower than kMaxPixelBytes per pixel leave at least this many
// bytes of slack for kernels that read whole vectors past the span's end.
static_assert((kMaxPixelBytes - 4) * kSpan >= 8 * 4);
constexpr int32_t kSlots = 8;  // holds the six distinct rows one output row needs

void PutLevelRow(PyramidDescriptor* pyr, int32_t level, int32_t y, int32_t x0, int32_t count, const uint8_t* src) {
    const int32_t bpp = pyr->bytesPerPixel;
    int32_t x = x0;
    while (x < x0 + count) {
        const int32_t run = std::min(x0 + count - x, kPyramidTileSize - (x & kPyramidTileMask));
        std::memcpy(PyrPixelAddress(pyr, level, x, y), src + size_t(x - x0) * bpp, size_t(run) * bpp);
        x += run;
    }
}

// The strip loop of every format: each output row needs six source rows,
// gathered (clamped at the borders) into the row cache once per strip; the
// reducer sees every newly gathered row and then makes the output row.
template <class Reducer>
void BuildStrips(PyramidDescriptor* pyr, int32_t level, const Rect& r, Reducer& reducer) {
    alignas(16) uint8_t cache[kSlots][kSpan * kMaxPixelBytes];
    alignas(16) uint8_t out[kStrip * kMaxPixelBytes];
    const int32_t maxY = pyr->levelMaxY[level];
    for (int32_t left = r.left; left < r.right; left += kStrip) {
        const int32_t count = std::min<int32_t>(kStrip, r.right - left);
        const int32_t x0 = 2 * left - 2;
        const int32_t span = 2 * count + 4;
        int32_t slotRow[kSlots];
        std::fill(std::begin(slotRow), std::end(slotRow), -1);
        for (int32_t Y = r.top; Y < r.bottom; ++Y) {
            const uint8_t* rows[6];
            int32_t slots[6];
            for (int32_t j = 0; j < 6; ++j) {
                const int32_t y = std::clamp(2 * Y - 2 + j, 0, maxY);
                const int32_t slot = y & (kSlots - 1);
                if (slotRow[slot] != y) {
                    GatherLevelRow(pyr, level, y, x0, span, cache[slot]);
                    reducer.Gathered(slot, cache[slot], count);
                    slotRow[slot] = y;
                }
                rows[j] = cache[slot];
                slots[j] = slot;
            }
            reducer.Reduce(rows, slots, count, out);
            PutLevelRow(pyr, level + 1, Y, left, count, out);
        }
    }
}

template <class Pixel, void (*Kernel)(const Pixel* const[6], int32_t, Pixel*)>
struct RowReducer {
    void Gathered(int32_t, const uint8_t*, int32_t) {}
    void Reduce(const uint8_t* const rows[6], const int32_t[6], int32_t count, uint8_t* out) {
        const Pixel* px[6];
        for (int32_t j = 0; j < 6; ++j) px[j] = reinterpret_cast<const Pixel*>(rows[j]);
        Kernel(px, count, reinterpret_cast<Pixel*>(out));
    }
};

// Integer formats: each gathered row also keeps its horizontal sums.
template <class Px>
struct SumsReducer {
    using T = typename Px::T;
    alignas(16) int32_t sums[kSlots][kStrip * 4];
    void Gathered(int32_t slot, const uint8_t* row, int32_t count) {
        ReduceHorizontal<Px>(reinterpret_cast<const T*>(row), count, sums[slot]);
    }
    void Reduce(const uint8_t* const rows[6], const int32_t slots[6], int32_t count, uint8_t* out) {
        const int32_t* h[6];
        for (int32_t j = 0; j < 6; ++j) h[j] = sums[slots[j]];
        ReduceVertical<Px>(h, reinterpret_cast<const T*>(rows[0]), reinterpret_cast<const T*>(rows[5]), count,
                           reinterpret_cast<T*>(out));
    }
};

// Packed RGBA8: byte-lane sums of each gathered row.
struct RGBA8Reducer {
    alignas(16) uint16_t sums[kSlots][(kStrip + 2) * 4];
    alignas(16) uint16_t edges[kSlots][(kStrip + 2) * 4];
    void Gathered(int32_t slot, const uint8_t* row, int32_t count) {
        ReduceHorizontalRGBA8(reinterpret_cast<const uint32_t*>(row), count, sums[slot], edges[slot]);
    }
    void Reduce(const uint8_t* const[6], const int32_t slots[6], int32_t count, uint8_t* out) {
        const uint16_t* h[6];
        for (int32_t j = 0; j < 6; ++j) h[j] = sums[slots[j]];
        ReduceVerticalRGBA8(h, edges[slots[0]], edges[slots[5]], count, reinterpret_cast<uint32_t*>(out));
    }
};

// Output pixels below which a band is not worth a worker.
constexpr int32_t kBandPixels = 32768;

// The rectangle in bands of rows, each with its own strip buffers.
template <class Reducer>
void BuildRectWith(PyramidDescriptor* pyr, int32_t level, const Rect& r) {
    const int32_t width = r.right - r.left;
    RunRowBands(r.bottom - r.top, std::max(1, kBandPixels / width), [&](int32_t first, int32_t end) {
        Reducer reducer;
        Rect band = r;
        band.top = int16_t(r.top + first);
        band.bottom = int16_t(r.top + end);
        BuildStrips(pyr, level, band, reducer);
    });
}

// Float pixels as the kernels see them; RGBA float is reduced on its channel
// array, four channels per pixel.
void GreyF(const float* const rows[6], int32_t n, float* out) { ReduceRowGreyFloat(rows, n, out); }
void RGBAF(const float* const rows[6], int32_t n, float* out) { ReduceRowRGBAFloat(rows, n, out); }

}  // namespace

void GatherLevelRow(const PyramidDescriptor* pyr, int32_t level, int32_t y, int32_t x0, int32_t count,
                    uint8_t* dst) {
    const int32_t bpp = pyr->bytesPerPixel;
    const int32_t maxX = pyr->levelMaxX[level];
    y = std::clamp(y, 0, pyr->levelMaxY[level]);
    int32_t i = 0;
    // Left of the level: the first pixel repeats.
    if (x0 < 0) {
        const uint8_t* p = PyrPixelAddress(pyr, level, 0, y);
        for (; i < count && x0 + i < 0; ++i) std::memcpy(dst + size_t(i) * bpp, p, size_t(bpp));
    }
    // Inside: one copy per tile.
    while (i < count && x0 + i <= maxX) {
        const int32_t x = x0 + i;
        const int32_t run = std::min({count - i, kPyramidTileSize - (x & kPyramidTileMask), maxX - x + 1});
        std::memcpy(dst + size_t(i) * bpp, PyrPixelAddress(pyr, level, x, y), size_t(run) * bpp);
        i += run;
    }
    // Right of the level: the last pixel repeats.
    if (i < count) {
        const uint8_t* p = PyrPixelAddress(pyr, level, maxX, y);
        for (; i < count; ++i) std::memcpy(dst + size_t(i) * bpp, p, size_t(bpp));
    }
}

void UpdateNextSmallerLevel_core(PyramidDescriptor* pyr, int32_t level, Rect* r) {
    if (!pyr || !r || !pyr->tiles || level < 0 || level + 1 > pyr->lastLevel) return;
    const int32_t next = level + 1;
    if (r->left < 0) r->left = 0;
    if (r->top < 0) r->top = 0;
    if (r->right > pyr->levelWidth[next]) r->right = int16_t(pyr->levelWidth[next]);
    if (r->bottom > pyr->levelHeight[next]) r->bottom = int16_t(pyr->levelHeight[next]);
    if (r->left >= r->right || r->top >= r->bottom) return;
    switch (pyr->format) {
        case kPyrGrey8: BuildRectWith<SumsReducer<Grey8Px>>(pyr, level, *r); break;
        case kPyrGrey16: BuildRectWith<SumsReducer<Grey16Px>>(pyr, level, *r); break;
        case kPyrRGBA8Packed: BuildRectWith<RGBA8Reducer>(pyr, level, *r); break;
        case kPyrRGBA16: BuildRectWith<SumsReducer<RGBA16Px>>(pyr, level, *r); break;
        case kPyrRGBAFloat: BuildRectWith<RowReducer<float, RGBAF>>(pyr, level, *r); break;
        case kPyrGreyFloat: BuildRectWith<RowReducer<float, GreyF>>(pyr, level, *r); break;
        default: break;  // 2 has no scale to keep; 7 is never built
    }
}

void ShrinkRectFromLevel_i_to_i_plus_1(const PyramidDescriptor* pyr, int32_t level, Rect* r) {
    const int32_t next = level + 1;
    int32_t left = int16_t(r->left / 2) - 2;
    int32_t top = int16_t(r->top / 2) - 2;
    int32_t right = int16_t(r->right / 2) + 2;
    int32_t bottom = int16_t(r->bottom / 2) + 2;
    r->left = int16_t(std::max(left, 0));
    r->top = int16_t(std::max(top, 0));
    r->right = int16_t(std::min(right, pyr->levelWidth[next]));
    r->bottom = int16_t(std::min(bottom, pyr->levelHeight[next]));
}

void update_mipmap_of_pyramid(PyramidDescriptor* pyr, const Rect* r, int32_t from, int32_t to) {
    if (!pyr || !r || !pyr->tiles || from >= pyr->lastLevel) return;
    if (from < 0) from = 0;
    to = std::min(std::max(to, from + 1), pyr->lastLevel);
    Rect copy = *r;
    for (int32_t L = from; L < to; ++L) {
        ShrinkRectFromLevel_i_to_i_plus_1(pyr, L, &copy);
        UpdateNextSmallerLevel_core(pyr, L, &copy);
    }
}
