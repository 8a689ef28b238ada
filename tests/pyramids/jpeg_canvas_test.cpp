// The preview codec over canvases: streams read back by djpeg, decoding
// into a canvas, and the settings-file preview block.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "Filter/files/PreviewCompressPyr.h"
#include "platform/files/catalog.h"
#include "pyr_support.h"
#include "support/djpeg.h"

using namespace pyrtest;

namespace {

// Every scratch file from this suite goes under TEST_SCRATCH_DIR with the prefix "jpegcanvas-", so
// it can be told apart from other suites' files in the same directory.
std::string Scratch(const std::string& name) { return std::string(TEST_SCRATCH_DIR) + "/jpegcanvas-" + name; }


class JpegCanvas : public PyrTest {
protected:
    // Allocates a w × h RGBA8 canvas. Red rises with x, green with y, blue is 128 and alpha 255;
    // at w = 88, column 44 has red 44 * 255 / 88 = 127. A failed ASSERT here returns only from
    // this helper, so the test body goes on running.
    void Gradient(PyramidDescriptor* p, int32_t w, int32_t h) {
        ASSERT_TRUE(TryToAllocateCanvas_new(p, w, h, kPyrRGBA8Packed, 0));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) set_pyramid_sample_point4(x, y, p, 0, x * 255 / w, y * 255 / h, 128, 255);
    }
};

TEST_F(JpegCanvas, StreamDecodesLikeTheCanvasAndBackIntoOne) {
    ScopedPyramid canvas(&g);
    Gradient(canvas.get(), 88, 88);
    // Six bytes per pixel is far more room than a quality-80 stream of this size needs; length
    // receives the byte count actually written.
    std::vector<char> buffer(88 * 88 * 6);
    uint32_t length = 0;
    Rect r{0, 0, 88, 88};
    // A return of 0 is success; the 80 is the quality.
    ASSERT_EQ(CompressJPEG(canvas.get(), &r, buffer.data(), int32_t(buffer.size()), 80, 0, &length, 0, nullptr,
                           nullptr, nullptr),
              0);
    ASSERT_GT(length, 0u);
    int32_t w = 0, h = 0;
    // Only the first length bytes are handed to djpeg. The decoded result is packed RGB, three
    // bytes per pixel, indexed (y * 88 + x) * 3 + k.
    const std::vector<uint8_t> decoded =
        testsupport::DjpegDecode(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length),
                                 std::string(TEST_ARTIFACTS_DIR) + "/jpeg-canvas-gradient-88-q80.jpg", &w, &h);
    ASSERT_EQ(w, 88);
    ASSERT_EQ(h, 88);
    double diff = 0;
    for (int32_t y = 0; y < 88; ++y)
        for (int32_t x = 0; x < 88; ++x) {
            int32_t c[4];
            get_pyramid_sample_pointColorcall(x, y, canvas.get(), 0, &c[0], &c[1], &c[2], &c[3]);
            // Only red, green and blue are compared; the stream carries no alpha.
            for (int32_t k = 0; k < 3; ++k) diff += std::abs(c[k] - decoded[(size_t(y) * 88 + x) * 3 + k]);
        }
    EXPECT_LT(diff / (88 * 88 * 3), 3.0);  // a smooth picture survives quality 80

    // Decoding into a fresh canvas gives exactly what djpeg gives, alpha opaque.
    ScopedPyramid back(&g);
    ASSERT_TRUE(TryToAllocateCanvas_new(back.get(), 88, 88, kPyrRGBA8Packed, 0));
    // The same rectangle and the exact stream length are given back to the decoder.
    ASSERT_EQ(DecompressJPEG(back.get(), &r, buffer.data(), int32_t(length)), 0);
    // A 5 × 7 stride samples the canvas; every sampled pixel must equal djpeg's output exactly,
    // not just be close to it.
    for (int32_t y = 0; y < 88; y += 7)
        for (int32_t x = 0; x < 88; x += 5) {
            int32_t c[4];
            get_pyramid_sample_pointColorcall(x, y, back.get(), 0, &c[0], &c[1], &c[2], &c[3]);
            for (int32_t k = 0; k < 3; ++k) ASSERT_EQ(c[k], decoded[(size_t(y) * 88 + x) * 3 + k]);
            ASSERT_EQ(c[3], 255);
        }
}

TEST_F(JpegCanvas, SmallCanvasIsSixteenSquareWithItsEdgeRepeated) {
    ScopedPyramid canvas(&g);
    Gradient(canvas.get(), 10, 10);
    // The buffer is sized for a 16 × 16 image, because the encoder writes that size for this 10 ×
    // 10 rectangle.
    std::vector<char> buffer(16 * 16 * 6);
    uint32_t length = 0;
    Rect r{0, 0, 10, 10};
    ASSERT_EQ(CompressJPEG(canvas.get(), &r, buffer.data(), int32_t(buffer.size()), 99, 0, &length, 0, nullptr,
                           nullptr, nullptr),
              0);
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> decoded = testsupport::DjpegDecode(
        std::vector<uint8_t>(buffer.begin(), buffer.begin() + length), Scratch("small.jpg"), &w, &h);
    // The stream's size is 16 × 16, not the 10 × 10 of the rectangle.
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    // Column 15 repeats column 9 (within the codec's rounding).
    EXPECT_NEAR(decoded[(5 * 16 + 15) * 3], decoded[(5 * 16 + 9) * 3], 6);
}

TEST_F(JpegCanvas, RefusalsAndTheSettingsBlock) {
    ScopedPyramid empty(&g);
    Rect r{0, 0, 8, 8};
    char buf[16];
    uint32_t length = 0;
    // A null canvas and a canvas that was never allocated are both refused with 1. Because the
    // call is refused, the small 16-byte buffer never has to hold a stream.
    EXPECT_EQ(CompressJPEG(nullptr, &r, buf, 16, 60, 0, &length, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(CompressJPEG(empty.get(), &r, buf, 16, 60, 0, &length, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(DecompressJPEG(empty.get(), &r, buf, 16), 1);

    // The settings-file block: 1, w, h, N, then N bytes of JPEG.
    ScopedPyramid canvas(&g);
    Gradient(canvas.get(), 88, 88);
    const std::string path = Scratch("block.bin");
    // Creates the file, or truncates it, so a ref can be made to it and each run starts from zero
    // bytes.
    std::ofstream(path).close();
    FSRef ref{};
    ASSERT_EQ(FSPathMakeRef(path.c_str(), &ref), 0);
    int16_t fork = 0;
    ASSERT_EQ(OpenAFileRef(&ref, &fork, 1, kFileKindSettings), 0);
    // The three writes to the same fork land back to back. The size and offset checks below rely
    // on that order: full block, full block, then empty block.
    EXPECT_EQ(WritePyrToJFIF(canvas.get(), fork, 1, 60, 0, nullptr, nullptr, nullptr), 0);
    // A canvas of a host without a buffer suite writes the same block.
    PyramidDescriptor unbound = canvas.d;
    unbound.bufferProcs = nullptr;
    EXPECT_EQ(WritePyrToJFIF(&unbound, fork, 1, 60, 0, nullptr, nullptr, nullptr), 0);
    // A canvas without pixels writes the empty block and answers 2.
    EXPECT_EQ(WritePyrToJFIF(empty.get(), fork, 1, 60, 0, nullptr, nullptr, nullptr), 2);
    ASSERT_EQ(VekCloseFile(fork), 0);

    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Reads a big-endian 32-bit word at the given byte offset.
    auto word = [&](size_t at) {
        return int32_t(uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
                       bytes[at + 3]);
    };
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(word(0), 1);
    EXPECT_EQ(word(4), 88);
    EXPECT_EQ(word(8), 88);
    const int32_t n = word(12);
    // The file holds two full blocks, each a 16-byte header plus n bytes of JPEG, then the 4-byte
    // empty block. With n = 1000 that is 2 * 1016 + 4 = 2036 bytes.
    ASSERT_EQ(bytes.size(), size_t(2 * (16 + n) + 4));
    // The JPEG data begins with the start-of-image marker FF D8.
    EXPECT_EQ(bytes[16], 0xFF);
    EXPECT_EQ(bytes[17], 0xD8);
    // The block written from the unbound copy must match the first block byte for byte.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 16 + n, bytes.begin() + 16 + n));
    EXPECT_EQ(word(size_t(2 * (16 + n))), 0);  // the empty block
}

}  // namespace
