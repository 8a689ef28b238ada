// The preview picture codec: baseline JPEG through libjpeg with the
// framework's quality ladder, quantisation tables and sampling factors,
// optimised Huffman tables, memory source and destination, a silent error
// manager, and the comment, EXIF, ICC and IPTC markers right behind the JFIF
// header.
//
// These work on packed 8-bit pixel buffers; reading a canvas pyramid into
// such a buffer (and back) is the caller's side.
#pragma once

#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "platform/mac/mac_types.h"

// Quality q (clamped to 0 … 99) uses row q / 10 of these; row 10 is spare.
// Tables are in natural row-major order; component 0 is luminance.
extern const int32_t hvsample0[11][2];
extern const uint32_t qtable0[11][64];
extern const uint32_t qtable1[11][64];
int32_t JPEGQualityLevel(int32_t quality);

// The text of the comment marker every stream carries.
extern const char kJPEGCommentText[];

// A metadata block to embed (an EXIF block beginning "Exif", an IPTC block
// beginning "Photoshop 3.0"); one of more than 65533 bytes is left out.
struct JPEGMarkerBlock {
    const uint8_t* data;
    uint32_t length;
};

// Statuses besides 0.
constexpr int16_t kJPEGNoPicture = 1;  // null or empty pixels
constexpr int16_t kJPEGCodecFailed = 20;  // libjpeg raised an error: corrupt, truncated, no room
constexpr int16_t kJPEGUnsupportedStream = 21;  // neither 1 nor 3 components
constexpr int16_t kJPEGStreamTooLarge = 22;  // wider or taller than the caller allows
constexpr int16_t kJPEGProfileTooLong = 23;  // an ICC profile needing more than 255 markers

// Encodes width × height RGB pixels (rowBytes apart) as a picture at least
// 16 × 16, a smaller picture repeating its last row and column. The stream
// goes into buffer (capacity bytes; a stream that does not fit fails with
// kJPEGCodecFailed, nothing written past capacity) and *length says how long
// it is. libraryError, when given, receives libjpeg's message code.
OSErr CompressRGBToJPEG(const uint8_t* rgb, int32_t width, int32_t height, int32_t rowBytes, char* buffer,
                        int32_t capacity, int32_t quality, uint32_t* length, int32_t iccLength, const void* iccData,
                        const JPEGMarkerBlock* iptc, const JPEGMarkerBlock* exif, int* libraryError = nullptr);

// Room enough for any stream CompressRGBToJPEG makes of such a picture.
int64_t JPEGBufferSizeFor(int32_t width, int32_t height, int32_t iccLength, const JPEGMarkerBlock* iptc,
                          const JPEGMarkerBlock* exif);

// Decodes a whole stream into width × height pixels of 1 (grey) or 3 (RGB)
// bytes, packed. A grey stream gives R = G = B; an RGB stream into grey
// gives (77 R + 150 G + 28 B) >> 8. Stream pixels beyond the buffer are
// dropped and buffer pixels beyond the stream keep their values. A stream
// wider than maxWidth or taller than maxHeight is refused before decoding.
// On any failure the pixels are left exactly as they were.
OSErr DecompressJPEGToPixels(const char* data, int32_t length, uint8_t* pixels, int32_t width, int32_t height,
                             int32_t channels, int32_t maxWidth, int32_t maxHeight, int* libraryError = nullptr);

// Compresses the pixels and writes them at the fork's mark. With withHeader
// it writes the preview block of a settings file: 1, width, height (each at
// least 16), the byte count N, then the N bytes; when there is no memory or
// the picture cannot be compressed, the empty block, a single 0, instead.
// Without header only the N bytes. The status of the writes, or of the
// compression when it failed.
OSErr WriteRGBToJFIF(const uint8_t* rgb, int32_t width, int32_t height, int16_t fork, unsigned char withHeader,
                     int32_t quality, int32_t iccLength, const void* iccData, const JPEGMarkerBlock* iptc,
                     const JPEGMarkerBlock* exif);

// The memory managers handed to libjpeg, data moving in 4096-byte blocks.
void jpeg_memory_dest(j_compress_ptr cinfo, char* buffer, int32_t capacity);
void jpeg_memory_dest_query(j_compress_ptr cinfo, unsigned long* length);
void jpeg_memory_src(j_decompress_ptr cinfo, const char* data, int32_t length);

// The ICC profile in APP2 markers of at most 65519 profile bytes each.
void write_icc_profile(j_compress_ptr cinfo, const unsigned char* data, unsigned int length);
