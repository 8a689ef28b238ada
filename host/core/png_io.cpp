// PNG reading through libpng, with errors turned into messages; the file
// around the writer (png_write.cpp has the stream).
//
// libpng reports errors by calling our handler, which records the first
// message and longjmps back to the setjmp in the function that made the
// libpng call. Those functions keep only trivially destructible locals alive
// across libpng calls, so the jump skips no destructor.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>
#include <unistd.h>

#include "host/core/image_io_detail.h"

namespace fh::detail {
namespace {

struct PngMessages {
    char first[256] = {};
    bool truncated = false;
};

void Record(PngMessages* m, const char* msg) {
    if (m->first[0] == 0) std::snprintf(m->first, sizeof m->first, "%s", msg ? msg : "unknown error");
}

[[noreturn]] void OnError(png_structp png, png_const_charp msg) {
    Record(static_cast<PngMessages*>(png_get_error_ptr(png)), msg);
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}  // warnings are not errors and must not print

void ReadFromFile(png_structp png, png_bytep data, png_size_t length) {
    auto* f = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, f) != length) {
        auto* m = static_cast<PngMessages*>(png_get_error_ptr(png));
        if (std::feof(f)) {
            m->truncated = true;
            png_error(png, "the file is truncated");
        }
        png_error(png, "read error");
    }
}

struct Header {
    png_uint_32 width = 0, height = 0;
    int channels = 0, depth = 0;
};

// Phase 1: the header, and the transforms that expand everything to 8 or
// 16-bit grey, grey+alpha, RGB or RGBA. Fills in the geometry those
// transforms will produce. Returns false after a libpng error.
bool ReadHeader(png_structp png, png_infop info, Header& h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (trns) png_set_tRNS_to_alpha(png);
    if (bitDepth == 16) {
        const uint16_t probe = 1;
        unsigned char first;
        std::memcpy(&first, &probe, 1);
        if (first == 1) png_set_swap(png);  // little-endian host: native-order 16-bit samples
    }
    png_set_interlace_handling(png);
    h.width = png_get_image_width(png, info);
    h.height = png_get_image_height(png, info);
    h.depth = bitDepth == 16 ? 16 : 8;
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY: h.channels = trns ? 2 : 1; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: h.channels = 2; break;
        case PNG_COLOR_TYPE_PALETTE:
        case PNG_COLOR_TYPE_RGB: h.channels = trns ? 4 : 3; break;
        default: h.channels = 4; break;
    }
    return true;
}

// Phase 1b, once the size is known to be acceptable: libpng allocates its
// row buffers here, so this must not run for oversized images.
bool UpdateInfo(png_structp png, png_infop info, Header& h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_update_info(png, info);
    h.channels = png_get_channels(png, info);
    h.depth = png_get_bit_depth(png, info);
    return true;
}

// Phase 2: pixels into the rows given, then the chunks after the image data.
bool ReadPixels(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

}  // namespace

std::string ReadPng(std::FILE* f, Image& out) {
    PngMessages msgs;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &msgs, OnError, OnWarning);
    if (!png) return "not enough memory to start the PNG decoder";
    png_infop info = png_create_info_struct(png);
    struct Guard {
        png_structp* png;
        png_infop* info;
        ~Guard() { png_destroy_read_struct(png, info, nullptr); }
    } guard{&png, &info};
    if (!info) return "not enough memory to start the PNG decoder";
    png_set_read_fn(png, f, ReadFromFile);
    // Let our own size check, not libpng's 1,000,000-pixel default, decide.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);

    auto failure = [&]() -> std::string {
        if (msgs.truncated) return "the file is truncated";
        return std::string("invalid PNG data (") + msgs.first + ")";
    };

    Header h;
    if (!ReadHeader(png, info, h)) return failure();
    std::string size = CheckImageSize(h.width, h.height, uint64_t(h.channels), h.depth);
    if (!size.empty()) return size;
    // Deflate shrinks data at most 1032 to one: the rows as stored (a filter
    // byte each) must fit the file at that rate.
    const uint64_t stored = uint64_t(h.height) * ((uint64_t(h.width) * png_get_channels(png, info) *
                                                       png_get_bit_depth(png, info) + 7) / 8 + 1);
    size = CheckFileCanHold(stored, FileBytes(fileno(f)), 1032);
    if (!size.empty()) return size;
    const Header predicted = h;
    if (!UpdateInfo(png, info, h)) return failure();
    if (h.depth != predicted.depth || h.channels != predicted.channels)
        return "unsupported PNG layout (" + std::to_string(h.channels) + " channels at " + std::to_string(h.depth) +
               " bits)";

    Image img;
    img.allocate(int32_t(h.width), int32_t(h.height), h.channels, h.depth);
    std::vector<png_bytep> rows(h.height);
    for (png_uint_32 y = 0; y < h.height; ++y) rows[y] = img.row(int32_t(y));
    if (!ReadPixels(png, info, rows.data())) return failure();

    if (img.depth == 16) {
        const size_t n = img.data.size() / 2;
        uint8_t* p = img.data.data();
        for (size_t i = 0; i < n; ++i, p += 2) {
            uint16_t v;
            std::memcpy(&v, p, 2);
            v = FileToHost16(v);
            std::memcpy(p, &v, 2);
        }
    }
    out = std::move(img);
    return {};
}

std::string WritePng(int fd, const Image& img) {
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        int e = errno;
        ::close(fd);
        return std::strerror(e);
    }
    struct FileGuard {
        std::FILE* f;
        ~FileGuard() {
            if (f) std::fclose(f);
        }
    } fileGuard{f};

    if (std::string why = WritePngStream(f, img, PngWriteThreads()); !why.empty()) return why;
    if (std::fflush(f) != 0 || ::fsync(fileno(f)) != 0) return std::strerror(errno);
    fileGuard.f = nullptr;
    if (std::fclose(f) != 0) return std::strerror(errno);
    return {};
}

}  // namespace fh::detail
