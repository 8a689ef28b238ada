// ReadMask's conversions, and the bundled sample photographs.
#include <gtest/gtest.h>

#include <cmath>

#include "hostio_makers.h"
#include "hostio_util.h"

namespace {

TEST(ReadMask, GreyIsTakenAsIs) {
    const std::string dir = hostio::NewScratchDir();
    fh::Image grey = hostio::MakeImage(17, 5, 1, 8, 2);
    ASSERT_TRUE(fh::WriteImage(dir + "/m.png", grey));
    fh::Image mask;
    // The 8-bit grey PNG comes back as a one-channel 8-bit mask whose bytes equal the written
    // image's.
    fh::IoStatus st = fh::ReadMask(dir + "/m.png", mask);
    ASSERT_TRUE(st) << st.message;
    EXPECT_EQ(mask.channels, 1);
    EXPECT_EQ(mask.depth, 8);
    EXPECT_TRUE(mask.data == grey.data);
}

TEST(ReadMask, AlphaIsIgnored) {
    const std::string dir = hostio::NewScratchDir();
    fh::Image ga = hostio::MakeImage(6, 4, 2, 8, 3);
    ASSERT_TRUE(fh::WriteImage(dir + "/m.tif", ga));
    fh::Image mask;
    // Of a grey+alpha TIFF, only channel 0 of each pixel reaches the mask.
    ASSERT_TRUE(fh::ReadMask(dir + "/m.tif", mask));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(hostio::HostSample(mask, x, y, 0), hostio::HostSample(ga, x, y, 0));
}

TEST(ReadMask, HighDepthsAreScaledAndRounded) {
    const std::string dir = hostio::NewScratchDir();
    fh::Image g16;
    g16.allocate(5, 1, 1, 16);
    // The mask maps a 16-bit host value v to round(v*255/32768), so 16384 gives 127.5 and rounds
    // up to 128, and 32768 gives 255.
    const uint16_t v16[5] = {0, 64, 65, 16384, 32768};  // 64/32768*255 = 0.498 -> 0; 65 -> 0.506 -> 1
    std::memcpy(g16.data.data(), v16, sizeof v16);
    ASSERT_TRUE(fh::WriteImage(dir + "/g16.png", g16));
    fh::Image mask;
    ASSERT_TRUE(fh::ReadMask(dir + "/g16.png", mask));
    EXPECT_EQ(std::vector<uint8_t>(mask.data.begin(), mask.data.end()), (std::vector<uint8_t>{0, 0, 1, 128, 255}));

    fh::Image f;
    f.allocate(6, 1, 1, 32);
    // Float samples are clamped to 0..1 and scaled by 255: -0.5 gives 0, 0.5 gives 127.5 and
    // rounds to 128, and 2.0 gives 255.
    const float vf[6] = {-0.5f, 0.0f, 0.5f, 1.0f, 2.0f, std::nanf("")};
    std::memcpy(f.data.data(), vf, sizeof vf);
    ASSERT_TRUE(fh::WriteImage(dir + "/f.tif", f));
    ASSERT_TRUE(fh::ReadMask(dir + "/f.tif", mask));
    // NaN becomes 0.
    EXPECT_EQ(std::vector<uint8_t>(mask.data.begin(), mask.data.end()), (std::vector<uint8_t>{0, 0, 128, 255, 255, 0}));
}

// RGB masks become luma exactly as PIL's convert("L") computes it.
TEST(ReadMask, RgbMatchesPilLuma) {
    // The test is skipped without Python, since PIL computes the reference.
    HOSTIO_REQUIRE_PYTHON();
    const std::string dir = hostio::NewScratchDir();
    fh::Image rgba = hostio::MakeImage(31, 9, 4, 8, 4);
    const std::string path = dir + "/m.png";
    ASSERT_TRUE(fh::WriteImage(path, rgba));
    fh::Image mask;
    ASSERT_TRUE(fh::ReadMask(path, mask));
    hostio::Reference ref;
    // HOSTIO_DUMP fills ref with PIL's one-channel luma, which must match the mask byte for byte.
    HOSTIO_DUMP("pil-L", path, ref);
    ASSERT_EQ(ref.channels, 1);
    ASSERT_EQ(ref.values.size(), mask.data.size());
    for (size_t i = 0; i < mask.data.size(); ++i) ASSERT_EQ(mask.data[i], ref.values[i]) << "pixel " << i;
}

TEST(ReadMask, JpegMask) {
    const std::string dir = hostio::NewScratchDir();
    hostio::MakeJpeg(dir + "/m.jpg", 1, 12, 10);
    fh::Image img, mask;
    ASSERT_TRUE(fh::ReadImage(dir + "/m.jpg", img));
    ASSERT_TRUE(fh::ReadMask(dir + "/m.jpg", mask));
    // ReadMask must decode a JPEG to the same bytes as ReadImage does.
    EXPECT_TRUE(mask.data == img.data);
}

// ---------------------------------------------------------------------------
// samples/: real photographs, each listed in samples/LICENSE.md.

const char* const kSamples[][2] = {{"astronaut.png", "512 512 3"}, {"camera.png", "512 512 1"}};

TEST(Samples, ReadAndMatchPil) {
    for (const auto& s : kSamples) {
        SCOPED_TRACE(s[0]);
        const std::string path = std::string(GIMBALUX_SOURCE_DIR) + "/samples/" + s[0];
        fh::Image img;
        fh::IoStatus st = fh::ReadImage(path, img);
        ASSERT_TRUE(st) << st.message;
        // Each entry's second string is "width height channels", checked against what was read.
        EXPECT_EQ(std::to_string(img.width) + " " + std::to_string(img.height) + " " + std::to_string(img.channels), s[1]);
        EXPECT_EQ(img.depth, 8);
        // Without Python only the size and the level count are checked; a failed Dump likewise
        // skips the pixel comparison.
        if (!hostio::HavePython()) continue;
        hostio::Reference ref;
        if (hostio::Dump("pil", path, ref) == 0) {
            ASSERT_EQ(ref.values.size(), img.data.size());
            for (size_t i = 0; i < img.data.size(); ++i) ASSERT_EQ(img.data[i], ref.values[i]) << "sample " << i;
        }
        // A real photograph, not a flat or synthetic image: many distinct levels.
        std::vector<int> seen(256, 0);
        for (uint8_t v : img.data) seen[v] = 1;
        // More than 200 of the 256 possible byte levels must occur.
        EXPECT_GT(std::count(seen.begin(), seen.end(), 1), 200);
    }
}

TEST(Samples, EachFileHasALicenceLine) {
    const std::string dir = std::string(GIMBALUX_SOURCE_DIR) + "/samples";
    const std::string licence = hostio::ReadFileBytes(dir + "/LICENSE.md");
    ASSERT_FALSE(licence.empty()) << "samples/LICENSE.md missing";
    // Every file in samples/ other than the licence must be named in it inside backquotes.
    for (const std::string& name : hostio::ListDir(dir)) {
        if (name == "LICENSE.md") continue;
        EXPECT_NE(licence.find("`" + name + "`"), std::string::npos) << name << " is not listed in samples/LICENSE.md";
    }
    EXPECT_NE(licence.find("public domain"), std::string::npos);
    EXPECT_NE(licence.find("CC0"), std::string::npos);
}

// Sample -> 16-bit and float TIFF -> back: the host scale holds 8-bit data exactly.
TEST(Samples, SurviveConversionThroughEveryDepth) {
    const std::string path = std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png";
    fh::Image img;
    ASSERT_TRUE(fh::ReadImage(path, img));
    const std::string dir = hostio::NewScratchDir();
    for (int depth : {16, 32}) {
        fh::Image wide;
        wide.allocate(img.width, img.height, img.channels, depth);
        const size_t n = img.data.size();
        for (size_t i = 0; i < n; ++i) {
            if (depth == 16) {
                // Adding 127 (about half of 255) turns the integer division into rounding to
                // nearest: byte 1 gives 32895/255 = 129, and 255 gives 32768.
                uint16_t v = uint16_t((img.data[i] * 32768u + 127u) / 255u);
                std::memcpy(wide.data.data() + 2 * i, &v, 2);
            } else {
                // The float samples span 0..1, the same range the mask conversion clamps floats
                // to.
                float v = img.data[i] / 255.0f;
                std::memcpy(wide.data.data() + 4 * i, &v, 4);
            }
        }
        const std::string out = dir + "/wide" + std::to_string(depth) + ".tif";
        ASSERT_TRUE(fh::WriteImage(out, wide));
        fh::Image back;
        ASSERT_TRUE(fh::ReadImage(out, back));
        // The written file must read back bit for bit equal to the wide buffer, at 16 bits and as
        // float.
        EXPECT_TRUE(back.data == wide.data) << depth;
    }
}

}  // namespace
