// TIFF layouts written with libtiff directly, with known sample values:
// low bit depths, min-is-white, palettes, extra samples, planes, tiles,
// byte orders, BigTIFF and compressions.
#include <gtest/gtest.h>

#include <functional>

#include "hostio_makers.h"
#include "hostio_util.h"

namespace {

using hostio::TiffSpec;
using Value = std::function<double(uint32_t x, uint32_t y, int s)>;  // raw file sample

// Samples under 8 bits are packed from the most significant bit down: index i starts at bit i*bps
// past byteStart. With bps 2 and index 5 that is bit 10, i.e. byte 1 shifted left by 8-2-2 = 4.
// Because it ORs into the byte, the buffer must start zeroed. 16- and 32-bit samples go in native
// byte order, and any depth other than below 8, 8 or 16 is written as float.
void PutSample(std::vector<uint8_t>& buf, size_t byteStart, size_t index, int bps, double v) {
    if (bps < 8) {
        const size_t bit = index * size_t(bps);
        buf[byteStart + bit / 8] |= uint8_t(uint32_t(v) << (8 - bps - bit % 8));
    } else if (bps == 8) {
        buf[byteStart + index] = uint8_t(v);
    } else if (bps == 16) {
        uint16_t u = uint16_t(v);
        std::memcpy(&buf[byteStart + 2 * index], &u, 2);
    } else {
        float f = float(v);
        std::memcpy(&buf[byteStart + 4 * index], &f, 4);
    }
}

// Lays samples out in the order hostio::MakeTiff consumes them.
std::vector<uint8_t> Pack(const TiffSpec& s, const Value& value) {
    // In separate layout each sample is its own plane, so the loops run spp planes with one sample
    // per pixel. In contiguous layout there is one plane holding spp samples per pixel.
    const bool separate = s.planar == PLANARCONFIG_SEPARATE;
    const int planes = separate ? s.spp : 1;
    const int perPixel = separate ? 1 : s.spp;
    std::vector<uint8_t> out;
    if (!s.tile) {
        // Rows are padded to whole bytes, e.g. 21 one-bit samples take 3 bytes.
        const size_t rowBytes = (size_t(s.w) * perPixel * s.bps + 7) / 8;
        for (int p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < s.h; ++y) {
                const size_t start = out.size();
                out.resize(start + rowBytes, 0);
                for (uint32_t x = 0; x < s.w; ++x)
                    for (int k = 0; k < perPixel; ++k)
                        PutSample(out, start, size_t(x) * perPixel + k, s.bps, value(x, y, separate ? p : k));
            }
    } else {
        // A tile row is always tile pixels wide, so edge tiles keep their full size. Columns past
        // the image width and rows past its height stay as zero padding. The order is plane, tile
        // row, tile column, then row within the tile.
        const size_t rowBytes = (size_t(s.tile) * perPixel * s.bps + 7) / 8;
        for (int p = 0; p < planes; ++p)
            for (uint32_t ty = 0; ty < s.h; ty += s.tile)
                for (uint32_t tx = 0; tx < s.w; tx += s.tile)
                    for (uint32_t r = 0; r < s.tile; ++r) {
                        const size_t start = out.size();
                        out.resize(start + rowBytes, 0);
                        // The row is appended before the skip so that a tile that overhangs the
                        // bottom still has all its rows.
                        if (ty + r >= s.h) continue;
                        for (uint32_t c = 0; c < s.tile && tx + c < s.w; ++c)
                            for (int k = 0; k < perPixel; ++k)
                                PutSample(out, start, size_t(c) * perPixel + k, s.bps,
                                          value(tx + c, ty + r, separate ? p : k));
                    }
    }
    return out;
}

// Writes the TIFF, reads it with ReadImage, checks geometry and every sample
// against expected(x, y, channel) in host units.
void Check(const TiffSpec& spec, const Value& raw, int channels, int depth,
           const std::function<double(uint32_t, uint32_t, int)>& expected, const char* mode = "w") {
    const std::string dir = hostio::NewScratchDir();
    const std::string path = dir + "/layout.tif";
    const std::vector<uint8_t> pixels = Pack(spec, raw);
    // With plain "w" the file is written directly. Other modes rewrite MakeTiff's file with a
    // different byte order or as BigTIFF.
    if (std::string(mode) == "w") {
        hostio::MakeTiff(path, spec, &pixels);
    } else {
        // Same as MakeTiff but with another open mode (byte order, BigTIFF).
        const std::string tmp = dir + "/plain.tif";
        hostio::MakeTiff(tmp, spec, &pixels);
        TIFF* in = TIFFOpen(tmp.c_str(), "r");
        TIFF* out = TIFFOpen(path.c_str(), mode);
        // ASSERT_TRUE returns from Check on failure, so neither handle is used if either open
        // failed.
        ASSERT_TRUE(in && out);
        uint32_t w, h;
        uint16_t spp, bps, fmt, photo, planar;
        TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(in, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(in, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(in, TIFFTAG_BITSPERSAMPLE, &bps);
        // The Defaulted getters yield a value even when the tag is absent from the file.
        TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLEFORMAT, &fmt);
        TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photo);
        TIFFGetFieldDefaulted(in, TIFFTAG_PLANARCONFIG, &planar);
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, spp);
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bps);
        TIFFSetField(out, TIFFTAG_SAMPLEFORMAT, fmt);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, photo);
        TIFFSetField(out, TIFFTAG_PLANARCONFIG, planar);
        // Three rows per strip makes the copied file span several strips.
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, uint32_t(3));
        std::vector<uint8_t> line(size_t(TIFFScanlineSize(in)));
        // The scanlines are copied unchanged, so the sample values match what MakeTiff wrote, only
        // in the new container.
        for (uint32_t y = 0; y < h; ++y) {
            TIFFReadScanline(in, line.data(), y, 0);
            TIFFWriteScanline(out, line.data(), y, 0);
        }
        TIFFClose(in);
        TIFFClose(out);
    }
    fh::Image img;
    fh::IoStatus st = fh::ReadImage(path, img);
    ASSERT_TRUE(st) << st.message;
    ASSERT_EQ(img.width, int32_t(spec.w));
    ASSERT_EQ(img.height, int32_t(spec.h));
    ASSERT_EQ(img.channels, channels);
    ASSERT_EQ(img.depth, depth);
    int bad = 0;
    for (uint32_t y = 0; y < spec.h; ++y)
        for (uint32_t x = 0; x < spec.w; ++x)
            for (int c = 0; c < channels; ++c) {
                const double got = hostio::HostSample(img, int(x), int(y), c);
                const double want = expected(x, y, c);
                // For float, both sides are rounded to float, since expected values are computed
                // in double.
                const bool same = depth == 32 ? float(got) == float(want) : got == want;
                // Only the first five mismatches are reported; bad keeps counting all of them.
                if (!same && bad++ < 5)
                    ADD_FAILURE() << "at (" << x << "," << y << ") channel " << c << ": got " << got << ", want "
                                  << want;
            }
    EXPECT_EQ(bad, 0);
}

// Gives a spread of raw values below levels, e.g. x=2, y=1, s=0 with 4 levels: (14+13) % 4 = 3.
double Pattern(uint32_t x, uint32_t y, int s, uint32_t levels) { return double((x * 7 + y * 13 + uint32_t(s) * 5) % levels); }

TEST(TiffLayouts, LowBitAnd8BitGreyBlackOrWhite) {
    for (uint16_t bps : {1, 2, 4, 8}) {
        SCOPED_TRACE(bps);
        // scale maps the top raw level to 255: 255 at 1 bit, 85 at 2 bits, 17 at 4 bits and 1 at 8
        // bits.
        const uint32_t levels = 1u << bps, scale = 255 / (levels - 1);
        for (bool white : {false, true}) {
            TiffSpec s;
            s.w = 21;
            s.h = 5;
            s.bps = bps;
            s.photometric = white ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
            auto raw = [&](uint32_t x, uint32_t y, int c) { return Pattern(x, y, c, levels); };
            Check(s, raw, 1, 8, [&](uint32_t x, uint32_t y, int c) {
                const double v = raw(x, y, c);
                // Min-is-white is inverted before scaling: at 2 bits a raw 1 becomes (3-1)*85 =
                // 170.
                return (white ? (levels - 1 - v) : v) * scale;
            });
        }
    }
}

TEST(TiffLayouts, LowBitGreyTiledWithAlpha) {
    TiffSpec s;
    s.w = 20;
    s.h = 18;
    s.bps = 2;
    s.spp = 2;
    s.extra = {EXTRASAMPLE_UNASSALPHA};
    // 16-pixel tiles on a 20x18 image leave partial tiles both to the right and below.
    s.tile = 16;
    auto raw = [](uint32_t x, uint32_t y, int c) { return Pattern(x, y, c, 4); };
    // 2-bit samples in both grey and alpha are expected at 8 bits, scaled by 85.
    Check(s, raw, 2, 8, [&](uint32_t x, uint32_t y, int c) { return raw(x, y, c) * 85; });
}

TEST(TiffLayouts, Palettes) {
    for (uint16_t bps : {4, 8}) {
        SCOPED_TRACE(bps);
        TiffSpec s;
        s.w = 19;
        s.h = 6;
        s.bps = bps;
        s.photometric = PHOTOMETRIC_PALETTE;  // MakeTiff's map is a grey ramp: entry i = i * 65535 / (n - 1)
        const uint32_t levels = 1u << bps;
        auto raw = [&](uint32_t x, uint32_t y, int c) { return Pattern(x, y, c, levels); };
        // The palette expands to three channels; with the grey ramp, every channel equals raw
        // index times 255/(levels-1), e.g. 4-bit entry 5 gives 85.
        Check(s, raw, 3, 8, [&](uint32_t x, uint32_t y, int) { return raw(x, y, 0) * (255 / (levels - 1)); });
    }
}

TEST(TiffLayouts, MinIsWhite16AndFloat) {
    TiffSpec s;
    s.w = 11;
    s.h = 4;
    s.bps = 16;
    s.photometric = PHOTOMETRIC_MINISWHITE;
    // The raw values cover the whole 16-bit file range. The expected value is inverted in file
    // units and then converted to host units by FileToHost16.
    auto raw16 = [](uint32_t x, uint32_t y, int) { return double((x * 6007 + y * 17011) % 65536); };
    Check(s, raw16, 1, 16, [&](uint32_t x, uint32_t y, int c) {
        return double(fh::FileToHost16(uint16_t(65535 - raw16(x, y, c))));
    });
    s.bps = 32;
    s.format = SAMPLEFORMAT_IEEEFP;
    auto rawf = [](uint32_t x, uint32_t y, int) { return double(float(x) / 8.0f + float(y) / 64.0f); };
    // Float min-is-white is expected as 1 minus the stored value.
    Check(s, rawf, 1, 32, [&](uint32_t x, uint32_t y, int c) { return double(1.0f - float(rawf(x, y, c))); });
}

// The first extra sample is alpha, whatever kind it claims; later ones are dropped.
TEST(TiffLayouts, ExtraSamples) {
    struct Case {
        uint16_t spp, photometric;
        std::vector<uint16_t> extra;
        uint16_t planar;
        int channels;
    } cases[] = {
        {5, PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}, PLANARCONFIG_CONTIG, 4},
        {5, PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}, PLANARCONFIG_SEPARATE, 4},
        {4, PHOTOMETRIC_RGB, {EXTRASAMPLE_UNSPECIFIED}, PLANARCONFIG_CONTIG, 4},
        {4, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA}, PLANARCONFIG_CONTIG, 4},  // passed through, not un-premultiplied
        {3, PHOTOMETRIC_MINISBLACK, {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNSPECIFIED}, PLANARCONFIG_SEPARATE, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.spp) + " samples, planar " + std::to_string(c.planar));
        TiffSpec s;
        s.w = 9;
        s.h = 7;
        s.spp = c.spp;
        s.photometric = c.photometric;
        s.extra = c.extra;
        s.planar = c.planar;
        // Adding k keeps channels distinct at the same pixel; the largest value is 250+4 = 254,
        // which still fits a byte.
        auto raw = [](uint32_t x, uint32_t y, int k) { return Pattern(x, y, k, 251) + k; };
        // At 8 bits host and file values match, so raw also serves as the expected function.
        Check(s, raw, c.channels, 8, raw);
    }
}

TEST(TiffLayouts, TiledSeparate16BitRgba) {
    TiffSpec s;
    s.w = 35;
    s.h = 17;
    s.spp = 4;
    s.bps = 16;
    s.photometric = PHOTOMETRIC_RGB;
    s.extra = {EXTRASAMPLE_UNASSALPHA};
    s.planar = PLANARCONFIG_SEPARATE;
    // At this tile size the 35x17 image needs 3x2 tiles in each of four planes, all
    // LZW-compressed.
    s.tile = 16;
    s.compression = COMPRESSION_LZW;
    // The raw values span the whole 16-bit range, and each channel is offset by a large multiple
    // so that the planes differ.
    auto raw = [](uint32_t x, uint32_t y, int k) { return double((x * 1237 + y * 4099 + uint32_t(k) * 30011) % 65536); };
    Check(s, raw, 4, 16, [&](uint32_t x, uint32_t y, int k) { return double(fh::FileToHost16(uint16_t(raw(x, y, k)))); });
}

TEST(TiffLayouts, Compressions) {
    for (uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_PACKBITS, COMPRESSION_ADOBE_DEFLATE}) {
        SCOPED_TRACE(compression);
        TiffSpec s;
        s.w = 23;
        s.h = 9;
        s.spp = 3;
        s.photometric = PHOTOMETRIC_RGB;
        s.compression = compression;
        auto raw = [](uint32_t x, uint32_t y, int k) { return Pattern(x, y, k, 256); };
        Check(s, raw, 3, 8, raw);
    }
}

TEST(TiffLayouts, BigEndianAndBigTiff) {
    // In libtiff open modes, 'b' selects big-endian and '8' selects BigTIFF; the three modes test
    // each alone and both together.
    for (const char* mode : {"wb", "w8", "wb8"}) {
        SCOPED_TRACE(mode);
        TiffSpec s;
        s.w = 13;
        s.h = 8;
        s.spp = 3;
        s.bps = 16;
        s.photometric = PHOTOMETRIC_RGB;
        auto raw16 = [](uint32_t x, uint32_t y, int k) { return double((x * 5003 + y * 257 + uint32_t(k)) % 65536); };
        Check(
            s, raw16, 3, 16, [&](uint32_t x, uint32_t y, int k) { return double(fh::FileToHost16(uint16_t(raw16(x, y, k)))); },
            mode);
        // The same spec is then changed to single-channel float grey and checked in the same mode.
        s.spp = 1;
        s.bps = 32;
        s.format = SAMPLEFORMAT_IEEEFP;
        s.photometric = PHOTOMETRIC_MINISBLACK;
        auto rawf = [](uint32_t x, uint32_t y, int) { return double(float(x) * 0.37f - float(y) * 1.5f); };
        Check(s, rawf, 1, 32, rawf, mode);
    }
}

}  // namespace
