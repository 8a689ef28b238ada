// Our writer followed by our reader gives back exactly what was written, at
// every depth and channel count the format holds, at odd sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "hostio_util.h"

namespace {

using hostio::MakeImage;

struct Size {
    int w, h;
};

// The sizes include a single pixel, odd and non-square shapes, a row 513 pixels long and a tall,
// thin image.
const Size kSizes[] = {{1, 1}, {3, 5}, {513, 2}, {2, 300}, {64, 64}};

// Gives names like "513x2", used both as the trace label and in the output file name.
std::string SizeName(const Size& s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

class RoundTrip : public ::testing::TestWithParam<std::tuple<std::string, int, int>> {};

TEST_P(RoundTrip, WriteThenReadIsExact) {
    const auto& [ext, depth, channels] = GetParam();
    const std::string dir = hostio::NewScratchDir();
    for (const Size& size : kSizes) {
        SCOPED_TRACE(SizeName(size));
        // The seed mixes size, depth and channels so that each combination gets different pixels;
        // for 3x5 at depth 8 with 1 channel it is 3*31+5+8+1 = 107.
        fh::Image img = MakeImage(size.w, size.h, channels, depth, uint32_t(size.w * 31 + size.h + depth + channels));
        const std::string path = dir + "/rt-" + SizeName(size) + ext;
        fh::IoStatus w = fh::WriteImage(path, img);
        // An assert ends this parameter at the first failed write, since reading would then have
        // nothing to compare.
        ASSERT_TRUE(w) << w.message;
        fh::Image back;
        fh::IoStatus r = fh::ReadImage(path, back);
        ASSERT_TRUE(r) << r.message;
        EXPECT_EQ(back.width, img.width);
        EXPECT_EQ(back.height, img.height);
        EXPECT_EQ(back.channels, img.channels);
        EXPECT_EQ(back.depth, img.depth);
        // The lengths are asserted first so that a size mismatch is reported as such rather than
        // as differing pixels.
        ASSERT_EQ(back.data.size(), img.data.size());
        EXPECT_TRUE(back.data == img.data) << "pixel data differs";
    }
    // Each size writes exactly one file, so any leftover temporary adds an entry and fails this
    // count.
    EXPECT_EQ(hostio::ListDir(dir).size(), std::size(kSizes)) << "stray files left beside the outputs";
}

// Builds the gtest name from the parameters, e.g. (".TIFF", 16, 3) gives "TIFF_d16_c3". The
// leading dot is dropped and other non-alphanumeric characters become '_', because test names may
// hold only letters, digits and underscores.
std::string ParamName(const ::testing::TestParamInfo<RoundTrip::ParamType>& info) {
    const auto& [ext, depth, channels] = info.param;
    std::string e = ext.substr(1);
    for (char& c : e)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return e + "_d" + std::to_string(depth) + "_c" + std::to_string(channels);
}

// 2 depths times 4 channel counts gives 8 PNG cases; 32-bit is left out here.
INSTANTIATE_TEST_SUITE_P(Png, RoundTrip,
                         ::testing::Combine(::testing::Values(std::string(".png")), ::testing::Values(8, 16),
                                            ::testing::Values(1, 2, 3, 4)),
                         ParamName);
// 2 extension spellings times 3 depths times 4 channel counts gives 24 cases, so ".tif" and
// ".TIFF" are both exercised, including 32-bit float.
INSTANTIATE_TEST_SUITE_P(Tiff, RoundTrip,
                         ::testing::Combine(::testing::Values(std::string(".tif"), std::string(".TIFF")),
                                            ::testing::Values(8, 16, 32), ::testing::Values(1, 2, 3, 4)),
                         ParamName);

// Every 16-bit host value 0..32768 survives a PNG and a TIFF round trip.
TEST(RoundTripValues, All16BitHostValues) {
    const std::string dir = hostio::NewScratchDir();
    fh::Image img;
    // One row of 32769 single-channel pixels gives each value 0..32768 its own pixel.
    img.allocate(32769, 1, 1, 16);
    for (uint32_t v = 0; v <= 32768; ++v) {
        uint16_t u = uint16_t(v);
        // The value is copied in native byte order at byte offset 2*v, matching the in-memory
        // layout the reader must return.
        std::memcpy(img.data.data() + 2 * v, &u, 2);
    }
    for (const char* ext : {".png", ".tif"}) {
        const std::string path = dir + "/all16" + ext;
        ASSERT_TRUE(fh::WriteImage(path, img));
        fh::Image back;
        fh::IoStatus r = fh::ReadImage(path, back);
        ASSERT_TRUE(r) << r.message;
        EXPECT_TRUE(back.data == img.data) << ext;
    }
}

// Floats are stored bit for bit: out-of-range, negative zero, infinities,
// NaN and denormals included (filters may produce any of them).
TEST(RoundTripValues, FloatTiffKeepsEveryBitPattern) {
    const std::string dir = hostio::NewScratchDir();
    const float special[] = {0.0f, -0.0f, 1.0f, -1.5f, 7.25f, 1e-40f, std::numeric_limits<float>::denorm_min(),
                             std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                             0.1f};
    fh::Image img;
    img.allocate(int32_t(std::size(special)), 1, 1, 32);
    // The bit patterns are copied rather than assigned. The comparison below is over bytes, so NaN
    // matches itself and -0.0 is kept apart from 0.0, which a float == would not do.
    std::memcpy(img.data.data(), special, sizeof special);
    const std::string path = dir + "/special.tif";
    ASSERT_TRUE(fh::WriteImage(path, img));
    fh::Image back;
    ASSERT_TRUE(fh::ReadImage(path, back));
    EXPECT_TRUE(back.data == img.data);
}

// Alpha is not premultiplied or otherwise touched: colour under zero alpha
// survives.
TEST(RoundTripValues, ColourUnderTransparentAlphaSurvives) {
    const std::string dir = hostio::NewScratchDir();
    for (int depth : {8, 16, 32}) {
        fh::Image img;
        img.allocate(2, 1, 4, depth);
        // This is the host's full scale at each depth: 255 at 8 bits, 32768 at 16 bits and 1.0 for
        // float, the same 16-bit ceiling as the test above.
        const double full = depth == 8 ? 255 : depth == 16 ? 32768 : 1.0;
        const double colour[4] = {full, full / 2, full / 4, 0};  // fully transparent, bright colour
        // Integer depths are floored to whole sample values, e.g. 255/2 = 127.5 is stored as 127.
        // Alpha is 0, so any premultiplication would zero the colour.
        for (int c = 0; c < 4; ++c) hostio::SetSample(img, 0, 0, c, depth == 32 ? colour[c] : std::floor(colour[c]));
        // The second pixel has all four channels at a third of full scale, e.g. 85 at 8 bits or
        // 10922 at 16 bits.
        for (int c = 0; c < 4; ++c) hostio::SetSample(img, 1, 0, c, depth == 32 ? full / 3 : std::floor(full / 3));
        for (const char* ext : {".png", ".tif"}) {
            // Float is written only as TIFF in this suite, so the PNG case is skipped at depth 32.
            if (depth == 32 && std::string(ext) == ".png") continue;
            const std::string path = dir + "/alpha" + std::to_string(depth) + ext;
            ASSERT_TRUE(fh::WriteImage(path, img));
            fh::Image back;
            ASSERT_TRUE(fh::ReadImage(path, back));
            EXPECT_TRUE(back.data == img.data) << depth << ext;
        }
    }
}

// The decoder is chosen by content: a PNG named .jpg, a TIFF named .png.
TEST(RoundTripValues, ReaderIgnoresTheFileName) {
    const std::string dir = hostio::NewScratchDir();
    fh::Image img = MakeImage(5, 4, 3, 8, 7);
    ASSERT_TRUE(fh::WriteImage(dir + "/a.png", img));
    ASSERT_TRUE(fh::WriteImage(dir + "/b.tif", img));
    // std::rename returns 0 on success; each file now has the other format's extension.
    ASSERT_EQ(std::rename((dir + "/a.png").c_str(), (dir + "/a.jpg").c_str()), 0);
    ASSERT_EQ(std::rename((dir + "/b.tif").c_str(), (dir + "/b.png").c_str()), 0);
    for (const char* name : {"/a.jpg", "/b.png"}) {
        fh::Image back;
        fh::IoStatus r = fh::ReadImage(dir + name, back);
        ASSERT_TRUE(r) << r.message;
        EXPECT_TRUE(back.data == img.data) << name;
    }
}

// Replacing an existing file works and keeps its permissions.
TEST(RoundTripValues, OverwriteReplacesAndKeepsMode) {
    const std::string dir = hostio::NewScratchDir();
    const std::string path = dir + "/out.png";
    ASSERT_TRUE(fh::WriteImage(path, MakeImage(3, 3, 1, 8, 1)));
    // The mode is changed between the two writes so the test can see whether the replacement keeps
    // it.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // The second image differs in size, channels and depth, so stale data from the first cannot
    // pass the comparison.
    fh::Image second = MakeImage(4, 2, 3, 16, 2);
    ASSERT_TRUE(fh::WriteImage(path, second));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Masking with 07777 keeps the permission and special bits and drops the file-type bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    fh::Image back;
    ASSERT_TRUE(fh::ReadImage(path, back));
    EXPECT_TRUE(back.data == second.data);
    // Only the final file may remain, with no temporary or backup beside it.
    EXPECT_EQ(hostio::ListDir(dir), std::vector<std::string>{"out.png"});
}

}  // namespace
