// Rolvane's filtering rows, looked up in tables, against the pixel route:
// each pixel's colour from the maps handed to Output_a_Pixel on its own. Every
// glue mode, both integer depths, colour and grey documents with and
// without an alpha plane, source values at and past the ends of the range.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Filter/output/Output_a_Pixel.h"
#include "Filter/output/UtilityMapping.h"
#include "Filter/output/glue_cases.h"
#include "rolvane_support.h"

using namespace rolvane;

namespace {

struct Layout {
    const char* name;
    int16_t mode, depth, planes;
    bool alphaPlane;  // the last plane is editable transparency
};

constexpr Layout kLayouts[] = {
    {"rgb8", plugInModeRGBColor, 8, 3, false},     {"rgba8", plugInModeRGBColor, 8, 4, true},
    {"grey8", plugInModeGrayScale, 8, 1, false},   {"grey+alpha8", plugInModeGrayScale, 8, 2, true},
    {"rgb16", plugInModeRGB48, 16, 3, false},      {"rgba16", plugInModeRGB48, 16, 4, true},
    {"grey16", plugInModeGray16, 16, 1, false},
};

// Red three periods a quarter turn on and lifted past the byte (so it
// wraps), green the factory sine, blue seven periods, lowered and flattened.
constexpr int32_t kWords[12] = {3, 50, 20, 100, 1, 0, 0, 100, 7, 100, -40, 55};

template <class T>
std::vector<T> SourceRow(int32_t width, int32_t planes, int32_t top, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<T> row(size_t(width) * planes);
    for (size_t i = 0; i < row.size(); ++i) {
        if (sizeof(T) == 1) {
            row[i] = T(i < 256 ? i : rng() & 0xFF);
        } else {
            // The ends, past the top (a host may send them), and the rest at random.
            static const uint16_t ends[] = {0, 1, 127, 128, 32639, 32640, 32767, 32768, 32769, 40000, 65535};
            row[i] = i < std::size(ends) ? ends[i] : T(rng() % uint32_t(top + 1));
        }
    }
    return row;
}

template <class T>
void CompareWithPixelRoute(InProcess& ip, const Layout& l, int32_t glueMode) {
    constexpr int32_t kWidth = 700;  // longer than the pixel route's runs
    FilterRecord& fr = ip.fr;
    fr.imageMode = l.mode;
    fr.depth = l.depth;
    fr.planes = l.planes;
    fr.inLoPlane = fr.outLoPlane = 0;
    fr.inHiPlane = fr.outHiPlane = int16_t(l.planes - 1);
    fr.filterRect = fr.inRect = fr.outRect = Rect{0, 0, 1, kWidth};
    fr.filterCase = l.alphaPlane ? filterCaseEditableTransparencyNoSelection : filterCaseFlatImageNoSelection;
    fr.outLayerPlanes = l.alphaPlane ? int16_t(l.planes - 1) : int16_t(l.planes);
    const std::vector<T> in = SourceRow<T>(kWidth, l.planes, l.depth == 8 ? 255 : 32768, uint32_t(glueMode));
    // The host's buffer comes with contents the planes not written keep.
    std::vector<T> tabled(in.size()), pixelRoute;
    for (size_t i = 0; i < tabled.size(); ++i) tabled[i] = T(0x5A5A + 3 * i);
    pixelRoute = tabled;
    fr.inData = const_cast<T*>(in.data());
    fr.inRowBytes = fr.outRowBytes = int32_t(sizeof(T)) * kWidth * l.planes;
    ip.W(kWordInvocationMode) = kModeHostFiltering;
    ip.W(kWordGlueMode) = glueMode;
    ip.g.renderRow = 0;

    fr.outData = tabled.data();
    ProcessImage(&ip.g, &ip.storage->maps);
    ASSERT_EQ(ip.g.result, noErr);

    fr.outData = pixelRoute.data();
    const bool colourSource = l.planes > 2;
    for (int32_t x = 0; x < kWidth; ++x) {
        float colour[4];
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t s = in[size_t(x) * l.planes + (colourSource ? k : 0)];
            colour[k] = l.depth == 8 ? float(ip.storage->maps.map[k][s]) * 0.003921569f
                                     : float(Magicterp(ip.storage->maps.map[k], s, 0, 0)) * 3.0517578125e-5f;
        }
        colour[3] = l.depth == 8 ? 255.0f : 32768.0f;
        Output_a_Pixel(x, 0, colour, &ip.g);
    }
    for (size_t i = 0; i < tabled.size(); ++i) {
        ASSERT_EQ(tabled[i], pixelRoute[i]) << "pixel " << i / size_t(l.planes) << " plane " << i % size_t(l.planes)
                                            << " source " << in[i - i % size_t(l.planes)];
    }
}

TEST(RowTables, EveryGlueModeAndLayoutGivesThePixelRoutesBytes) {
    InProcess ip;
    for (int32_t i = 0; i < 12; ++i) ip.W(kWordWave + i) = kWords[i];
    for (int32_t i = 0; i < 256; ++i) ip.storage->triangleWave[i] = i <= 127 ? 2 * i : 511 - 2 * i;
    ip.storage->maps.built = 0;
    for (const Layout& l : kLayouts) {
        for (int32_t glueMode = 0; glueMode <= kLastGlueMode + 1; ++glueMode) {
            SCOPED_TRACE(std::string(l.name) + " glue mode " + std::to_string(glueMode));
            if (l.depth == 8)
                CompareWithPixelRoute<uint8_t>(ip, l, glueMode);
            else
                CompareWithPixelRoute<uint16_t>(ip, l, glueMode);
            if (HasFatalFailure()) return;
        }
    }
}

TEST(RowTables, NewWordsBetweenRowsAreSeen) {
    // The tables are kept from row to row; a change of map, glue mode or
    // triangle between two rows must still reach the second row.
    InProcess ip;
    const Layout& l = kLayouts[0];
    ip.storage->maps.built = 0;
    CompareWithPixelRoute<uint8_t>(ip, l, 9);
    ip.W(WaveWord(1, kWaveFrequency)) = 4;
    ip.storage->maps.built = 0;
    CompareWithPixelRoute<uint8_t>(ip, l, 9);
    CompareWithPixelRoute<uint8_t>(ip, l, 2);
    for (int32_t i = 0; i < 256; ++i) ip.storage->triangleWave[i] = 255 - i;
    CompareWithPixelRoute<uint8_t>(ip, l, 2);
}

}  // namespace
