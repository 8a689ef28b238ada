// Single-pixel readers and writers of pyramid levels.
#include "Filter/pyramids/pyr_accessors.h"

// Stores one byte at the pixel's first byte, whatever the format; unlike the other writers it also
// refuses a descriptor without tiles.
void set_pyramid_sample_point1(int32_t x, int32_t y, PyramidDescriptor* pyr, int32_t level, uint8_t value) {
    if (!pyr->tiles || !PyrInLevel(pyr, level, x, y)) return;
    *PyrPixelAddress(pyr, level, x, y) = value;
}

// The word is written with memcpy in native byte order, c1 in the top byte. Example: (255, 128, 0,
// 255) packs to 0xFF8000FF. The format is not checked, so the caller must know the pyramid is
// packed RGBA8.
void set_pyramid_sample_point4(int32_t x, int32_t y, PyramidDescriptor* pyr, int32_t level, int32_t c1, int32_t c2,
                               int32_t c3, int32_t alpha) {
    if (!PyrInLevel(pyr, level, x, y)) return;
    PyrStore<uint32_t>(PyrPixelAddress(pyr, level, x, y), PackRGBA8(c1, c2, c3, alpha));
}

// Four 16-bit channels at byte offsets 0, 2, 4 and 6; each value keeps only its low 16 bits, so
// 65537 is stored as 1. The format is not checked.
void set_pyramid_sample_point64bit(int32_t x, int32_t y, PyramidDescriptor* pyr, int32_t level, int32_t c1,
                                   int32_t c2, int32_t c3, int32_t alpha) {
    if (!PyrInLevel(pyr, level, x, y)) return;
    uint8_t* p = PyrPixelAddress(pyr, level, x, y);
    PyrStore<uint16_t>(p, uint16_t(c1));
    PyrStore<uint16_t>(p + 2, uint16_t(c2));
    PyrStore<uint16_t>(p + 4, uint16_t(c3));
    PyrStore<uint16_t>(p + 6, uint16_t(alpha));
}

// Four floats at byte offsets 0, 4, 8 and 12, matching the kPyrRGBAFloat layout.
void set_pyramid_sample_point128bit_floats(int32_t x, int32_t y, PyramidDescriptor* pyr, int32_t level, float c1,
                                           float c2, float c3, float alpha) {
    if (!PyrInLevel(pyr, level, x, y)) return;
    uint8_t* p = PyrPixelAddress(pyr, level, x, y);
    PyrStore<float>(p, c1);
    PyrStore<float>(p + 4, c2);
    PyrStore<float>(p + 8, c3);
    PyrStore<float>(p + 12, alpha);
}

// The one writer that follows the descriptor's format. Grey formats and unknown formats write
// nothing.
void set_pyramid_sample_pointColor(int32_t x, int32_t y, PyramidDescriptor* pyr, int32_t level, int32_t c1,
                                   int32_t c2, int32_t c3, int32_t alpha) {
    if (!PyrInLevel(pyr, level, x, y)) return;
    uint8_t* p = PyrPixelAddress(pyr, level, x, y);
    switch (pyr->format) {
        case kPyrRGBA8Packed: PyrStore<uint32_t>(p, PackRGBA8(c1, c2, c3, alpha)); break;
        case kPyrRGBA16:
            PyrStore<uint16_t>(p, uint16_t(c1));
            PyrStore<uint16_t>(p + 2, uint16_t(c2));
            PyrStore<uint16_t>(p + 4, uint16_t(c3));
            PyrStore<uint16_t>(p + 6, uint16_t(alpha));
            break;
        // The ints are stored bit for bit, so callers pass float channels as their bit patterns.
        case kPyrRGBAFloat:
            PyrStore<int32_t>(p, c1);
            PyrStore<int32_t>(p + 4, c2);
            PyrStore<int32_t>(p + 8, c3);
            PyrStore<int32_t>(p + 12, alpha);
            break;
        // Three channels only; alpha is ignored for this format.
        case kPyrRGB16Signed:
            PyrStore<uint16_t>(p, uint16_t(c1));
            PyrStore<uint16_t>(p + 2, uint16_t(c2));
            PyrStore<uint16_t>(p + 4, uint16_t(c3));
            break;
        default: break;
    }
}

// Reverses PackRGBA8, c1 from the top byte. Reads, unlike writes, clamp the position to the
// nearest edge pixel of the level instead of refusing it.
void get_pyramid_sample_point4call(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level, int32_t* c1,
                                   int32_t* c2, int32_t* c3, int32_t* alpha) {
    uint32_t w = PyrLoad<uint32_t>(PyrClampedAddress(pyr, level, x, y));
    *c1 = int32_t(w >> 24);
    *c2 = int32_t((w >> 16) & 255u);
    *c3 = int32_t((w >> 8) & 255u);
    *alpha = int32_t(w & 255u);
}

// The packed word unchanged, for callers that compare or copy whole pixels.
void get_pyramid_sample_point4_raw(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level,
                                   int32_t* word) {
    *word = PyrLoad<int32_t>(PyrClampedAddress(pyr, level, x, y));
}

// Unsigned 16-bit loads, so channels come back in 0 … 65535.
void get_pyramid_sample_point64bitcall(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level,
                                       int32_t* c1, int32_t* c2, int32_t* c3, int32_t* alpha) {
    const uint8_t* p = PyrClampedAddress(pyr, level, x, y);
    *c1 = PyrLoad<uint16_t>(p);
    *c2 = PyrLoad<uint16_t>(p + 2);
    *c3 = PyrLoad<uint16_t>(p + 4);
    *alpha = PyrLoad<uint16_t>(p + 6);
}

// For a float pyramid these are the channels' bit patterns, not converted values.
void get_pyramid_sample_point128bitcall(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level,
                                        int32_t* c1, int32_t* c2, int32_t* c3, int32_t* alpha) {
    const uint8_t* p = PyrClampedAddress(pyr, level, x, y);
    *c1 = PyrLoad<int32_t>(p);
    *c2 = PyrLoad<int32_t>(p + 4);
    *c3 = PyrLoad<int32_t>(p + 8);
    *alpha = PyrLoad<int32_t>(p + 12);
}

// An out-of-line copy of the inline reader in the header; both give the same results.
void get_pyramid_sample_pointColorcall(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level,
                                       int32_t* c1, int32_t* c2, int32_t* c3, int32_t* c4) {
    get_pyramid_sample_pointColor(x, y, pyr, level, c1, c2, c3, c4);
}

// Returns 0 for a descriptor without tiles and for any non-grey format.
int32_t get_pyramid_sample_pointGray(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level) {
    if (!pyr->tiles) return 0;
    const uint8_t* p = PyrClampedAddress(pyr, level, x, y);
    switch (pyr->format) {
        case kPyrGrey8: return *p;
        case kPyrGrey16:
        case kPyrGrey16Unscaled: return PyrLoad<uint16_t>(p);
        // The float's bit pattern, as with the colour readers.
        case kPyrGreyFloat: return PyrLoad<int32_t>(p);
        default: return 0;
    }
}

// Reads the 32-bit word at the pixel whatever the format, so it only makes sense for four-byte
// pixels.
int32_t get_pyramid_sample_point_grey32_as_long(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level) {
    if (!pyr->tiles) return 0;
    return PyrLoad<int32_t>(PyrClampedAddress(pyr, level, x, y));
}

// Integer channels are multiplied by toUnit; float channels are passed through unscaled. Example:
// with toUnit = 1/255 a byte of 255 reads as 1.0. Grey formats repeat one value into three
// channels with alpha 1, and unknown formats leave out untouched.
void get_unitary_color(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level, float* out) {
    const uint8_t* p = PyrClampedAddress(pyr, level, x, y);
    const float k = pyr->toUnit;
    switch (pyr->format) {
        case kPyrRGBA8Packed: {
            uint32_t w = PyrLoad<uint32_t>(p);
            out[0] = float(w >> 24) * k;
            out[1] = float((w >> 16) & 255u) * k;
            out[2] = float((w >> 8) & 255u) * k;
            out[3] = float(w & 255u) * k;
            break;
        }
        case kPyrRGBA16:
            for (int i = 0; i < 4; ++i) out[i] = float(PyrLoad<uint16_t>(p + 2 * i)) * k;
            break;
        case kPyrRGBAFloat:
            for (int i = 0; i < 4; ++i) out[i] = PyrLoad<float>(p + 4 * i);
            break;
        case kPyrGrey8:
        case kPyrGrey16:
        case kPyrGrey16Unscaled: {
            // Grey8 reads one byte; both 16-bit grey formats read an unsigned 16-bit value.
            float v = float(pyr->format == kPyrGrey8 ? int32_t(*p) : int32_t(PyrLoad<uint16_t>(p))) * k;
            out[0] = out[1] = out[2] = v;
            out[3] = 1.0f;
            break;
        }
        case kPyrGreyFloat:
            out[0] = out[1] = out[2] = PyrLoad<float>(p);
            out[3] = 1.0f;
            break;
        case kPyrRGB16Signed:
            // Signed channels without a scale; no alpha.
            for (int i = 0; i < 3; ++i) out[i] = float(PyrLoad<int16_t>(p + 2 * i));
            out[3] = 1.0f;
            break;
        default: break;
    }
}
