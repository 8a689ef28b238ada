// libpng's own single-threaded write with its defaults, as the host wrote
// every PNG before it wrote in strips: the reference the strip writer's
// tests and bench hold it against.
#pragma once

#include <png.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/core/image.h"

namespace libpng_reference {

inline bool WriteRows(std::FILE* f, const fh::Image& img, png_bytepp rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    static const int kType[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                 PNG_COLOR_TYPE_RGB_ALPHA};
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(img.width), png_uint_32(img.height), img.depth, kType[img.channels],
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// 16-bit samples go out big-endian on the file scale.
inline bool Write(std::FILE* f, const fh::Image& img) {
    std::vector<uint8_t> bytes(img.data.size());
    for (size_t i = 0; i < bytes.size(); i += size_t(img.bytesPerSample())) {
        if (img.depth == 8) {
            bytes[i] = img.data[i];
            continue;
        }
        uint16_t v;
        std::memcpy(&v, img.data.data() + i, 2);
        v = fh::HostToFile16(v);
        bytes[i] = uint8_t(v >> 8);
        bytes[i + 1] = uint8_t(v);
    }
    std::vector<png_bytep> rows(size_t(img.height));
    for (int32_t y = 0; y < img.height; ++y) rows[size_t(y)] = bytes.data() + size_t(y) * img.rowBytes();
    return WriteRows(f, img, rows.data());
}

}  // namespace libpng_reference
