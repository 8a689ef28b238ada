// JPEG reading through the libjpeg public API (libjpeg-turbo here).
//
// The error manager longjmps back to ReadBody instead of calling exit(), and
// nothing is printed. Warnings that mean the pixels are wrong (premature end
// of file, corrupt entropy-coded data) are treated as errors; harmless ones
// (extraneous bytes, unknown JFIF revision) are ignored.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "host/core/image_io_detail.h"

namespace fh::detail {
namespace {

struct JpegError {
    jpeg_error_mgr pub;  // first member: libjpeg hands us a pointer to it
    std::jmp_buf jump;
    char first[JMSG_LENGTH_MAX];
    bool truncated;
    bool badProfile;  // the APP2 markers do not make a profile
};

void Remember(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (err->first[0] == 0) (*cinfo->err->format_message)(cinfo, err->first);
}

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
    Remember(cinfo);
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void OnEmitMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    const int code = cinfo->err->msg_code;
    if (code == JWRN_BOGUS_ICC) reinterpret_cast<JpegError*>(cinfo->err)->badProfile = true;
    const bool fatal = code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
                       code == JWRN_ARITH_BAD_CODE || code == JWRN_MUST_RESYNC || code == JWRN_NOT_SEQUENTIAL;
    if (!fatal) return;
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    if (code == JWRN_JPEG_EOF) err->truncated = true;
    OnErrorExit(cinfo);
}

void OnOutputMessage(j_common_ptr) {}

struct Header {
    JDIMENSION width, height;
    int channels;
    bool unsupported;
    J_COLOR_SPACE space;
    JOCTET* profile;  // malloc'd by libjpeg, the caller's to free
    unsigned int profileBytes;
    uint64_t profileMarked;  // the profile bytes its APP2 markers hold, all told
};

// The profile bytes the saved ICC_PROFILE markers hold, counted before
// libjpeg joins them.
uint64_t ProfileBytesMarked(const jpeg_decompress_struct* cinfo) {
    static const char kTag[] = "ICC_PROFILE";  // and its NUL: 12 bytes, then sequence and count
    uint64_t bytes = 0;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 2 && m->data_length >= 14 && std::memcmp(m->data, kTag, sizeof kTag) == 0)
            bytes += m->data_length - 14;
    return bytes;
}

// Only trivially destructible locals live here while libjpeg runs.
bool Create(jpeg_decompress_struct* cinfo, JpegError* err) {
    if (setjmp(err->jump)) return false;
    jpeg_create_decompress(cinfo);
    return true;
}

bool ReadHeader(jpeg_decompress_struct* cinfo, JpegError* err, Header* h) {
    if (setjmp(err->jump)) return false;
    jpeg_read_header(cinfo, TRUE);
    // The APP2 markers saved while reading the header, joined in order,
    // unless they hold more than a profile may be.
    h->profileMarked = ProfileBytesMarked(cinfo);
    if (!CheckProfileSize(h->profileMarked).empty() ||
        !jpeg_read_icc_profile(cinfo, &h->profile, &h->profileBytes))
        h->profile = nullptr;
    h->space = cinfo->jpeg_color_space;
    h->unsupported = false;
    switch (cinfo->jpeg_color_space) {
        case JCS_GRAYSCALE: cinfo->out_color_space = JCS_GRAYSCALE; h->channels = 1; break;
        case JCS_YCbCr:
        case JCS_RGB: cinfo->out_color_space = JCS_RGB; h->channels = 3; break;
        default: h->unsupported = true; h->channels = 0; break;
    }
    h->width = cinfo->image_width;
    h->height = cinfo->image_height;
    return true;
}

bool ReadBody(jpeg_decompress_struct* cinfo, JpegError* err, Image* img) {
    if (setjmp(err->jump)) return false;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != JDIMENSION(img->width) || cinfo->output_height != JDIMENSION(img->height) ||
        cinfo->output_components != img->channels) {
        std::snprintf(err->first, sizeof err->first, "unexpected JPEG output geometry");
        return false;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        // Each row decoded whole, appended as it comes (the room is there).
        if (img->data.size() <= size_t(cinfo->output_scanline) * img->rowBytes()) img->appendRow();
        JSAMPROW row = img->row(int32_t(cinfo->output_scanline));
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

std::string ReadJpeg(std::FILE* f, Image& out, std::string* warning) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    JpegError err;
    std::memset(&err, 0, sizeof err);
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnErrorExit;
    err.pub.emit_message = OnEmitMessage;
    err.pub.output_message = OnOutputMessage;
    struct Guard {
        jpeg_decompress_struct* c;
        ~Guard() { jpeg_destroy_decompress(c); }
    } guard{&cinfo};
    if (!Create(&cinfo, &err)) return std::string("cannot start the JPEG decoder (") + err.first + ")";
    jpeg_stdio_src(&cinfo, f);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);  // the colour profile's

    auto failure = [&]() -> std::string {
        if (err.truncated) return "the file is truncated";
        return std::string("invalid JPEG data (") + err.first + ")";
    };

    Header h{};
    struct ProfileGuard {
        Header* h;
        ~ProfileGuard() { std::free(h->profile); }
    } profileGuard{&h};
    if (!ReadHeader(&cinfo, &err, &h)) return failure();
    if (h.unsupported) {
        if (h.space == JCS_CMYK || h.space == JCS_YCCK)
            return "CMYK JPEG images are not supported; convert the file to RGB";
        return "JPEG images with " + std::to_string(cinfo.num_components) +
               " components in an unknown colour space are not supported";
    }
    std::string size = CheckImageSize(h.width, h.height, uint64_t(h.channels), 8);
    if (!size.empty()) return size;
    // Huffman coding spends at least one bit on every 8 x 8 block; arithmetic
    // coding can spend less on flat blocks, so it gets more room.
    const uint64_t blocks = ((uint64_t(h.width) + 7) / 8) * ((uint64_t(h.height) + 7) / 8);
    size = CheckFileCanHold(blocks, FileBytes(fileno(f)), cinfo.arith_code ? 8 * 64 : 8);
    if (!size.empty()) return size;
    Image img;
    img.reserve(int32_t(h.width), int32_t(h.height), h.channels, 8);
    if (std::string why = CheckProfileSize(h.profileMarked); !why.empty()) *warning = why;
    else if (err.badProfile) *warning = "its APP2 markers are damaged or incomplete";
    else if (h.profile) img.iccProfile = IccProfile::Of(std::vector<uint8_t>(h.profile, h.profile + h.profileBytes));
    std::free(h.profile);  // held once, in the image
    h.profile = nullptr;
    if (!ReadBody(&cinfo, &err, &img)) return failure();
    out = std::move(img);
    return {};
}

}  // namespace fh::detail
