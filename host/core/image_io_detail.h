#pragma once
// Internal pieces shared by image_io.cpp and the per-format readers/writers.
// Not part of the host's interface.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/image.h"

namespace fh::detail {

// Largest pixel buffer the host agrees to hold: 4 GiB.
constexpr uint64_t kMaxImageBytes = uint64_t(4) << 30;

// Empty when a width x height x channels image at `depth` bits is acceptable,
// otherwise the reason (no pixels, size overflow, over 4 GiB).
std::string CheckImageSize(uint64_t width, uint64_t height, uint64_t channels, int depth);

// Empty when a file of `fileBytes` can hold `rawBytes` of image data that
// its compression shrinks at most `ratio` to one (with a little room for
// small files); otherwise the reason. Checked from the header, before any
// pixel memory is taken, so a few bytes declaring a huge image are refused.
std::string CheckFileCanHold(uint64_t rawBytes, uint64_t fileBytes, uint64_t ratio);

// The size of an open file, 0 when unknown.
uint64_t FileBytes(int fd);

// The colour profile a reader found in a file, for the one verdict on it
// (image_io.cpp keeps it, or drops it with a warning, alike for every format).
struct FoundProfile {
    bool present = false;        // the file holds one, whole or not
    std::vector<uint8_t> bytes;  // as the file holds it, when `fault` is empty
    std::string fault;           // why it could not be taken out of the file
};

// The fault of a profile there was no memory to take out of the file.
inline constexpr char kNoMemoryForProfile[] = "there is not enough memory to read it";

// Each reader is handed the open file positioned at offset 0 (the TIFF reader
// opens the path itself). They fill `out` and return an empty string, or
// return the reason for failure (without the "cannot read PATH: " prefix).
// The file's colour profile goes to *profile as the file holds it, unjudged;
// none is held whole when it is larger than kMaxProfileBytes.
std::string ReadPng(std::FILE* f, Image& out, FoundProfile* profile);

// Told how many rows from the top are final; answers false to stop.
using RowsReady = std::function<bool(int32_t rows)>;

// A PNG read in two steps, so its rows can be used while the rest decode.
// `f` stays the caller's and must stay open until the reader is gone.
class PngReader {
public:
    explicit PngReader(std::FILE* f);
    ~PngReader();
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    // Reads and checks the header, then sets `out` to the image's geometry
    // with room for its rows (Image::reserve: none there yet). Empty, or the
    // reason (nothing else may be called then).
    std::string ReadHeader(Image& out, FoundProfile* profile);
    // Decodes the pixels into `img` (as ReadHeader left it), the rows on the
    // host scale, calling `ready` as rows become final: after each row, or
    // once at the end for an interlaced file, whose every pass touches every
    // row. Then reads the rest of the file. When `ready` answers false it
    // stops there and answers empty; otherwise empty, or the reason. Rows
    // are appended as they are decoded; those it did not reach are zero.
    std::string ReadRows(Image& img, const RowsReady& ready);

private:
    struct State;
    std::FILE* f_;
    std::unique_ptr<State> s_;
};
// Reads the open file `fd` (the caller's; `path` only names it in messages).
std::string ReadTiff(int fd, const std::string& path, Image& out, FoundProfile* profile);
std::string ReadJpeg(std::FILE* f, Image& out, FoundProfile* profile);

// The largest colour profile kept: 7.5 MiB. Real profiles are kilobytes to a
// few megabytes; libpng refuses an iCCP profile or chunk above 8,000,000
// bytes, and at 7.5 MiB even a profile deflate cannot shrink fits one, so
// every profile kept can be written into a PNG its readers take.
constexpr uint64_t kMaxProfileBytes = uint64_t(15) << 19;

// Why a profile of `bytes` is not kept, before it is read: empty when it
// is no larger than kMaxProfileBytes.
std::string CheckProfileSize(uint64_t bytes);

// Empty when `profile` suits an image of `channels`: a whole ICC profile
// (132 bytes to kMaxProfileBytes; its header's size is its length, its
// signature 'acsp') of a class that describes an image's colours (input,
// display, output or colour space; not a link, abstract or named-colour
// one), whose colour space is the image's (RGB or GRAY), whose connection
// space is XYZ or Lab, whose rendering intent is one of the four, which
// has tags (without any it describes no colours), and whose tag table and
// every tag lie within it; otherwise why it does not.
std::string CheckProfile(const std::vector<uint8_t>& profile, int32_t channels);

// Each writer writes `img` (already validated: geometry, depth, data size)
// to the open, empty temporary file `fd`, flushes it to disk and closes the
// descriptor whatever happens. Returns an empty string or the reason.
// Between strips each tells `progress` the rows written so far and stops
// when that answers false or on Ctrl-C: the reason is then kWriteStopped.
std::string WritePng(int fd, const Image& img, const WriteProgress& progress = {});
std::string WriteTiff(int fd, const std::string& tempPath, const Image& img, const WriteProgress& progress = {});

// The PNG writer's stream: `img` as a PNG into `f`, its rows filtered and
// deflated in strips on up to `threads` threads. The bytes do not depend on
// the thread count. Between strips it tells `progress` the rows written so
// far and stops when that answers false or on Ctrl-C: the reason is then
// kWriteStopped. Returns an empty string or the reason.
std::string WritePngStream(std::FILE* f, const Image& img, unsigned threads, const WriteProgress& progress = {});
inline constexpr char kWriteStopped[] = "the writing was stopped";
// The threads WritePng uses: the processors this process may run on.
unsigned PngWriteThreads();

}  // namespace fh::detail
