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
#include <cstring>

#include "host/core/image_io_detail.h"

namespace fh::detail {
namespace {

struct JpegError {
    jpeg_error_mgr pub;  // first member: libjpeg hands us a pointer to it
    std::jmp_buf jump;
    char first[JMSG_LENGTH_MAX];
    bool truncated;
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
};

// The ICC_PROFILE chunks of the APP2 markers before the image data,
// gathered as libjpeg meets the markers: each read through the source
// manager, none saved whole by libjpeg. Once the chunks add up to more
// than a profile may be, or do not make one set, nothing more is kept.
struct ProfileChunks {
    bool closed = false;  // the header is read: later markers are skipped
    bool any = false;
    int count = -1;  // chunks in the set, as its first chunk says
    bool damaged = false;  // a chunk outside the set, or twice in it
    bool outOfMemory = false;
    uint64_t marked = 0;  // the profile bytes all the chunks hold
    std::vector<uint8_t> chunks[256];  // by sequence number, 1 to count
    bool seen[256] = {};

    bool Keeping() const { return !damaged && !outOfMemory && marked <= kMaxProfileBytes; }
    void Drop() {
        for (auto& c : chunks) std::vector<uint8_t>().swap(c);
    }
};

// Reads n bytes of the marker through the source manager, into `to`, or
// past them when it is null. The file source never suspends: at the end
// of the file it warns, and that warning ends the read.
void Take(j_decompress_ptr cinfo, uint8_t* to, size_t n) {
    jpeg_source_mgr* src = cinfo->src;
    while (n > 0) {
        if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo)) ERREXIT(cinfo, JERR_CANT_SUSPEND);
        const size_t k = n < src->bytes_in_buffer ? n : src->bytes_in_buffer;
        if (to) {
            std::memcpy(to, src->next_input_byte, k);
            to += k;
        }
        src->next_input_byte += k;
        src->bytes_in_buffer -= k;
        n -= k;
    }
}

bool Resize(std::vector<uint8_t>& v, size_t n) noexcept {
    try {
        v.resize(n);
        return true;
    } catch (...) {
        return false;
    }
}

// libjpeg's handler for every APP2 marker: keeps the profile's chunks and
// skips the rest. No local here needs a destructor (libjpeg may jump out).
boolean ReadApp2(j_decompress_ptr cinfo) {
    auto* p = static_cast<ProfileChunks*>(cinfo->client_data);
    uint8_t head[14];
    Take(cinfo, head, 2);
    const size_t length = size_t(head[0]) << 8 | head[1];
    size_t left = length > 2 ? length - 2 : 0;
    // "ICC_PROFILE", its NUL, then the chunk's sequence number and the count.
    static const char kTag[] = "ICC_PROFILE";
    if (p->closed || left < sizeof head) {
        Take(cinfo, nullptr, left);
        return TRUE;
    }
    Take(cinfo, head, sizeof head);
    left -= sizeof head;
    if (std::memcmp(head, kTag, sizeof kTag) != 0) {
        Take(cinfo, nullptr, left);
        return TRUE;
    }
    const int seq = head[12], count = head[13];
    p->any = true;
    p->marked += left;
    if (p->count < 0) p->count = count;
    if (seq < 1 || seq > p->count || count != p->count || p->seen[seq]) p->damaged = true;
    else p->seen[seq] = true;
    if (p->Keeping() && !Resize(p->chunks[seq], left)) p->outOfMemory = true;
    if (!p->Keeping()) {
        p->Drop();
        Take(cinfo, nullptr, left);
        return TRUE;
    }
    Take(cinfo, p->chunks[seq].data(), left);
    return TRUE;
}

// The profile the chunks make, or why they make none.
void JoinChunks(ProfileChunks& p, FoundProfile* profile) {
    if (!p.any) return;
    profile->present = true;
    if (std::string why = CheckProfileSize(p.marked); !why.empty()) {
        profile->fault = why;
        return;
    }
    if (p.outOfMemory) {
        profile->fault = kNoMemoryForProfile;
        return;
    }
    for (int i = 1; i <= p.count && !p.damaged; ++i) p.damaged = !p.seen[i];
    if (p.damaged) {
        profile->fault = "its APP2 markers are damaged or incomplete";
        return;
    }
    profile->bytes.reserve(size_t(p.marked));
    for (int i = 1; i <= p.count; ++i) {
        profile->bytes.insert(profile->bytes.end(), p.chunks[i].begin(), p.chunks[i].end());
        std::vector<uint8_t>().swap(p.chunks[i]);
    }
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
    static_cast<ProfileChunks*>(cinfo->client_data)->closed = true;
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

std::string ReadJpeg(std::FILE* f, Image& out, FoundProfile* profile) {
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
    ProfileChunks chunks;
    cinfo.client_data = &chunks;
    jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 2, ReadApp2);

    auto failure = [&]() -> std::string {
        if (err.truncated) return "the file is truncated";
        return std::string("invalid JPEG data (") + err.first + ")";
    };

    Header h{};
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
    JoinChunks(chunks, profile);
    if (!ReadBody(&cinfo, &err, &img)) return failure();
    out = std::move(img);
    return {};
}

}  // namespace fh::detail
