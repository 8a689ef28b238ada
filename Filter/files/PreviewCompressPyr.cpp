// The preview codec over canvases: level 0 of a pyramid to a JPEG stream
// and back.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Filter/files/PreviewCompress.h"
#include "Filter/files/PreviewCompressPyr.h"
#include "Filter/driver/driver.h"
#include "Filter/driver/numeric.h"
#include "Filter/pyramids/pyr_accessors.h"

namespace {

// Level 0 as packed RGB of the rectangle's size, each channel the unit value
// times 255 truncated; reads beyond the canvas repeat its edge.
std::vector<uint8_t> CanvasRGB(const PyramidDescriptor* canvas, int32_t width, int32_t height) {
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    float unit[4];
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            get_unitary_color(x, y, canvas, 0, unit);
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            // Each unit value is scaled, truncated toward zero and held to 0 … 255. So 1.0 gives
            // 255, 0.999 gives 254 (254.745 truncated), and a negative value gives 0.
            for (int32_t k = 0; k < 3; ++k) p[k] = uint8_t(std::clamp(TruncToInt32(unit[k] * 255.0f), 0, 255));
        }
    }
    return rgb;
}

JPEGMarkerBlock BlockOf(const uint8_t* data, int32_t length) {
    // A null data pointer or a length of zero or less gives a block of length 0, which still
    // carries the pointer as passed.
    return JPEGMarkerBlock{data, data && length > 0 ? uint32_t(length) : 0u};
}

}  // namespace

OSErr CompressJPEG(PyramidDescriptor* canvas, Rect* r, char* buffer, int32_t capacity, int16_t quality, unsigned char,
                   uint32_t* length, int32_t iccLength, void* iccData, TIPTCThing* iptc, TEXIFThing* exif) {
    if (!canvas || !PyramidHoldsPixels(canvas)) return 1;
    // Only the rectangle's size is used, never its left or top. A rectangle 10 wide gives w = 16,
    // and 16 columns are read from x = 0.
    const int32_t w = std::max(int32_t(r->right) - r->left, int32_t(16));
    const int32_t h = std::max(int32_t(r->bottom) - r->top, int32_t(16));
    const std::vector<uint8_t> rgb = CanvasRGB(canvas, w, h);
    // The blocks live in this frame, so the pointers handed on stay valid through the call. A null
    // iptc or exif is passed on as null, not as an empty block.
    const JPEGMarkerBlock iptcBlock = iptc ? BlockOf(iptc->block, iptc->blockLength) : JPEGMarkerBlock{};
    const JPEGMarkerBlock exifBlock = exif ? BlockOf(exif->block, exif->blockLength) : JPEGMarkerBlock{};
    // iccLength is passed as 0 when there is no profile data, so a length never reaches the codec
    // without bytes behind it.
    return CompressRGBToJPEG(rgb.data(), w, h, 3 * w, buffer, capacity, quality, length, iccData ? iccLength : 0,
                             iccData, iptc ? &iptcBlock : nullptr, exif ? &exifBlock : nullptr);
}

OSErr DecompressJPEG(PyramidDescriptor* canvas, Rect*, const char* data, int32_t length) {
    if (!canvas || !PyramidHoldsPixels(canvas)) return 1;
    const int32_t w = canvas->levelWidth[0], h = canvas->levelHeight[0];
    const bool grey = canvas->bytesPerPixel == 1;
    if (!grey && canvas->format != kPyrRGBA8Packed) return 0;  // writes nothing into other layouts
    // The buffer starts out holding the canvas's current pixels, because the codec leaves buffer
    // pixels beyond the stream untouched. Writing the whole buffer back then changes only what the
    // stream covered.
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * (grey ? 1 : 3));
    // The canvas's own pixels stand where the stream does not reach.
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            int32_t c[4];
            get_pyramid_sample_pointColorcall(x, y, canvas, 0, &c[0], &c[1], &c[2], &c[3]);
            if (grey) {
                pixels[size_t(y) * w + x] = uint8_t(get_pyramid_sample_pointGray(x, y, canvas, 0));
            } else {
                for (int32_t k = 0; k < 3; ++k) pixels[(size_t(y) * w + x) * 3 + k] = uint8_t(c[k]);
            }
        }
    }
    // The limits are the canvas size raised to 16, because CompressJPEG never makes a stream under
    // 16 on a side. A 10 × 10 canvas accepts its own 16 × 16 stream and drops the extra rows and
    // columns, but it refuses a 17 × 16 stream.
    const OSErr e = DecompressJPEGToPixels(data, length, pixels.data(), w, h, grey ? 1 : 3, std::max(w, 16),
                                           std::max(h, 16));
    // Returning here, before anything is written into the canvas, is what leaves it as it was on
    // failure.
    if (e != 0) return e;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (grey) {
                set_pyramid_sample_point1(x, y, canvas, 0, pixels[size_t(y) * w + x]);
            } else {
                const uint8_t* p = &pixels[(size_t(y) * w + x) * 3];
                set_pyramid_sample_point4(x, y, canvas, 0, p[0], p[1], p[2], 255);
            }
        }
    }
    return 0;
}

OSErr WritePyrToJFIF(PyramidDescriptor* canvas, int16_t fork, unsigned char withHeader, int32_t quality,
                     int32_t iccLength, void* iccData, TIPTCThing* iptc, TEXIFThing* exif) {
    // A canvas of a host without a buffer suite is in plain memory, and so is
    // the encoder's work: it is written all the same.
    const OSErr refusal = !canvas ? 1 : !PyramidHoldsPixels(canvas) ? 2 : 0;
    if (refusal) {
        if (withHeader) wrSInt32(0, fork);
        return refusal;
    }
    // The resources are rebuilt before block and blockLength are read below, so the bytes embedded
    // are the ones the rebuild leaves.
    if (iptc) build_IPTC_resource(iptc, 1, 0);
    if (exif) build_EXIF_resource(exif, 1, 0);
    const int32_t w = std::max(canvas->levelWidth[0], int32_t(16));
    const int32_t h = std::max(canvas->levelHeight[0], int32_t(16));
    const std::vector<uint8_t> rgb = CanvasRGB(canvas, w, h);
    const JPEGMarkerBlock iptcBlock = iptc ? BlockOf(iptc->block, iptc->blockLength) : JPEGMarkerBlock{};
    const JPEGMarkerBlock exifBlock = exif ? BlockOf(exif->block, exif->blockLength) : JPEGMarkerBlock{};
    return WriteRGBToJFIF(rgb.data(), w, h, fork, withHeader, quality, iccData ? iccLength : 0, iccData,
                          iptc ? &iptcBlock : nullptr, exif ? &exifBlock : nullptr);
}
