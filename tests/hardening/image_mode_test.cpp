// An image mode that does not fit the planes and depth the host gives: the
// host does not offer it, the plug-ins refuse it at Start with the "bad image
// mode" alert and result 1, and pixel output never lands outside the planes
// and row it was given, whatever the mode says.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Filter/output/Output_a_Pixel.h"
#include "Filter/driver/driver.h"
#include "hardening/hardening_support.h"
#include "host/core/host.h"
#include "support/in_process.h"

namespace {

using namespace hardening;

// The six modes tried against every image layout; for each depth and channel count used here,
// exactly one of them is the layout's natural mode.
constexpr int16_t kModes[] = {plugInModeGrayScale, plugInModeRGBColor, plugInModeGray16,
                              plugInModeRGB48,     plugInModeRGB96,    plugInModeGray32};

// Picks the mode that fits an image. Three or more channels count as RGB, so 4 channels at 16 bits
// give plugInModeRGB48. Any depth other than 8 or 16 falls through to the 32-bit modes.
int16_t NaturalMode(int32_t channels, int32_t depth) {
    const bool rgb = channels >= 3;
    if (depth == 8) return rgb ? plugInModeRGBColor : plugInModeGrayScale;
    if (depth == 16) return rgb ? plugInModeRGB48 : plugInModeGray16;
    return rgb ? plugInModeRGB96 : plugInModeGray32;
}

TEST(ImageMode, PlugInsRefuseAModeThatDoesNotFitAtStart) {
    for (const char* product : {"Dapplix", "Rolvane"}) {
        std::string why;
        auto plugin = fh::Plugin::Load(ProductPlugin(product), "", &why);
        ASSERT_TRUE(plugin) << why;
        for (int32_t depth : {8, 16, 32}) {
            for (int32_t channels = 1; channels <= 4; ++channels) {
                fh::Image src;
                ASSERT_NO_THROW(fh::ReadImage(SmallImage(channels, depth), src));
                for (int16_t mode : kModes) {
                    // Only mismatched modes are wanted here, so each layout is tried with the
                    // other five modes.
                    if (mode == NaturalMode(channels, depth)) continue;
                    SCOPED_TRACE(std::string(product) + ", " + std::to_string(channels) + " channels at " +
                                 std::to_string(depth) + " bits, mode " + std::to_string(mode));
                    fh::FilterHost host;
                    ASSERT_TRUE(host.Setup(*plugin, src, nullptr, &why)) << why;
                    // The mode is overwritten after Setup, so the record now disagrees with the
                    // planes and depth the host laid out. Prepare must still succeed, because the
                    // refusal is expected at Start.
                    host.record().imageMode = mode;
                    ASSERT_EQ(host.CallSelector(*plugin, filterSelectorPrepare), noErr);
                    ::testing::internal::CaptureStderr();
                    const int16_t result = host.CallSelector(*plugin, filterSelectorStart);
                    const std::string said = ::testing::internal::GetCapturedStderr();
                    EXPECT_EQ(result, 1);
                    EXPECT_NE(said.find("alert \"bad image mode\": The host describes this image in a mode"),
                              std::string::npos)
                        << said;
                    // A refusal at Start must not leave any buffer the plug-in took from the host.
                    EXPECT_EQ(host.liveBuffers(), 0);
                    const FilterRecord& fr = host.record();
                    // An empty rect (bottom not below top) in both inRect and outRect means the
                    // plug-in asked for no rows before refusing.
                    EXPECT_TRUE(fr.inRect.bottom <= fr.inRect.top && fr.outRect.bottom <= fr.outRect.top)
                        << "rows were asked for after a refusal";
                }
            }
        }
    }
}

TEST(ImageMode, TheHostOffersOnlyModesItCanPresent) {
    // All runs share one output path.
    const std::string out = FreshFolder("modes") + "/out.png";
    for (int32_t depth : {8, 16}) {
        for (int32_t channels : {1, 3}) {
            const std::string in = SmallImage(channels, depth);
            for (int16_t mode : kModes) {
                SCOPED_TRACE(std::to_string(channels) + " channels at " + std::to_string(depth) + " bits, mode " +
                             std::to_string(mode));
                // The output is removed before each run so that the existence checks reflect only
                // this run.
                unlink(out.c_str());
                const Outcome o = RunHost("--plugin Dapplix --image-mode " + std::to_string(mode) + " " +
                                              Quote(in) + " " + Quote(out),
                                          {}, 20);
                // Only the natural mode may run and write. Every other mode must fail with the
                // host's own message and leave no output file.
                if (mode == NaturalMode(channels, depth)) {
                    EXPECT_EQ(o.exitCode, 0) << o.output;
                    EXPECT_TRUE(IsRegular(out));
                } else {
                    EXPECT_NE(o.exitCode, 0);
                    EXPECT_NE(o.output.find("cannot be presented as mode " + std::to_string(mode)),
                              std::string::npos)
                        << o.output;
                    EXPECT_FALSE(Exists(out));
                }
            }
        }
    }
}

// Pixel output straight onto a row of exactly the bytes the planes take,
// followed by guard bytes: every mode over every layout, on the host's row
// and on the dialog's proxy.
class OutputBounds : public testsupport::InProcess {};

TEST_F(OutputBounds, NothingIsWrittenPastThePlanesOfTheRow) {
    MakeTriangleWave(&g);
    Word(&g, kWordGlueMode) = 1;
    // The row is 5 pixels wide and is followed by 64 guard bytes.
    constexpr int32_t kWidth = 5, kGuard = 64;
    for (int32_t invocation : {kModeHostFiltering, kModeDialogPreview}) {
        for (int16_t depth : {int16_t(8), int16_t(16), int16_t(32)}) {
            for (int16_t planes = 1; planes <= 4; ++planes) {
                for (bool alpha : {false, true}) {
                    // Alpha needs at least one colour plane beside it, so a single plane never
                    // carries alpha.
                    if (alpha && planes == 1) continue;
                    for (int16_t mode : kModes) {
                        SCOPED_TRACE("invocation " + std::to_string(invocation) + ", " + std::to_string(planes) +
                                     " planes at " + std::to_string(depth) + ", alpha " + std::to_string(alpha) +
                                     ", mode " + std::to_string(mode));
                        Word(&g, kWordInvocationMode) = invocation;
                        fr.imageMode = mode;
                        fr.depth = depth;
                        fr.planes = planes;
                        fr.filterCase =
                            alpha ? filterCaseEditableTransparencyNoSelection : filterCaseFlatImageNoSelection;
                        // With transparency, the last plane is alpha and is left out of the
                        // layer's plane count.
                        fr.outLayerPlanes = alpha ? int16_t(planes - 1) : planes;
                        fr.inLoPlane = fr.outLoPlane = 0;
                        fr.inHiPlane = fr.outHiPlane = int16_t(planes - 1);
                        fr.outRect = fr.inRect = Rect{0, 0, 1, int16_t(kWidth)};
                        // Row bytes are exactly what the planes take, with no padding. For
                        // example, 5 pixels × 4 planes × 4 bytes at 32 bits give 80 bytes, so the
                        // guard starts at offset 80.
                        fr.inRowBytes = fr.outRowBytes = kWidth * planes * (depth / 8);
                        // The output is filled with 0xAB as a sentinel, and any guard byte that
                        // changes shows a write past the row.
                        std::vector<uint8_t> in(size_t(fr.inRowBytes) + kGuard, 0x11);
                        std::vector<uint8_t> out(size_t(fr.outRowBytes) + kGuard, 0xAB);
                        fr.inData = in.data();
                        fr.outData = out.data();
                        CalcTemporaryDimensions(&g, &fr.outRect, 1);
                        for (int32_t x = 0; x < kWidth; ++x) {
                            // Four components are enough for any mode, including RGB with alpha,
                            // so the mode alone decides how many are written.
                            float colour[4] = {0.9f, 0.2f, 0.4f, 0.7f};
                            Output_a_Pixel_core(x, 0, colour, &g, nullptr);
                        }
                        // Only the guard bytes are checked, not what landed inside the row.
                        for (int32_t k = 0; k < kGuard; ++k)
                            ASSERT_EQ(out[size_t(fr.outRowBytes) + k], 0xAB) << "written past the row at +" << k;
                    }
                }
            }
        }
    }
}

}  // namespace
