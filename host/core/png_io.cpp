// PNG reading through libpng, with errors turned into messages; the file
// around the writer (png_write.cpp has the stream, png_profile.cpp reads
// the colour profile).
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
#include "host/core/png_profile.h"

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

// Warnings are not errors and must not print. None is about the colour
// profile: libpng skips its chunk.
void OnWarning(png_structp, png_const_charp) {}

// What libpng reads from: the file, with the profile's chunk tapped.
struct Input {
    std::FILE* f;
    ProfileTap tap;
};

void ReadFromFile(png_structp png, png_bytep data, png_size_t length) {
    auto* in = static_cast<Input*>(png_get_io_ptr(png));
    std::FILE* f = in->f;
    if (std::fread(data, 1, length, f) != length) {
        auto* m = static_cast<PngMessages*>(png_get_error_ptr(png));
        if (std::feof(f)) {
            m->truncated = true;
            png_error(png, "the file is truncated");
        }
        png_error(png, "read error");
    }
    in->tap.Feed(data, length);
}

struct Header {
    png_uint_32 width = 0, height = 0;
    int channels = 0, depth = 0;
    int passes = 1;  // 7 for an interlaced file
};

// Phase 1: the header, and the transforms that expand everything to 8 or
// 16-bit grey, grey+alpha, RGB or RGBA. Fills in the geometry those
// transforms will produce. Returns false after a libpng error.
bool ReadInfo(png_structp png, png_infop info, Header& h) {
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
    h.passes = png_set_interlace_handling(png);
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

// 16-bit rows from the file scale to the host's.
void ToHostScale(Image& img, int32_t y0, int32_t y1) {
    if (img.depth != 16 || y1 <= y0) return;
    uint8_t* p = img.row(y0);
    const size_t n = img.rowBytes() * size_t(y1 - y0) / 2;
    for (size_t i = 0; i < n; ++i, p += 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        v = FileToHost16(v);
        std::memcpy(p, &v, 2);
    }
}

// Phase 2 of an interlaced file: every pass over the whole image. *stopped
// tells whether `ready` asked to stop (volatile: it is read after a jump).
bool ReadInterlaced(png_structp png, png_bytepp rows, Image& img, const RowsReady& ready, volatile bool* stopped) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    ToHostScale(img, 0, img.height);
    *stopped = !ready(img.height);
    return true;
}

// Phase 2 of a plain file: row by row, each handed on as it is final.
bool ReadRowByRow(png_structp png, Image& img, const RowsReady& ready, volatile bool* stopped) {
    if (setjmp(png_jmpbuf(png))) return false;
    for (int32_t y = 0; y < img.height; ++y) {
        png_read_row(png, img.appendRow(), nullptr);
        ToHostScale(img, y, y + 1);
        if (!ready(y + 1)) {
            *stopped = true;
            return true;
        }
    }
    return true;
}

// Phase 3: the chunks after the image data, up to IEND.
bool ReadEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_end(png, info);
    return true;
}

}  // namespace

struct PngReader::State {
    explicit State(std::FILE* f) : input{f, {}} {}
    PngMessages msgs;
    Input input;
    png_structp png = nullptr;
    png_infop info = nullptr;
    Header header;
    ~State() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }

    std::string Failure() const {
        if (msgs.truncated) return "the file is truncated";
        return std::string("invalid PNG data (") + msgs.first + ")";
    }
};

PngReader::PngReader(std::FILE* f) : f_(f) {}
PngReader::~PngReader() = default;

std::string PngReader::ReadHeader(Image& out, FoundProfile* profile) {
    s_ = std::make_unique<State>(f_);
    State& s = *s_;
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s.msgs, OnError, OnWarning);
    if (!s.png) return "not enough memory to start the PNG decoder";
    s.info = png_create_info_struct(s.png);
    if (!s.info) return "not enough memory to start the PNG decoder";
    png_set_read_fn(s.png, &s.input, ReadFromFile);
    // The profile's chunk is the tap's to read; libpng skips it unread.
    static const png_byte kProfileChunk[] = "iCCP";
    png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, kProfileChunk, 1);
    // Let our own size check, not libpng's 1,000,000-pixel default, decide.
    png_set_user_limits(s.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);

    Header& h = s.header;
    if (!ReadInfo(s.png, s.info, h)) return s.Failure();
    std::string size = CheckImageSize(h.width, h.height, uint64_t(h.channels), h.depth);
    if (!size.empty()) return size;
    // Deflate shrinks data at most 1032 to one: the rows as stored (a filter
    // byte each) must fit the file at that rate.
    const uint64_t stored = uint64_t(h.height) * ((uint64_t(h.width) * png_get_channels(s.png, s.info) *
                                                       png_get_bit_depth(s.png, s.info) + 7) / 8 + 1);
    size = CheckFileCanHold(stored, FileBytes(fileno(f_)), 1032);
    if (!size.empty()) return size;
    const Header predicted = h;
    if (!UpdateInfo(s.png, s.info, h)) return s.Failure();
    if (h.depth != predicted.depth || h.channels != predicted.channels)
        return "unsupported PNG layout (" + std::to_string(h.channels) + " channels at " + std::to_string(h.depth) +
               " bits)";
    // Every row is decoded whole: none is zero-filled first.
    out.reserve(int32_t(h.width), int32_t(h.height), h.channels, h.depth);
    s.input.tap.Take(profile);
    return {};
}

std::string PngReader::ReadRows(Image& img, const RowsReady& ready) {
    State& s = *s_;
    volatile bool stopped = false;
    // Rows the decoding did not reach are zero.
    struct Rest {
        Image& img;
        ~Rest() { img.zeroRest(); }
    } rest{img};
    if (s.header.passes > 1) {
        // Each pass touches every row: none is final before the last.
        img.zeroRest();
        std::vector<png_bytep> rows(size_t(img.height));
        for (int32_t y = 0; y < img.height; ++y) rows[size_t(y)] = img.row(y);
        if (!ReadInterlaced(s.png, rows.data(), img, ready, &stopped)) return s.Failure();
    } else if (!ReadRowByRow(s.png, img, ready, &stopped)) {
        return s.Failure();
    }
    if (stopped) return {};
    if (!ReadEnd(s.png, s.info)) return s.Failure();
    return {};
}

std::string ReadPng(std::FILE* f, Image& out, FoundProfile* profile) {
    PngReader reader(f);
    Image img;
    if (std::string why = reader.ReadHeader(img, profile); !why.empty()) return why;
    if (std::string why = reader.ReadRows(img, [](int32_t) { return true; }); !why.empty()) return why;
    out = std::move(img);
    return {};
}

std::string WritePng(int fd, const Image& img, const WriteProgress& progress) {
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

    if (std::string why = WritePngStream(f, img, PngWriteThreads(), progress); !why.empty()) return why;
    if (std::fflush(f) != 0 || ::fsync(fileno(f)) != 0) return std::strerror(errno);
    fileGuard.f = nullptr;
    if (std::fclose(f) != 0) return std::strerror(errno);
    return {};
}

}  // namespace fh::detail
