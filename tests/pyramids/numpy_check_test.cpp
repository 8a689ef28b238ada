// The engine's levels and a resample, checked by an independent numpy
// computation of the same definitions (tests/pyramids/pyramid_check.py).
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <string>

#include "Filter/pyramids/pyr_kernels.h"
#include "Filter/pyramids/pyr_resample.h"
#include "pyr_support.h"

namespace pyrtest {
namespace {

void WriteLevel(const PyramidDescriptor* p, int32_t level, const std::string& path) {
    // Dumps the level's raw bytes, exactly as LevelBytes returns them, for the numpy script to
    // read.
    const std::vector<uint8_t> bytes = LevelBytes(p, level);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A picture with gradients, edges and noise, so the lobes and clamps matter.
int32_t Picture(int32_t x, int32_t y, int32_t k, std::mt19937& rng) {
    // A sine-times-cosine field of 127.5 ± 90, with the phase shifted by channel k. A ±40
    // checkerboard of 37 × 23 blocks and noise of -10 … 10 are added, then the result is clamped
    // to 0 … 255.
    const double s = 127.5 + 90 * std::sin(x * 0.05 + k) * std::cos(y * 0.031 - k);
    const int32_t edge = ((x / 37 + y / 23) & 1) ? 40 : -40;
    return std::clamp(int32_t(s) + edge + int32_t(rng() % 21) - 10, 0, 255);
}

TEST_F(PyrTest, LevelsAndResampleAgreeWithNumpy) {
    const std::string dir = TEST_SCRATCH_DIR;
    // A fixed seed makes the written files the same on every run. The generator is consumed in row
    // order over the full 700 × 530, so changing the loop order changes the picture.
    std::mt19937 rng(42);
    ScopedPyramid rgba(&g), floats(&g), target(&g);
    ASSERT_EQ(TryToAllocatePyramid_new(rgba.get(), 700, 530, kPyrRGBA8Packed, 0), 1);
    ASSERT_EQ(TryToAllocatePyramid_new(floats.get(), 600, 515, kPyrRGBAFloat, 0), 1);
    for (int32_t y = 0; y < 530; ++y)
        for (int32_t x = 0; x < 700; ++x) {
            int32_t c[4];
            for (int k = 0; k < 4; ++k) c[k] = Picture(x, y, k, rng);
            set_pyramid_sample_point4(x, y, rgba.get(), 0, c[0], c[1], c[2], c[3]);
            // The float pyramid reuses the top-left 600 × 515 of the same samples, rescaled per
            // channel. Red spans -0.3 to about 2.33, and blue reaches 76500, above the 65535 that
            // float levels are held to.
            if (x < 600 && y < 515)
                set_pyramid_sample_point128bit_floats(x, y, floats.get(), 0, float(c[0]) / 97.0f - 0.3f,
                                                      float(c[1]) / 255.0f, float(c[2]) * 300.0f, 1.0f);
        }
    paint_mipmap_of_pyramid(rgba.get());
    paint_mipmap_of_pyramid(floats.get());
    WriteLevel(rgba.get(), 0, dir + "/pyr_rgba8_0.bin");
    WriteLevel(rgba.get(), 1, dir + "/pyr_rgba8_1.bin");
    WriteLevel(floats.get(), 0, dir + "/pyr_float_0.bin");
    WriteLevel(floats.get(), 1, dir + "/pyr_float_1.bin");

    ASSERT_EQ(TryToAllocatePyramid_new(target.get(), 88, 66, kPyrRGBA8Packed, 0), 1);
    // In top, left, bottom, right order: the whole 700 × 530 source and the whole 88 × 66 target.
    const Rect s{0, 0, 530, 700}, t{0, 0, 66, 88};
    ScalePyrNicely_TargetAlways4(rgba.get(), target.get(), &s, &t, 0.5f, &g);
    WriteLevel(target.get(), 0, dir + "/pyr_resampled.bin");
    // The weights and the level the engine uses; the check holds each to its
    // definition (the windowed sinc, log2) within the stated rounding.
    std::ofstream(dir + "/lanczos2048.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(storage->gaussianPyrTable2048), sizeof storage->gaussianPyrTable2048);
    // 700 / 88 is about 7.95, so the level written out is about 2.99 - 0.5 = 2.49. The 0.5 matches
    // the bias passed to the resample.
    const float level = log2approximation(700.0f / 88.0f) - 0.5f;

    // The widths, heights and file names here must match the allocations and WriteLevel calls
    // above, because the script reads the files by these descriptions.
    std::ofstream(dir + "/pyramid_check.json")
        << R"({"levels": [{"name": "pyr_rgba8", "format": 3, "width": 700, "height": 530},)"
        << R"({"name": "pyr_float", "format": 9, "width": 600, "height": 515}],)"
        << R"("resample": {"source": "pyr_rgba8_0.bin", "width": 700, "height": 530, "target": "pyr_resampled.bin",)"
        << R"("targetWidth": 88, "targetHeight": 66, "bias": 0.5, "level": )" << std::setprecision(9) << level << "}}";

    // The script's stderr is merged into the pipe, so its messages appear in the failure output.
    const std::string cmd = std::string("/usr/bin/python3 ") + GIMBALUX_SOURCE_DIR +
                            "/tests/pyramids/pyramid_check.py " + dir + " 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[512];
    while (fgets(buf, sizeof buf, pipe)) output += buf;
    // pclose returns the script's exit status; any nonzero exit fails the test, and the captured
    // output is shown with the failure.
    const int status = pclose(pipe);
    std::printf("%s", output.c_str());
    EXPECT_EQ(status, 0) << output;
}

}  // namespace
}  // namespace pyrtest
