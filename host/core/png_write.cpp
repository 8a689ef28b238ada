// PNG writing on every core. The rows are filtered as libpng filters them
// (each of the five filters tried, the one with the smallest sum of
// absolute byte values kept) and cut into strips of about 2 MiB; each strip
// is deflated on its own (level 6, filtered strategy, 32 KiB window, as
// libpng's defaults) and ends with a full flush, so the strips joined in
// order are one valid zlib stream. The stream's Adler-32 is the strips'
// combined. The strips depend only on the image, so the bytes written do not
// depend on how many threads wrote them.
#include <emmintrin.h>
#include <zlib.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "host/core/image_io_detail.h"
#include "host/core/interrupt.h"

namespace fh::detail {
namespace {

constexpr size_t kStripBytes = size_t(2) << 20;  // filtered bytes per strip, about
constexpr size_t kChunkBytes = size_t(1) << 20;  // the largest IDAT chunk written

// One row as the file holds it: 8-bit samples as they are, 16-bit samples
// big-endian on the file scale.
void FileRow(const Image& img, int32_t y, uint8_t* out) {
    const uint8_t* s = img.row(y);
    const size_t n = img.rowBytes();
    if (img.depth == 8) {
        std::memcpy(out, s, n);
        return;
    }
    for (size_t i = 0; i < n; i += 2) {
        uint16_t v;
        std::memcpy(&v, s + i, 2);
        v = HostToFile16(v);
        out[i] = uint8_t(v >> 8);
        out[i + 1] = uint8_t(v & 0xFF);
    }
}

inline uint32_t Magnitude(uint8_t v) { return v < 128 ? v : 256u - v; }

inline uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return uint8_t(a);
    return uint8_t(pb <= pc ? b : c);
}

// The byte filter `type` gives at i (a, b, c: left, above, above-left).
inline uint8_t Filtered(int type, const uint8_t* row, const uint8_t* prev, size_t i, size_t bpp) {
    const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
    switch (type) {
        case 0: return row[i];
        case 1: return uint8_t(row[i] - a);
        case 2: return uint8_t(row[i] - b);
        case 3: return uint8_t(row[i] - ((a + b) >> 1));
        default: return uint8_t(row[i] - Paeth(a, b, c));
    }
}

// Sixteen bytes' magnitudes summed into the two halves of acc.
inline __m128i AddMagnitudes(__m128i acc, __m128i v) {
    const __m128i m = _mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v));
    return _mm_add_epi64(acc, _mm_sad_epu8(m, _mm_setzero_si128()));
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// Paeth's predictor for eight bytes widened to 16 bits.
inline __m128i Paeth16(__m128i a, __m128i b, __m128i c) {
    const __m128i pa = Abs16(_mm_sub_epi16(b, c));  // |p - a|
    const __m128i pb = Abs16(_mm_sub_epi16(a, c));  // |p - b|
    const __m128i pc = Abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
    // a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
    const __m128i takeA = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)),
                                           _mm_set1_epi16(-1));
    const __m128i takeB = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
    const __m128i bc = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
    return _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, bc));
}

inline __m128i PaethPredictor(__m128i a, __m128i b, __m128i c) {
    const __m128i z = _mm_setzero_si128();
    const __m128i lo = Paeth16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(c, z));
    const __m128i hi = Paeth16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(c, z));
    return _mm_packus_epi16(lo, hi);
}

// Filters `row` (n bytes, bpp bytes a pixel) against `prev` (the row above,
// zeros for the first) into out[0..n]: the filter type byte, then the bytes.
// Both rows are preceded by at least 16 zero bytes, so the left neighbours
// of the first pixel read as the zeros the format gives them. Every filter's
// sum is taken whole; the first smallest of the `allowed` filters (a bit
// each) wins, as libpng chooses.
void FilterRow(const uint8_t* row, const uint8_t* prev, size_t n, size_t bpp, unsigned allowed, uint8_t* out) {
    __m128i sums[5] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                       _mm_setzero_si128()};
    const __m128i one = _mm_set1_epi8(1);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - bpp));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i - bpp));
        // (a + b) >> 1 without overflow: the rounded-up average less the odd bit.
        const __m128i avg = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
        sums[0] = AddMagnitudes(sums[0], x);
        sums[1] = AddMagnitudes(sums[1], _mm_sub_epi8(x, a));
        sums[2] = AddMagnitudes(sums[2], _mm_sub_epi8(x, b));
        sums[3] = AddMagnitudes(sums[3], _mm_sub_epi8(x, avg));
        sums[4] = AddMagnitudes(sums[4], _mm_sub_epi8(x, PaethPredictor(a, b, c)));
    }
    uint64_t total[5];
    for (int t = 0; t < 5; ++t) {
        alignas(16) uint64_t halves[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(halves), sums[t]);
        total[t] = halves[0] + halves[1];
        for (size_t k = i; k < n; ++k) total[t] += Magnitude(Filtered(t, row, prev, k, bpp));
    }
    int type = 0;
    for (int t = 1; t < 5; ++t)
        if ((allowed >> t & 1) && total[t] < total[type]) type = t;
    out[0] = uint8_t(type);
    for (size_t k = 0; k < n; ++k) out[1 + k] = Filtered(type, row, prev, k, bpp);
}

struct Strip {
    std::vector<uint8_t> bytes;  // raw deflate, ending on a byte boundary
    uLong adler = 1;
    size_t filteredBytes = 0;
    bool failed = false;
    bool done = false;
};

// Filters and deflates rows [y0, y1).
void CompressStrip(const Image& img, int32_t y0, int32_t y1, bool last, Strip& strip) {
    const size_t n = img.rowBytes();
    const size_t bpp = size_t(img.channels) * size_t(img.bytesPerSample());
    // Each row behind 16 zero bytes: the left neighbours of its first pixel.
    constexpr size_t kLead = 16;
    std::vector<uint8_t> prevBuffer(kLead + n, 0), rowBuffer(kLead + n, 0), filtered(n + 1);
    uint8_t* prev = prevBuffer.data() + kLead;
    uint8_t* row = rowBuffer.data() + kLead;
    if (y0 > 0) FileRow(img, y0 - 1, prev);
    // libpng tries no filter that needs a pixel beside or above when the
    // image has none: one column keeps none and up, one row none and sub.
    unsigned allowed = 0b11111;
    if (img.width == 1) allowed &= 0b00101;
    if (img.height == 1) allowed &= 0b00011;
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) {
        strip.failed = true;
        return;
    }
    strip.bytes.resize(deflateBound(&z, uLong((n + 1) * size_t(y1 - y0))) + 64);
    z.next_out = strip.bytes.data();
    z.avail_out = uInt(strip.bytes.size());
    for (int32_t y = y0; y < y1 && !strip.failed; ++y) {
        FileRow(img, y, row);
        FilterRow(row, prev, n, bpp, allowed, filtered.data());
        std::swap(prev, row);
        strip.adler = adler32_z(strip.adler, filtered.data(), n + 1);
        strip.filteredBytes += n + 1;
        // zlib takes at most 4 GiB a call.
        for (size_t at = 0; at < n + 1 && !strip.failed;) {
            const size_t take = std::min<size_t>(n + 1 - at, size_t(1) << 30);
            z.next_in = filtered.data() + at;
            z.avail_in = uInt(take);
            at += take;
            const bool end = y + 1 == y1 && at == n + 1;
            const int flush = !end ? Z_NO_FLUSH : last ? Z_FINISH : Z_FULL_FLUSH;
            const int r = deflate(&z, flush);
            // The output was sized by deflateBound: it never runs out.
            if (z.avail_in != 0 || (r != Z_OK && r != Z_STREAM_END) || (flush == Z_FINISH && r != Z_STREAM_END))
                strip.failed = true;
        }
    }
    strip.bytes.resize(strip.bytes.size() - z.avail_out);
    deflateEnd(&z);
}

void Put32(std::vector<uint8_t>& v, uint32_t x) {
    v.insert(v.end(), {uint8_t(x >> 24), uint8_t(x >> 16), uint8_t(x >> 8), uint8_t(x)});
}

class ChunkWriter {
public:
    explicit ChunkWriter(std::FILE* f) : f_(f) {}
    bool Write(const char* type, const uint8_t* data, size_t length) {
        std::vector<uint8_t> head;
        Put32(head, uint32_t(length));
        head.insert(head.end(), type, type + 4);
        uLong crc = crc32(0, head.data() + 4, 4);
        if (length) crc = crc32(crc, data, uInt(length));
        std::vector<uint8_t> tail;
        Put32(tail, uint32_t(crc));
        return Put(head.data(), head.size()) && (length == 0 || Put(data, length)) && Put(tail.data(), 4);
    }
    // Compressed bytes, cut into IDAT chunks; the last one is written by
    // Finish, so the stream's Adler-32 can end it.
    bool Data(const uint8_t* data, size_t length) {
        for (;;) {
            const size_t take = std::min(length, kChunkBytes - pending_.size());
            pending_.insert(pending_.end(), data, data + take);
            data += take;
            length -= take;
            if (length == 0) return true;
            if (!Write("IDAT", pending_.data(), pending_.size())) return false;
            pending_.clear();
        }
    }
    bool FinishData() { return pending_.empty() || Write("IDAT", pending_.data(), pending_.size()); }
    int error = 0;

private:
    bool Put(const uint8_t* p, size_t n) {
        if (std::fwrite(p, 1, n, f_) == n) return true;
        error = errno ? errno : EIO;
        return false;
    }
    std::FILE* f_;
    std::vector<uint8_t> pending_;
};

// The iCCP chunk's data: a name, compression method 0, the profile deflated.
bool ProfileChunk(const std::vector<uint8_t>& profile, std::vector<uint8_t>& chunk) {
    static const char kName[] = "ICC profile";
    uLongf packed = compressBound(uLong(profile.size()));
    chunk.assign(sizeof kName + 1 + packed, 0);
    std::memcpy(chunk.data(), kName, sizeof kName);  // with its terminating zero; the method byte is 0
    if (compress2(chunk.data() + sizeof kName + 1, &packed, profile.data(), uLong(profile.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    chunk.resize(sizeof kName + 1 + packed);
    return true;
}

}  // namespace

unsigned PngWriteThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string WritePngStream(std::FILE* f, const Image& img, unsigned threads, const WriteProgress& progress) {
    const size_t n = img.rowBytes() + 1;
    const int32_t rowsPerStrip = int32_t(std::clamp<size_t>(kStripBytes / n, 1, size_t(img.height)));
    const int32_t count = (img.height + rowsPerStrip - 1) / rowsPerStrip;
    std::vector<Strip> strips(static_cast<size_t>(count));
    std::mutex m;
    std::condition_variable ready;
    std::atomic<int32_t> next{0};
    std::atomic<bool> stop{false};
    auto compress = [&](int32_t i) {
        const int32_t y0 = i * rowsPerStrip, y1 = std::min(img.height, y0 + rowsPerStrip);
        Strip& s = strips[size_t(i)];
        try {
            CompressStrip(img, y0, y1, i + 1 == count, s);
        } catch (const std::bad_alloc&) {
            s.failed = true;
        }
        std::lock_guard<std::mutex> lock(m);
        s.done = true;
        ready.notify_all();
    };
    auto work = [&] {
        for (int32_t i; !stop && (i = next.fetch_add(1)) < count;) compress(i);
    };
    std::vector<std::thread> workers;
    threads = std::clamp<unsigned>(threads, 1, unsigned(count));
    // With one thread this one compresses each strip just before writing
    // it, so no more than one strip's bytes are held; otherwise it writes
    // the strips out in order as the workers finish them.
    if (threads > 1)
        for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);

    ChunkWriter out(f);
    std::string problem;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static const uint8_t kColourType[5] = {0, 0, 4, 2, 6};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, uint32_t(img.width));
    Put32(ihdr, uint32_t(img.height));
    ihdr.insert(ihdr.end(), {uint8_t(img.depth), kColourType[img.channels], 0, 0, 0});
    const uint8_t zlibHeader[2] = {0x78, 0x9C};  // deflate, 32 KiB window, default level
    std::vector<uint8_t> iccp;
    // A profile PNG readers would refuse is left out (StageImage says so).
    if (!img.iccProfile.empty() && CheckProfile(img.iccProfile.bytes(), img.channels).empty() &&
        !ProfileChunk(img.iccProfile.bytes(), iccp))
        problem = "cannot compress the colour profile";
    bool ok = problem.empty() && std::fwrite(kSignature, 1, 8, f) == 8 &&
              out.Write("IHDR", ihdr.data(), ihdr.size()) && (iccp.empty() || out.Write("iCCP", iccp.data(), iccp.size())) &&
              out.Data(zlibHeader, 2);
    if (!ok && !out.error) out.error = errno ? errno : EIO;
    uLong adler = 1;
    bool stopped = false;
    for (int32_t i = 0; i < count && ok; ++i) {
        // Between strips: a stop leaves the file unfinished, for the caller
        // to remove.
        if (InterruptRequested() || (progress && !progress(std::min(img.height, i * rowsPerStrip), img.height))) {
            stopped = true;
            ok = false;
            break;
        }
        Strip& s = strips[size_t(i)];
        if (workers.empty()) compress(i);
        {
            std::unique_lock<std::mutex> lock(m);
            ready.wait(lock, [&] { return s.done; });
        }
        if (s.failed) {
            problem = "PNG encoder error (not enough memory to compress)";
            ok = false;
            break;
        }
        adler = adler32_combine(adler, s.adler, z_off_t(s.filteredBytes));
        ok = out.Data(s.bytes.data(), s.bytes.size());
        std::vector<uint8_t>().swap(s.bytes);
    }
    if (ok) {
        std::vector<uint8_t> trailer;
        Put32(trailer, uint32_t(adler));
        ok = out.Data(trailer.data(), 4) && out.FinishData() && out.Write("IEND", nullptr, 0);
        if (ok && progress) progress(img.height, img.height);
    }
    stop = true;
    for (std::thread& t : workers) t.join();
    if (ok) return {};
    if (stopped) return kWriteStopped;
    return problem.empty() ? std::strerror(out.error ? out.error : EIO) : problem;
}

}  // namespace fh::detail
