// Single-pixel access to one level of a pyramid. Writers ignore positions
// outside the level; readers clamp them into it. Values travel in the
// pyramid's stored units; float channels travel as their bit patterns.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "Filter/pyramids/pyramids.h"

// The tile pixel of an in-level position.
inline uint8_t* PyrPixelAddress(const PyramidDescriptor* pyr, int32_t level, int32_t x, int32_t y) {
    // No bounds check: the position must lie inside the level and the descriptor must hold tiles.
    // The tile index is the level's first tile plus the tile row times that level's tiles per row
    // plus the tile column, the shift picking the tile and the mask the position inside it.
    const PyramidTile& t =
        pyr->tiles[pyr->firstTile[level] + (y >> kPyramidTileShift) * pyr->tilesPerRow[level] + (x >> kPyramidTileShift)];
    // The tile's own width is the row stride because tile rows are unpadded and edge tiles can be
    // narrower than the full tile size.
    return static_cast<uint8_t*>(t.pixels) +
           size_t((y & kPyramidTileMask) * t.width + (x & kPyramidTileMask)) * size_t(pyr->bytesPerPixel);
}

// Both limits are inclusive; the level number itself is not checked against lastLevel.
inline bool PyrInLevel(const PyramidDescriptor* pyr, int32_t level, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x <= pyr->levelMaxX[level] && y <= pyr->levelMaxY[level];
}

// Clamping repeats the edge pixels outward. Example: x = −3 reads column 0, and x = levelMaxX + 5
// reads column levelMaxX.
inline uint8_t* PyrClampedAddress(const PyramidDescriptor* pyr, int32_t level, int32_t x, int32_t y) {
    if (x < 0) x = 0;
    if (x > pyr->levelMaxX[level]) x = pyr->levelMaxX[level];
    if (y < 0) y = 0;
    if (y > pyr->levelMaxY[level]) y = pyr->levelMaxY[level];
    return PyrPixelAddress(pyr, level, x, y);
}

// c1 is not masked because shifting it left 24 places already drops everything above its low byte;
// the others are masked, so 300 for c2 becomes 44.
constexpr uint32_t PackRGBA8(int32_t c1, int32_t c2, int32_t c3, int32_t alpha) {
    return (uint32_t(c1) << 24) | ((uint32_t(c2) & 255u) << 16) | ((uint32_t(c3) & 255u) << 8) |
           (uint32_t(alpha) & 255u);
}

// memcpy loads and stores values of any type from byte storage with no alignment or aliasing
// requirement on the tile pointer.
template <class T>
inline T PyrLoad(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void PyrStore(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Writers.
void set_pyramid_sample_point1(int32_t x, int32_t y, PyramidDescriptor* pyr, int32_t level, uint8_t value);
void set_pyramid_sample_point4(int32_t x, int32_t y, PyramidDescriptor* pyr, int32_t level, int32_t c1, int32_t c2,
                               int32_t c3, int32_t alpha);
void set_pyramid_sample_point64bit(int32_t x, int32_t y, PyramidDescriptor* pyr, int32_t level, int32_t c1,
                                   int32_t c2, int32_t c3, int32_t alpha);
void set_pyramid_sample_point128bit_floats(int32_t x, int32_t y, PyramidDescriptor* pyr, int32_t level, float c1,
                                           float c2, float c3, float alpha);
void set_pyramid_sample_pointColor(int32_t x, int32_t y, PyramidDescriptor* pyr, int32_t level, int32_t c1,
                                   int32_t c2, int32_t c3, int32_t alpha);

// Readers.
void get_pyramid_sample_point4call(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level, int32_t* c1,
                                   int32_t* c2, int32_t* c3, int32_t* alpha);
void get_pyramid_sample_point4_raw(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level,
                                   int32_t* word);
void get_pyramid_sample_point64bitcall(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level,
                                       int32_t* c1, int32_t* c2, int32_t* c3, int32_t* alpha);
void get_pyramid_sample_point128bitcall(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level,
                                        int32_t* c1, int32_t* c2, int32_t* c3, int32_t* alpha);
void get_pyramid_sample_pointColorcall(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level,
                                       int32_t* c1, int32_t* c2, int32_t* c3, int32_t* c4);
int32_t get_pyramid_sample_pointGray(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level);
int32_t get_pyramid_sample_point_grey32_as_long(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level);
void get_unitary_color(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level, float* out);

// The inline form of get_pyramid_sample_pointColorcall.
inline void get_pyramid_sample_pointColor(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level,
                                          int32_t* c1, int32_t* c2, int32_t* c3, int32_t* c4) {
    // Reads the same layouts that set_pyramid_sample_pointColor writes. Grey and unknown formats
    // leave all four outputs unchanged.
    const uint8_t* p = PyrClampedAddress(pyr, level, x, y);
    switch (pyr->format) {
        case kPyrRGBA8Packed: {
            uint32_t w = PyrLoad<uint32_t>(p);
            *c1 = int32_t(w >> 24);
            *c2 = int32_t((w >> 16) & 255u);
            *c3 = int32_t((w >> 8) & 255u);
            *c4 = int32_t(w & 255u);
            break;
        }
        case kPyrRGBA16:
            *c1 = PyrLoad<uint16_t>(p);
            *c2 = PyrLoad<uint16_t>(p + 2);
            *c3 = PyrLoad<uint16_t>(p + 4);
            *c4 = PyrLoad<uint16_t>(p + 6);
            break;
        // Bit patterns, as in the writer.
        case kPyrRGBAFloat:
            *c1 = PyrLoad<int32_t>(p);
            *c2 = PyrLoad<int32_t>(p + 4);
            *c3 = PyrLoad<int32_t>(p + 8);
            *c4 = PyrLoad<int32_t>(p + 12);
            break;
        // Signed loads, so negative channels survive; c4 is not written for this format.
        case kPyrRGB16Signed:
            *c1 = PyrLoad<int16_t>(p);
            *c2 = PyrLoad<int16_t>(p + 2);
            *c3 = PyrLoad<int16_t>(p + 4);
            break;
        default: break;
    }
}
