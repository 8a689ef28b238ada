// Bad input gives a clear IoStatus, never a crash, an exit() or a message on
// stderr; a failed write leaves nothing behind and the old file as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

#include "hostio_makers.h"
#include "hostio_util.h"

namespace {

using hostio::MakeJpeg;
using hostio::MakePng;
using hostio::MakeTiff;
using hostio::ReadFileBytes;
using hostio::TiffSpec;
using hostio::WriteFileBytes;

// A hand-made little-endian classic TIFF: 8-bit grey, one strip of 8 bytes,
// whatever width and height it is told (libtiff would not write these).
std::string CraftTiff(uint32_t w, uint32_t h) {
    // One 12-byte TIFF directory entry. Type 3 is SHORT and type 4 is LONG. Every count here is 1,
    // so the value always fits inline in the 4-byte value field.
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    // The pixel data sits right after the 8-byte header.
    const uint32_t dataOffset = 8;
    // Tags are in ascending order: width, length, 8 bits per sample, compression 1 (none),
    // photometric 1 (black is zero), strip offset, 1 sample per pixel, rows per strip equal to the
    // height (so one strip), and a strip byte count of 8. Only an 8-byte strip follows, whatever
    // the declared size.
    const Entry entries[] = {
        {256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
        {273, 4, 1, dataOffset}, {277, 3, 1, 1}, {278, 4, 1, h}, {279, 4, 1, 8},
    };
    // "II" marks the file as little-endian, which is why put16 and put32 emit the low byte first.
    std::string out = "II";
    auto put16 = [&](uint16_t v) { out += char(v & 0xFF); out += char(v >> 8); };
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF); };
    // 42 is the TIFF magic number. The directory offset is 16, the 8-byte header plus the 8 data
    // bytes.
    put16(42);
    put32(16);                      // IFD after the data
    out += std::string(8, '\x40');  // pixel data
    // The entry count, 9 here.
    put16(uint16_t(std::size(entries)));
    for (const Entry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(e.count);
        // A SHORT value takes the first two bytes of the 4-byte value field, padded with zero. A
        // LONG fills the whole field.
        if (e.type == 3) {
            put16(uint16_t(e.value));
            put16(0);
        } else {
            put32(e.value);
        }
    }
    // A next-directory offset of 0 ends the chain, so the file holds exactly one image.
    put32(0);
    return out;
}

// PNG chunk surgery.
uint32_t Be32(const std::string& s, size_t at) {
    // PNG stores integers big-endian. Each char is cast to uint8_t before shifting, so bytes of
    // 0x80 and above do not sign-extend into the high bits. There is no bounds check, so the
    // caller must know that at+3 is inside the string.
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}
void PutBe32(std::string& s, size_t at, uint32_t v) {
    // Mirror of Be32. It overwrites four existing bytes in place and never grows the string.
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xFF);
}
// Offset of the first chunk of `type` (its length field), or npos.
size_t FindChunk(const std::string& png, const char* type) {
    // Skips the 8-byte PNG signature. Each chunk takes 12 + length bytes: 4 for the length, 4 for
    // the type, the data, then 4 for the CRC. The loop stops once fewer than 8 bytes remain for a
    // length and type.
    size_t at = 8;
    while (at + 8 <= png.size()) {
        if (png.compare(at + 4, 4, type) == 0) return at;
        at += 12 + Be32(png, at);
    }
    return std::string::npos;
}
void FixCrc(std::string& png, size_t chunk) {
    // The CRC covers the type and the data, len + 4 bytes starting at chunk+4, and is stored right
    // after the data at chunk+8+len. Recomputing it lets an edited chunk pass the CRC check, so
    // the reader meets only the fault the case intends.
    const uint32_t len = Be32(png, chunk);
    PutBe32(png, chunk + 8 + len,
            hostio::Crc32(reinterpret_cast<const uint8_t*>(png.data()) + chunk + 4, len + 4));
}
// Takes the PNG by value and patches its IHDR, which it assumes is present. The IHDR data begins 8
// bytes after the chunk start: width at +8, height at +12, bit depth at +16, colour type at +17.
std::string PngWithHeader(std::string png, uint32_t w, uint32_t h, int bitDepth, int colorType) {
    size_t ihdr = FindChunk(png, "IHDR");
    PutBe32(png, ihdr + 8, w);
    PutBe32(png, ihdr + 12, h);
    png[ihdr + 16] = char(bitDepth);
    png[ihdr + 17] = char(colorType);
    FixCrc(png, ihdr);
    return png;
}

// JPEG marker surgery: offset of the SOF0/SOF2 segment's height field.
size_t JpegSofDims(const std::string& j) {
    // An SOF segment is FF, then C0 or C2, a 2-byte length, a 1-byte precision, then the height
    // and width as 2 bytes each. So the precision is at i+4 and the height at i+5. The condition
    // i+9 < size makes sure all four dimension bytes exist. The scan starts at 2 to skip the SOI
    // marker.
    for (size_t i = 2; i + 9 < j.size(); ++i)
        if (uint8_t(j[i]) == 0xFF && (uint8_t(j[i + 1]) == 0xC0 || uint8_t(j[i + 1]) == 0xC2)) return i + 5;
    return std::string::npos;
}
size_t JpegScanStart(const std::string& j) {
    // The SOS marker FF DA is followed by a length that counts its own two bytes. So i+2+length is
    // the first byte of entropy-coded data.
    for (size_t i = 2; i + 4 < j.size(); ++i)
        if (uint8_t(j[i]) == 0xFF && uint8_t(j[i + 1]) == 0xDA)
            return i + 2 + (size_t(uint8_t(j[i + 2])) << 8 | uint8_t(j[i + 3]));
    return std::string::npos;
}

// ---------------------------------------------------------------------------
// The table of read failures.

struct ReadCase {
    // Also becomes the gtest parameter name, with every non-alphanumeric character turned into
    // '_'.
    const char* name;
    std::function<std::string(const std::string& dir)> make;  // returns the path to read
    const char* expected;                                      // part of the message
};

// Writes the crafted bytes into the scratch folder and returns the path, the shape every make
// lambda must return.
std::string Put(const std::string& dir, const char* name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    WriteFileBytes(path, bytes);
    return path;
}

// Built once, on the first call, as a function-local static. The instantiation reads its size and
// names, and each test body indexes it, so the order and count must stay fixed. The lambdas run
// only inside a test, each against that test's fresh scratch folder.
const std::vector<ReadCase>& ReadCases() {
    static const std::vector<ReadCase> cases = {
        {"missing file", [](const std::string& d) { return d + "/no-such-file.png"; }, "No such file or directory"},
        {"empty file", [](const std::string& d) { return Put(d, "empty.png", ""); }, "the file is empty"},
        {"a folder", [](const std::string& d) { return d; }, "it is a folder"},
        {"text file", [](const std::string& d) { return Put(d, "notes.png", "hello, world\n"); },
         "not a PNG, TIFF or JPEG file"},
        {"one byte", [](const std::string& d) { return Put(d, "one.png", "\x89"); }, "not a PNG, TIFF or JPEG file"},
        {"BMP file", [](const std::string& d) { return Put(d, "x.bmp", std::string("BM\x3a\0\0\0\0\0\0\0", 10)); },
         "not a PNG, TIFF or JPEG file"},
        {"GIF file", [](const std::string& d) { return Put(d, "x.gif", "GIF89a\x01\x00\x01\x00"); },
         "not a PNG, TIFF or JPEG file"},
        // PNG
        {"PNG signature only", [](const std::string& d) { return Put(d, "sig.png", "\x89PNG\r\n\x1a\n"); },
         "the file is truncated"},
        {"PNG cut in half",
         [](const std::string& d) {
             // Starts from the bytes of a valid PNG written by the maker and keeps only the first
             // half.
             std::string p = MakePng(d + "/full.png");
             return Put(d, "half.png", p.substr(0, p.size() / 2));
         },
         "the file is truncated"},
        {"PNG without IEND",
         [](const std::string& d) {
             // The last 12 bytes of a PNG are the IEND chunk (zero length, type, CRC), so this
             // drops exactly IEND and nothing else.
             std::string p = MakePng(d + "/full.png");
             return Put(d, "noend.png", p.substr(0, p.size() - 12));
         },
         "the file is truncated"},
        {"PNG bad IDAT CRC",
         [](const std::string& d) {
             std::string p = MakePng(d + "/full.png");
             size_t idat = FindChunk(p, "IDAT");
             // XORs the first CRC byte with 0x55. The chunk data stays intact, so only the CRC
             // check can fail.
             p[idat + 8 + Be32(p, idat)] ^= 0x55;
             return Put(d, "crc.png", p);
         },
         "invalid PNG data"},
        {"PNG corrupt compressed data",
         [](const std::string& d) {
             std::string p = MakePng(d + "/full.png");
             size_t idat = FindChunk(p, "IDAT");
             for (size_t i = 0; i < 6; ++i) p[idat + 8 + 2 + i] = char(0xFF);  // past the zlib header
             // With the CRC recomputed, the chunk passes its CRC check and the failure must come
             // from decompression.
             FixCrc(p, idat);
             return Put(d, "zlib.png", p);
         },
         "invalid PNG data"},
        {"PNG bad bit depth",
         [](const std::string& d) { return Put(d, "depth.png", PngWithHeader(MakePng(d + "/full.png"), 9, 7, 3, 2)); },
         "invalid PNG data"},
        {"PNG zero width",
         [](const std::string& d) { return Put(d, "zero.png", PngWithHeader(MakePng(d + "/full.png"), 0, 7, 8, 2)); },
         "invalid PNG data"},
        {"PNG over 4 GiB",
         [](const std::string& d) {
             // Colour type 2 at 8 bits is 3 bytes per pixel. 100000 × 100000 × 3 = 3×10^10 bytes,
             // far beyond 4 GiB (4,294,967,296) but still representable in 64 bits.
             return Put(d, "huge.png", PngWithHeader(MakePng(d + "/full.png"), 100000, 100000, 8, 2));
         },
         "too large"},
        {"PNG size overflows",
         [](const std::string& d) {
             // Colour type 6 at 16 bits is 8 bytes per pixel. (2^31−1)² is about 2^62, and times 8
             // that is about 2^65, past 64 bits, so the size product itself overflows.
             return Put(d, "overflow.png", PngWithHeader(MakePng(d + "/full.png"), 0x7FFFFFFF, 0x7FFFFFFF, 16, 6));
         },
         "overflows"},
        // TIFF
        {"TIFF header only", [](const std::string& d) { return Put(d, "hdr.tif", std::string("II*\0", 4)); },
         "invalid TIFF file"},
        {"TIFF IFD beyond the end",
         [](const std::string& d) { return Put(d, "ifd.tif", std::string("II*\0\xff\xff\0\0", 8)); },
         "invalid TIFF file"},
        {"TIFF cut in half",
         [](const std::string& d) {
             // The maker's own comment says the data comes first and the directory last. So the
             // first half of this 64×64 RGB file holds pixels and no directory.
             TiffSpec s;
             s.w = 64;
             s.h = 64;
             s.spp = 3;
             s.photometric = PHOTOMETRIC_RGB;
             std::string t = MakeTiff(d + "/full.tif", s);  // data first, directory at the end
             return Put(d, "half.tif", t.substr(0, t.size() / 2));
         },
         "invalid TIFF file"},
        {"TIFF data cut short",
         [](const std::string& d) {
             // Directory intact, the strip it points to cut off.
             std::string t = CraftTiff(100, 100);
             // The directory declares 100×100 8-bit pixels, which need 10,000 bytes, but its one
             // strip holds 8. The following cases reuse CraftTiff: 70000² at one byte per pixel is
             // 4.9×10^9 bytes, over 4 GiB. 0x80000000 × 1 is only 2^31 bytes, yet it too is
             // expected to be "too large".
             return Put(d, "short.tif", t);
         },
         "cannot decode the TIFF image data"},
        {"TIFF over 4 GiB", [](const std::string& d) { return Put(d, "huge.tif", CraftTiff(70000, 70000)); },
         "too large"},
        {"TIFF 2^32-1 square", [](const std::string& d) { return Put(d, "max.tif", CraftTiff(0xFFFFFFFF, 0xFFFFFFFF)); },
         "invalid TIFF file"},  // libtiff itself refuses this one
        {"TIFF over 2^31 wide", [](const std::string& d) { return Put(d, "wide.tif", CraftTiff(0x80000000u, 1)); },
         "too large"},
        {"TIFF CMYK",
         [](const std::string& d) {
             // Four samples with separated photometric is CMYK. These unsupported-format cases
             // expect the message to name the format, not a generic failure.
             TiffSpec s;
             s.spp = 4;
             s.photometric = PHOTOMETRIC_SEPARATED;
             // The comma operator discards the bytes MakeTiff returns and yields the path, whose
             // file that call has just written.
             return (MakeTiff(d + "/cmyk.tif", s), d + "/cmyk.tif");
         },
         "CMYK"},
        {"TIFF CIE Lab",
         [](const std::string& d) {
             TiffSpec s;
             s.spp = 3;
             s.photometric = PHOTOMETRIC_CIELAB;
             return (MakeTiff(d + "/lab.tif", s), d + "/lab.tif");
         },
         "L*a*b*"},
        {"TIFF signed 16-bit",
         [](const std::string& d) {
             TiffSpec s;
             s.bps = 16;
             s.format = SAMPLEFORMAT_INT;
             return (MakeTiff(d + "/int16.tif", s), d + "/int16.tif");
         },
         "signed integer"},
        {"TIFF 64-bit float",
         [](const std::string& d) {
             TiffSpec s;
             s.bps = 64;
             s.format = SAMPLEFORMAT_IEEEFP;
             return (MakeTiff(d + "/f64.tif", s), d + "/f64.tif");
         },
         "64-bit floating-point"},
        {"TIFF 16-bit float",
         [](const std::string& d) {
             TiffSpec s;
             s.bps = 16;
             s.format = SAMPLEFORMAT_IEEEFP;
             return (MakeTiff(d + "/f16.tif", s), d + "/f16.tif");
         },
         "16-bit floating-point"},
        {"TIFF 32-bit unsigned",
         [](const std::string& d) {
             TiffSpec s;
             s.bps = 32;
             return (MakeTiff(d + "/u32.tif", s), d + "/u32.tif");
         },
         "32-bit unsigned"},
        {"TIFF 16-bit palette",
         [](const std::string& d) {
             TiffSpec s;
             s.bps = 16;
             s.photometric = PHOTOMETRIC_PALETTE;
             return (MakeTiff(d + "/pal16.tif", s), d + "/pal16.tif");
         },
         "16-bit palette"},
        {"TIFF 4-bit RGB",
         [](const std::string& d) {
             TiffSpec s;
             s.spp = 3;
             s.bps = 4;
             s.photometric = PHOTOMETRIC_RGB;
             return (MakeTiff(d + "/rgb4.tif", s), d + "/rgb4.tif");
         },
         "4-bit RGB"},
        // JPEG
        {"JPEG start marker only", [](const std::string& d) { return Put(d, "soi.jpg", "\xFF\xD8\xFF"); },
         "the file is truncated"},
        {"JPEG cut in half",
         [](const std::string& d) {
             std::string j = MakeJpeg(d + "/full.jpg");
             return Put(d, "half.jpg", j.substr(0, j.size() / 2));
         },
         "the file is truncated"},
        {"JPEG cut before the scan",
         [](const std::string& d) {
             std::string j = MakeJpeg(d + "/full.jpg");
             // Cuts four bytes before the entropy-coded data. An SOS header is at least 8 bytes,
             // so the file ends inside the scan header.
             return Put(d, "noscan.jpg", j.substr(0, JpegScanStart(j) - 4));
         },
         "the file is truncated"},
        {"JPEG marker inside the scan",
         [](const std::string& d) {
             std::string j = MakeJpeg(d + "/full.jpg", 3, 64, 64);
             // Overwrites two bytes twenty bytes into the entropy-coded data rather than inserting
             // them, so the file length is unchanged.
             size_t s = JpegScanStart(j) + 20;
             j[s] = char(0xFF);
             j[s + 1] = char(0xD9);  // EOI in the middle of entropy-coded data
             return Put(d, "marker.jpg", j);
         },
         "invalid JPEG data"},
        {"JPEG 12-bit precision",
         [](const std::string& d) {
             std::string j = MakeJpeg(d + "/full.jpg");
             // The precision byte sits immediately before the height field.
             j[JpegSofDims(j) - 1] = 12;
             return Put(d, "p12.jpg", j);
         },
         "invalid JPEG data"},
        {"JPEG zero height",
         [](const std::string& d) {
             std::string j = MakeJpeg(d + "/full.jpg");
             size_t at = JpegSofDims(j);
             // Zeroes both height bytes, giving a height of 0.
             j[at] = 0;
             j[at + 1] = 0;
             return Put(d, "h0.jpg", j);
         },
         "invalid JPEG data"},
        {"JPEG over 4 GiB",
         [](const std::string& d) {
             // 0xFDE8 is 65000, written big-endian into both the height and the width. 65000 ×
             // 65000 × 3 = 12,675,000,000 bytes.
             std::string j = MakeJpeg(d + "/full.jpg");
             size_t at = JpegSofDims(j);
             j[at] = char(0xFD);  // 65000 x 65000 x 3
             j[at + 1] = char(0xE8);
             j[at + 2] = char(0xFD);
             j[at + 3] = char(0xE8);
             return Put(d, "huge.jpg", j);
         },
         "too large"},
        {"JPEG CMYK", [](const std::string& d) { return (MakeJpeg(d + "/cmyk.jpg", 4), d + "/cmyk.jpg"); }, "CMYK"},
    };
    return cases;
}

// The parameter is an index into ReadCases, not the case itself.
class ReadErrors : public ::testing::TestWithParam<size_t> {};

TEST_P(ReadErrors, ClearMessageNoCrashNoOutput) {
    const ReadCase& c = ReadCases()[GetParam()];
    const std::string dir = hostio::NewScratchDir();
    const std::string path = c.make(dir);

    // The output image is filled beforehand and compared afterwards. A failed read must leave it
    // exactly as it was, not partly filled.
    fh::Image out = hostio::MakeImage(2, 2, 1, 8, 1);  // must stay as it was
    const fh::Image before = out;
    ::testing::internal::CaptureStderr();
    // Both readers run inside the stderr capture, so anything a decoder prints is caught.
    fh::IoStatus st = fh::ReadImage(path, out);
    fh::Image mask;
    fh::IoStatus ms = fh::ReadMask(path, mask);
    const std::string printed = ::testing::internal::GetCapturedStderr();

    EXPECT_FALSE(st.ok);
    EXPECT_FALSE(bool(st));
    // rfind(prefix, 0) only looks at position 0, so this is a starts-with test.
    EXPECT_EQ(st.message.rfind("cannot read " + path + ": ", 0), 0u) << st.message;
    EXPECT_NE(st.message.find(c.expected), std::string::npos) << "message: " << st.message;
    EXPECT_FALSE(ms.ok);
    // ReadMask must fail on the same input with exactly the same text as ReadImage.
    EXPECT_EQ(ms.message, st.message);
    EXPECT_EQ(printed, "") << "printed to stderr";
    EXPECT_EQ(out.width, before.width);
    // The pixel buffer is compared too. Checking the width alone would miss overwritten pixels.
    EXPECT_TRUE(out.data == before.data);
    // Stores the message in the test report. The printf shows a table of case names and the reason
    // after the first ": ".
    RecordProperty("message", st.message);
    std::printf("    %-28s -> %s\n", c.name, st.message.substr(st.message.find(": ") + 2).c_str());
}

// The name generator replaces each non-alphanumeric character with '_', because gtest parameter
// names allow only letters, digits and underscores. "PNG over 4 GiB" becomes "PNG_over_4_GiB".
// Names must still be unique afterwards.
INSTANTIATE_TEST_SUITE_P(Table, ReadErrors, ::testing::Range(size_t(0), ReadCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             std::string n = ReadCases()[i.param].name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Every truncation and many single-byte corruptions of small valid files:
// each read either succeeds with a sane image or fails with a message.
TEST(ReadRobustness, TruncationsAndCorruptionsNeverCrash) {
    const std::string dir = hostio::NewScratchDir();
    std::vector<std::pair<std::string, std::string>> seeds;
    // Both PNG seeds reuse seed.png. That is harmless, since each call's bytes are captured as
    // soon as it returns.
    seeds.emplace_back("rgba8.png", MakePng(dir + "/seed.png", 4, 8, 6, 5));
    seeds.emplace_back("grey16.png", MakePng(dir + "/seed.png", 1, 16, 7, 3));
    seeds.emplace_back("rgb.jpg", MakeJpeg(dir + "/seed.jpg", 3, 16, 16));
    seeds.emplace_back("prog.jpg", MakeJpeg(dir + "/seed.jpg", 1, 16, 16, true));
    {
        // The RGBA 16-bit TIFF seed comes from the library's own writer. The write is asserted,
        // then the file is read back as bytes.
        fh::IoStatus s = fh::WriteImage(dir + "/seed.tif", hostio::MakeImage(6, 5, 4, 16, 2));
        ASSERT_TRUE(s);
        seeds.emplace_back("rgba16.tif", ReadFileBytes(dir + "/seed.tif"));
        TiffSpec t;
        t.w = 20;
        t.h = 20;
        t.spp = 3;
        t.photometric = PHOTOMETRIC_RGB;
        // Separate planes with 16-pixel tiles on a 20×20 image give 2×2 tiles per plane, partly
        // filled at the edges. With 3 planes that is 12 deflate-compressed tiles, a different
        // decode path from the strip seeds.
        t.planar = PLANARCONFIG_SEPARATE;
        t.tile = 16;
        t.compression = COMPRESSION_ADOBE_DEFLATE;
        seeds.emplace_back("tiled.tif", MakeTiff(dir + "/seed2.tif", t));
    }
    // Every variant overwrites this one path, so every failure message must start with the same
    // prefix.
    const std::string path = dir + "/victim";
    int reads = 0, failures = 0;
    ::testing::internal::CaptureStderr();
    for (const auto& [name, bytes] : seeds) {
        SCOPED_TRACE(name);
        // A success must be sane: width > 0 and a buffer of exactly rowBytes × height. A failure
        // must carry the prefix, which is the path plus 14 characters ("cannot read " is 12, ": "
        // is 2). So size > path + 16 demands a reason of at least 3 characters.
        auto check = [&](const std::string& variant, const std::string& what) {
            WriteFileBytes(path, variant);
            fh::Image img;
            fh::IoStatus st = fh::ReadImage(path, img);
            ++reads;
            if (st) {
                EXPECT_GT(img.width, 0) << what;
                EXPECT_EQ(img.data.size(), img.rowBytes() * size_t(img.height)) << what;
            } else {
                ++failures;
                EXPECT_EQ(st.message.rfind("cannot read " + path + ": ", 0), 0u) << what << ": " << st.message;
                EXPECT_GT(st.message.size(), path.size() + 16) << what;
            }
        };
        // Every prefix length from 0 to size−1; the full file is never among them.
        for (size_t n = 0; n < bytes.size(); ++n) check(bytes.substr(0, n), "truncated to " + std::to_string(n));
        // A stride of 1 + size/400 keeps the positions near 400 per seed. A 2000-byte seed gives a
        // stride of 6, so 334 positions × 3 masks = 1002 reads. Seeds under 400 bytes get every
        // byte.
        for (size_t i = 0; i < bytes.size(); i += 1 + bytes.size() / 400) {
            // Flips all bits, then the lowest bit, then the highest bit.
            for (uint8_t x : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80)}) {
                std::string v = bytes;
                v[i] = char(uint8_t(v[i]) ^ x);
                check(v, "byte " + std::to_string(i) + " ^ " + std::to_string(x));
            }
        }
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // Only the first 2000 characters are compared, which keeps the failure message short if
    // decoders print a lot.
    EXPECT_EQ(printed.substr(0, 2000), "") << "decoders printed to stderr";
    // More than a quarter of all variants must be refused, so a reader that accepts most damaged
    // files fails the test.
    EXPECT_GT(failures, reads / 4);
    RecordProperty("reads", reads);
}

// ---------------------------------------------------------------------------
// Writing.

struct WriteCase {
    const char* name;
    // A file name inside the scratch folder. Its extension picks the format, or gets the write
    // refused.
    const char* file;
    std::function<fh::Image()> image;
    const char* expected;
};

const std::vector<WriteCase>& WriteCases() {
    static const std::vector<WriteCase> cases = {
        {"jpeg extension", "out.jpg", [] { return hostio::MakeImage(3, 3, 3, 8); }, "use .png, .tif or .tiff"},
        {"bmp extension", "out.BMP", [] { return hostio::MakeImage(3, 3, 3, 8); }, "use .png, .tif or .tiff"},
        {"no extension", "out", [] { return hostio::MakeImage(3, 3, 3, 8); }, "use .png, .tif or .tiff"},
        {"float as PNG", "out.png", [] { return hostio::MakeImage(3, 3, 3, 32); }, "write a .tif or .tiff file"},
        {"no channels", "out.png",
         [] {
             // Channels is changed after the buffer is made, so the fields and the buffer
             // disagree.
             fh::Image i = hostio::MakeImage(3, 3, 1, 8);
             i.channels = 0;
             return i;
         },
         "channels"},
        {"five channels", "out.tif",
         [] {
             fh::Image i = hostio::MakeImage(3, 3, 1, 8);
             i.channels = 5;
             return i;
         },
         "channels"},
        {"depth 12", "out.tif",
         [] {
             // A 16-bit buffer labelled with depth 12.
             fh::Image i = hostio::MakeImage(3, 3, 1, 16);
             i.depth = 12;
             return i;
         },
         "depth 12"},
        {"zero width", "out.png",
         [] {
             fh::Image i;
             i.allocate(0, 3, 3, 8);
             return i;
         },
         "no pixels"},
        {"short buffer", "out.tif",
         [] {
             // 3×3×3 at 8 bits is 27 bytes. pop_back leaves 26, the number the expected message
             // quotes.
             fh::Image i = hostio::MakeImage(3, 3, 3, 8);
             i.data.pop_back();
             return i;
         },
         "buffer holds 26 bytes"},
        {"size overflows", "out.tif",
         [] {
             // No buffer is allocated. INT32_MAX² × 4 channels × 4 bytes is about 2^66, beyond 64
             // bits, so the size must be found too large before any comparison with the empty
             // data.
             fh::Image i;
             i.width = i.height = INT32_MAX;
             i.channels = 4;
             i.depth = 32;
             return i;
         },
         "too large"},
    };
    return cases;
}

class WriteErrors : public ::testing::TestWithParam<size_t> {};

TEST_P(WriteErrors, RefusedWithMessageAndNoFile) {
    const WriteCase& c = WriteCases()[GetParam()];
    const std::string dir = hostio::NewScratchDir();
    const std::string path = dir + "/" + c.file;
    ::testing::internal::CaptureStderr();
    // The factory builds a fresh image on every run of the case.
    fh::IoStatus st = fh::WriteImage(path, c.image());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(st);
    EXPECT_EQ(st.message.rfind("cannot write " + path + ": ", 0), 0u) << st.message;
    EXPECT_NE(st.message.find(c.expected), std::string::npos) << st.message;
    // The scratch folder must be empty afterwards: no output file and no temporary file.
    EXPECT_TRUE(hostio::ListDir(dir).empty()) << "a file was left behind";
    std::printf("    %-16s -> %s\n", c.name, st.message.substr(st.message.find(": ") + 2).c_str());
}

INSTANTIATE_TEST_SUITE_P(Table, WriteErrors, ::testing::Range(size_t(0), WriteCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             std::string n = WriteCases()[i.param].name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(WriteFailures, MissingFolder) {
    const std::string dir = hostio::NewScratchDir();
    // Two missing folder levels. The write must fail rather than create them.
    const std::string path = dir + "/no/such/folder/out.png";
    fh::IoStatus st = fh::WriteImage(path, hostio::MakeImage(3, 3, 3, 8));
    EXPECT_FALSE(st);
    EXPECT_NE(st.message.find("cannot create a file in its folder: No such file or directory"), std::string::npos)
        << st.message;
    // None of the missing folders was created either.
    EXPECT_TRUE(hostio::ListDir(dir).empty());
}

TEST(WriteFailures, TargetIsAFolder) {
    const std::string dir = hostio::NewScratchDir();
    const std::string path = dir + "/out.tif";
    // Makes the output path an existing folder.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    fh::IoStatus st = fh::WriteImage(path, hostio::MakeImage(3, 3, 3, 8));
    EXPECT_FALSE(st);
    EXPECT_NE(st.message.find("it is a folder"), std::string::npos) << st.message;
    EXPECT_EQ(hostio::ListDir(dir), std::vector<std::string>{"out.tif"});
    // The folder survives, and nothing was written inside it.
    EXPECT_TRUE(hostio::ListDir(path).empty());
}

// Makes writes fail part-way: the file size limit (the process ignores
// SIGXFSZ meanwhile, so write() fails with EFBIG instead of killing it).
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first, because its default action ends the process. Only the soft limit
    // is lowered and the hard limit is kept. setrlimit refuses a soft limit above the hard one,
    // and ok_ records such a failure.
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lim) == 0;
    }
    // Restores the saved limit, then the saved handler. This runs even when ok_ is false.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    // The handler that was installed before SIG_IGN, put back by the destructor.
    void (*old_handler_)(int) = nullptr;
    bool ok_ = false;
};

TEST(WriteFailures, FailedWriteLeavesTheOldFileAsItWas) {
    const std::string dir = hostio::NewScratchDir();
    for (const char* name : {"picture.png", "picture.tif"}) {
        SCOPED_TRACE(name);
        const std::string path = dir + "/" + name;
        // The old file is written before any limit is in force.
        ASSERT_TRUE(fh::WriteImage(path, hostio::MakeImage(4, 4, 3, 8, 1)));  // small: under the limit
        const std::string oldBytes = ReadFileBytes(path);
        ASSERT_LT(oldBytes.size(), 4096u);
        // 300 × 200 × 4 × 2 bytes = 480,000, more than a hundred times the 4096-byte limit, so the
        // write must fail part-way.
        const fh::Image big = hostio::MakeImage(300, 200, 4, 16, 2);  // noise: ~480 KB, does not compress
        fh::IoStatus st;
        ::testing::internal::CaptureStderr();
        {
            // The block confines the limit to this one write. The destructor lifts it before the
            // file is read back.
            FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.ok());
            st = fh::WriteImage(path, big);
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(st);
        EXPECT_EQ(st.message.rfind("cannot write " + path + ": ", 0), 0u) << st.message;
        std::printf("    %s\n", st.message.c_str());
        // The old file must be byte-identical and still decode.
        EXPECT_EQ(ReadFileBytes(path), oldBytes) << "the old file changed";
        fh::Image back;
        EXPECT_TRUE(fh::ReadImage(path, back));
        // Nothing else in the folder: the temporary file is gone.
        std::vector<std::string> names = hostio::ListDir(dir);
        // Exactly one entry has this name, and no leftover name contains ".part".
        EXPECT_EQ(std::count(names.begin(), names.end(), std::string(name)), 1);
        for (const std::string& n : names) EXPECT_EQ(n.find(".part"), std::string::npos) << n;
    }
    // After both passes only picture.png and picture.tif remain.
    EXPECT_EQ(hostio::ListDir(dir).size(), 2u);
}

TEST(WriteFailures, FailedWriteCreatesNothingWhenNothingWasThere) {
    const std::string dir = hostio::NewScratchDir();
    for (const char* name : {"new.png", "new.tiff"}) {
        fh::IoStatus st;
        {
            // 200 × 100 × 3 × 2 = 120,000 bytes against a 1024-byte limit. It runs once for .png
            // and once for .tiff.
            FileSizeLimit limit(1024);
            ASSERT_TRUE(limit.ok());
            st = fh::WriteImage(dir + "/" + name, hostio::MakeImage(200, 100, 3, 16, 5));
        }
        EXPECT_FALSE(st) << name;
    }
    // Neither pass left an output file or a temporary file.
    EXPECT_TRUE(hostio::ListDir(dir).empty());
}

TEST(WriteFailures, RefusedWriteLeavesTheOldFileAsItWas) {
    const std::string dir = hostio::NewScratchDir();
    const std::string path = dir + "/keep.png";
    ASSERT_TRUE(fh::WriteImage(path, hostio::MakeImage(4, 4, 3, 8, 1)));
    const std::string oldBytes = ReadFileBytes(path);
    // A 32-bit image is refused for PNG, as in the "float as PNG" case, without touching the
    // existing file.
    EXPECT_FALSE(fh::WriteImage(path, hostio::MakeImage(4, 4, 3, 32, 1)));  // float as PNG
    EXPECT_EQ(ReadFileBytes(path), oldBytes);
    // The folder still holds only the original file.
    EXPECT_EQ(hostio::ListDir(dir), std::vector<std::string>{"keep.png"});
}

}  // namespace
