#pragma once
// The host's in-memory image and its file I/O (PNG, TIFF, JPEG).
//
// Reading picks the decoder by the file's magic bytes, never by its name.
// Writing picks the encoder by the extension (.png, .tif, .tiff in any case),
// writes a temporary file beside the target and renames it into place, so a
// failed write never leaves a partial file and never touches what was there.
// Errors come back as an IoStatus whose message names the file and says what
// is wrong; nothing here prints, aborts or calls exit().
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fh {

// An embedded ICC profile's bytes, never changed once made: the copies of an
// image share them, so a filtered image carries its source's profile
// without copying it.
struct IccProfile {
    std::shared_ptr<const std::vector<uint8_t>> shared;  // null when there is none

    // The profile of these bytes; none for no bytes.
    static IccProfile Of(std::vector<uint8_t> bytes) {
        if (bytes.empty()) return {};
        return {std::make_shared<const std::vector<uint8_t>>(std::move(bytes))};
    }
    // Empty when there is none.
    const std::vector<uint8_t>& bytes() const {
        static const std::vector<uint8_t> kNone;
        return shared ? *shared : kNone;
    }
    bool empty() const { return !shared; }
};

// An image as the host holds it: interleaved samples, rows without padding.
// depth 8: uint8 0..255; depth 16: uint16 on the host scale 0..32768 (32768 = full);
// depth 32: float, 1.0 = full. channels: 1 grey, 2 grey+alpha, 3 RGB, 4 RGB+alpha.
// Alpha is unassociated (colour is never premultiplied) and passes through
// reading and writing unchanged.
struct Image {
    int32_t width = 0, height = 0;
    int32_t channels = 0;
    int32_t depth = 8;
    std::vector<uint8_t> data;
    // The file's embedded ICC colour profile, carried into what is written
    // from the image; empty when the file had none.
    IccProfile iccProfile;
    int32_t bytesPerSample() const { return depth / 8; }
    size_t rowBytes() const { return size_t(width) * channels * bytesPerSample(); }
    bool hasAlpha() const { return channels == 2 || channels == 4; }
    uint8_t* row(int32_t y) { return data.data() + size_t(y) * rowBytes(); }
    const uint8_t* row(int32_t y) const { return data.data() + size_t(y) * rowBytes(); }
    // Sets the geometry and a zero-filled buffer. Throws std::invalid_argument
    // for negative sizes, channels outside 1..4 or a depth other than 8, 16, 32,
    // and std::length_error when the buffer size does not fit in size_t.
    void allocate(int32_t w, int32_t h, int32_t ch, int32_t d);  // zero-filled
    // The same geometry checks, with data left empty and room for every row:
    // for a reader that fills the rows top to bottom and appends each as it
    // comes, so no page of a large image is touched before its row (nothing
    // is zero-filled first). Rows already there never move.
    void reserve(int32_t w, int32_t h, int32_t ch, int32_t d);
    // The next row of such an image, appended (its bytes the decoder's to set).
    uint8_t* appendRow();
    // Zero rows after the last appended, up to the height: what a reader that
    // stopped early leaves.
    void zeroRest();
};

// Result of an I/O call: ok, or a message a user can act on
// ("cannot read x.png: not a PNG, TIFF or JPEG file").
struct IoStatus {
    bool ok = true;
    std::string message;
    // A read that succeeded but left something out: "the colour profile of
    // x.png was dropped (its iCCP chunk fails its CRC check)". Empty when
    // nothing was.
    std::string warning;
    explicit operator bool() const { return ok; }
};

// Reads a PNG, TIFF or JPEG file, chosen by the file's magic bytes.
//  PNG: 8/16-bit grey, grey+alpha, RGB, RGBA; palette and 1/2/4-bit grey
//       expand to 8 bit; tRNS becomes an alpha channel.
//  TIFF: first image of the file; 1/2/4/8/16-bit unsigned and 32-bit float
//       samples; min-is-black, min-is-white (inverted on read), RGB, palette
//       (up to 8 bit, expanded to RGB), JPEG-compressed YCbCr; the first extra
//       sample is alpha, further extra samples are dropped; strips or tiles,
//       contiguous or separate planes. The Orientation tag is not applied.
//  JPEG: grey or RGB/YCbCr, read as 8 bit. EXIF orientation is not applied.
// An embedded ICC profile (PNG iCCP, the TIFF ICC tag, JPEG APP2 markers)
// is kept in iccProfile; one that is damaged (one without tags too),
// larger than 7.5 MiB (never held whole on the way), of a class that does
// not describe an image's colours, or whose colour space is not the
// image's (RGB for colour, GRAY for grey), is dropped with a warning, the
// same for every format (detail::CheckProfile).
// 16-bit samples map 0..65535 to the host scale 0..32768 (FileToHost16).
// Images whose buffer would exceed 4 GiB are refused before any allocation.
// On failure `out` is left unchanged.
IoStatus ReadImage(const std::string& path, Image& out);

// Writes by extension: .png (depth 8 or 16) or .tif/.tiff (depth 8, 16 or 32
// float; Deflate-compressed; alpha as an unassociated extra sample). 16-bit
// samples are written through HostToFile16. Any other extension is an error.
// The image's iccProfile, when there is one, is embedded (iCCP, ICC tag);
// one the readers would drop is left out, the status's warning says why.
IoStatus WriteImage(const std::string& path, const Image& img);

// Whether `path` can take an image WriteImage writes, before any work: its
// extension is one we write, it names nothing or a regular file, and its
// folder exists and can be written. Links on the way are followed where the
// kernel's protected-links rule would follow them (never a link of another
// user in a shared sticky folder, unless that user owns the folder), and a
// link to nothing is refused: *target is the name to write (without links
// when one was met), else `path`.
IoStatus CheckOutputPath(const std::string& path, std::string* target = nullptr);
// The same for a file of any kind. Both also refuse a name whose final
// rename would fail (WhyCannotBeReplaced): an immutable or append-only file
// or folder, another user's file in a sticky folder.
IoStatus CheckOutputFolder(const std::string& path, std::string* target = nullptr);
// Where a name to be written leads, its links followed by the rule above
// (a refused or dangling link, or one that cannot be followed, fails).
IoStatus ResolveOutputName(const std::string& given, std::string* target);

// WriteImage in two steps, so a run can put two files in place together:
// StageImage writes the file under a private temporary name beside `path`
// (*temp); CommitStaged renames it into place over nothing or a regular file
// only (a pipe, device, socket or folder there is left as it was), or
// removes it on failure, wherever its folder was moved meanwhile;
// DiscardStaged removes a staged file that is not to be put in place. The
// writer tells `progress` how many rows it has written, and stops (nothing
// staged) when it answers false or on Ctrl-C.
using WriteProgress = std::function<bool(int32_t rowsWritten, int32_t height)>;
IoStatus StageImage(const std::string& path, const Image& img, std::string* temp,
                    const WriteProgress& progress = {});
IoStatus CommitStaged(const std::string& temp, const std::string& path);
// CommitStaged that keeps the file it replaced (if any) under the private
// name: UndoCommit puts it back (or removes the name again when it replaced
// nothing), DiscardStaged drops it once the new file is to stay.
IoStatus CommitStagedKeepingOld(const std::string& temp, const std::string& path);
IoStatus UndoCommit(const std::string& temp, const std::string& path);
void DiscardStaged(const std::string& temp);

// Creates an empty, exclusive file of a short private name in the folder of
// `path` (short, so a target name of any length the system takes works),
// with the permissions of the regular file it is to replace, to be put in
// place with CommitStaged or removed with DiscardStaged. The descriptor, or
// -1 with errno set; when something other than a regular file holds the
// name, `why` says what.
int CreateTempBeside(const std::string& path, std::string* temp, std::string* why = nullptr);

// Reads any image ReadImage can read as an 8-bit, 1-channel mask, 255 = fully
// selected. Grey is taken as is; RGB becomes luma (0.299 R + 0.587 G + 0.114 B,
// the same integer formula as PIL's convert("L") at 8 bit); alpha is ignored;
// 16-bit and float values are scaled to 0..255 and rounded (floats clamped to
// 0..1, NaN as 0).
IoStatus ReadMask(const std::string& path, Image& out);

uint16_t FileToHost16(uint16_t v);  // 0..65535 -> 0..32768, rounded
uint16_t HostToFile16(uint16_t v);  // 0..32768 -> 0..65535, rounded; values above 32768 saturate

}  // namespace fh
