// Hostile input images: a few bytes declaring a huge picture are refused from
// the header, fast and without taking the memory they declare; a pipe or a
// device as the input is refused at once instead of hanging the run.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "hardening/hardening_support.h"
#include "host/core/image.h"

namespace {

using namespace hardening;

std::string Big32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string PngChunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    return Big32(uint32_t(data.size())) + body + Big32(uint32_t(crc));
}

// A PNG of 8-bit grey whose rows are all zero, declared w x h, holding the
// deflated data of only the first few rows.
std::string PngBomb(uint32_t w, uint32_t h) {
    std::string ihdr = Big32(w) + Big32(h) + std::string{8, 0, 0, 0, 0};
    std::string raw(64, '\0');
    uLongf n = compressBound(uLong(raw.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    z.resize(n);
    return "\x89PNG\r\n\x1a\n" + PngChunk("IHDR", ihdr) + PngChunk("IDAT", z) + PngChunk("IEND", "");
}

// A little-endian TIFF of 8-bit grey, w x h in one strip of `compression`,
// holding 8 bytes of data.
std::string TiffBomb(uint32_t w, uint32_t h, uint16_t compression) {
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const Entry entries[] = {
        {256, 4, 1, w},  {257, 4, 1, h}, {258, 3, 1, 8},  {259, 3, 1, compression}, {262, 3, 1, 1},
        {273, 4, 1, 8}, {277, 3, 1, 1}, {278, 4, 1, h}, {279, 4, 1, 8},
    };
    std::string out = "II";
    auto put16 = [&](uint16_t v) { out += char(v & 0xFF), out += char(v >> 8); };
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    put16(42);
    put32(16);
    out += std::string(8, '\0');
    put16(uint16_t(std::size(entries)));
    for (const Entry& e : entries) {
        put16(e.tag), put16(e.type), put32(e.count);
        if (e.type == 3) put16(uint16_t(e.value)), put16(0);
        else put32(e.value);
    }
    put32(0);
    return out;
}

// A real small JPEG whose frame header is made to declare w x h.
std::string JpegBomb(uint16_t w, uint16_t h) {
    const std::string folder = FreshFolder("jpeg");
    const std::string small = folder + "/small.jpg";
    const std::string cmd = "convert -size 16x16 xc:gray50 " + small + " 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return {};
    std::string j = ReadFile(small);
    const size_t sof = j.find("\xFF\xC0");
    if (sof == std::string::npos) return {};
    j[sof + 5] = char(h >> 8), j[sof + 6] = char(h), j[sof + 7] = char(w >> 8), j[sof + 8] = char(w);
    return j;
}

long MaxRssKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

TEST(InputLimits, BombsAreRefusedFromTheHeader) {
    const struct {
        const char* name;
        std::string bytes;
        const char* suffix;
    } bombs[] = {
        {"PNG 2147483647 x 1", PngBomb(2147483647u, 1), ".png"},
        {"PNG 30000 x 30000", PngBomb(30000, 30000), ".png"},
        {"TIFF 32000 x 32000 plain", TiffBomb(32000, 32000, 1), ".tif"},
        {"TIFF 32000 x 32000 deflate", TiffBomb(32000, 32000, 8), ".tif"},
        {"TIFF 32000 x 32000 PackBits", TiffBomb(32000, 32000, 32773), ".tif"},
        {"JPEG 30000 x 30000", JpegBomb(30000, 30000), ".jpg"},
    };
    const std::string folder = FreshFolder("bombs");
    for (const auto& b : bombs) {
        SCOPED_TRACE(b.name);
        ASSERT_FALSE(b.bytes.empty());
        EXPECT_LT(b.bytes.size(), 1000u);
        const std::string path = folder + "/bomb" + b.suffix;
        WriteFile(path, b.bytes);
        const long before = MaxRssKiB();
        const auto start = std::chrono::steady_clock::now();
        fh::Image img;
        const fh::IoStatus st = fh::ReadImage(path, img);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_FALSE(st.ok);
        EXPECT_NE(st.message.find("too small for the image it declares"), std::string::npos) << st.message;
        EXPECT_LT(seconds, 0.5);
        EXPECT_LT(MaxRssKiB() - before, 100 * 1024) << "KiB taken";
    }
}

TEST(InputLimits, SmallHonestFilesStillRead) {
    // A flat 3000 x 3000 picture deflates to very little, but not below the bound.
    fh::Image flat;
    flat.allocate(3000, 3000, 1, 8);
    const std::string path = FreshFolder("flat") + "/flat.png";
    ASSERT_TRUE(fh::WriteImage(path, flat));
    fh::Image back;
    const fh::IoStatus st = fh::ReadImage(path, back);
    EXPECT_TRUE(st.ok) << st.message;
    EXPECT_EQ(back.width, 3000);
}

TEST(InputLimits, APipeOrADeviceAsAnInputIsRefusedAtOnce) {
    const std::string folder = FreshFolder("fifo");
    const std::string fifo = folder + "/in.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string out = folder + "/out.png";
    const std::string plugin = " --plugin " + std::string(TEST_COPY_PLUGIN);
    const struct {
        const char* name;
        std::string args;
    } cases[] = {
        {"pipe as the image", plugin + " " + fifo + " " + out},
        {"device as the image", plugin + " /dev/zero " + out},
        {"pipe as the mask", plugin + " --mask " + fifo + " " + SmallImage() + " " + out},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = RunHost(c.args, {}, 10);
        EXPECT_NE(o.exitCode, -1) << "the run hung";
        EXPECT_NE(o.exitCode, 0);
        EXPECT_NE(o.output.find("not a regular file"), std::string::npos) << o.output;
        EXPECT_LT(o.seconds, 5.0);
        EXPECT_FALSE(Exists(out));
    }
}

}  // namespace
