/*
 * Turns an RGB picture into a JPEG stream in a caller's buffer, and decodes a JPEG stream from
 * memory into a grey or RGB pixel block, both through libjpeg. Memory source and destination
 * managers move the data in 4096-byte staging blocks. The quality picks a level, which selects the
 * luminance sampling and both quantisation tables; the compressor writes comment, Exif, ICC and
 * IPTC markers before the scanlines. Any libjpeg error jumps back through longjmp and is reported
 * as kJPEGCodecFailed. WriteRGBToJFIF sizes a buffer with JPEGBufferSizeFor, compresses into it
 * and writes an optional header and the stream to a fork.
 */
#include "Filter/files/PreviewCompress.h"

#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include <jerror.h>

#include "Filter/files/filecore.h"
#include "platform/files/forks.h"
#include "platform/mac/memory.h"

// Luminance 2 × 2 up to quality 49; from level 5 on 1 × 1, with tables
// coarser than level 4 to make up for the larger luminance.
const int32_t hvsample0[11][2] = {
    {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1},
};

// Low frequencies carry the picture; from level 0 to 6 the high ones stay
// at 12 while the low ones fall.
const uint32_t qtable0[11][64] = {
    {  // level 0
        19, 15, 15, 19, 24, 28, 12, 37,
        15, 17, 17, 19, 22, 31, 12, 12,
        15, 17, 17, 19, 31, 12, 12, 12,
        19, 19, 19, 28, 12, 12, 12, 12,
        24, 22, 31, 12, 12, 12, 12, 12,
        28, 31, 12, 12, 12, 12, 12, 12,
        12, 12, 12, 12, 12, 12, 12, 12,
        37, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 1
        16, 12, 12, 16, 20, 24, 12, 32,
        12, 14, 14, 16, 19, 27, 12, 12,
        12, 14, 14, 16, 27, 12, 12, 12,
        16, 16, 16, 24, 12, 12, 12, 12,
        20, 19, 27, 12, 12, 12, 12, 12,
        24, 27, 12, 12, 12, 12, 12, 12,
        12, 12, 12, 12, 12, 12, 12, 12,
        32, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 2
        13, 10, 10, 13, 17, 20, 12, 27,
        10, 11, 11, 13, 16, 23, 12, 12,
        10, 11, 11, 13, 23, 12, 12, 12,
        13, 13, 13, 20, 12, 12, 12, 12,
        17, 16, 23, 12, 12, 12, 12, 12,
        20, 23, 12, 12, 12, 12, 12, 12,
        12, 12, 12, 12, 12, 12, 12, 12,
        27, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 3
        10,  8,  8, 10, 14, 17, 12, 23,
         8,  9,  9, 10, 13, 19, 12, 12,
         8,  9,  9, 10, 19, 12, 12, 12,
        10, 10, 10, 17, 12, 12, 12, 12,
        14, 13, 19, 12, 12, 12, 12, 12,
        17, 19, 12, 12, 12, 12, 12, 12,
        12, 12, 12, 12, 12, 12, 12, 12,
        23, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 4
         8,  6,  6,  8, 11, 14, 12, 19,
         6,  7,  7,  8, 10, 16, 12, 12,
         6,  7,  7,  8, 16, 12, 12, 12,
         8,  8,  8, 14, 12, 12, 12, 12,
        11, 10, 16, 12, 12, 12, 12, 12,
        14, 16, 12, 12, 12, 12, 12, 12,
        12, 12, 12, 12, 12, 12, 12, 12,
        19, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 5
        10,  7,  7, 10, 13, 16, 12, 22,
         7,  8,  8, 10, 12, 18, 12, 12,
         7,  8,  8, 10, 18, 12, 12, 12,
        10, 10, 10, 16, 12, 12, 12, 12,
        13, 12, 18, 12, 12, 12, 12, 12,
        16, 18, 12, 12, 12, 12, 12, 12,
        12, 12, 12, 12, 12, 12, 12, 12,
        22, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 6
         6,  4,  4,  6,  9, 11, 12, 16,
         4,  5,  5,  6,  8, 13, 12, 12,
         4,  5,  5,  6, 13, 12, 12, 12,
         6,  6,  6, 11, 12, 12, 12, 12,
         9,  8, 13, 12, 12, 12, 12, 12,
        11, 13, 12, 12, 12, 12, 12, 12,
        12, 12, 12, 12, 12, 12, 12, 12,
        16, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 7
         4,  3,  3,  4,  6,  8,  9, 11,
         3,  4,  4,  4,  6,  9,  9,  9,
         3,  4,  4,  4,  9,  9, 10, 11,
         4,  4,  4,  8,  9, 10, 11, 12,
         6,  6,  9,  9, 10, 13, 12, 12,
         8,  9,  9, 10, 13, 12, 12, 12,
         9,  9, 10, 11, 12, 12, 12, 12,
        11,  9, 11, 12, 12, 12, 12, 12,
    },
    {  // level 8
         2,  2,  2,  2,  3,  4,  5,  6,
         2,  2,  2,  2,  3,  4,  5,  6,
         2,  2,  2,  2,  4,  5,  7,  9,
         2,  2,  2,  4,  5,  7,  9, 12,
         3,  3,  4,  5,  8, 13, 12, 12,
         4,  4,  5,  7, 13, 12, 12, 12,
         5,  5,  7,  9, 12, 12, 12, 12,
         6,  6,  9, 12, 12, 12, 12, 12,
    },
    {  // level 9
         1,  1,  1,  1,  2,  2,  3,  3,
         1,  1,  1,  1,  2,  2,  3,  3,
         1,  1,  1,  1,  2,  3,  4,  5,
         1,  1,  1,  2,  3,  4,  5,  7,
         2,  2,  2,  3,  4,  7,  7,  7,
         2,  2,  3,  4,  7,  7,  7,  7,
         3,  3,  4,  5,  7,  7,  7,  7,
         3,  3,  5,  7,  7,  7,  7,  7,
    },
    {  // level 10
         1,  1,  1,  1,  1,  1,  1,  1,
         1,  1,  1,  1,  1,  1,  1,  1,
         1,  1,  1,  1,  1,  1,  1,  2,
         1,  1,  1,  1,  1,  1,  2,  2,
         1,  1,  1,  1,  2,  3,  2,  2,
         1,  1,  1,  1,  3,  2,  2,  2,
         1,  1,  1,  2,  2,  2,  2,  2,
         1,  1,  2,  2,  2,  2,  2,  2,
    },
};
// Table for quantisation slot 1, which jpeg_set_defaults gives to both chroma components; qtable0
// fills slot 0, luminance. Rows are picked by the same level as hvsample0 and qtable0.
const uint32_t qtable1[11][64] = {
    {  // level 0
        21, 21, 26, 51, 44, 44, 39, 39,
        21, 12, 37, 33, 33, 12, 12, 12,
        26, 37, 33, 33, 12, 12, 12, 12,
        51, 33, 33, 12, 12, 12, 12, 12,
        44, 33, 12, 12, 12, 12, 12, 12,
        44, 12, 12, 12, 12, 12, 12, 12,
        39, 12, 12, 12, 12, 12, 12, 12,
        39, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 1
        17, 17, 22, 44, 38, 38, 33, 33,
        17, 12, 32, 28, 28, 12, 12, 12,
        22, 32, 28, 28, 12, 12, 12, 12,
        44, 28, 28, 12, 12, 12, 12, 12,
        38, 28, 12, 12, 12, 12, 12, 12,
        38, 12, 12, 12, 12, 12, 12, 12,
        33, 12, 12, 12, 12, 12, 12, 12,
        33, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 2
        14, 14, 19, 39, 33, 33, 29, 29,
        14, 12, 27, 24, 24, 12, 12, 12,
        19, 27, 24, 24, 12, 12, 12, 12,
        39, 24, 24, 12, 12, 12, 12, 12,
        33, 24, 12, 12, 12, 12, 12, 12,
        33, 12, 12, 12, 12, 12, 12, 12,
        29, 12, 12, 12, 12, 12, 12, 12,
        29, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 3
        12, 12, 16, 34, 29, 29, 25, 25,
        12, 12, 23, 21, 21, 12, 12, 12,
        16, 23, 21, 21, 12, 12, 12, 12,
        34, 21, 21, 12, 12, 12, 12, 12,
        29, 21, 12, 12, 12, 12, 12, 12,
        29, 12, 12, 12, 12, 12, 12, 12,
        25, 12, 12, 12, 12, 12, 12, 12,
        25, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 4
         9,  9, 13, 29, 24, 24, 21, 21,
         9, 12, 19, 17, 17, 12, 12, 12,
        13, 19, 17, 17, 12, 12, 12, 12,
        29, 17, 17, 12, 12, 12, 12, 12,
        24, 17, 12, 12, 12, 12, 12, 12,
        24, 12, 12, 12, 12, 12, 12, 12,
        21, 12, 12, 12, 12, 12, 12, 12,
        21, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 5
        11, 11, 15, 32, 27, 27, 23, 23,
        11, 12, 22, 20, 20, 12, 12, 12,
        15, 22, 20, 20, 12, 12, 12, 12,
        32, 20, 20, 12, 12, 12, 12, 12,
        27, 20, 12, 12, 12, 12, 12, 12,
        27, 12, 12, 12, 12, 12, 12, 12,
        23, 12, 12, 12, 12, 12, 12, 12,
        23, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 6
         7,  7, 10, 24, 20, 20, 17, 17,
         7, 12, 16, 14, 14, 12, 12, 12,
        10, 16, 14, 14, 12, 12, 12, 12,
        24, 14, 14, 12, 12, 12, 12, 12,
        20, 14, 12, 12, 12, 12, 12, 12,
        20, 12, 12, 12, 12, 12, 12, 12,
        17, 12, 12, 12, 12, 12, 12, 12,
        17, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 7
         5,  5,  8, 17, 15, 18, 16, 16,
         5,  8, 11, 14, 14, 12, 12, 12,
         8, 11, 12, 14, 12, 12, 12, 12,
        17, 14, 14, 12, 12, 12, 12, 12,
        15, 14, 12, 12, 12, 12, 12, 12,
        18, 12, 12, 12, 12, 12, 12, 12,
        16, 12, 12, 12, 12, 12, 12, 12,
        16, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 8
         3,  3,  5,  9, 10, 15, 15, 15,
         3,  4,  6, 13, 14, 12, 12, 12,
         5,  6,  9, 14, 12, 12, 12, 12,
         9, 13, 14, 12, 12, 12, 12, 12,
        10, 14, 12, 12, 12, 12, 12, 12,
        15, 12, 12, 12, 12, 12, 12, 12,
        15, 12, 12, 12, 12, 12, 12, 12,
        15, 12, 12, 12, 12, 12, 12, 12,
    },
    {  // level 9
         2,  2,  3,  5,  6,  8,  8,  8,
         2,  2,  3,  7,  8,  7,  7,  7,
         3,  3,  5,  8,  7,  7,  7,  7,
         5,  7,  8,  7,  7,  7,  7,  7,
         6,  8,  7,  7,  7,  7,  7,  7,
         8,  7,  7,  7,  7,  7,  7,  7,
         8,  7,  7,  7,  7,  7,  7,  7,
         8,  7,  7,  7,  7,  7,  7,  7,
    },
    {  // level 10
         1,  1,  1,  2,  2,  3,  3,  3,
         1,  1,  1,  3,  3,  2,  2,  2,
         1,  1,  2,  3,  2,  2,  2,  2,
         2,  3,  3,  2,  2,  2,  2,  2,
         2,  3,  2,  2,  2,  2,  2,  2,
         3,  2,  2,  2,  2,  2,  2,  2,
         3,  2,  2,  2,  2,  2,  2,  2,
         3,  2,  2,  2,  2,  2,  2,  2,
    },
};

// Written as the COM marker of every stream. sizeof counts the terminating zero, so the marker
// carries it, and JPEGBufferSizeFor reserves the same length.
const char kJPEGCommentText[] = "https://gimbalux.example/";

// Clamps to 0–99 and keeps the tens: quality 75 gives level 7, 120 gives 9, and -5 gives 0.
int32_t JPEGQualityLevel(int32_t quality) {
    if (quality < 0) quality = 0;
    if (quality > 99) quality = 99;
    return quality / 10;
}

namespace {

// Staging block size of both the source and the destination manager, and the spare room
// JPEGBufferSizeFor adds.
constexpr size_t kBlock = 4096;
// Largest payload of one marker: the 16-bit segment length counts its own two bytes, so 65535 − 2.
constexpr uint32_t kMaxMarkerData = 65533;
// ICC payload per APP2 marker: 65533 minus the 14 bytes of kICCOverhead.
constexpr uint32_t kICCChunk = 65519;
constexpr int kICCOverhead = 14;  // "ICC_PROFILE\0", sequence, count

// Error manager: silent, and an error abandons the whole job.
struct ErrorManager {
    // Must stay first, because error_exit casts the cinfo->err pointer that libjpeg hands back to
    // ErrorManager.
    jpeg_error_mgr pub;
    jmp_buf jump;
    // The libjpeg message code of the error that ended the job, passed on to the caller's
    // libraryError.
    int code;
};

// Replaces libjpeg's default exit. It keeps the message code, destroys the codec record (freeing
// its pools) and jumps to the setjmp in RunCompress or RunDecompress, so no libjpeg call returns
// after an error.
[[noreturn]] void error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    err->code = cinfo->err->msg_code;
    jpeg_destroy(cinfo);
    longjmp(err->jump, 1);
}

void emit_message(j_common_ptr, int) {}
void output_message(j_common_ptr) {}
void format_message(j_common_ptr, char* buffer) { buffer[0] = 0; }

void reset_error_mgr(j_common_ptr cinfo) {
    cinfo->err->num_warnings = 0;
    cinfo->err->msg_code = 0;
}

void InstallErrorManager(ErrorManager* err) {
    std::memset(err, 0, sizeof *err);
    err->pub.error_exit = error_exit;
    err->pub.emit_message = emit_message;
    err->pub.output_message = output_message;
    err->pub.format_message = format_message;
    err->pub.reset_error_mgr = reset_error_mgr;
    err->pub.trace_level = 0;
}

// Memory destination.
struct MemoryDestination {
    jpeg_destination_mgr pub;
    char* buffer;
    size_t capacity;
    size_t delivered;
    JOCTET* staging;
};

// Appends count staged bytes to the caller's buffer. Going past capacity raises JERR_FILE_WRITE
// and leaves through error_exit, so nothing beyond capacity is written.
void Deliver(j_compress_ptr cinfo, size_t count) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    if (dest->delivered + count > dest->capacity) ERREXIT(cinfo, JERR_FILE_WRITE);
    std::memcpy(dest->buffer + dest->delivered, dest->staging, count);
    dest->delivered += count;
}

void init_destination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->staging = static_cast<JOCTET*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kBlock));
    dest->pub.next_output_byte = dest->staging;
    dest->pub.free_in_buffer = kBlock;
}

// libjpeg calls this only when the staging block is full, so all kBlock bytes are delivered.
boolean empty_output_buffer(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    Deliver(cinfo, kBlock);
    dest->pub.next_output_byte = dest->staging;
    dest->pub.free_in_buffer = kBlock;
    return TRUE;
}

// Delivers the filled part of the last block. A 10000-byte stream arrives as 4096 and 4096 from
// empty_output_buffer, then 1808 here.
void term_destination(j_compress_ptr cinfo) {
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    Deliver(cinfo, kBlock - dest->pub.free_in_buffer);
}

// Memory source.
struct MemorySource {
    jpeg_source_mgr pub;
    const char* data;
    size_t length;
    size_t offset;
    JOCTET* staging;
    boolean startOfFile;
};

void init_source(j_decompress_ptr cinfo) {
    reinterpret_cast<MemorySource*>(cinfo->src)->startOfFile = TRUE;
}

// The last block may be short: a stream need not fill whole blocks. Asking
// for more once everything was handed over means the stream is cut off.
boolean fill_input_buffer(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
    if (src->offset >= src->length) ERREXIT(cinfo, JERR_FILE_READ);
    // For a 10000-byte stream, successive calls hand over 4096, 4096 and 1808 bytes. A fourth call
    // finds offset equal to length and ends the decode with JERR_FILE_READ.
    size_t count = src->length - src->offset < kBlock ? src->length - src->offset : kBlock;
    std::memcpy(src->staging, src->data + src->offset, count);
    src->offset += count;
    src->pub.next_input_byte = src->staging;
    src->pub.bytes_in_buffer = count;
    src->startOfFile = FALSE;
    return TRUE;
}

// Crosses block boundaries by refilling as often as needed, so a skip past the end of the data
// ends in fill_input_buffer's error. Counts of zero or less do nothing.
void skip_input_data(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
    if (count <= 0) return;
    while (size_t(count) > src->pub.bytes_in_buffer) {
        count -= long(src->pub.bytes_in_buffer);
        fill_input_buffer(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= size_t(count);
}

void term_source(j_decompress_ptr) {}

// The compressor record with what travels with it.
struct CompressJob {
    jpeg_compress_struct cinfo;
    const uint8_t* iccData;
    uint32_t iccLength;
    // Optional Exif and IPTC payloads; each is written only if Fits accepts it.
    const JPEGMarkerBlock* iptc;
    const JPEGMarkerBlock* exif;
    ErrorManager err;
    // The picture.
    const uint8_t* rgb;
    // Size of the source picture before RunCompress pads it to 16. rowBytes is the step between
    // source rows.
    int32_t width, height, rowBytes;
    // 0–9 from JPEGQualityLevel; the row index into hvsample0, qtable0 and qtable1.
    int32_t level;
    char* buffer;
    int32_t capacity;
    // unsigned long because jpeg_memory_dest_query writes it; it is valid only after a successful
    // RunCompress.
    unsigned long delivered;
};

// A block goes in only if it has data and fits one marker (at most 65533 bytes). Larger ones are
// left out here and in JPEGBufferSizeFor alike.
bool Fits(const JPEGMarkerBlock* b) { return b && b->data && b->length <= kMaxMarkerData; }

// libjpeg takes jpeg_write_marker only between jpeg_start_compress and the first scanline, which
// is where RunCompress calls this. The markers follow in the order COM, APP1 (Exif), APP2 (ICC,
// possibly several), APP13 (IPTC).
void WriteHeaderMarkers(CompressJob* job) {
    j_compress_ptr cinfo = &job->cinfo;
    jpeg_write_marker(cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(kJPEGCommentText),
                      unsigned(sizeof kJPEGCommentText));
    if (Fits(job->exif)) jpeg_write_marker(cinfo, JPEG_APP0 + 1, job->exif->data, job->exif->length);
    if (job->iccLength > 0) write_icc_profile(cinfo, job->iccData, job->iccLength);
    if (Fits(job->iptc)) jpeg_write_marker(cinfo, JPEG_APP0 + 13, job->iptc->data, job->iptc->length);
}

// Runs the whole compression; false when libjpeg raised an error (the
// compressor is then already destroyed). Only plain locals here: an error
// comes back through longjmp.
bool RunCompress(CompressJob* job) {
    j_compress_ptr cinfo = &job->cinfo;
    InstallErrorManager(&job->err);
    cinfo->err = &job->err.pub;
    // setjmp returns nonzero when error_exit jumps back. By then the compressor is already
    // destroyed, so nothing is cleaned up here.
    if (setjmp(job->err.jump)) return false;
    jpeg_create_compress(cinfo);
    jpeg_memory_dest(cinfo, job->buffer, job->capacity);

    // A picture under 16 pixels on a side is padded by repeating its last column and row. A 10×4
    // picture is coded as 16×16, where row 7 reads source row 3 and column 12 reads pixel 9.
    int32_t w = job->width < 16 ? 16 : job->width;
    int32_t h = job->height < 16 ? 16 : job->height;
    cinfo->image_width = JDIMENSION(w);
    cinfo->image_height = JDIMENSION(h);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    // Must come before the settings below, because jpeg_set_defaults chooses YCbCr with component
    // 0 as luminance and would reset sampling and tables set earlier.
    jpeg_set_defaults(cinfo);

    cinfo->optimize_coding = TRUE;
    // Levels 0–4 sample luminance 2×2, so each chroma component has half the resolution in each
    // direction; from level 5 on, all components are 1×1.
    cinfo->comp_info[0].h_samp_factor = hvsample0[job->level][0];
    cinfo->comp_info[0].v_samp_factor = hvsample0[job->level][1];
    for (int ci = 1; ci < cinfo->num_components; ++ci) {
        cinfo->comp_info[ci].h_samp_factor = 1;
        cinfo->comp_info[ci].v_samp_factor = 1;
    }
    unsigned int table0[64], table1[64];
    for (int k = 0; k < 64; ++k) table0[k] = qtable0[job->level][k], table1[k] = qtable1[job->level][k];
    // Scale factor 100 keeps each table value exactly as listed.
    jpeg_add_quant_table(cinfo, 0, table0, 100, FALSE);
    jpeg_add_quant_table(cinfo, 1, table1, 100, FALSE);

    // TRUE writes all tables into the stream, so it can be decoded on its own.
    jpeg_start_compress(cinfo, TRUE);
    WriteHeaderMarkers(job);

    // One row of w × 3 samples from the image pool, freed with the compressor.
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                 JDIMENSION(w * 3), 1);
    while (cinfo->next_scanline < cinfo->image_height) {
        int32_t y = int32_t(cinfo->next_scanline);
        const uint8_t* src = job->rgb + size_t(y < job->height ? y : job->height - 1) * size_t(job->rowBytes);
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = src + 3 * size_t(x < job->width ? x : job->width - 1);
            row[0][3 * x] = p[0], row[0][3 * x + 1] = p[1], row[0][3 * x + 2] = p[2];
        }
        jpeg_write_scanlines(cinfo, row, 1);
    }
    jpeg_finish_compress(cinfo);
    // The total is final only after jpeg_finish_compress has run term_destination.
    jpeg_memory_dest_query(cinfo, &job->delivered);
    jpeg_destroy_compress(cinfo);
    return true;
}

// Holds the decoder, its error manager, the stream and the target block. refusal is set in place
// of decoding when the stream's format or size is not accepted.
struct DecodeJob {
    jpeg_decompress_struct dinfo;
    ErrorManager err;
    const char* data;
    int32_t length;
    uint8_t* pixels;  // the scratch copy
    int32_t width, height, channels;
    int32_t maxWidth, maxHeight;
    OSErr refusal;
};

// Returns false only when libjpeg raised an error, in which case the decompressor is already
// destroyed. A refusal returns true with job->refusal set, so the caller must check both.
bool RunDecompress(DecodeJob* job) {
    j_decompress_ptr dinfo = &job->dinfo;
    InstallErrorManager(&job->err);
    dinfo->err = &job->err.pub;
    if (setjmp(job->err.jump)) return false;
    jpeg_create_decompress(dinfo);
    jpeg_memory_src(dinfo, job->data, job->length);
    jpeg_read_header(dinfo, TRUE);
    // Only grey and three-component streams make a picture here, and only
    // of a size the caller expects: a tiny stream may claim gigapixels.
    if (dinfo->num_components != 1 && dinfo->num_components != 3) job->refusal = kJPEGUnsupportedStream;
    else if (int64_t(dinfo->image_width) > job->maxWidth || int64_t(dinfo->image_height) > job->maxHeight)
        job->refusal = kJPEGStreamTooLarge;
    // Destroying here frees the pools, since no error_exit will do it on this path.
    if (job->refusal != 0) {
        jpeg_destroy_decompress(dinfo);
        return true;
    }
    jpeg_start_decompress(dinfo);
    // output_components is known only after jpeg_start_decompress; for a grey or three-component
    // stream under the default settings it is 1 or 3.
    int components = dinfo->output_components;
    JSAMPARRAY row = (*dinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(dinfo), JPOOL_IMAGE,
                                                 dinfo->output_width * JDIMENSION(components), 1);
    while (dinfo->output_scanline < dinfo->output_height) {
        int32_t y = int32_t(dinfo->output_scanline);
        // Every row is read, even one outside the target, because libjpeg advances only by
        // reading. Rows past job->height are then dropped, and columns past job->width are cut
        // off.
        jpeg_read_scanlines(dinfo, row, 1);
        if (y >= job->height) continue;
        int32_t n = int32_t(dinfo->output_width) < job->width ? int32_t(dinfo->output_width) : job->width;
        uint8_t* out = job->pixels + size_t(y) * size_t(job->width) * size_t(job->channels);
        const JSAMPLE* in = row[0];
        for (int32_t x = 0; x < n; ++x) {
            if (components == 3 && job->channels == 3) {
                out[3 * x] = in[3 * x], out[3 * x + 1] = in[3 * x + 1], out[3 * x + 2] = in[3 * x + 2];
            } else if (components == 3) {
                // RGB becomes grey with weights 77, 150 and 28 out of 256: (200, 100, 0) gives
                // (15400 + 15000) >> 8 = 118.
                out[x] = uint8_t((77 * in[3 * x] + 150 * in[3 * x + 1] + 28 * in[3 * x + 2]) >> 8);
            } else if (job->channels == 3) {
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
            } else {
                out[x] = in[x];
            }
        }
    }
    jpeg_finish_decompress(dinfo);
    jpeg_destroy_decompress(dinfo);
    return true;
}

}  // namespace

// The MemoryDestination comes from the permanent pool once per compressor and is reused on later
// calls, which reset only the buffer and the count. A capacity of zero or less makes the first
// Deliver fail.
void jpeg_memory_dest(j_compress_ptr cinfo, char* buffer, int32_t capacity) {
    if (!cinfo->dest) {
        cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemoryDestination)));
    }
    auto* dest = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    dest->pub.init_destination = init_destination;
    dest->pub.empty_output_buffer = empty_output_buffer;
    dest->pub.term_destination = term_destination;
    dest->buffer = buffer;
    dest->capacity = capacity > 0 ? size_t(capacity) : 0;
    dest->delivered = 0;
}

void jpeg_memory_dest_query(j_compress_ptr cinfo, unsigned long* length) {
    *length = reinterpret_cast<MemoryDestination*>(cinfo->dest)->delivered;
}

// The source record and its 4096-byte staging block come from the permanent pool on the first call
// only; later calls just reset data and position. bytes_in_buffer 0 makes libjpeg's first read
// call fill_input_buffer. A length of zero or less counts as empty.
void jpeg_memory_src(j_decompress_ptr cinfo, const char* data, int32_t length) {
    if (!cinfo->src) {
        auto* src = static_cast<MemorySource*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(MemorySource)));
        src->staging = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kBlock));
        cinfo->src = &src->pub;
    }
    auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
    src->pub.init_source = init_source;
    src->pub.fill_input_buffer = fill_input_buffer;
    src->pub.skip_input_data = skip_input_data;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = term_source;
    src->data = data;
    src->length = length > 0 ? size_t(length) : 0;
    src->offset = 0;
    src->pub.bytes_in_buffer = 0;
    src->pub.next_input_byte = nullptr;
}

// Splits the profile over APP2 markers. Each starts with "ICC_PROFILE", a zero, its 1-based
// sequence number and the count. For example, 150000 bytes give count 3 and chunks of 65519, 65519
// and 18962. A length of 0 writes nothing.
void write_icc_profile(j_compress_ptr cinfo, const unsigned char* data, unsigned int length) {
    unsigned int count = (length + kICCChunk - 1) / kICCChunk;
    for (unsigned int k = 1; k <= count; ++k) {
        unsigned int chunk = length > kICCChunk ? kICCChunk : length;
        // The length given excludes the two length bytes, which libjpeg adds, so the largest is
        // 65519 + 14 = 65533.
        jpeg_write_m_header(cinfo, JPEG_APP0 + 2, chunk + kICCOverhead);
        for (const char* c = "ICC_PROFILE"; *c; ++c) jpeg_write_m_byte(cinfo, *c);
        jpeg_write_m_byte(cinfo, 0);
        jpeg_write_m_byte(cinfo, int(k));
        jpeg_write_m_byte(cinfo, int(count));
        for (unsigned int i = 0; i < chunk; ++i) jpeg_write_m_byte(cinfo, *data++);
        length -= chunk;
    }
}

// An upper bound for the output. It counts 6 bytes per padded pixel, the ICC data plus 18 bytes
// per chunk (14 of header, 2 of marker, 2 of length), and 4 bytes of COM marker and length plus
// the comment. It then adds 4 more for each accepted block and one spare staging block. For a
// 10×10 picture the pixel part is 16 × 16 × 6 = 1536.
int64_t JPEGBufferSizeFor(int32_t width, int32_t height, int32_t iccLength, const JPEGMarkerBlock* iptc,
                          const JPEGMarkerBlock* exif) {
    int64_t w = width < 16 ? 16 : width, h = height < 16 ? 16 : height;
    int64_t icc = iccLength > 0 ? iccLength : 0;
    int64_t size = w * h * 6 + icc + 18 * ((icc + kICCChunk - 1) / kICCChunk) + 4 + int64_t(sizeof kJPEGCommentText);
    if (Fits(iptc)) size += iptc->length + 4;
    if (Fits(exif)) size += exif->length + 4;
    return size + int64_t(kBlock);
}

// Returns 0 and the stream length, or one of kJPEGNoPicture, kJPEGProfileTooLong or
// kJPEGCodecFailed, the last with libjpeg's message code in libraryError. A capacity too small for
// the stream also ends as kJPEGCodecFailed, through Deliver.
OSErr CompressRGBToJPEG(const uint8_t* rgb, int32_t width, int32_t height, int32_t rowBytes, char* buffer,
                        int32_t capacity, int32_t quality, uint32_t* length, int32_t iccLength, const void* iccData,
                        const JPEGMarkerBlock* iptc, const JPEGMarkerBlock* exif, int* libraryError) {
    // Cleared first, so the early returns leave them at 0.
    if (length) *length = 0;
    if (libraryError) *libraryError = 0;
    if (!rgb || width <= 0 || height <= 0 || rowBytes < 3 * int64_t(width) || !buffer || !length)
        return kJPEGNoPicture;
    if (!iccData || iccLength < 0) iccLength = 0;
    // The sequence number and count of the ICC markers are single bytes.
    if ((uint64_t(iccLength) + kICCChunk - 1) / kICCChunk > 255) return kJPEGProfileTooLong;

    auto job = std::make_unique<CompressJob>();
    job->iccData = static_cast<const uint8_t*>(iccData);
    job->iccLength = uint32_t(iccLength);
    job->iptc = iptc;
    job->exif = exif;
    job->rgb = rgb;
    job->width = width, job->height = height, job->rowBytes = rowBytes;
    job->level = JPEGQualityLevel(quality);
    job->buffer = buffer;
    job->capacity = capacity;
    if (!RunCompress(job.get())) {
        if (libraryError) *libraryError = job->err.code;
        return kJPEGCodecFailed;
    }
    *length = uint32_t(job->delivered);
    return 0;
}

// Returns 0 with the picture updated, kJPEGNoPicture for bad arguments, kJPEGUnsupportedStream or
// kJPEGStreamTooLarge for a refusal, or kJPEGCodecFailed. pixels must hold width × height ×
// channels bytes.
OSErr DecompressJPEGToPixels(const char* data, int32_t length, uint8_t* pixels, int32_t width, int32_t height,
                             int32_t channels, int32_t maxWidth, int32_t maxHeight, int* libraryError) {
    if (libraryError) *libraryError = 0;
    if (!data || length <= 0 || !pixels || width <= 0 || height <= 0 || (channels != 1 && channels != 3))
        return kJPEGNoPicture;
    // Decode into a copy so that a failure halfway leaves the picture alone.
    size_t size = size_t(width) * size_t(height) * size_t(channels);
    // The copy starts as the caller's pixels, so where the stream is smaller than the target the
    // old values remain after the copy back.
    std::vector<uint8_t> scratch(pixels, pixels + size);
    auto job = std::make_unique<DecodeJob>();
    job->data = data;
    job->length = length;
    job->pixels = scratch.data();
    job->width = width, job->height = height, job->channels = channels;
    job->maxWidth = maxWidth, job->maxHeight = maxHeight;
    if (!RunDecompress(job.get())) {
        if (libraryError) *libraryError = job->err.code;
        return kJPEGCodecFailed;
    }
    if (job->refusal != 0) return job->refusal;
    std::memcpy(pixels, scratch.data(), size);
    return 0;
}

// Writes to the fork an optional header of four int32 values (1, padded width, padded height,
// stream length) and then the JPEG stream. Source rows are packed at 3 × width bytes. When a
// failure comes before the stream exists and withHeader is set, a single 0 is written in place of
// the header.
OSErr WriteRGBToJFIF(const uint8_t* rgb, int32_t width, int32_t height, int16_t fork, unsigned char withHeader,
                     int32_t quality, int32_t iccLength, const void* iccData, const JPEGMarkerBlock* iptc,
                     const JPEGMarkerBlock* exif) {
    // Returns the write error if writing the 0 fails, otherwise the given status.
    auto emptyBlock = [&](OSErr status) -> OSErr {
        if (!withHeader) return status;
        OSErr e = wrSInt32(0, fork);
        return e != 0 ? e : status;
    };
    if (!rgb || width <= 0 || height <= 0) return emptyBlock(kJPEGNoPicture);
    if (!iccData) iccLength = 0;
    int64_t capacity = JPEGBufferSizeFor(width, height, iccLength, iptc, exif);
    if (capacity > INT32_MAX) return emptyBlock(kJPEGStreamTooLarge);
    Ptr buffer = NewPtr(int32_t(capacity));
    if (!buffer) return emptyBlock(0);
    uint32_t length = 0;
    OSErr e = CompressRGBToJPEG(rgb, width, height, 3 * width, buffer, int32_t(capacity), quality, &length,
                                iccLength, iccData, iptc, exif);
    if (e != 0) {
        DisposePtr(buffer);
        return emptyBlock(e);
    }
    // Same padding as RunCompress, so the header's size matches the coded stream.
    int32_t w = width < 16 ? 16 : width, h = height < 16 ? 16 : height;
    if (withHeader) {
        for (int32_t v : {int32_t(1), w, h, int32_t(length)}) {
            e = wrSInt32(v, fork);
            if (e != 0) break;
        }
    }
    // Skipped when a header write failed; the buffer is freed on every path after allocation.
    if (e == 0) e = ForkWrite(fork, int32_t(length), buffer);
    DisposePtr(buffer);
    return e;
}
