// TIFF reading and writing through libtiff, with real sample reads (no
// TIFFReadRGBA*), so 16-bit and float samples stay exact.
//
// Messages: every TIFF handle gets per-handle error and warning handlers
// (libtiff 4.5 TIFFOpenOptions) that record the first error and print
// nothing. A few libtiff paths still call the process-wide handlers; those
// are wrapped once so that, while this thread is inside one of our calls,
// their messages go to the same record, and otherwise to whatever handler
// was installed before (so other users of libtiff see no change).
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <vector>
#include <unistd.h>

#include "host/core/host.h"
#include "host/core/image_io_detail.h"

namespace fh::detail {
namespace {

struct TiffMessages {
    std::string first;
    std::string path;  // file name libtiff may put in front of its messages
};

thread_local TiffMessages* tCurrent = nullptr;
TIFFErrorHandler gPreviousError = nullptr;
TIFFErrorHandler gPreviousWarning = nullptr;

void Format(TiffMessages* m, const char* module, const char* fmt, va_list ap) {
    if (!m || !m->first.empty()) return;
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    std::string text = buf;
    // libtiff often starts with the file name, which our message already has.
    (void)module;
    if (!m->path.empty() && text.compare(0, m->path.size() + 2, m->path + ": ") == 0)
        text.erase(0, m->path.size() + 2);
    m->first = text;
}

void GlobalError(const char* module, const char* fmt, va_list ap) {
    if (tCurrent) return Format(tCurrent, module, fmt, ap);
    if (gPreviousError) gPreviousError(module, fmt, ap);
}

void GlobalWarning(const char* module, const char* fmt, va_list ap) {
    if (tCurrent) return;
    if (gPreviousWarning) gPreviousWarning(module, fmt, ap);
}

int HandleError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    Format(static_cast<TiffMessages*>(user), module, fmt, ap);
    return 1;  // handled: do not pass on to the process-wide handler
}

int HandleWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Routes messages for the lifetime of one read or write on this thread.
class Session {
public:
    Session() {
        static std::once_flag once;
        std::call_once(once, [] {
            gPreviousError = TIFFSetErrorHandler(GlobalError);
            gPreviousWarning = TIFFSetWarningHandler(GlobalWarning);
        });
        saved_ = tCurrent;
        tCurrent = &messages;
        opts_ = TIFFOpenOptionsAlloc();
        if (opts_) {
            TIFFOpenOptionsSetErrorHandlerExtR(opts_, HandleError, &messages);
            TIFFOpenOptionsSetWarningHandlerExtR(opts_, HandleWarning, nullptr);
        }
    }
    ~Session() {
        if (tif) TIFFClose(tif);
        if (opts_) TIFFOpenOptionsFree(opts_);
        tCurrent = saved_;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    TIFFOpenOptions* options() const { return opts_; }
    // The first libtiff message, or `fallback` when libtiff said nothing.
    std::string Reason(const std::string& fallback) const {
        return messages.first.empty() ? fallback : fallback + " (" + messages.first + ")";
    }

    TiffMessages messages;
    TIFF* tif = nullptr;

private:
    TiffMessages* saved_ = nullptr;
    TIFFOpenOptions* opts_ = nullptr;
};

const char* PhotometricName(uint16_t p) {
    switch (p) {
        case PHOTOMETRIC_SEPARATED: return "CMYK (separated)";
        case PHOTOMETRIC_YCBCR: return "YCbCr";
        case PHOTOMETRIC_CIELAB: return "CIE L*a*b*";
        case PHOTOMETRIC_ICCLAB: return "ICC L*a*b*";
        case PHOTOMETRIC_ITULAB: return "ITU L*a*b*";
        case PHOTOMETRIC_LOGL: return "LogL";
        case PHOTOMETRIC_LOGLUV: return "LogLuv";
        case PHOTOMETRIC_MASK: return "transparency mask";
        case PHOTOMETRIC_CFA: return "colour filter array (raw)";
        default: return nullptr;
    }
}

// How the file's samples become host samples.
struct Layout {
    uint32_t width = 0, height = 0;
    uint16_t spp = 1;          // samples per pixel in the file
    uint16_t bps = 8;          // bits per sample in the file
    bool isFloat = false;      // 32-bit IEEE float samples
    bool invert = false;       // min-is-white: colour samples are inverted
    bool palette = false;      // colour-mapped: sample 0 indexes the map
    int colourSamples = 1;     // 1 (grey / palette index) or 3 (RGB)
    int keep = 1;              // file samples used: colour plus at most one alpha
    int outChannels = 1;
    int outDepth = 8;
    bool separate = false;     // PLANARCONFIG_SEPARATE
    uint16_t compression = COMPRESSION_NONE;
    std::vector<uint8_t> map;  // palette: 3 bytes per entry
};

// Writes file sample `s` (raw integer value or float) of pixel (x, y).
struct Sink {
    const Layout& L;
    Image& img;

    void Put(uint32_t x, uint32_t y, int s, uint32_t raw, float fv) const {
        if (s >= L.keep) return;
        const size_t pixel = (size_t(y) * L.width + x) * size_t(L.outChannels);
        if (L.palette) {
            if (s == 0) {
                uint8_t* d = img.data.data() + pixel;
                const size_t entries = L.map.size() / 3;
                const uint8_t* c = L.map.data() + 3 * std::min<size_t>(raw, entries - 1);
                d[0] = c[0];
                d[1] = c[1];
                d[2] = c[2];
            }
            return;
        }
        const bool colour = s < L.colourSamples;
        const size_t index = pixel + size_t(s);
        if (L.isFloat) {
            float v = (colour && L.invert) ? 1.0f - fv : fv;
            std::memcpy(img.data.data() + index * 4, &v, 4);
        } else if (L.bps == 16) {
            uint16_t v = uint16_t((colour && L.invert) ? 65535u - raw : raw);
            v = FileToHost16(v);
            std::memcpy(img.data.data() + index * 2, &v, 2);
        } else {
            const uint32_t max = (1u << L.bps) - 1u;
            uint32_t v = (colour && L.invert) ? max - raw : raw;
            img.data[index] = uint8_t(v * 255u / max);
        }
    }
};

// Unpacks `count` pixels of `perPixel` packed samples (file samples
// firstSample.. firstSample+perPixel-1) starting at pixel (x0, y).
void ConvertRun(const Sink& sink, const Layout& L, const uint8_t* src, uint32_t x0, uint32_t y, uint32_t count,
                int firstSample, int perPixel) {
    const size_t n = size_t(count) * size_t(perPixel);
    if (!L.separate && perPixel == L.keep && !L.palette && !L.invert && L.bps >= 8) {
        // Fast path: the run is whole pixels laid out as the host holds them.
        uint8_t* dst = sink.img.data.data() + (size_t(y) * L.width + x0) * size_t(L.outChannels) * (L.bps / 8);
        if (L.bps == 16) {
            for (size_t i = 0; i < n; ++i) {
                uint16_t v;
                std::memcpy(&v, src + 2 * i, 2);
                v = FileToHost16(v);
                std::memcpy(dst + 2 * i, &v, 2);
            }
        } else {
            std::memcpy(dst, src, n * (L.bps / 8));
        }
        return;
    }
    if (L.isFloat) {
        for (size_t i = 0; i < n; ++i) {
            float v;
            std::memcpy(&v, src + 4 * i, 4);
            sink.Put(x0 + uint32_t(i / perPixel), y, firstSample + int(i % perPixel), 0, v);
        }
    } else if (L.bps == 16) {
        for (size_t i = 0; i < n; ++i) {
            uint16_t v;
            std::memcpy(&v, src + 2 * i, 2);
            sink.Put(x0 + uint32_t(i / perPixel), y, firstSample + int(i % perPixel), v, 0.0f);
        }
    } else if (L.bps == 8) {
        for (size_t i = 0; i < n; ++i) sink.Put(x0 + uint32_t(i / perPixel), y, firstSample + int(i % perPixel), src[i], 0.0f);
    } else {  // 1, 2 or 4 bits, most significant bits first (libtiff applies FillOrder)
        const unsigned b = L.bps;
        for (size_t i = 0; i < n; ++i) {
            const size_t bit = i * b;
            const uint32_t v = (src[bit / 8] >> (8 - b - bit % 8)) & ((1u << b) - 1u);
            sink.Put(x0 + uint32_t(i / perPixel), y, firstSample + int(i % perPixel), v, 0.0f);
        }
    }
}

// How far each compression can shrink image data at most: PackBits 128
// bytes into 2, Deflate 1032 to one, LZW a 4096-byte string per 12-bit code;
// fax and other codings of mostly blank pages go further still.
uint64_t MostShrinkage(uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE: return 1;
        case COMPRESSION_PACKBITS: return 64;
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE: return 1032;
        case COMPRESSION_LZW: return 2731;
        case COMPRESSION_JPEG: return 2048;  // a bit a block, chroma subsampled
        default: return 1 << 16;
    }
}

std::string ReadLayout(TIFF* tif, Layout& L) {
    uint16_t photometric = 0, sampleFormat = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &L.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &L.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &L.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &L.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = L.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    L.separate = planar == PLANARCONFIG_SEPARATE;
    L.compression = compression;

    if (const char* name = PhotometricName(photometric)) {
        if (!(photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG))
            return std::string(name) + " TIFF images are not supported; convert the file to RGB or grey";
    }
    switch (photometric) {
        case PHOTOMETRIC_MINISBLACK: L.colourSamples = 1; break;
        case PHOTOMETRIC_MINISWHITE: L.colourSamples = 1; L.invert = true; break;
        case PHOTOMETRIC_PALETTE: L.colourSamples = 1; L.palette = true; break;
        case PHOTOMETRIC_RGB: L.colourSamples = 3; break;
        case PHOTOMETRIC_YCBCR:
            // JPEG-compressed YCbCr: let libjpeg convert to RGB.
            if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
                return "cannot convert this JPEG-compressed YCbCr TIFF to RGB";
            L.colourSamples = 3;
            break;
        default: return "TIFF photometric interpretation " + std::to_string(photometric) + " is not supported";
    }

    if (sampleFormat == SAMPLEFORMAT_INT) return "signed integer TIFF samples are not supported";
    if (sampleFormat == SAMPLEFORMAT_COMPLEXINT || sampleFormat == SAMPLEFORMAT_COMPLEXIEEEFP)
        return "complex-valued TIFF samples are not supported";
    if (sampleFormat == SAMPLEFORMAT_IEEEFP) {
        if (L.bps != 32)
            return std::to_string(L.bps) + "-bit floating-point TIFF samples are not supported (only 32-bit)";
        L.isFloat = true;
    } else if (sampleFormat != SAMPLEFORMAT_UINT && sampleFormat != SAMPLEFORMAT_VOID) {
        return "TIFF sample format " + std::to_string(sampleFormat) + " is not supported";
    } else if (L.bps != 1 && L.bps != 2 && L.bps != 4 && L.bps != 8 && L.bps != 16) {
        return std::to_string(L.bps) + "-bit unsigned TIFF samples are not supported (1, 2, 4, 8 or 16 are)";
    }

    if (L.spp < L.colourSamples)
        return "the TIFF has " + std::to_string(L.spp) + " samples per pixel, too few for its colour type";
    if (L.palette) {
        if (L.bps > 8) return std::to_string(L.bps) + "-bit palette TIFF images are not supported (at most 8 bits)";
        if (L.spp != 1) return "palette TIFF images with extra samples are not supported";
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b)
            return "the palette TIFF has no colour map";
        const size_t entries = size_t(1) << L.bps;
        // Some writers store 8-bit values in the 16-bit map; take such a map
        // as it is, like libtiff's own RGBA reader does.
        bool eightBit = true;
        for (size_t i = 0; i < entries; ++i)
            if (r[i] > 255 || g[i] > 255 || b[i] > 255) eightBit = false;
        auto to8 = [eightBit](uint16_t v) { return uint8_t(eightBit ? v : (uint32_t(v) * 255u + 32767u) / 65535u); };
        L.map.resize(entries * 3);
        for (size_t i = 0; i < entries; ++i) {
            L.map[3 * i + 0] = to8(r[i]);
            L.map[3 * i + 1] = to8(g[i]);
            L.map[3 * i + 2] = to8(b[i]);
        }
        L.keep = 1;
        L.outChannels = 3;
        L.outDepth = 8;
        return {};
    }
    if (L.colourSamples == 3 && L.bps < 8)
        return std::to_string(L.bps) + "-bit RGB TIFF images are not supported";
    L.keep = std::min<int>(L.spp, L.colourSamples + 1);  // first extra sample = alpha
    L.outChannels = L.keep;
    L.outDepth = L.isFloat ? 32 : (L.bps == 16 ? 16 : 8);
    return {};
}

std::string ReadStrips(Session& S, const Layout& L, const Sink& sink) {
    TIFF* tif = S.tif;
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    if (lineSize <= 0) return S.Reason("invalid TIFF layout");
    const int planes = L.separate ? L.spp : 1;
    const int perPixel = L.separate ? 1 : L.spp;
    const uint64_t needed = (uint64_t(L.width) * perPixel * L.bps + 7) / 8;
    if (uint64_t(lineSize) < needed) return "invalid TIFF layout (scanline too short)";
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    for (int plane = 0; plane < planes; ++plane) {
        if (L.separate && plane >= L.keep) break;  // dropped extra samples need not be decoded
        for (uint32_t y = 0; y < L.height; ++y) {
            // Pixels interleaved: each row is filled whole, in order (ReadTiff).
            if (!L.separate) sink.img.appendRow();
            if (TIFFReadScanline(tif, line.data(), y, uint16_t(plane)) < 0)
                return S.Reason("cannot decode the TIFF image data; the file may be truncated or corrupt");
            ConvertRun(sink, L, line.data(), 0, y, L.width, L.separate ? plane : 0, perPixel);
        }
    }
    return {};
}

std::string ReadTiles(Session& S, const Layout& L, const Sink& sink) {
    TIFF* tif = S.tif;
    uint32_t tw = 0, th = 0;
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &th) || tw == 0 || th == 0)
        return "invalid TIFF tile size";
    const tmsize_t tileSize = TIFFTileSize(tif);
    const tmsize_t tileRow = TIFFTileRowSize(tif);
    if (tileSize <= 0 || tileRow <= 0) return S.Reason("invalid TIFF tile layout");
    const int planes = L.separate ? L.spp : 1;
    const int perPixel = L.separate ? 1 : L.spp;
    const uint64_t needed = (uint64_t(tw) * perPixel * L.bps + 7) / 8;
    if (uint64_t(tileRow) < needed || uint64_t(tileSize) < uint64_t(tileRow) * th)
        return "invalid TIFF tile layout";
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
    for (int plane = 0; plane < planes; ++plane) {
        if (L.separate && plane >= L.keep) break;
        for (uint32_t ty = 0; ty < L.height; ty += th) {
            for (uint32_t tx = 0; tx < L.width; tx += tw) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, uint16_t(plane)) < 0)
                    return S.Reason("cannot decode the TIFF image data; the file may be truncated or corrupt");
                const uint32_t rows = std::min(th, L.height - ty);
                const uint32_t cols = std::min(tw, L.width - tx);
                for (uint32_t r = 0; r < rows; ++r)
                    ConvertRun(sink, L, tile.data() + size_t(r) * size_t(tileRow), tx, ty + r, cols,
                               L.separate ? plane : 0, perPixel);
            }
        }
    }
    return {};
}

// The first image's ICC tag, found before libtiff reads the file: libtiff
// reads a tag's data whole, whatever its count, so the profile is read
// here, only when it is bytes within the file and no larger than a profile
// may be, and libtiff is shown the tag with a type it skips.
struct IccTag {
    bool present = false;
    uint16_t type = 0;
    uint64_t count = 0;
    uint64_t offset = 0;    // of the data, when not inline
    uint8_t inlineData[8]{};  // the data, when it fits the entry
    bool isInline = false;
    std::vector<uint64_t> typeFields;  // file offsets of every ICC entry's type field
};

const char* TiffTypeName(uint16_t type) {
    static const char* const kNames[] = {"type 0",  "BYTE",      "ASCII",  "SHORT",  "LONG",  "RATIONAL",
                                         "SBYTE",   "UNDEFINED", "SSHORT", "SLONG",  "SRATIONAL", "FLOAT",
                                         "DOUBLE",  "IFD",       "type 14", "type 15", "LONG8", "SLONG8",
                                         "IFD8"};
    return type < std::size(kNames) ? kNames[type] : "of an unknown type";
}

bool ReadAt(int fd, uint64_t at, void* buf, size_t n) {
    auto* p = static_cast<uint8_t*>(buf);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, off_t(at));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        at += uint64_t(got);
        n -= size_t(got);
    }
    return true;
}

// Finds the ICC entries of the first directory; false when the header or
// the directory cannot be read (libtiff then says why).
bool FindIccTag(int fd, IccTag* tag) {
    uint8_t head[16];
    if (!ReadAt(fd, 0, head, 8)) return false;
    const bool little = head[0] == 'I';
    auto u16 = [little](const uint8_t* p) { return little ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); };
    auto u32 = [little](const uint8_t* p) {
        return little ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                      : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    };
    auto u64 = [&](const uint8_t* p) {
        return little ? uint64_t(u32(p)) | uint64_t(u32(p + 4)) << 32 : uint64_t(u32(p)) << 32 | u32(p + 4);
    };
    const bool big = u16(head + 2) == 43;
    uint64_t dir = 0, entries = 0;
    if (big) {
        if (!ReadAt(fd, 8, head + 8, 8)) return false;
        dir = u64(head + 8);
        uint8_t n[8];
        if (!ReadAt(fd, dir, n, 8)) return false;
        entries = u64(n);
        dir += 8;
    } else {
        dir = u32(head + 4);
        uint8_t n[2];
        if (!ReadAt(fd, dir, n, 2)) return false;
        entries = u16(n);
        dir += 2;
    }
    const size_t entryBytes = big ? 20 : 12;
    if (entries > 65535) return false;  // libtiff refuses such a directory
    std::vector<uint8_t> table(size_t(entries) * entryBytes);
    if (!ReadAt(fd, dir, table.data(), table.size())) return false;
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* e = table.data() + i * entryBytes;
        if (u16(e) != TIFFTAG_ICCPROFILE) continue;
        tag->typeFields.push_back(dir + i * entryBytes + 2);
        if (tag->present) continue;  // the first one counts
        tag->present = true;
        tag->type = u16(e + 2);
        tag->count = big ? u64(e + 4) : u32(e + 4);
        const size_t room = big ? 8 : 4;
        const uint8_t* value = e + (big ? 12 : 8);
        tag->isInline = tag->count <= room;
        if (tag->isInline) std::memcpy(tag->inlineData, value, room);
        else tag->offset = big ? u64(value) : u32(value);
    }
    return true;
}

// Reads the profile the tag holds; empty, or why it is left out.
std::string ReadIccTag(int fd, const IccTag& tag, std::vector<uint8_t>* profile) {
    if (tag.type != TIFF_UNDEFINED && tag.type != TIFF_BYTE && tag.type != TIFF_SBYTE)
        return std::string("its ICC tag holds ") + TiffTypeName(tag.type) + " values, not bytes";
    if (std::string why = CheckProfileSize(tag.count); !why.empty()) return why;
    if (tag.isInline) {
        profile->assign(tag.inlineData, tag.inlineData + tag.count);
        return {};
    }
    const uint64_t fileBytes = FileBytes(fd);
    if (tag.offset > fileBytes || tag.count > fileBytes - tag.offset)
        return "its ICC tag's " + std::to_string(tag.count) + " bytes at " + std::to_string(tag.offset) +
               " lie past the end of the file";
    profile->resize(size_t(tag.count));
    if (!ReadAt(fd, tag.offset, profile->data(), profile->size())) {
        profile->clear();
        return "its ICC tag cannot be read";
    }
    return {};
}

// What libtiff reads through: the file, with the ICC entries' type fields
// showing a type no reader takes.
struct TiffFile {
    int fd;
    uint64_t at = 0;
    std::vector<uint64_t> hidden;  // type fields, 2 bytes each
};

tmsize_t TiffRead(thandle_t h, void* buf, tmsize_t n) {
    auto* f = static_cast<TiffFile*>(h);
    auto* p = static_cast<uint8_t*>(buf);
    tmsize_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(f->fd, p + done, size_t(n - done), off_t(f->at + uint64_t(done)));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += got;
    }
    for (uint64_t field : f->hidden)
        for (uint64_t b = field; b < field + 2; ++b)
            if (b >= f->at && b < f->at + uint64_t(done)) p[b - f->at] = 0;
    f->at += uint64_t(done);
    return done;
}

tmsize_t TiffWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t TiffSeek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<TiffFile*>(h);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = f->at;
    else if (whence == SEEK_END) base = FileBytes(f->fd);
    f->at = base + off;
    return f->at;
}

int TiffClose(thandle_t) { return 0; }  // the descriptor is the caller's
toff_t TiffSize(thandle_t h) { return FileBytes(static_cast<TiffFile*>(h)->fd); }
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

}  // namespace

std::string ReadTiff(int fd, const std::string& path, Image& out, FoundProfile* profile) {
    IccTag icc;
    const bool found = FindIccTag(fd, &icc);
    TiffFile file{fd, 0, found ? icc.typeFields : std::vector<uint64_t>{}};  // outlives the handle
    Session S;
    S.messages.path = path;
    if (!S.options()) return "not enough memory to start the TIFF decoder";
    S.tif = TIFFClientOpenExt(path.c_str(), "rm", &file, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize, TiffMap,
                              TiffUnmap, S.options());
    if (!S.tif) return S.Reason("invalid TIFF file");
    Layout L;
    std::string reason = ReadLayout(S.tif, L);
    if (!reason.empty()) return reason;
    reason = CheckImageSize(L.width, L.height, uint64_t(L.outChannels), L.outDepth);
    if (!reason.empty()) return reason;
    const uint64_t stored = uint64_t(L.height) * ((uint64_t(L.width) * L.spp * L.bps + 7) / 8);
    reason = CheckFileCanHold(stored, FileBytes(fd), MostShrinkage(L.compression));
    if (!reason.empty()) return reason;
    Image img;
    // Strips of whole pixels fill each row whole, top to bottom: their rows
    // are appended as they come. Tiles and separate planes fill the image
    // piecewise, over zeros.
    const bool rowByRow = !TIFFIsTiled(S.tif) && !L.separate;
    if (rowByRow)
        img.reserve(int32_t(L.width), int32_t(L.height), L.outChannels, L.outDepth);
    else
        img.allocate(int32_t(L.width), int32_t(L.height), L.outChannels, L.outDepth);
    // A tag of no bytes is a profile of none, judged as such.
    if (icc.present) {
        profile->present = true;
        profile->fault = ReadIccTag(fd, icc, &profile->bytes);
    }
    Sink sink{L, img};
    reason = TIFFIsTiled(S.tif) ? ReadTiles(S, L, sink) : ReadStrips(S, L, sink);
    if (!reason.empty()) return reason;
    out = std::move(img);
    return {};
}

std::string WriteTiff(int fd, const std::string& tempPath, const Image& img, const WriteProgress& progress) {
    Session S;
    S.messages.path = tempPath;
    if (!S.options()) {
        ::close(fd);
        return "not enough memory to start the TIFF encoder";
    }
    // Classic TIFF addresses at most 4 GiB; switch to BigTIFF well before that.
    const bool big = img.data.size() > (uint64_t(3) << 30);
    S.tif = TIFFFdOpenExt(fd, tempPath.c_str(), big ? "w8" : "w", S.options());
    if (!S.tif) {
        ::close(fd);
        return S.Reason("cannot start the TIFF encoder");
    }
    TIFF* tif = S.tif;  // owns fd from here on; TIFFClose (in ~Session) closes it
    const size_t rowBytes = img.rowBytes();
    const uint32_t rowsPerStrip =
        uint32_t(std::clamp<size_t>((size_t(256) << 10) / std::max<size_t>(rowBytes, 1), 1, size_t(img.height)));
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(img.width)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(img.height)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(img.channels)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(img.depth)) &&
              TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, uint16_t(img.depth == 32 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT)) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(img.channels >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK)) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT)) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
    if (ok && img.depth != 32) ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    if (ok && img.hasAlpha()) {
        const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
        ok = TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    if (ok && !img.iccProfile.empty() && CheckProfile(img.iccProfile.bytes(), img.channels).empty())
        ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(img.iccProfile.bytes().size()),
                          img.iccProfile.bytes().data());
    if (!ok) return S.Reason("cannot set up the TIFF file");

    std::vector<uint8_t> strip(rowBytes * rowsPerStrip);
    for (uint32_t y0 = 0, index = 0; y0 < uint32_t(img.height); y0 += rowsPerStrip, ++index) {
        const uint32_t rows = std::min<uint32_t>(rowsPerStrip, uint32_t(img.height) - y0);
        const size_t bytes = size_t(rows) * rowBytes;
        // Between strips: a stop leaves the file unfinished, for the caller
        // to remove.
        if (InterruptRequested() || (progress && !progress(int32_t(y0), img.height))) return kWriteStopped;
        const uint8_t* src = img.row(int32_t(y0));
        if (img.depth == 16) {
            for (size_t i = 0; i < bytes; i += 2) {
                uint16_t v;
                std::memcpy(&v, src + i, 2);
                v = HostToFile16(v);
                std::memcpy(strip.data() + i, &v, 2);
            }
        } else {
            std::memcpy(strip.data(), src, bytes);  // libtiff may modify the buffer it is given
        }
        if (TIFFWriteEncodedStrip(tif, index, strip.data(), tmsize_t(bytes)) < 0)
            return S.Reason("cannot write the TIFF image data");
    }
    if (!TIFFFlush(tif)) return S.Reason("cannot finish the TIFF file");  // writes the directory
    if (::fsync(TIFFFileno(tif)) != 0) return std::strerror(errno);
    if (!S.messages.first.empty()) return S.Reason("cannot write the TIFF file");
    if (progress) progress(img.height, img.height);
    return {};
}

}  // namespace fh::detail
