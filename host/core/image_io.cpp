// Image buffer, 16-bit scale mapping, format dispatch and the safe-write
// protocol (temporary file beside the target, renamed into place on success).
#include "host/core/image.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/core/image_io_detail.h"
#include "host/core/image_source.h"
#include "platform/files/regular_file.h"

namespace fh {

namespace {

// The bytes of a w x h x ch image at depth d; throws as Image::allocate says.
size_t ImageBytes(int32_t w, int32_t h, int32_t ch, int32_t d) {
    if (w < 0 || h < 0) throw std::invalid_argument("Image::allocate: negative size");
    if (ch < 1 || ch > 4) throw std::invalid_argument("Image::allocate: channels must be 1..4");
    if (d != 8 && d != 16 && d != 32) throw std::invalid_argument("Image::allocate: depth must be 8, 16 or 32");
    size_t bytes = 0;
    if (__builtin_mul_overflow(size_t(w), size_t(h), &bytes) ||
        __builtin_mul_overflow(bytes, size_t(ch) * size_t(d / 8), &bytes))
        throw std::length_error("Image::allocate: size overflows");
    return bytes;
}

}  // namespace

// Gives a zero-filled buffer of exactly the size the dimensions call for. The fields are set only
// after the swap, so if ImageBytes throws or the vector cannot be made, the old image stays as it
// was. The old buffer is freed when fresh goes out of scope.
void Image::allocate(int32_t w, int32_t h, int32_t ch, int32_t d) {
    std::vector<uint8_t> fresh(ImageBytes(w, h, ch, d), 0);  // allocate first: on failure *this is unchanged
    data.swap(fresh);
    width = w;
    height = h;
    channels = ch;
    depth = d;
}

// Unlike allocate, this leaves the buffer empty, with only its capacity set. The dimensions are
// set at once, but data.size() stays 0 until rows are added with appendRow or the buffer is padded
// with zeroRest.
void Image::reserve(int32_t w, int32_t h, int32_t ch, int32_t d) {
    std::vector<uint8_t> fresh;
    fresh.reserve(ImageBytes(w, h, ch, d));
    // Asked for as huge pages before anything touches them: a large image
    // then costs a few hundred page faults instead of one per 4 KiB.
    constexpr uintptr_t kPage = 4096;
    // Rounds the start up and the end down to 4096-byte boundaries, so madvise covers only whole
    // pages inside the allocation. For example, data at 0x1010 with capacity 0x3000 gives begin
    // 0x2000 and end 0x4000.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(fresh.data()) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(fresh.data()) + fresh.capacity()) & ~(kPage - 1);
    // When the capacity does not span one whole aligned page, end is not above begin and no call
    // is made.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // only advice
    data.swap(fresh);
    width = w;
    height = h;
    channels = ch;
    depth = d;
}

// Grows the buffer by one row and returns where that row starts. The pointer is good only until
// the next resize, because resize may move the buffer; reserve first to avoid repeated moves.
uint8_t* Image::appendRow() {
    const size_t at = data.size();
    data.resize(at + rowBytes());
    return data.data() + at;
}

// Sets the buffer to exactly height rows. resize fills the rows that were never appended with
// zeros, which gives the exact size ValidateImage demands.
void Image::zeroRest() { data.resize(rowBytes() * size_t(height)); }

// Maps the file's 0..65535 range onto the host's 0..32768 scale. Adding 32767 before dividing
// rounds to nearest. The largest product, 65535*32768+32767, is 2147483647, so uint32 arithmetic
// cannot wrap. Example: 65535 gives 32768, and 32767 gives 1073741823/65535 = 16384.
uint16_t FileToHost16(uint16_t v) {
    // round(v * 32768 / 65535); no ties are possible because 65535 is odd.
    return uint16_t((uint32_t(v) * 32768u + 32767u) / 65535u);
}

// Values at or above 32768 (full scale on the host) go to 65535, which also keeps the product
// below 2^32. Example: 16384 gives (16384*65535+16384)/32768 = 2^30/32768 = 32768, the exact
// 32767.5 rounded up.
uint16_t HostToFile16(uint16_t v) {
    if (v >= 32768) return 65535;
    // round(v * 65535 / 32768), ties (v = 16384) rounded up.
    return uint16_t((uint32_t(v) * 65535u + 16384u) / 32768u);
}

namespace detail {

// Returns empty when the size is acceptable, else a reason for Fail. Zero sides are rejected
// first. Each side must then fit int32, since Image keeps int32 sides. Last, the byte total is
// built with overflow checks and compared with kMaxImageBytes. The SIZE_MAX test matters only
// where size_t is narrower than 64 bits.
std::string CheckImageSize(uint64_t width, uint64_t height, uint64_t channels, int depth) {
    if (width == 0 || height == 0)
        return "the image has no pixels (" + std::to_string(width) + "x" + std::to_string(height) + ")";
    const std::string dims = std::to_string(width) + "x" + std::to_string(height);
    if (width > uint64_t(INT32_MAX) || height > uint64_t(INT32_MAX))
        return "the image is too large (" + dims + "); the host handles at most 2147483647 pixels a side";
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(width, height, &bytes) ||
        __builtin_mul_overflow(bytes, channels, &bytes) ||
        __builtin_mul_overflow(bytes, uint64_t(depth / 8), &bytes) || bytes > SIZE_MAX)
        return "the image is too large (" + dims + ", its size overflows); the host's limit is 4 GiB";
    if (bytes > kMaxImageBytes)
        return "the image is too large (" + dims + " needs " + std::to_string(bytes) +
               " bytes); the host's limit is 4 GiB";
    return {};
}

// A declared size passes when the file, expanded by at most ratio, could hold it after a
// 65536-byte allowance. Example: with ratio 100 and 10065536 raw bytes, the file needs at least
// (10065536-65536)/100 = 100000 bytes. Any rawBytes up to 65536 always passes.
std::string CheckFileCanHold(uint64_t rawBytes, uint64_t fileBytes, uint64_t ratio) {
    constexpr uint64_t kRoom = 1 << 16;
    if (rawBytes <= kRoom || (rawBytes - kRoom) / ratio <= fileBytes) return {};
    return "the file is too small for the image it declares (" + std::to_string(fileBytes) +
           " bytes cannot hold its " + std::to_string(rawBytes) + " bytes of data)";
}

// Empty while bytes is within kMaxProfileBytes. Otherwise the reason is worded to sit inside the
// parentheses of SettleProfile's warning.
std::string CheckProfileSize(uint64_t bytes) {
    if (bytes <= kMaxProfileBytes) return {};
    return "it is " + std::to_string(bytes) + " bytes long; profiles are kept up to " +
           std::to_string(kMaxProfileBytes) + " bytes";
}

namespace {

// A four-character signature as it can be shown in a message.
std::string Signature(const uint8_t* at) {
    // Copies exactly four bytes, so four must be readable at `at`. Bytes of 0x80 and above are
    // replaced as well: they fall below 0x20 if char is signed and above 0x7E if it is unsigned.
    std::string s(reinterpret_cast<const char*>(at), 4);
    for (char& c : s)
        if (c < 0x20 || c > 0x7E) c = '?';
    return "'" + s + "'";
}

}  // namespace

// Checks an ICC profile's header and tag table without interpreting any tag, and returns the first
// reason found. The 132-byte minimum comes first, so every fixed offset read below, the last at
// 128..131, lies inside the profile. The tag table is bounded before it is walked.
std::string CheckProfile(const std::vector<uint8_t>& profile, int32_t channels) {
    // ICC fields are big-endian: the bytes 00 00 01 F4 give 500.
    auto be32 = [&](size_t at) {
        return uint32_t(profile[at]) << 24 | uint32_t(profile[at + 1]) << 16 | uint32_t(profile[at + 2]) << 8 |
               uint32_t(profile[at + 3]);
    };
    auto is = [&](size_t at, const char* sig) { return std::memcmp(profile.data() + at, sig, 4) == 0; };
    const size_t size = profile.size();
    // A header and the tag count at least.
    if (size < 132) return "it is " + std::to_string(size) + " bytes long, too short for an ICC profile";
    if (std::string why = CheckProfileSize(size); !why.empty()) return why;
    if (be32(0) != size)
        return "its header says " + std::to_string(be32(0)) + " bytes but it holds " + std::to_string(size);
    if (!is(36, "acsp")) return "it has no ICC profile signature";
    // Byte 8 is read as the major version. Only version 4 and later must have a length that is a
    // multiple of 4.
    if (profile[8] >= 4 && size % 4 != 0) return "its length is not a multiple of 4, as a version 4 profile's is";
    if (!is(12, "scnr") && !is(12, "mntr") && !is(12, "prtr") && !is(12, "spac"))
        return "it is of the class " + Signature(&profile[12]) + ", not one that describes an image's colours";
    // One or two channels need a GRAY profile; three or four need an RGB one.
    const bool grey = channels <= 2;
    if (!is(16, grey ? "GRAY" : "RGB "))
        return "it describes the colour space " + Signature(&profile[16]) + ", not " + (grey ? "GRAY" : "RGB") +
               " as the image's";
    if (!is(20, "XYZ ") && !is(20, "Lab "))
        return "its connection space is " + Signature(&profile[20]) + ", not XYZ or Lab";
    if (be32(64) > 3) return "its rendering intent " + std::to_string(be32(64)) + " is none of the four";
    const uint32_t tags = be32(128);
    if (tags == 0) return "it has no tags, so it describes no colours";
    // Each tag entry is 12 bytes and follows the 132-byte header and count, so this bound keeps
    // every entry the loop reads inside the profile. Example: a 500-byte profile holds at most
    // (500-132)/12 = 30 entries.
    if (tags > (size - 132) / 12)
        return "its tag table of " + std::to_string(tags) + " tags does not fit in its " + std::to_string(size) +
               " bytes";
    for (uint32_t i = 0; i < tags; ++i) {
        const size_t entry = 132 + size_t(i) * 12;
        const uint32_t offset = be32(entry + 4), bytes = be32(entry + 8);
        // Written as bytes > size - offset instead of offset + bytes > size, so the sum cannot
        // wrap. Offset is checked first, so the subtraction cannot underflow.
        if (offset > size || bytes > size - offset)
            return "its tag " + Signature(&profile[entry]) + " (" + std::to_string(bytes) + " bytes at " +
                   std::to_string(offset) + ") lies outside its " + std::to_string(size) + " bytes";
    }
    return {};
}

// Zero stands both for a failed fstat and for an empty file, so callers cannot tell the two apart.
uint64_t FileBytes(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_size > 0 ? uint64_t(st.st_size) : 0;
}

}  // namespace detail

namespace {

enum class Format { Unknown, Png, Tiff, Jpeg };

// Judges by content alone, not by the name. n may be below 8, and each test needs only the bytes
// it compares. TIFF is matched in both byte orders, with 42 or 43 as its version word. JPEG is FF
// D8 followed by the FF of the next marker.
Format DetectFormat(const unsigned char* m, size_t n) {
    static const unsigned char png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(m, png, 8) == 0) return Format::Png;
    if (n >= 4 && m[0] == 'I' && m[1] == 'I' && (m[2] == 42 || m[2] == 43) && m[3] == 0) return Format::Tiff;
    if (n >= 4 && m[0] == 'M' && m[1] == 'M' && m[2] == 0 && (m[3] == 42 || m[3] == 43)) return Format::Tiff;
    if (n >= 3 && m[0] == 0xFF && m[1] == 0xD8 && m[2] == 0xFF) return Format::Jpeg;
    return Format::Unknown;
}

// Returns the suffix from the last dot, dot included, in lower case. A dot that appears only in a
// folder name gives empty. Examples: 'out.d/Pic.TIF' gives '.tif', 'out.d/pic' gives '', and a
// bare '.png' counts as the extension '.png'.
std::string LowerExtension(const std::string& path) {
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Closes its FILE when destroyed unless f is null. Code that hands the FILE to another owner
// clears f first, as OpenImage does.
struct FileCloser {
    std::FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

// The message reads 'cannot <verb> <path>: <reason>'.
IoStatus Fail(const char* verb, const std::string& path, const std::string& reason) {
    IoStatus s;
    s.ok = false;
    s.message = std::string("cannot ") + verb + " " + path + ": " + reason;
    return s;
}

// Checks that `img` is something the host can hold; empty string if it is.
std::string ValidateImage(const Image& img) {
    // Channels and depth are checked before the size, so CheckImageSize and rowBytes see valid
    // values. The buffer must then hold exactly rowBytes()*height bytes, so a reserved image still
    // being filled is refused until zeroRest pads it.
    if (img.channels < 1 || img.channels > 4)
        return "the image has " + std::to_string(img.channels) + " channels (1 to 4 are possible)";
    if (img.depth != 8 && img.depth != 16 && img.depth != 32)
        return "the image has depth " + std::to_string(img.depth) + " (8, 16 or 32 are possible)";
    if (img.width < 0 || img.height < 0)
        return "the image has a negative size (" + std::to_string(img.width) + "x" + std::to_string(img.height) + ")";
    std::string size = detail::CheckImageSize(uint64_t(img.width), uint64_t(img.height), uint64_t(img.channels), img.depth);
    if (!size.empty()) return size;
    if (img.data.size() != img.rowBytes() * size_t(img.height))
        return "the image's buffer holds " + std::to_string(img.data.size()) + " bytes but " +
               std::to_string(img.width) + "x" + std::to_string(img.height) + "x" + std::to_string(img.channels) +
               " at depth " + std::to_string(img.depth) + " needs " + std::to_string(img.rowBytes() * size_t(img.height));
    return {};
}

// Syncs the folder that holds path, so a rename into it is on disk before success is reported;
// failures to open or sync are ignored. For 'a.png' the folder is '.', and for '/a.png' it is '/'.
void SyncFolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// Rounds 0..1 onto 0..255: 0.5 gives lround(127.5) = 128. Negatives and NaN give 0, and 1 or more
// gives 255.
uint8_t UnitTo8(double v) {
    if (!(v > 0.0)) return 0;  // also NaN
    if (v >= 1.0) return 255;
    return uint8_t(std::lround(v * 255.0));
}

}  // namespace

namespace {

// The folder of each staged file, held open until the file is put in place
// or removed: a folder moved away during the write takes the file along,
// and it is still found there.
std::mutex gStagedLock;
// Keyed by the temp path exactly as CreateTempBeside returned it, and guarded by gStagedLock. The
// map owns each folder descriptor until TakeStagedFolder hands it out; from then on the caller
// must close it.
std::map<std::string, int> gStagedFolders;

// Erasing the entry hands each descriptor out at most once. -1 means the temp was never recorded
// here, or was already taken.
int TakeStagedFolder(const std::string& temp) {
    std::lock_guard<std::mutex> hold(gStagedLock);
    const auto it = gStagedFolders.find(temp);
    if (it == gStagedFolders.end()) return -1;
    const int folder = it->second;
    gStagedFolders.erase(it);
    return folder;
}

// '/a/b.png' gives 'b.png', and a name ending in '/' gives an empty string.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Makes a new file in path's folder through CreateReplacement and returns its descriptor. *temp is
// path's folder prefix joined to the new name, and the folder descriptor is recorded under that
// key for Commit or DiscardStaged. On failure it returns -1 and records nothing; StageImage falls
// back to errno when *why is empty.
int CreateTempBeside(const std::string& path, std::string* temp, std::string* why) {
    int folder = -1;
    std::string name;
    const int fd = CreateReplacement(path, ".filterhost-", &folder, &name, why);
    if (fd < 0) return -1;
    const size_t slash = path.find_last_of('/');
    *temp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
    std::lock_guard<std::mutex> hold(gStagedLock);
    gStagedFolders[*temp] = folder;
    return fd;
}

// Removes the file through the held folder descriptor, so it is still found if the folder was
// moved. With no record it unlinks by name instead. Errors are ignored in both cases.
void DiscardStaged(const std::string& temp) {
    const int folder = TakeStagedFolder(temp);
    if (folder < 0) {
        ::unlink(temp.c_str());
        return;
    }
    ::unlinkat(folder, BaseName(temp).c_str(), 0);
    ::close(folder);
}

namespace {

// Opens `path` for reading an image: only a regular file, its format told
// by its first bytes; the file is left at offset 0.
IoStatus OpenForReading(const std::string& path, FileCloser* file, Format* format) {
    // Opened without waiting on a pipe; only a regular file is read.
    static const char kNotRegular[] = "not a regular file (a pipe, a socket or a device cannot be read as an image)";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A socket refuses any opener with ENXIO.
    if (fd < 0) return Fail("read", path, errno == ENXIO ? kNotRegular : std::strerror(errno));
    struct stat st {};
    // If fstat fails, st stays zeroed, S_ISDIR is false, and the not-regular reason is given.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) return Fail("read", path, "it is a folder, not an image file");
        return Fail("read", path, kNotRegular);
    }
    // From here the FILE owns fd, so later failures must not close fd directly. Storing f in *file
    // lets the caller's FileCloser close it.
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return Fail("read", path, std::strerror(errno));
    }
    file->f = f;
    unsigned char magic[8] = {};
    // Up to eight bytes are read, and a shorter file still passes if its bytes match a format. For
    // example, a 3-byte file FF D8 FF is taken as JPEG and left for its reader to reject.
    size_t n = std::fread(magic, 1, sizeof magic, f);
    if (n == 0 && std::ferror(f)) return Fail("read", path, std::strerror(errno ? errno : EIO));
    if (n == 0) return Fail("read", path, "the file is empty");
    *format = DetectFormat(magic, n);
    if (*format == Format::Unknown) return Fail("read", path, "not a PNG, TIFF or JPEG file");
    // The readers start from the beginning, so the bytes consumed for detection are given back by
    // seeking to 0.
    if (std::fseek(f, 0, SEEK_SET) != 0) return Fail("read", path, std::strerror(errno));
    return {};
}

// Runs one step of reading, its exceptions turned into a reason.
template <typename Step>
std::string Guarded(Step step) {
    // Lets readers fail by throwing. bad_alloc becomes a fixed message and any other
    // std::exception gives its what() text; exceptions of other types pass through.
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return "not enough memory to hold the image";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// A PNG's rows, decoded on the source's thread; it owns the file.
class PngRows : public ImageSource::Decoder {
public:
    // file_ is declared first and so is built first. The reader gets the FILE but file_ is what
    // closes it.
    explicit PngRows(std::FILE* f) : file_{f}, reader_(f) {}
    // Must run before Decode, since it fills img's header fields and collects any profile;
    // OpenImage calls it first.
    std::string Header(Image& img, detail::FoundProfile* profile) { return reader_.ReadHeader(img, profile); }
    std::string Decode(Image& img, const std::function<bool(int32_t)>& ready) override {
        return reader_.ReadRows(img, ready);
    }

private:
    FileCloser file_;  // first: closed after the reader is gone
    detail::PngReader reader_;
};

}  // namespace

namespace {

// The one verdict on a file's colour profile, whatever the format: kept
// in the image when it suits it, else dropped with a warning saying why.
void SettleProfile(const std::string& path, detail::FoundProfile& found, Image& img, std::string* warning) {
    // A fault the reader found takes precedence. Otherwise CheckProfile judges the bytes against
    // img.channels, which is why this runs only after the read has set the channel count.
    if (!found.present) return;
    const std::string why = found.fault.empty() ? detail::CheckProfile(found.bytes, img.channels) : found.fault;
    // found.bytes is moved out here, so found's bytes must not be read afterwards.
    if (why.empty()) img.iccProfile = IccProfile::Of(std::move(found.bytes));
    else *warning = "the colour profile of " + path + " was dropped (" + why + ")";
}

// Reads a file OpenForReading opened, whole, its profile settled; empty or
// the reason.
std::string ReadOpened(FileCloser& file, Format format, const std::string& path, Image& img, std::string* warning) {
    // TIFF is read through the descriptor and the path, PNG and JPEG through the FILE. The Unknown
    // case is never reached, because OpenForReading fails on it. The profile is settled only after
    // a successful read.
    return Guarded([&]() -> std::string {
        detail::FoundProfile profile;
        std::string why;
        switch (format) {
            case Format::Png: why = detail::ReadPng(file.f, img, &profile); break;
            case Format::Jpeg: why = detail::ReadJpeg(file.f, img, &profile); break;
            case Format::Tiff: why = detail::ReadTiff(fileno(file.f), path, img, &profile); break;
            case Format::Unknown: break;
        }
        if (why.empty()) SettleProfile(path, profile, img, warning);
        return why;
    });
}

}  // namespace

// Decodes into a local Image and moves it into out only on success, so out is untouched when the
// read fails. A warning from SettleProfile travels in the returned status.
IoStatus ReadImage(const std::string& path, Image& out) {
    FileCloser file{nullptr};
    Format format = Format::Unknown;
    if (IoStatus st = OpenForReading(path, &file, &format); !st) return st;
    Image img;
    IoStatus st;
    if (std::string why = ReadOpened(file, format, path, img, &st.warning); !why.empty())
        return Fail("read", path, why);
    out = std::move(img);
    return st;
}

// For PNG, only the header is read here and the FILE moves into PngRows, which decodes the rows
// later. Other formats are read whole now and given to the source complete.
IoStatus OpenImage(const std::string& path, std::unique_ptr<ImageSource>* out) {
    FileCloser file{nullptr};
    Format format = Format::Unknown;
    if (IoStatus st = OpenForReading(path, &file, &format); !st) return st;
    Image img;
    std::string why;
    IoStatus st;
    if (format != Format::Png) {
        // Their readers give no row before the whole image.
        why = ReadOpened(file, format, path, img, &st.warning);
        if (why.empty()) *out = std::make_unique<ImageSource>(std::move(img), nullptr, path);
    } else {
        // If this allocation throws, file.f is still set, so the FILE is closed during unwinding.
        auto png = std::make_unique<PngRows>(file.f);
        // Cleared so that the local FileCloser does not close the FILE that PngRows now owns.
        file.f = nullptr;
        why = Guarded([&] {
            detail::FoundProfile profile;
            std::string header = png->Header(img, &profile);
            if (header.empty()) SettleProfile(path, profile, img, &st.warning);
            return header;
        });
        if (why.empty()) {
            // Building the source is guarded as well, so an allocation failure here comes back as
            // a reason instead of an exception.
            why = Guarded([&]() -> std::string {
                *out = std::make_unique<ImageSource>(std::move(img), std::move(png), path);
                return {};
            });
        }
    }
    if (!why.empty()) return Fail("read", path, why);
    return st;
}

namespace {

// Judges only the name. An empty name, a name ending in '/', or any extension but .png, .tif or
// .tiff (in any case) is refused. 'A.TIFF' passes; 'a.jpg' is refused here even though JPEG can be
// read.
IoStatus CheckOutputFormat(const std::string& path) {
    if (path.empty()) return Fail("write", "''", "no file name was given");
    if (path.back() == '/') {
        struct stat st {};
        return Fail("write", path,
                    ::stat(path.c_str(), &st) == 0 ? "it is a folder" : "a name ending in '/' names a folder, not a file");
    }
    const std::string ext = LowerExtension(path);
    if (ext == ".png" || ext == ".tif" || ext == ".tiff") return {};
    return Fail("write", path,
                ext.empty() ? "the name has no extension; use .png, .tif or .tiff"
                            : "'" + ext + "' is not a format written here; use .png, .tif or .tiff");
}

}  // namespace

// The format is checked on the name as given and again on the resolved name, because a link may
// lead elsewhere. For example, 'out.png' linking to 'x.jpg' fails the second check.
IoStatus CheckOutputPath(const std::string& path, std::string* target) {
    if (IoStatus format = CheckOutputFormat(path); !format) return format;
    std::string resolved;
    if (IoStatus folder = CheckOutputFolder(path, &resolved); !folder) return folder;
    if (IoStatus format = CheckOutputFormat(resolved); !format) return format;
    if (target) *target = resolved;
    return {};
}

namespace {

// Where a name leads once every link on the way is followed, as an open
// follows them; a link is followed only where the kernel's protected-links
// rule (fs.protected_symlinks) lets it, whatever this machine's setting: a
// link planted in a shared sticky folder (a temporary folder, mode 1777)
// must not send a write into one of the victim's files.
struct Resolved {
    std::string path;         // without links (given as is when none was met)
    bool followed = false;    // a link was on the way
    bool dangling = false;    // the name is a link to nothing
    bool refused = false;     // a link the rule does not follow
    int error = 0;            // errno of a link that cannot be followed
};

// Walks the name one part at a time with lstat and splices each link's target into the stack of
// parts still to walk; relative names start from the working folder. It stops at the first part
// that does not exist and appends the remaining parts unresolved.
Resolved ResolveForWriting(const std::string& given) {
    Resolved r;
    // The parts still to walk, the next one last.
    std::vector<std::string> todo;
    // Splits on '/' and drops the empty parts from doubled or trailing slashes. The parts are
    // pushed in reverse so the first is popped first: 'a//b/' pushes b, then a.
    auto push = [&](const std::string& p) {
        std::vector<std::string> parts;
        for (size_t at = 0; at <= p.size();) {
            const size_t end = std::min(p.find('/', at), p.size());
            if (end > at) parts.push_back(p.substr(at, end - at));
            at = end + 1;
        }
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
    };
    std::string at;  // walked so far, absolute; "" is the root
    if (given.empty() || given[0] != '/') {
        // If the working folder is unknown, the name is returned as given with no flag set.
        char* cwd = ::getcwd(nullptr, 0);
        if (!cwd) {
            r.path = given;
            return r;
        }
        at = cwd;
        std::free(cwd);
        // The root is held as an empty string, so joining with '/' + part never gives '//'.
        if (at == "/") at.clear();
    }
    push(given);
    int links = 0;
    bool lastFromLink = false;  // the final part is a link's
    while (!todo.empty()) {
        const std::string part = todo.back();
        todo.pop_back();
        if (part == ".") continue;
        if (part == "..") {
            // '..' drops the last walked part as text and stays empty at the root. Because links
            // are already followed into at, this is the folder actually reached.
            at.resize(at.rfind('/') == std::string::npos ? 0 : at.rfind('/'));
            continue;
        }
        const std::string next = at + "/" + part;
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            // Nothing there: a new file, or a folder the caller finds missing.
            r.dangling = errno == ENOENT && todo.empty() && lastFromLink;
            at = next;
            while (!todo.empty()) {
                at += "/" + todo.back();
                todo.pop_back();
            }
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            at = next;
            continue;
        }
        r.followed = true;
        struct stat folder {};
        // More than 40 links gives ELOOP. The stat is of the folder that holds the link, which the
        // rule below needs.
        if (++links > 40 || ::stat(at.empty() ? "/" : at.c_str(), &folder) != 0) {
            r.error = links > 40 ? ELOOP : errno;
            return r;
        }
        // In a folder that is both sticky and world-writable, a link is followed only if it
        // belongs to the caller or to the folder's owner. Another user's link in a 1777 folder is
        // refused.
        const bool shared = (folder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
        if (shared && st.st_uid != ::geteuid() && st.st_uid != folder.st_uid) {
            r.refused = true;
            return r;
        }
        // The buffer is one byte longer than the size lstat gave. A target that fills it grew
        // after lstat, and like an empty target it is reported as EIO.
        std::string to(size_t(st.st_size > 0 ? st.st_size : 0) + 1, '\0');
        const ssize_t n = ::readlink(next.c_str(), to.data(), to.size());
        if (n <= 0 || size_t(n) >= to.size()) {
            r.error = n < 0 ? errno : EIO;
            return r;
        }
        to.resize(size_t(n));
        // Once the link found is the last part so far, every part its target adds belongs to the
        // end of the name, so a missing end counts as dangling.
        lastFromLink = lastFromLink || todo.empty();
        // An absolute target restarts at the root. A relative one continues from the link's own
        // folder, which is at unchanged.
        if (to[0] == '/') at.clear();
        push(to);
    }
    // Without links, the caller's spelling is kept; with any link, the absolute walked path is
    // returned.
    r.path = !r.followed ? given : at.empty() ? "/" : at;
    return r;
}

}  // namespace

IoStatus ResolveOutputName(const std::string& given, std::string* target) {
    const Resolved r = ResolveForWriting(given);
    if (r.refused) return Fail("write", given, "it is a link in a shared folder that you do not own");
    if (r.dangling) return Fail("write", given, "it is a link to nothing");
    if (r.error) return Fail("write", given, std::string("its link cannot be followed: ") + std::strerror(r.error));
    *target = r.path;
    return {};
}

// Before anything is written, checks what the final rename needs: the resolved target is absent or
// a regular file, its folder exists and is writable and searchable, and the base name fits the
// folder's limit. An existing target must also be writable, and WhyCannotBeReplaced must find
// nothing.
IoStatus CheckOutputFolder(const std::string& given, std::string* target) {
    // A link is written through, as cp writes: the file it names is
    // replaced and the link stays.
    std::string path;
    if (IoStatus followed = ResolveOutputName(given, &path); !followed) return followed;
    struct stat st {};
    // A missing target passes here, since it will be a new file.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return Fail("write", given, WhyNotRegular(st.st_mode));
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(folder.c_str(), &st) != 0) return Fail("write", path, "its folder " + folder + " does not exist");
    if (!S_ISDIR(st.st_mode)) return Fail("write", path, folder + " is not a folder");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return Fail("write", path, "its folder " + folder + " cannot be written (" + std::strerror(errno) + ")");
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // pathconf gives -1 when there is no limit or on error, and the check is then skipped.
    if (const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX); longest > 0 && base.size() > size_t(longest))
        return Fail("write", path, "its name is longer than its folder takes (" + std::to_string(longest) + " bytes)");
    // What cp would not write over is not replaced either.
    if (::lstat(path.c_str(), &st) == 0 && ::access(path.c_str(), W_OK) != 0 && errno == EACCES)
        return Fail("write", path, "it is write-protected (you may not write it); give another name");
    // Asked now what the final rename will need, not learnt after the run.
    if (const std::string why = WhyCannotBeReplaced(path); !why.empty()) return Fail("write", path, why);
    if (target) *target = path;
    return {};
}

// Writes img to a new file beside path without touching path. On success *temp names it for
// CommitStaged, CommitStagedKeepingOld or DiscardStaged. The name, the image and the PNG depth are
// all checked before any file is created.
IoStatus StageImage(const std::string& path, const Image& img, std::string* temp, const WriteProgress& progress) {
    if (IoStatus format = CheckOutputFormat(path); !format) return format;
    const bool png = LowerExtension(path) == ".png";
    std::string invalid = ValidateImage(img);
    if (!invalid.empty()) return Fail("write", path, invalid);
    if (png && img.depth == 32)
        return Fail("write", path, "PNG cannot hold 32-bit float images; write a .tif or .tiff file instead");

    std::string refused;
    int fd = CreateTempBeside(path, temp, &refused);
    if (fd < 0)
        return Fail("write", path,
                    !refused.empty() ? refused : std::string("cannot create a file in its folder: ") + std::strerror(errno));

    std::string reason;
    try {
        reason = png ? detail::WritePng(fd, img, progress) : detail::WriteTiff(fd, *temp, img, progress);  // both close fd
    } catch (const std::bad_alloc&) {
        reason = "not enough memory";
    } catch (const std::exception& e) {
        reason = e.what();
    }
    // Any failure after the file exists removes it, so a failed write leaves no temp behind.
    if (!reason.empty()) {
        DiscardStaged(*temp);
        return Fail("write", path, reason);
    }
    IoStatus st;
    // A profile that fails CheckProfile does not fail the write; only a warning is returned.
    if (!img.iccProfile.empty())
        if (std::string why = detail::CheckProfile(img.iccProfile.bytes(), img.channels); !why.empty())
            st.warning = "the colour profile was left out of " + path + " (" + why + ")";
    return st;
}

namespace {

enum class OldFile { kRemoved, kKept };

// Moves the staged file over path through the folder descriptor recorded at staging. A temp that
// was not staged here is reached by opening its folder by name, and it is removed if that open
// fails.
IoStatus Commit(const std::string& temp, const std::string& path, OldFile old) {
    int folder = TakeStagedFolder(temp);
    if (folder < 0) {
        // Not made here: found by its name.
        const size_t slash = temp.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : temp.substr(0, slash);
        folder = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            const int e = errno;
            ::unlink(temp.c_str());
            return Fail("write", path, std::strerror(e));
        }
    }
    std::string why;
    const bool keep = old == OldFile::kKept;
    const bool placed = keep ? PutInPlaceKeepingOld(folder, BaseName(temp), path, &why)
                             : PutInPlace(folder, BaseName(temp), path, &why);
    // When the old file is kept, the folder is recorded again under temp for UndoCommit. In every
    // other case, placement failure included, it is closed here and the record is gone.
    if (placed && keep) {
        // Held until the replaced file is dropped or put back.
        std::lock_guard<std::mutex> hold(gStagedLock);
        gStagedFolders[temp] = folder;
    } else {
        ::close(folder);
    }
    if (!placed) return Fail("write", path, why);
    // Sync runs only after a successful placement.
    SyncFolderOf(path);
    return {};
}

}  // namespace

IoStatus CommitStaged(const std::string& temp, const std::string& path) {
    return Commit(temp, path, OldFile::kRemoved);
}

IoStatus CommitStagedKeepingOld(const std::string& temp, const std::string& path) {
    return Commit(temp, path, OldFile::kKept);
}

// Needs the folder that a keeping commit recorded. The record is used up either way, so a second
// call fails with "nothing was kept". If PutBack fails, the new contents stay under temp, as the
// message says.
IoStatus UndoCommit(const std::string& temp, const std::string& path) {
    const int folder = TakeStagedFolder(temp);
    if (folder < 0) return Fail("put back", path, "nothing was kept of it");
    std::string why;
    const bool back = PutBack(folder, BaseName(temp), path, &why);
    ::close(folder);
    if (!back) return Fail("put back", path, why + "; what it held is kept as " + temp);
    SyncFolderOf(path);
    return {};
}

// Stages, then commits with the old file removed. The staging warning is passed on only when the
// commit succeeds, since a failure status replaces it.
IoStatus WriteImage(const std::string& path, const Image& img) {
    std::string temp;
    IoStatus staged = StageImage(path, img, &temp);
    if (!staged) return staged;
    IoStatus done = CommitStaged(temp, path);
    if (done) done.warning = staged.warning;
    return done;
}

// Reads any supported image and reduces it to one 8-bit channel. Grey images keep their first
// channel; colour images take luma from their first three channels. Any alpha is ignored.
IoStatus ReadMask(const std::string& path, Image& out) {
    Image src;
    IoStatus s = ReadImage(path, src);
    if (!s) return s;
    Image mask;
    try {
        mask.allocate(src.width, src.height, 1, 8);
    } catch (const std::exception&) {
        return Fail("read", path, "not enough memory to hold the mask");
    }
    const size_t pixels = size_t(src.width) * size_t(src.height);
    const int ch = src.channels;
    const bool colour = ch >= 3;
    uint8_t* dst = mask.data.data();
    if (src.depth == 8) {
        const uint8_t* p = src.data.data();
        for (size_t i = 0; i < pixels; ++i, p += ch) {
            // PIL's ITU-R 601-2 luma, fixed point with rounding.
            dst[i] = colour ? uint8_t((p[0] * 19595u + p[1] * 38470u + p[2] * 7471u + 0x8000u) >> 16) : p[0];
        }
    } else if (src.depth == 16) {
        const uint8_t* p = src.data.data();
        // 16-bit samples are on the host scale, where 32768 is full, so dividing by 32768 maps
        // full white to 1.0 and UnitTo8 gives 255.
        for (size_t i = 0; i < pixels; ++i, p += size_t(ch) * 2) {
            uint16_t v[3];
            // Only the samples used, one or three, are copied, and memcpy avoids unaligned reads;
            // grey uses v[0] alone.
            std::memcpy(v, p, sizeof(uint16_t) * (colour ? 3 : 1));
            double g = colour ? (0.299 * v[0] + 0.587 * v[1] + 0.114 * v[2]) : v[0];
            dst[i] = UnitTo8(g / 32768.0);
        }
    } else {
        const uint8_t* p = src.data.data();
        for (size_t i = 0; i < pixels; ++i, p += size_t(ch) * 4) {
            float v[3];
            std::memcpy(v, p, sizeof(float) * (colour ? 3 : 1));
            // Float samples are taken as 0..1; UnitTo8 clamps anything outside that range.
            double g = colour ? (0.299 * double(v[0]) + 0.587 * double(v[1]) + 0.114 * double(v[2])) : double(v[0]);
            dst[i] = UnitTo8(g);
        }
    }
    out = std::move(mask);
    return {};
}

}  // namespace fh
