/*
 * Writes a small image file in one of three formats at a path and returns the file's bytes, so a
 * test can both read the file back and edit its bytes. PNG goes through the program's own writer
 * with a MakeImage pattern. JPEG goes through libjpeg's compress sequence: fields, defaults,
 * quality, start, scanlines, finish, destroy. TIFF goes through libtiff, with the fields taken
 * from a TiffSpec and strips or square tiles filled with zeros or with caller bytes. Each maker
 * reads the file back only after its writer has closed it.
 */
#pragma once
// Makers of small valid image files through the libraries directly (no
// external tools), for the host I/O tests.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "hostio_util.h"

namespace hostio {

// Uses seed 3 for the pattern. A failed write is only reported, so whatever is at the path is
// still read and returned.
inline std::string MakePng(const std::string& path, int channels = 3, int depth = 8, int w = 9, int h = 7) {
    fh::IoStatus s = fh::WriteImage(path, hostio::MakeImage(w, h, channels, depth, 3));
    EXPECT_TRUE(s) << s.message;
    return ReadFileBytes(path);
}

// A JPEG through libjpeg itself: grey (1), RGB (3) or CMYK (4) components.
inline std::string MakeJpeg(const std::string& path, int components = 3, int w = 17, int h = 9, bool progressive = false) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager must be set before jpeg_create_compress, because creating the object can
    // already report errors through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = components;
    // Must be set before jpeg_set_defaults, which chooses its defaults from in_color_space. Any
    // count other than 1 or 3 is labelled CMYK, so 2 components would also become CMYK.
    c.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&c);
    // TRUE forces baseline-compatible quantization tables at quality 90.
    jpeg_set_quality(&c, 90, TRUE);
    // Comes after jpeg_set_defaults, which would otherwise reset the scan script to a single
    // sequential scan.
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // The ternary leaves components unchanged, so the source has exactly the JPEG's channel count
    // at 8 bits with seed 4. Each row holds w * components bytes, for example 17 * 3 = 51.
    fh::Image src = hostio::MakeImage(w, h, components == 4 ? 4 : components, 8, 4);
    std::vector<uint8_t> row(size_t(w) * components);
    while (c.next_scanline < c.image_height) {
        // Copies the row into a writable buffer, because libjpeg takes a non-const JSAMPROW.
        std::memcpy(row.data(), src.row(int32_t(c.next_scanline)), row.size());
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Flushes the remaining data to f, so f may be closed only after this call and the object
    // destroyed only after it.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return ReadFileBytes(path);
}

// A TIFF through libtiff with arbitrary fields and zero-filled strips.
struct TiffSpec {
    uint32_t w = 5, h = 4;
    // By default the TIFF is one 8-bit unsigned grey sample per pixel.
    uint16_t spp = 1, bps = 8, format = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    // A nonzero value gives square tiles of tile by tile pixels, for example 16 gives 16x16.
    uint32_t tile = 0;  // tile size, 0 = strips
    // Each entry is one ExtraSamples kind, and the number of entries is written as the tag's
    // count.
    std::vector<uint16_t> extra;  // extra sample kinds
};

// When pixels is given, it supplies the bytes of every scanline or tile in write order: plane by
// plane, then rows or tiles top to bottom and left to right. Without it, every strip or tile is
// zeros.
inline std::string MakeTiff(const std::string& path, const TiffSpec& s, const std::vector<uint8_t>* pixels = nullptr) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tif, nullptr);
    if (!tif) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.spp);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bps);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.format);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    // ExtraSamples takes a count followed by an array, unlike the single-valued tags above.
    if (!s.extra.empty()) TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(s.extra.size()), s.extra.data());
    if (s.photometric == PHOTOMETRIC_PALETTE) {
        // Builds the same grey ramp for red, green and blue with 2^bps entries. For bps 4, entry i
        // is i * 65535 / 15, running 0, 4369 up to 65535.
        std::vector<uint16_t> map(size_t(1) << s.bps);
        for (size_t i = 0; i < map.size(); ++i) map[i] = uint16_t(i * 65535 / (map.size() - 1));
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    // With separate planes each sample is written as its own plane, so the loops below run spp
    // times. Contiguous data is a single plane.
    const int planes = s.planar == PLANARCONFIG_SEPARATE ? s.spp : 1;
    if (s.tile) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tile);
        // TIFFTileSize depends on the tile tags just set, so it must come after them. Edge tiles
        // also take a full buffer; a 5x4 image with tile 16 is one tile per plane.
        std::vector<uint8_t> buf(size_t(TIFFTileSize(tif)));
        size_t offset = 0;
        for (int p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < s.h; y += s.tile)
                for (uint32_t x = 0; x < s.w; x += s.tile) {
                    if (pixels) {
                        std::memcpy(buf.data(), pixels->data() + offset, buf.size());
                        offset += buf.size();
                    }
                    TIFFWriteTile(tif, buf.data(), x, y, 0, uint16_t(p));
                }
    } else {
        // With the default h of 4, two rows per strip makes two strips.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(2));
        // The scanline size follows the fields set above. For w 5, spp 1 and bps 8 it is 5 bytes;
        // with separate planes it covers one sample.
        std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)));
        size_t offset = 0;
        for (int p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < s.h; ++y) {
                if (pixels) {
                    std::memcpy(line.data(), pixels->data() + offset, line.size());
                    offset += line.size();
                }
                // The last argument picks the plane. It is always 0 for contiguous data.
                TIFFWriteScanline(tif, line.data(), y, uint16_t(p));
            }
    }
    // Closing writes the directory, so the file is complete only after this call and before
    // ReadFileBytes.
    TIFFClose(tif);
    return ReadFileBytes(path);
}

}  // namespace hostio
