// Rolvane's tone maps and row routine in-process: the maps against their
// closed form, each source route (host row, preview proxy, export canvas),
// the row counters and the failures of a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "Filter/output/Output_a_Pixel.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyramids.h"
#include "rolvane_support.h"

using namespace rolvane;

namespace {

// The map a wave makes, in double precision: entry i is the low byte of
// trunc(127.5 (a sin(f (2 pi i / 255 - pi - p)) + o) + 127.5).
double ClosedForm(int32_t i, double f, double p, double o, double a) {
    // theta sweeps from -pi at i = 0 to pi at i = 255, so each frequency unit makes one full sine
    // period across the map. With the factory wave, i = 0 gives 127.5 and i = 64 gives about
    // 0.002.
    const double theta = 2.0 * M_PI * i / 255.0 - M_PI;
    return 127.5 * (a * std::sin(f * (theta - p)) + o) + 127.5;
}

struct WaveCase {
    const char* name;
    // Phase is read in hundredths of pi, and offset and amplitude in hundredths, as the
    // conversions at the call sites show.
    int32_t frequency, phase, offset, amplitude;
};

TEST(ToneMaps, EntriesEqualTheirClosedForm) {
    const WaveCase cases[] = {
        {"factory", 1, 0, 0, 100},
        {"quarter phase, offset, smaller amplitude", 3, 50, 20, 60},
        {"negative phase", 2, -100, -30, 70},
        {"past the byte: wraps", 2, 0, 50, 100},
        {"highest frequency", 25, 13, 0, 100},
    };
    InProcess ip;
    for (const WaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t ch = 0; ch < 3; ++ch) {
            // Every channel gets the same wave, so all three maps of a case are checked against
            // one closed form.
            ip.W(WaveWord(ch, kWaveFrequency)) = c.frequency;
            ip.W(WaveWord(ch, kWavePhase)) = c.phase;
            ip.W(WaveWord(ch, kWaveOffset)) = c.offset;
            ip.W(WaveWord(ch, kWaveAmplitude)) = c.amplitude;
        }
        TMaps maps{};
        BuildToneMaps(&ip.g, &maps);
        EXPECT_EQ(maps.built, 1);
        int32_t boundary = 0;
        for (int32_t i = 0; i < 256; ++i) {
            const double v = ClosedForm(i, c.frequency, c.phase * M_PI / 100.0, c.offset / 100.0, c.amplitude / 100.0);
            // Values past 255 wrap to their low byte. In the "wraps" case the peak is 127.5 × 1.5
            // + 127.5 = 318.75, which truncates to 318 and keeps 62.
            const int32_t expected = int32_t(std::trunc(v)) & 0xFF;
            for (int32_t ch = 0; ch < 3; ++ch) {
                if (maps.map[ch][i] == expected) continue;
                // Single-precision steps may land on the other side of an
                // integer only where the exact value is next to one.
                const double gap = std::fabs(v - std::round(v));
                // Only entries within 2e-4 of an integer may differ; any other mismatch fails the
                // case.
                EXPECT_LT(gap, 2e-4) << "entry " << i << " is " << int(maps.map[ch][i]) << ", closed form " << v;
                ++boundary;
            }
        }
        // The count runs over all three channels and all 256 entries of one case, so at most six
        // near-integer flips are tolerated per wave.
        EXPECT_LE(boundary, 6);
    }
}

TEST(ToneMaps, FactoryMapsRunOneSinePeriod) {
    InProcess ip;
    TMaps maps{};
    BuildToneMaps(&ip.g, &maps);
    // Traced through the closed form, entry 127 sits at theta = -pi/255 and gives 127.5 − 1.57 ≈
    // 125.93, so 125. Entry 128 mirrors it at about 129.07. Entries 63 and 64 fall at the trough
    // and 191 and 192 at the peak.
    const std::pair<int32_t, int32_t> points[] = {{0, 127}, {63, 0}, {64, 0}, {127, 125}, {128, 129},
                                                  {191, 254}, {192, 254}, {255, 127}};
    for (int32_t ch = 0; ch < 3; ++ch) {
        for (auto [i, v] : points) EXPECT_EQ(maps.map[ch][i], v) << "channel " << ch << " entry " << i;
    }
}

TEST(ToneMaps, FrequencyZeroIsTheIdentity) {
    InProcess ip;
    ip.W(WaveWord(1, kWaveFrequency)) = 0;
    ip.W(WaveWord(1, kWaveOffset)) = 40;  // ignored without a frequency
    TMaps maps{};
    BuildToneMaps(&ip.g, &maps);
    for (int32_t i = 0; i < 256; ++i) EXPECT_EQ(maps.map[1][i], i);
    // Only channel 1's words change, so channel 0 keeps its factory wave, whose entry 64 is the
    // trough value 0.
    EXPECT_EQ(maps.map[0][64], 0);  // the others keep their sine
}

// One row of a small document rendered by ProcessImage.
class RowRoutine : public ::testing::Test {
protected:
    static constexpr int32_t kWidth = 6, kHeight = 4;

    // Builds a whole-document 6 × 4 request of the given mode, depth and planes, with zeroed
    // input, sentinel output and the row and column range set to everything.
    void Document(int16_t mode, int16_t depth, int16_t planes) {
        FilterRecord& fr = ip.fr;
        fr.imageMode = mode;
        fr.depth = depth;
        fr.planes = planes;
        fr.inLoPlane = fr.outLoPlane = 0;
        fr.inHiPlane = fr.outHiPlane = int16_t(planes - 1);
        // Rect is listed top, left, bottom, right.
        fr.filterRect = fr.inRect = fr.outRect = Rect{0, 0, kHeight, kWidth};
        fr.filterCase = filterCaseFlatImageNoSelection;
        const int32_t bytes = depth / 8;
        // Samples are interleaved: a row is 18 bytes for 8-bit RGB, 36 for 16-bit and 72 for
        // 32-bit floats.
        rowBytes = kWidth * planes * bytes;
        in.assign(size_t(rowBytes) * kHeight, 0);
        // 0xEE marks output bytes that were never written, which the no-write tests count.
        out.assign(size_t(rowBytes) * kHeight, 0xEE);
        fr.inData = in.data();
        fr.outData = out.data();
        fr.inRowBytes = fr.outRowBytes = rowBytes;
        ip.g.firstRow = ip.g.firstColumn = 0;
        ip.g.lastRow = kHeight - 1;
        ip.g.lastColumn = kWidth - 1;
        ip.g.maskLastRow = kHeight - 1;
    }
    void Identity() {
        for (int32_t ch = 0; ch < 3; ++ch) ip.W(WaveWord(ch, kWaveFrequency)) = 0;
    }
    // A different map on every channel: red the identity, green the factory
    // sine, blue a faster, shifted, smaller one.
    static constexpr WaveCase kWaves[3] = {{"red", 0, 0, 0, 100}, {"green", 1, 0, 0, 100}, {"blue", 2, 37, 20, 60}};
    void DistinctWaves() {
        for (int32_t ch = 0; ch < 3; ++ch) {
            ip.W(WaveWord(ch, kWaveFrequency)) = kWaves[ch].frequency;
            ip.W(WaveWord(ch, kWavePhase)) = kWaves[ch].phase;
            ip.W(WaveWord(ch, kWaveOffset)) = kWaves[ch].offset;
            ip.W(WaveWord(ch, kWaveAmplitude)) = kWaves[ch].amplitude;
        }
        // Clearing the built flag lets the next ProcessImage call build the maps from these words;
        // the failure test shows the flag going from 0 to 1 there.
        ip.storage->maps.built = 0;
    }
    // Entry v of channel ch's map from the closed form; the inputs are chosen
    // away from integers, where single precision could fall either way.
    static int32_t Mapped(int32_t ch, int32_t v) {
        const WaveCase& w = kWaves[ch];
        if (w.frequency == 0) return v;
        const double x = ClosedForm(v, w.frequency, w.phase * M_PI / 100.0, w.offset / 100.0, w.amplitude / 100.0);
        // Every test input is kept at least 1e-3 from an integer, where the single-precision map
        // and this double-precision value truncate to the same byte.
        EXPECT_GT(std::fabs(x - std::round(x)), 1e-3) << "channel " << ch << " entry " << v << " is " << x;
        return int32_t(std::trunc(x)) & 0xFF;
    }

    InProcess ip;
    std::vector<uint8_t> in, out;
    int32_t rowBytes = 0;
};

TEST_F(RowRoutine, HostRowIsMappedChannelByChannel) {
    Document(plugInModeRGBColor, 8, 3);
    DistinctWaves();
    // The bytes wrap, so index 7 gets 287, stored as 31. Only the first row is filled because the
    // host hands over this one row at the start of the buffer.
    for (size_t i = 0; i < size_t(rowBytes); ++i) in[i] = uint8_t(40 * i + 7);
    ip.g.renderRow = 2;  // the host's buffer holds just this row
    ProcessImage(&ip.g, &ip.storage->maps);
    ASSERT_EQ(ip.g.result, noErr);
    // Samples are interleaved, so byte i belongs to channel i % 3.
    for (size_t i = 0; i < size_t(rowBytes); ++i) EXPECT_EQ(out[i], Mapped(int32_t(i % 3), in[i])) << i;
}

TEST_F(RowRoutine, GreyRunsThroughAllThreeMapsAndIsReduced) {
    Document(plugInModeGrayScale, 8, 1);
    DistinctWaves();
    for (int32_t x = 0; x < kWidth; ++x) in[x] = uint8_t(37 * x + 11);
    ProcessImage(&ip.g, &ip.storage->maps);
    for (int32_t x = 0; x < kWidth; ++x) {
        const int32_t v = in[x];
        // The weights add to 255 and the sum is shifted right by 8, so three maps each giving 100
        // reduce to 25500 >> 8 = 99.
        EXPECT_EQ(out[x], (77 * Mapped(0, v) + 150 * Mapped(1, v) + 28 * Mapped(2, v)) >> 8) << x;
    }
}

TEST_F(RowRoutine, PreviewReadsItsRowFromTheWholeProxy) {
    Document(plugInModeRGBColor, 8, 3);
    Identity();
    ip.W(kWordInvocationMode) = kModeDialogPreview;
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(7 * i + 3);
    // The loop calls ProcessImage once for each of the four rows, so every row of the proxy is
    // compared below.
    for (int32_t row = 0; row < kHeight; ++row) {
        ip.g.renderRow = row;
        ProcessImage(&ip.g, &ip.storage->maps);
    }
    // No selection: the preview shows the effect's colour, here the source.
    EXPECT_EQ(out, in);
}

TEST_F(RowRoutine, SixteenBitGoesThroughTheInterpolatedMap) {
    Document(plugInModeRGB48, 16, 3);
    DistinctWaves();
    auto* src = reinterpret_cast<uint16_t*>(in.data());
    // Each channel its own value: (v, v + 4000, v + 9000), kept within 0 … 32768.
    const uint16_t values[] = {0, 127, 128, 20000, 23700, 32768};
    // At x = 5 every channel starts at 32768, and at x = 4 blue reaches 32700, so both the top of
    // the range and the clamp are exercised.
    auto value = [&](int32_t x, int32_t ch) { return std::min(int32_t(values[x]) + (ch == 1 ? 4000 : ch == 2 ? 9000 : 0), 32768); };
    for (int32_t x = 0; x < kWidth; ++x)
        for (int32_t ch = 0; ch < 3; ++ch) src[3 * x + ch] = uint16_t(value(x, ch));
    ProcessImage(&ip.g, &ip.storage->maps);
    const auto* dst = reinterpret_cast<const uint16_t*>(out.data());
    for (int32_t x = 0; x < kWidth; ++x) {
        for (int32_t ch = 0; ch < 3; ++ch) {
            const int32_t v = value(x, ch);
            // Between entries v >> 7 and the next, by v & 127; the top clamps to entry 255.
            const int32_t i = std::min(v >> 7, 255), f = v > 32767 ? 0 : v & 127;
            EXPECT_EQ(dst[3 * x + ch], Mapped(ch, i) * (128 - f) + Mapped(ch, std::min(i + 1, 255)) * f)
                << x << " channel " << ch;
        }
    }
}

TEST_F(RowRoutine, FloatSourcesAreClampedAndMappedOnTheSixteenBitScale) {
    Document(plugInModeRGB96, 32, 3);
    Identity();
    auto* src = reinterpret_cast<float*>(in.data());
    const float values[] = {-0.25f, 0.0f, 0.5f, 0.99609375f, 1.0f, std::nanf("")};
    // With identity maps, 0.5 becomes 16384, which is entry 128 with no fraction: 128 × 128 =
    // 16384, back to 0.5. Values below zero and NaN come out as 0, and 1.0 stops at entry 255.
    const float expected[] = {0.0f, 0.0f, 0.5f, 0.99609375f, 0.99609375f, 0.0f};  // 32640 / 32768 at most
    for (int32_t x = 0; x < kWidth; ++x) src[3 * x] = src[3 * x + 1] = src[3 * x + 2] = values[x];
    ProcessImage(&ip.g, &ip.storage->maps);
    const auto* dst = reinterpret_cast<const float*>(out.data());
    for (int32_t x = 0; x < kWidth; ++x) {
        for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(dst[3 * x + k], expected[x]) << x;
    }
}

TEST_F(RowRoutine, ExportReadsTheCanvasBeforeOverwritingIt) {
    struct Case {
        const char* name;
        int16_t mode, depth;
        int32_t format;
    };
    const Case cases[] = {
        {"8-bit", plugInModeRGBColor, 8, kPyrRGBA8Packed},
        {"16-bit", plugInModeRGB48, 16, kPyrRGBA16},
        {"32-bit", plugInModeRGB96, 32, kPyrRGBAFloat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document(c.mode, c.depth, 3);
        DistinctWaves();
        ip.W(kWordInvocationMode) = kModeExportRendering;
        PyramidDescriptor canvas{};
        InitPyramidProcs(&canvas, &ip.g);
        ASSERT_TRUE(TryToAllocatePyramid_new(&canvas, kWidth, kHeight, c.format, 0));
        // ProcessImage is expected to read row 3 from this canvas and write its mapped values back
        // into the same canvas.
        ip.storage->exportTarget = &canvas;
        const int32_t row = 3;
        // Channel ch of pixel x holds 45x + 13ch + 3 (on the 8-bit scale).
        auto v8 = [](int32_t x, int32_t ch) { return 45 * x + 13 * ch + 3; };
        for (int32_t x = 0; x < kWidth; ++x) {
            const int32_t r = v8(x, 0), g = v8(x, 1), b = v8(x, 2);
            if (c.depth == 8) set_pyramid_sample_point4(x, row, &canvas, 0, r, g, b, 255);
            // The 16-bit canvas uses 128 times the 8-bit scale with opaque alpha 32768, and the
            // float canvas uses 1/256 of it, so one Mapped value predicts all three formats.
            if (c.depth == 16) set_pyramid_sample_point64bit(x, row, &canvas, 0, 128 * r, 128 * g, 128 * b, 32768);
            if (c.depth == 32)
                set_pyramid_sample_point128bit_floats(x, row, &canvas, 0, float(r) / 256.0f, float(g) / 256.0f,
                                                      float(b) / 256.0f, 1.0f);
        }
        ip.g.renderRow = row;
        ProcessImage(&ip.g, &ip.storage->maps);
        for (int32_t x = 0; x < kWidth; ++x) {
            int32_t p[4];
            // For the float canvas the returned ints carry the float's bits, hence the bit_cast
            // below.
            get_pyramid_sample_pointColorcall(x, row, &canvas, 0, &p[0], &p[1], &p[2], &p[3]);
            for (int32_t ch = 0; ch < 3; ++ch) {
                const int32_t want = Mapped(ch, v8(x, ch));
                if (c.depth == 8) {
                    EXPECT_EQ(p[ch], want) << x << " channel " << ch;
                } else if (c.depth == 16) {
                    EXPECT_EQ(p[ch], 128 * want) << x << " channel " << ch;
                } else {
                    EXPECT_EQ(std::bit_cast<float>(p[ch]), float(want) / 256.0f) << x << " channel " << ch;
                }
            }
        }
        // Freeing the canvas and restoring the mode each pass lets the next depth start from host
        // filtering with no export target left set.
        DisposePyramidData(&canvas);
        ip.storage->exportTarget = nullptr;
        ip.W(kWordInvocationMode) = kModeHostFiltering;
    }
}

TEST_F(RowRoutine, ModesWithoutAnOutputClassAreNeitherReadNorWritten) {
    // Each mode runs against an 8-bit, 3-plane buffer, and the input is filled with 99, so any
    // read-and-write would show up in the output.
    for (int16_t mode : {int16_t(2), int16_t(4), int16_t(9), int16_t(plugInModeRGB96)}) {
        SCOPED_TRACE(mode);
        Document(mode, 8, 3);  // an 8-bit buffer: reading floats from it would overrun it
        in.assign(in.size(), 99);
        ProcessImage(&ip.g, &ip.storage->maps);
        EXPECT_EQ(ip.g.result, noErr);
        // If every output byte still holds 0xEE, nothing was written.
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), std::ptrdiff_t(out.size()));
    }
}

TEST_F(RowRoutine, MissingBufferFailsTheRowAndEmptyRowIsNoError) {
    Document(plugInModeRGBColor, 8, 3);
    ip.fr.outData = nullptr;
    ProcessImage(&ip.g, &ip.storage->maps);
    // The missing output buffer is reported as memFullErr, and the maps stay unbuilt.
    EXPECT_EQ(ip.g.result, memFullErr);
    EXPECT_EQ(ip.storage->maps.built, 0);

    // The error stays in g.result until it is cleared, so it is reset before the second call.
    ip.g.result = noErr;
    ip.fr.outData = out.data();
    // Setting right equal to left leaves no columns: the maps are still built, but no output byte
    // changes.
    ip.fr.outRect.right = ip.fr.outRect.left;  // width 0
    ProcessImage(&ip.g, &ip.storage->maps);
    EXPECT_EQ(ip.g.result, noErr);
    EXPECT_EQ(ip.storage->maps.built, 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), std::ptrdiff_t(out.size()));
}

TEST_F(RowRoutine, RowHooksCountRowsEndTheRunAndRebuildMapsEachRun) {
    Document(plugInModeRGBColor, 8, 3);
    ip.g.renderHeight = kHeight;
    std::vector<int32_t> rows;
    for (int32_t run = 0; run < 2; ++run) {
        ip.W(WaveWord(0, kWaveFrequency)) = run == 0 ? 1 : 0;
        // Preroll sets progressTotal to the row count and clears the built flag, so this run's
        // channel-0 frequency takes effect in the maps.
        PrerollManipulation(&ip.g);
        EXPECT_EQ(ip.g.progressTotal, kHeight);  // the rows, not rows + 1
        EXPECT_EQ(ip.storage->maps.built, 0);
        rows.clear();
        // Each call renders the row in renderRow. The loop ends when moreRows drops or a row
        // reports an error.
        do {
            Manipulate1Line(&ip.g);
            rows.push_back(ip.g.renderRow);
        } while (ip.g.moreRows && ip.g.result == noErr);
        EXPECT_EQ(rows, (std::vector<int32_t>{0, 1, 2, 3}));
        // After the last row, nextRow wraps back to 0 and progressDone reaches the row count.
        EXPECT_EQ(ip.g.nextRow, 0);
        EXPECT_EQ(ip.g.progressDone, kHeight);
        // The words of this run made the maps.
        EXPECT_EQ(ip.storage->maps.map[0][64], run == 0 ? 0 : 64);
    }
    // A failed row still moves on; the driver stops on the result.
    ip.fr.inData = nullptr;
    PrerollManipulation(&ip.g);
    // With no input buffer, the first row is the one that fails.
    Manipulate1Line(&ip.g);
    EXPECT_EQ(ip.g.result, memFullErr);
    EXPECT_EQ(ip.g.nextRow, 1);
}

}  // namespace
