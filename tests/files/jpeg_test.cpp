// The preview codec, checked by readers nobody here wrote: djpeg, jpegtran,
// rdjpgcom, exiftool, PIL, libjpeg-turbo's own ICC reader, and a marker
// walker in Python.
#include <gtest/gtest.h>

#include <chrono>
#include <jerror.h>
#include <map>

#include "Filter/files/PreviewCompress.h"
#include "Filter/files/filecore.h"
#include "files_support.h"
#include "platform/mac/memory.h"
#include "support/djpeg.h"
#include "support/doubles.h"

using namespace filetest;
using Bytes = std::vector<uint8_t>;

namespace {

// A picture with detail in every channel.
Bytes Picture(int w, int h) {
    Bytes rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            // Red ramps from 0 to 255 across the width and green down the height. The guard stops
            // a one-pixel-wide or one-pixel-high picture from dividing by zero. For example, with
            // w = 88 the last column gives 87 * 255 / 87 = 255.
            p[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = uint8_t(y * 255 / (h > 1 ? h - 1 : 1));
            // Blue switches between 200 and 40 in 4×4 squares. This checkerboard puts sharp edges
            // inside every 8×8 block.
            p[2] = uint8_t(((x / 4 + y / 4) & 1) ? 200 : 40);
        }
    return rgb;
}

Bytes Encode(const Bytes& rgb, int w, int h, int quality, const Bytes* icc = nullptr,
             const JPEGMarkerBlock* iptc = nullptr, const JPEGMarkerBlock* exif = nullptr) {
    // A null profile becomes length 0 and a null pointer. That way the sizing call and the encoder
    // see the same profile length.
    int32_t iccLength = icc ? int32_t(icc->size()) : 0;
    int64_t capacity = JPEGBufferSizeFor(w, h, iccLength, iptc, exif);
    std::vector<char> buffer(static_cast<size_t>(capacity));
    uint32_t length = 0;
    int libraryError = -1;
    OSErr e = CompressRGBToJPEG(rgb.data(), w, h, w * 3, buffer.data(), int32_t(capacity), quality, &length,
                                iccLength, icc ? icc->data() : nullptr, iptc, exif, &libraryError);
    // The status is checked with EXPECT, not ASSERT, because the helper returns a value. On
    // failure it still hands back whatever the reported length covers.
    EXPECT_EQ(e, 0) << "library error " << libraryError;
    // Keeps only the bytes the encoder reported. The rest of the JPEGBufferSizeFor capacity is
    // slack.
    return Bytes(buffer.begin(), buffer.begin() + length);
}

// Into the running test's own temporary folder.
std::string Save(const Bytes& bytes, const std::string& name) {
    const char* tmp = getenv("TMPDIR");
    // A TMPDIR that is set but empty also falls back to /tmp. Saving twice under the same name
    // overwrites the earlier file.
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
    WriteAll(path, bytes);
    return path;
}

void Artifact(const Bytes& bytes, const std::string& name) {
    // These copies stay in TEST_ARTIFACTS_DIR after the run, unlike the temporary ones Save
    // writes.
    WriteAll(std::string(TEST_ARTIFACTS_DIR) + "/" + name, bytes);
}

// The quantisation tables djpeg prints, in the order they are defined.
std::vector<std::vector<int>> DjpegTables(const std::string& verbose) {
    std::vector<std::vector<int>> tables;
    size_t at = 0;
    // Each search starts after the previous table's header, so the tables come back in stream
    // order.
    while ((at = verbose.find("Define Quantization Table", at)) != std::string::npos) {
        // Moves to the start of the next line, where the 64 values begin.
        at = verbose.find('\n', at) + 1;
        std::vector<int> t;
        const char* p = verbose.c_str() + at;
        // strtol skips whitespace and moves p past each number, so the 64 values may span several
        // of djpeg's lines. The const_cast only lets strtol advance p; the text is never written.
        for (int k = 0; k < 64; ++k) t.push_back(int(std::strtol(p, const_cast<char**>(&p), 10)));
        tables.push_back(t);
    }
    return tables;
}

// The markers up to the first scan: "XX length" per marker, and for APPn
// and COM the leading text of the payload.
const char* kMarkerWalker =
    "import sys\n"
    "d=open(sys.argv[1],'rb').read()\n"
    "assert d[:2]==b'\\xff\\xd8'\n"
    "i=2\n"
    "while i<len(d):\n"
    "  assert d[i]==0xff, 'not a marker at %d'%i\n"
    "  m=d[i+1]; n=d[i+2]*256+d[i+3]; p=d[i+4:i+2+n]\n"
    "  tag=''\n"
    "  if m in (0xe0,0xe1,0xe2,0xed,0xfe): tag=' '+p[:40].split(b'\\0')[0].decode('latin1')\n"
    "  if m==0xe2: tag+=' %d/%d'%(p[12],p[13])\n"
    "  print('%02X %d%s'%(m,n,tag))\n"
    "  if m==0xda: break\n"
    "  i+=2+n\n";

std::vector<std::string> Markers(const std::string& path) {
    // Runs the Python walker on the saved file. Because the walker stops at the first scan marker,
    // entropy-coded data is never parsed.
    std::string out = filetest::Run(std::string(kPython) + " -c " + Quote(kMarkerWalker) + " " + Quote(path));
    std::vector<std::string> lines;
    size_t at = 0;
    // Python's print ends every line with a newline, so each search for '\n' finds one.
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        lines.push_back(out.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// Pixels as djpeg decodes the stream (PPM or PGM).
Bytes DjpegPixels(const std::string& path, int* w, int* h, int* channels) {
    return testsupport::DjpegFile(path, w, h, channels);
}

// Two JPEG streams made by PIL, which has its own encoder settings.
Bytes PilJpeg(const std::string& mode, const std::string& extra) {
    // Draws a 40×24 gradient, converts it to the requested mode ('RGB', 'L' or 'CMYK') and saves
    // it at quality 90. The extra text is appended as further keyword arguments to save, e.g.
    // ",progressive=True".
    std::string script = "import io,sys\nfrom PIL import Image\n"
                         "im=Image.new('RGB',(40,24))\n"
                         "im.putdata([((x*6)%256,(y*10)%256,(x*y)%256) for y in range(24) for x in range(40)])\n"
                         "im=im.convert('" + mode + "')\n"
                         "b=io.BytesIO(); im.save(b,'JPEG',quality=90" + extra + ")\n"
                         "sys.stdout.buffer.write(b.getvalue())\n";
    // The script writes through sys.stdout.buffer, so the JPEG bytes pass through with no text
    // encoding.
    std::string out = filetest::Run(std::string(kPython) + " -c " + Quote(script));
    return Bytes(out.begin(), out.end());
}

// The same max fills both of DecompressJPEGToPixels's two limit arguments. When le is given it
// receives the library's error code.
OSErr Decode(const Bytes& stream, Bytes* pixels, int w, int h, int channels, int max = 128, int* le = nullptr) {
    return DecompressJPEGToPixels(reinterpret_cast<const char*>(stream.data()), int32_t(stream.size()),
                                  pixels->data(), w, h, channels, max, max, le);
}

// The two rows the framework relies on, as published.
const int kLuma6[64] = {6,  4,  4,  6,  9,  11, 12, 16, 4,  5,  5,  6,  8,  13, 12, 12, 4,  5,  5,  6,  13, 12,
                        12, 12, 6,  6,  6,  11, 12, 12, 12, 12, 9,  8,  13, 12, 12, 12, 12, 12, 11, 13, 12, 12,
                        12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 16, 12, 12, 12, 12, 12, 12, 12};
const int kChroma6[64] = {7,  7,  10, 24, 20, 20, 17, 17, 7,  12, 16, 14, 14, 12, 12, 12, 10, 16, 14, 14, 12, 12,
                          12, 12, 24, 14, 14, 12, 12, 12, 12, 12, 20, 14, 12, 12, 12, 12, 12, 12, 20, 12, 12, 12,
                          12, 12, 12, 12, 17, 12, 12, 12, 12, 12, 12, 12, 17, 12, 12, 12, 12, 12, 12, 12};
const int kLuma8[64] = {2, 2, 2, 2, 3, 4, 5, 6, 2, 2, 2, 2, 3,  4,  5,  6,  2,  2,  2,  2,  4,  5,
                        7, 9, 2, 2, 2, 4, 5, 7, 9, 12, 3, 3, 4, 5, 8, 13, 12, 12, 4,  4,  5,  7,
                        13, 12, 12, 12, 5, 5, 7, 9, 12, 12, 12, 12, 6, 6, 9, 12, 12, 12, 12, 12};
const int kChroma8[64] = {3,  3,  5,  9,  10, 15, 15, 15, 3,  4,  6,  13, 14, 12, 12, 12, 5,  6,  9,  14, 12, 12,
                          12, 12, 9,  13, 14, 12, 12, 12, 12, 12, 10, 14, 12, 12, 12, 12, 12, 12, 15, 12, 12, 12,
                          12, 12, 12, 12, 15, 12, 12, 12, 12, 12, 12, 12, 15, 12, 12, 12, 12, 12, 12, 12};

// Pins rows 6 and 8 of both table families to fixed copies, then checks shape rules on all 11
// levels.
TEST(JPEGTables, LadderRowsKeepTheirShape) {
    for (int k = 0; k < 64; ++k) {
        EXPECT_EQ(int(qtable0[6][k]), kLuma6[k]);
        EXPECT_EQ(int(qtable1[6][k]), kChroma6[k]);
        EXPECT_EQ(int(qtable0[8][k]), kLuma8[k]);
        EXPECT_EQ(int(qtable1[8][k]), kChroma8[k]);
    }
    // For each family, every level must be symmetric about the diagonal, keep entries in 1..51,
    // and have a smaller sum than the level before.
    for (const auto* table : {qtable0, qtable1}) {
        long sums[11] = {};
        for (int level = 0; level < 11; ++level) {
            int nearTwelve = 0, lower = 0;
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c) {
                    uint32_t v = table[level][r * 8 + c];
                    EXPECT_EQ(v, table[level][c * 8 + r]) << "level " << level;
                    EXPECT_GE(v, 1u);
                    EXPECT_LE(v, 51u);
                    sums[level] += v;
                    // r + c >= 7 selects the 36 entries on or below the anti-diagonal. For levels
                    // 0 to 6, at least 90% of those must equal 12: 33 passes (330 >= 324) but 32
                    // fails (320 < 324).
                    if (r + c >= 7) ++lower, nearTwelve += v == 12;
                }
            if (level <= 6) {
                EXPECT_GE(nearTwelve * 10, lower * 9) << "level " << level;
            }
        }
        for (int level = 1; level < 11; ++level) {
            // Level 5 is the one step whose total may rise over the level before.
            if (level == 5) {
                EXPECT_GT(sums[5], sums[4]);
            } else {
                EXPECT_LT(sums[level], sums[level - 1]) << "level " << level;
            }
        }
    }
    // Fixes one sampling entry for each of levels 4 and 5, the boundary the djpeg test sees as
    // 2hx2v against 1hx1v luma.
    EXPECT_EQ(hvsample0[4][0], 2);
    EXPECT_EQ(hvsample0[5][1], 1);
}

// djpeg reads back the tables, the sampling and a baseline frame for each
// quality, and jpegtran cannot make the Huffman coding any smaller.
TEST(JPEGStream, EachQualityUsesItsLevelAsDjpegSeesIt) {
    // Missing tools fail this test rather than skip it.
    ASSERT_TRUE(HaveTool("djpeg") && HaveTool("jpegtran"));
    Bytes rgb = Picture(88, 88);
    // The edges are chosen on purpose. -5 and 0 land on level 0, 49 stays on 4 while 50 reaches 5,
    // and 99, 100 and 1000 all land on 9, so no quality listed reaches level 10.
    std::map<int, int> qualityToLevel = {{-5, 0}, {0, 0},  {15, 1}, {25, 2}, {35, 3}, {45, 4}, {49, 4},
                                         {50, 5}, {60, 6}, {75, 7}, {80, 8}, {99, 9}, {100, 9}, {1000, 9}};
    for (auto [quality, level] : qualityToLevel) {
        Bytes jpg = Encode(rgb, 88, 88, quality);
        std::string path = Save(jpg, "q.jpg");
        // Two -verbose flags make djpeg print its quantization tables. djpeg writes this trace to
        // stderr, hence 2>&1.
        std::string verbose = filetest::Run("djpeg -verbose -verbose -outfile /dev/null " + Quote(path) + " 2>&1");
        auto tables = DjpegTables(verbose);
        // Exactly two tables: one for luma and one shared by both chroma components.
        ASSERT_EQ(tables.size(), 2u) << quality;
        for (int k = 0; k < 64; ++k) {
            EXPECT_EQ(tables[0][k], int(qtable0[level][k])) << "quality " << quality << " entry " << k;
            EXPECT_EQ(tables[1][k], int(qtable1[level][k])) << "quality " << quality << " entry " << k;
        }
        // At levels 0 to 4 luma is sampled 2×2 against chroma's 1×1, so chroma is stored at half
        // resolution in both directions. From level 5 up, every component is 1×1.
        std::string luma = level <= 4 ? "Component 1: 2hx2v q=0" : "Component 1: 1hx1v q=0";
        EXPECT_NE(verbose.find(luma), std::string::npos) << quality << verbose;
        EXPECT_NE(verbose.find("Component 2: 1hx1v q=1"), std::string::npos);
        EXPECT_NE(verbose.find("Component 3: 1hx1v q=1"), std::string::npos);
        // 0xC0 is the baseline frame marker, so the stream is neither progressive nor extended.
        EXPECT_NE(verbose.find("Start Of Frame 0xc0: width=88, height=88, components=3"), std::string::npos);
        // jpegtran -optimize rebuilds optimal Huffman tables, and -copy all keeps every marker. An
        // equal byte count therefore means the encoder's coding was already optimal. stoul skips
        // the leading spaces wc prints.
        std::string optimised = filetest::Run("jpegtran -optimize -copy all " + Quote(path) + " | wc -c");
        EXPECT_EQ(std::stoul(optimised), jpg.size()) << quality;
    }
    Artifact(Encode(rgb, 88, 88, 60), "preview_88_q60_settings.jpg");
    Artifact(Encode(rgb, 88, 88, 45), "preview_88_q45_subsampled.jpg");
}

// A small EXIF block (one tag) and an IPTC block (a caption), as the export
// side builds them.
Bytes ExifBlock() {
    // Offsets count from the 'MM' at byte 6: 8 header bytes + 2 for the count + 12 for the entry +
    // 4 for the next-IFD word = 26. The entry has type 2 and count 8, which matches "preview" plus
    // its NUL.
    Bytes b = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,  // TIFF header
               0, 1,                                                  // one entry
               0x01, 0x0E, 0, 2, 0, 0, 0, 8, 0, 0, 0, 26,             // ImageDescription at 26
               0, 0, 0, 0};                                           // no next IFD
    // The text lands at byte 6 + 26 = 32 of the block, where the entry points.
    for (char c : std::string("preview")) b.push_back(uint8_t(c));
    b.push_back(0);
    return b;
}

Bytes IptcBlock() {
    Bytes iptc = {0x1C, 2, 120, 0, 5, 'h', 'e', 'l', 'l', 'o'};  // 2:120 caption
    Bytes b;
    for (char c : std::string("Photoshop 3.0")) b.push_back(uint8_t(c));
    b.push_back(0);
    // The last four bytes are a big-endian length. Only the lowest byte is filled, which holds
    // only while the IPTC data stays under 256 bytes.
    Bytes res = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, uint8_t(iptc.size())};
    b.insert(b.end(), res.begin(), res.end());
    b.insert(b.end(), iptc.begin(), iptc.end());
    return b;
}

Bytes SrgbProfile() {
    // PIL's ImageCms builds an sRGB profile. exiftool later reports its description as "sRGB
    // built-in".
    std::string out = filetest::Run(std::string(kPython) +
                                    " -c \"import sys; from PIL import ImageCms; sys.stdout.buffer.write("
                                    "ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes())\"");
    return Bytes(out.begin(), out.end());
}

TEST(JPEGStream, MetadataMarkersFollowTheJfifHeaderInOrder) {
    Bytes exif = ExifBlock(), iptc = IptcBlock(), icc = SrgbProfile();
    // Guards against empty output, e.g. when ImageCms is unavailable.
    ASSERT_GT(icc.size(), 128u);
    JPEGMarkerBlock exifBlock{exif.data(), uint32_t(exif.size())}, iptcBlock{iptc.data(), uint32_t(iptc.size())};
    Bytes jpg = Encode(Picture(88, 88), 88, 88, 80, &icc, &iptcBlock, &exifBlock);
    std::string path = Save(jpg, "markers.jpg");
    Artifact(jpg, "preview_88_q80_web_with_metadata.jpg");

    auto markers = Markers(path);
    ASSERT_GE(markers.size(), 6u);
    // Marker lengths include their own two bytes. So APP0's 16 is 2 plus a 14-byte JFIF segment.
    EXPECT_EQ(markers[0], "E0 16 JFIF");
    // The comment's length is its text plus 3: two length bytes and a trailing NUL, which rdjpgcom
    // later prints as \000.
    EXPECT_EQ(markers[1], "FE " + std::to_string(std::strlen(kJPEGCommentText) + 3) + " " + kJPEGCommentText);
    // The EXIF block already starts with its "Exif" header, so the marker adds only its two length
    // bytes.
    EXPECT_EQ(markers[2], "E1 " + std::to_string(exif.size() + 2) + " Exif");
    // 16 = 2 length bytes + the 12-byte ICC_PROFILE tag with its NUL + one chunk-number byte + one
    // chunk-count byte. A profile under the chunk size fits in one chunk.
    EXPECT_EQ(markers[3], "E2 " + std::to_string(icc.size() + 16) + " ICC_PROFILE 1/1");
    EXPECT_EQ(markers[4], "ED " + std::to_string(iptc.size() + 2) + " Photoshop 3.0");
    // Quantization tables follow the metadata directly, and the walk ends at the scan header.
    EXPECT_EQ(markers[5].substr(0, 2), "DB");
    EXPECT_EQ(markers.back().substr(0, 2), "DA");

    // Without metadata the comment still comes right behind the JFIF header.
    std::string plain = Save(Encode(Picture(20, 20), 20, 20, 60), "plain.jpg");
    auto few = Markers(plain);
    ASSERT_GE(few.size(), 3u);
    EXPECT_EQ(few[0], "E0 16 JFIF");
    EXPECT_EQ(few[1].substr(0, 2), "FE");
    EXPECT_EQ(few[2].substr(0, 2), "DB");

    if (HaveTool("rdjpgcom")) {
        // rdjpgcom shows the stored NUL as the escape \000.
        EXPECT_EQ(filetest::Run("rdjpgcom " + Quote(plain)), std::string(kJPEGCommentText) + "\\000\n");
    }
    if (HaveTool("exiftool")) {
        // -s -s -s prints bare values, one per line, in the order asked. -Warning prints nothing
        // unless exiftool finds a problem, so any warning breaks the equality.
        std::string tags = filetest::Run("exiftool -s -s -s -Comment -ImageDescription -Caption-Abstract "
                                         "-ProfileDescription -Warning " + Quote(path));
        EXPECT_EQ(tags, std::string(kJPEGCommentText) + "\npreview\nhello\nsRGB built-in\n") << tags;
    }
}

// Profiles are cut into 65519-byte chunks; libjpeg-turbo's own reader puts
// them together again.
TEST(JPEGStream, IccProfilesSplitAtTheChunkSize) {
    // Sizes: exactly one chunk, one byte over, and three full chunks plus 7 bytes.
    for (size_t size : {size_t(65519), size_t(65520), size_t(3 * 65519 + 7)}) {
        Bytes icc(size);
        // Adding k / 65519 makes each chunk's bytes differ, so a repeated or misplaced chunk would
        // change the reassembled profile.
        for (size_t k = 0; k < size; ++k) icc[k] = uint8_t(k * 131 + k / 65519);
        Bytes jpg = Encode(Picture(16, 16), 16, 16, 60, &icc);
        auto markers = Markers(Save(jpg, "icc.jpg"));
        // Ceiling division: 65519 gives 1 chunk, 65520 gives 2, and 3 * 65519 + 7 gives 4.
        size_t chunks = (size + 65518) / 65519;
        ASSERT_GE(markers.size(), 2 + chunks);
        for (size_t k = 0; k < chunks; ++k) {
            // Every chunk but the last is full. For 65520 the chunks are 65519 and 1, and a full
            // chunk's marker length is 65519 + 16 = 65535, the most 16 bits hold.
            size_t chunk = k + 1 < chunks ? 65519 : size - k * 65519;
            EXPECT_EQ(markers[2 + k], "E2 " + std::to_string(chunk + 16) + " ICC_PROFILE " + std::to_string(k + 1) +
                                          "/" + std::to_string(chunks));
        }

        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, jpg.data(), jpg.size());
        // APP2 markers have to be saved before the header is read, or jpeg_read_icc_profile finds
        // nothing to join.
        jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&d, TRUE);
        JOCTET* back = nullptr;
        unsigned int backLength = 0;
        // The profile comes back in memory the library allocated with malloc, hence the free
        // below.
        ASSERT_TRUE(jpeg_read_icc_profile(&d, &back, &backLength));
        EXPECT_EQ(Bytes(back, back + backLength), icc);
        free(back);
        jpeg_destroy_decompress(&d);
    }
    // The chunk count is one byte, so 255 full chunks is the limit. One byte more must be refused.
    Bytes tooLong(255 * 65519 + 1);
    std::vector<char> buffer(1 << 16);
    // length starts nonzero so the check below shows the failure resets it to 0.
    uint32_t length = 7;
    Bytes rgb = Picture(16, 16);
    EXPECT_EQ(CompressRGBToJPEG(rgb.data(), 16, 16, 48, buffer.data(), int32_t(buffer.size()), 60, &length,
                                int32_t(tooLong.size()), tooLong.data(), nullptr, nullptr),
              kJPEGProfileTooLong);
    EXPECT_EQ(length, 0u);
}

TEST(JPEGStream, BlocksOverTheMarkerLimitAreLeftOut) {
    // A marker's length counts its own two bytes. A 65533-byte payload gives 65535, while 65534
    // would need 65536, which does not fit.
    for (uint32_t size : {65533u, 65534u}) {
        Bytes exif(size, 0x45), iptc(size, 0x49);
        std::memcpy(exif.data(), "Exif\0\0", 6);
        std::memcpy(iptc.data(), "Photoshop 3.0", 14);
        JPEGMarkerBlock e{exif.data(), size}, i{iptc.data(), size};
        auto markers = Markers(Save(Encode(Picture(16, 16), 16, 16, 60, nullptr, &i, &e), "big.jpg"));
        if (size == 65533) {
            EXPECT_EQ(markers[2], "E1 65535 Exif");
            EXPECT_EQ(markers[3], "ED 65535 Photoshop 3.0");
        } else {
            // There is no profile here, so JFIF and the comment are followed directly by the
            // tables once both blocks are left out.
            EXPECT_EQ(markers[2].substr(0, 2), "DB");
        }
    }
}

// Our decoder gives exactly what djpeg gives for streams of other makers,
// progressive and grey ones included.
TEST(JPEGDecode, MatchesDjpegPixelForPixel) {
    ASSERT_TRUE(HaveTool("djpeg"));
    struct Case {
        std::string name;
        Bytes stream;
    } cases[] = {
        {"ours", Encode(Picture(88, 88), 88, 88, 80)},
        {"pil", PilJpeg("RGB", "")},
        {"progressive", PilJpeg("RGB", ",progressive=True")},
        {"grey", PilJpeg("L", "")},
    };
    for (const auto& c : cases) {
        ASSERT_GT(c.stream.size(), 100u) << c.name;
        int w = 0, h = 0, channels = 0;
        Bytes want = DjpegPixels(Save(c.stream, c.name + ".jpg"), &w, &h, &channels);
        ASSERT_EQ(want.size(), size_t(w) * h * channels) << c.name;
        // Buffers take djpeg's dimensions. Each stream is decoded twice, once as RGB and once as
        // grey.
        Bytes rgb(size_t(w) * h * 3), grey(size_t(w) * h);
        ASSERT_EQ(Decode(c.stream, &rgb, w, h, 3), 0) << c.name;
        ASSERT_EQ(Decode(c.stream, &grey, w, h, 1), 0) << c.name;
        for (size_t k = 0; k < size_t(w) * h; ++k) {
            if (channels == 3) {
                ASSERT_EQ(rgb[3 * k], want[3 * k]) << c.name << " pixel " << k;
                ASSERT_EQ(rgb[3 * k + 1], want[3 * k + 1]) << c.name << " pixel " << k;
                ASSERT_EQ(rgb[3 * k + 2], want[3 * k + 2]) << c.name << " pixel " << k;
                // Grey from colour uses weights 77, 150 and 28, which sum to 255, then divides by
                // 256. So white gives 255 * 255 >> 8 = 254.
                ASSERT_EQ(grey[k], (77 * want[3 * k] + 150 * want[3 * k + 1] + 28 * want[3 * k + 2]) >> 8);
            } else {
                ASSERT_EQ(grey[k], want[k]) << c.name << " pixel " << k;
                // A grey stream decoded to RGB repeats its value in all three channels.
                ASSERT_TRUE(rgb[3 * k] == want[k] && rgb[3 * k + 1] == want[k] && rgb[3 * k + 2] == want[k]);
            }
        }
    }
}

TEST(JPEGDecode, BufferSmallerOrLargerThanTheStream) {
    Bytes jpg = Encode(Picture(40, 30), 40, 30, 90);
    Bytes full(40 * 30 * 3), crop(17 * 9 * 3), wide(50 * 35 * 3, 0xAB);
    ASSERT_EQ(Decode(jpg, &full, 40, 30, 3), 0);
    // The smaller buffer gets the top-left 17×9 pixels, written at its own 17-pixel stride. Each
    // row must match the start of the same row of the full decode.
    ASSERT_EQ(Decode(jpg, &crop, 17, 9, 3), 0);
    for (int y = 0; y < 9; ++y)
        EXPECT_EQ(0, std::memcmp(&crop[size_t(y) * 17 * 3], &full[size_t(y) * 40 * 3], 17 * 3)) << y;
    // In the larger buffer the stream's 40×30 pixels land top-left and the rest keep their 0xAB
    // fill.
    ASSERT_EQ(Decode(jpg, &wide, 50, 35, 3), 0);
    EXPECT_EQ(0, std::memcmp(&wide[0], &full[0], 40 * 3));
    EXPECT_EQ(wide[40 * 3], 0xAB);                // right of the stream
    // Offset 34 * 50 * 3 is the first pixel of row 34, below the stream's 30 rows.
    EXPECT_EQ(wide[size_t(34) * 50 * 3], 0xAB);   // below it
}

// A picture under 16 pixels is stored 16 × 16, its last row and column
// repeated.
TEST(JPEGStream, SmallPicturesGrowTo16RepeatingTheirEdges) {
    Bytes rgb = Picture(10, 10);
    // Quality 99 maps to level 9, where chroma is not subsampled, keeping the edge error inside
    // the tolerance below.
    Bytes jpg = Encode(rgb, 10, 10, 99);
    Artifact(jpg, "preview_10x10_grown_to_16.jpg");
    int w = 0, h = 0, channels = 0;
    Bytes px = DjpegPixels(Save(jpg, "small.jpg"), &w, &h, &channels);
    ASSERT_EQ(w, 16);
    ASSERT_EQ(h, 16);
    auto at = [&](int x, int y, int c) { return int(px[(size_t(y) * 16 + x) * 3 + c]); };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c) {
                // Clamping to 9 gives the replicated edge. For example, pixel (15, 3) expects
                // source pixel (9, 3).
                int want = rgb[(size_t(std::min(y, 9)) * 10 + std::min(x, 9)) * 3 + c];
                EXPECT_NEAR(at(x, y, c), want, 24) << x << "," << y << "," << c;
            }
}

// Broken streams: a clear status, and the picture left exactly as it was.
TEST(JPEGDecode, BadStreamsChangeNothing) {
    Bytes good = Encode(Picture(88, 88), 88, 88, 60);
    Bytes cmyk = PilJpeg("CMYK", "");
    ASSERT_GT(cmyk.size(), 100u);
    Bytes huge = good;
    // Finds the first SOF0 marker. After FF C0 come two length bytes and one precision byte, so
    // k+5..k+8 hold height and width, both set to 0xFFDC (65500).
    for (size_t k = 2; k + 9 < huge.size(); ++k)
        if (huge[k] == 0xFF && huge[k + 1] == 0xC0) {  // the frame: height, then width
            huge[k + 5] = 0xFF, huge[k + 6] = 0xDC, huge[k + 7] = 0xFF, huge[k + 8] = 0xDC;
            break;
        }
    Bytes garbage(3000);
    for (size_t k = 0; k < garbage.size(); ++k) garbage[k] = uint8_t(k * 2654435761u >> 13);
    // Only SOI and part of the JFIF header, so the source runs out of bytes.
    Bytes headerOnly(good.begin(), good.begin() + 20);
    Bytes corruptHeader = good;
    for (size_t k = 2; k + 4 < corruptHeader.size(); ++k)
        if (corruptHeader[k] == 0xFF && corruptHeader[k + 1] == 0xDB) {  // a table number out of range
            // After FF DB and its two length bytes comes the precision/table byte. 7 puts the
            // table number past the four allowed.
            corruptHeader[k + 4] = 0x07;
            break;
        }
    struct Case {
        const char* name;
        Bytes stream;
        OSErr want;
        int libraryError;
    } cases[] = {
        {"cmyk", cmyk, kJPEGUnsupportedStream, 0},
        {"65500 square", huge, kJPEGStreamTooLarge, 0},
        {"garbage", garbage, kJPEGCodecFailed, JERR_NO_SOI},
        {"header only", headerOnly, kJPEGCodecFailed, JERR_FILE_READ},
        {"corrupt header", corruptHeader, kJPEGCodecFailed, JERR_DQT_INDEX},
        {"one byte", Bytes{0xFF}, kJPEGCodecFailed, JERR_FILE_READ},
    };
    // Every case starts from a buffer filled with 0x3C, which must come back unchanged.
    for (const auto& c : cases) {
        Bytes px(88 * 88 * 3, 0x3C);
        int le = 0;
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Decode(c.stream, &px, 88, 88, 3, 128, &le), c.want) << c.name;
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Each refusal must return within 100 ms, so the 65500-square frame is refused from its
        // header rather than decoded.
        EXPECT_LT(ms.count(), 100) << c.name;
        // A 0 here marks statuses that come before the library reports anything, so le is not
        // compared.
        if (c.libraryError > 0) {
            EXPECT_EQ(le, c.libraryError) << c.name;
        }
        EXPECT_EQ(px, Bytes(88 * 88 * 3, 0x3C)) << c.name;
    }
    Bytes px(88 * 88 * 3, 0x3C);
    // A null stream, a zero length and four output channels are all refused as no picture.
    EXPECT_EQ(DecompressJPEGToPixels(nullptr, 10, px.data(), 88, 88, 3, 128, 128), kJPEGNoPicture);
    EXPECT_EQ(DecompressJPEGToPixels(reinterpret_cast<const char*>(good.data()), 0, px.data(), 88, 88, 3, 128, 128),
              kJPEGNoPicture);
    EXPECT_EQ(Decode(good, &px, 88, 88, 4), kJPEGNoPicture);

    // Every truncation fails cleanly: the stream always ends in EOI.
    for (size_t cut = 1; cut < good.size(); ++cut) {
        Bytes part(good.begin(), good.begin() + cut);
        int le = 0;
        // ASSERT stops at the first failing cut and prints its length.
        ASSERT_EQ(Decode(part, &px, 88, 88, 3, 128, &le), kJPEGCodecFailed) << cut;
        ASSERT_EQ(le, JERR_FILE_READ) << cut;
    }
    // px is still untouched after every truncation and the argument checks above.
    EXPECT_EQ(px, Bytes(88 * 88 * 3, 0x3C));
}

// The source hands over a short last block: streams of any length decode,
// whether given their own length or a longer staging buffer behind them.
TEST(JPEGDecode, StreamsOfAnyLengthDecode) {
    Bytes px(88 * 88 * 3);
    for (int quality : {10, 60, 99}) {
        // A height of 87 is not a multiple of 8 or 16. The 88×88 buffer leaves its last row
        // unwritten.
        Bytes jpg = Encode(Picture(88, 87), 88, 87, quality);
        // Lengths that are not multiples of 4096 force the source to hand over a short last block.
        EXPECT_NE(jpg.size() % 4096, 0u) << quality << " " << jpg.size();
        EXPECT_EQ(Decode(jpg, &px, 88, 88, 3), 0) << quality;
        Bytes staged = jpg;
        // Padding with 0xEE after EOI: the decoder must stop at EOI and ignore the bytes behind
        // it.
        staged.resize(49152, 0xEE);
        EXPECT_EQ(Decode(staged, &px, 88, 88, 3), 0) << quality;
    }
}

TEST(JPEGStream, OutputThatWouldNotFitFailsWithoutWritingPastTheBuffer) {
    Bytes rgb(88 * 88 * 3);
    // Noise at quality 99 compresses poorly, so the output needs far more than 5000 bytes.
    for (size_t k = 0; k < rgb.size(); ++k) rgb[k] = uint8_t(k * 2654435761u >> 17);  // noise
    // Only 5000 of the 20000 bytes are offered. Everything from 5000 on acts as a guard that must
    // keep its 0x5A.
    std::vector<char> buffer(20000, char(0x5A));
    uint32_t length = 0;
    int le = 0;
    EXPECT_EQ(CompressRGBToJPEG(rgb.data(), 88, 88, 88 * 3, buffer.data(), 5000, 99, &length, 0, nullptr, nullptr,
                                nullptr, &le),
              kJPEGCodecFailed);
    // Running out of room is reported as the library's write error, with length reset to 0.
    EXPECT_EQ(le, JERR_FILE_WRITE);
    EXPECT_EQ(length, 0u);
    for (size_t k = 5000; k < buffer.size(); ++k) ASSERT_EQ(buffer[k], char(0x5A)) << k;
    EXPECT_EQ(CompressRGBToJPEG(nullptr, 88, 88, 88 * 3, buffer.data(), 5000, 99, &length, 0, nullptr, nullptr,
                                nullptr),
              kJPEGNoPicture);
}

// Each test gets a new empty file opened as a settings file. fork is the handle WriteRGBToJFIF
// writes through; Close shuts it and returns the file's whole content.
struct BlockFixture : ::testing::Test {
    std::string path = FreshFolder() + "/block";
    int16_t fork = 0;
    void SetUp() override {
        WriteAll(path, Bytes{});
        FSRef ref = RefOf(path);
        // An ASSERT in SetUp ends the test before the body runs if the open fails.
        ASSERT_EQ(OpenAFileRef(&ref, &fork, 1, kFileKindSettings), 0);
    }
    Bytes Close() {
        EXPECT_EQ(VekCloseFile(fork), 0);
        return ReadAll(path);
    }
    static int32_t Word(const Bytes& b, size_t at) {
        // Reads a big-endian 32-bit word at the given offset.
        return int32_t((uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3]);
    }
};

TEST_F(BlockFixture, SettingsBlockCarriesFlagSizeAndLength) {
    Bytes rgb = Picture(10, 10);
    // The fifth argument 1 asks for the header block; the web test passes 0 for a bare stream.
    EXPECT_EQ(WriteRGBToJFIF(rgb.data(), 10, 10, fork, 1, 60, 0, nullptr, nullptr, nullptr), 0);
    Bytes b = Close();
    ASSERT_GE(b.size(), 16u);
    EXPECT_EQ(Word(b, 0), 1);
    EXPECT_EQ(Word(b, 4), 16);
    EXPECT_EQ(Word(b, 8), 16);
    // The fourth word must equal the number of bytes after the 16-byte header.
    ASSERT_EQ(size_t(Word(b, 12)), b.size() - 16);
    Bytes jpg(b.begin() + 16, b.end());
    // The embedded stream is byte-identical to a direct encode, so the writer adds nothing but the
    // header.
    EXPECT_EQ(jpg, Encode(rgb, 10, 10, 60));
    std::string out = filetest::Run("djpeg -verbose -outfile /dev/null " + Quote(Save(jpg, "block.jpg")) + " 2>&1");
    // The 10×10 source is stored 16×16.
    EXPECT_NE(out.find("width=16, height=16"), std::string::npos) << out;
}

TEST_F(BlockFixture, BareStreamForTheWebPage) {
    Bytes rgb = Picture(88, 88);
    EXPECT_EQ(WriteRGBToJFIF(rgb.data(), 88, 88, fork, 0, 80, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(Close(), Encode(rgb, 88, 88, 80));
}

TEST_F(BlockFixture, NoMemoryGivesTheEmptyBlock) {
    Bytes rgb = Picture(88, 88);
    // Every allocation after the first fails. The writer still reports success and leaves only a
    // zero word.
    MemoryFailAllocationAfter(1);
    EXPECT_EQ(WriteRGBToJFIF(rgb.data(), 88, 88, fork, 1, 60, 0, nullptr, nullptr, nullptr), 0);
    // Resets the failure injection before Close, so reading the file back is unaffected.
    MemoryFailAllocationAfter(0);
    EXPECT_EQ(Close(), (Bytes{0, 0, 0, 0}));
}

TEST_F(BlockFixture, NoPictureGivesTheEmptyBlockAndSaysSo) {
    EXPECT_EQ(WriteRGBToJFIF(nullptr, 88, 88, fork, 1, 60, 0, nullptr, nullptr, nullptr), kJPEGNoPicture);
    Bytes tooLong(255 * 65519 + 1);
    Bytes rgb = Picture(16, 16);
    EXPECT_EQ(WriteRGBToJFIF(rgb.data(), 16, 16, fork, 1, 60, int32_t(tooLong.size()), tooLong.data(), nullptr,
                             nullptr),
              kJPEGProfileTooLong);
    // Each of the two failed writes left four zero bytes, one after the other, giving eight.
    EXPECT_EQ(Close(), (Bytes{0, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
