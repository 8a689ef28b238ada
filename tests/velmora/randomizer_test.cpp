// Velmora's dice against the same rules recomputed in Python for fixed
// QuickDraw seeds (the table is kept as an artifact), and the shape of its
// draws over many seeds.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "Filter/dialog/preset_name.h"
#include "Filter/product.h"
#include "effects/velmora/velmora_dialog.h"
#include "platform/mac/qd_random.h"
#include "velmora_rig.h"

namespace {

using namespace velmora;
using velmoratest::Rig;

// The twelve settings words each draw reports, in the order of the table's columns after the seed
// and of each line the Python script prints.
const int32_t kDrawnWords[] = {kWordStyleChoice,       kWordEdgeWidth,        kWordEdgeStrength,     kWordGradientAxes,
                               kWordSourceChannel,     kWordColourPalette,    kWordSpareChoice,      kWordOrientationShape,
                               kWordOrientationAngle,  kWordSmoothOrientation, kWordInvertValues,    kWordGlueMode};

// Seeding just before the randomizer makes each line depend on the seed alone, whatever earlier
// draws left behind; the line is the seed followed by the twelve words, one space between each.
std::string Draw(Globals* g, uint32_t seed) {
    SetQDRandomSeed(seed);
    RandomizeSettings(g, nullptr);
    std::ostringstream line;
    line << seed;
    for (int32_t w : kDrawnWords) line << ' ' << Word(g, w);
    return line.str();
}

TEST(VelmoraRandomizer, DrawsForFixedSeedsEqualThePythonReckoning) {
    // Without the interpreter there is nothing to compare against, so the test is skipped rather
    // than failed.
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    Rig r(velmoratest::Picture(4, 4, 3, 8), nullptr);
    ASSERT_TRUE(r.Open());
    Globals* g = &r.rig.g;
    std::string seeds, ours;
    // Seeds 1 to 8 take the listed values; from 9 on the seed is seed * 7919, so 9 gives 71271 and
    // 400 gives 3167600, well inside 32 bits.
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        // A few to read, then many to compare.
        const uint32_t s = seed <= 8 ? uint32_t(std::vector<int>{1, 2, 3, 42, 2026, 65535, 123456789, 2147483646}[seed - 1])
                                     : seed * 7919u;
        seeds += " " + std::to_string(s);
        ours += Draw(g, s) + "\n";
    }
    // Randomizing also names the preset as the random preset.
    EXPECT_STREQ(PresetName(g), kRandomPresetName);
    // All 400 seeds go on one command line, and stderr is folded into the captured text so a
    // failing script explains itself in the assertion message.
    FILE* p = popen((std::string("/usr/bin/python3 ") + GIMBALUX_SOURCE_DIR + "/tests/tools/velmora_randomizer.py" +
                     seeds + " 2>&1")
                        .c_str(),
                    "r");
    ASSERT_TRUE(p);
    std::string theirs;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) theirs += buf;
    ASSERT_EQ(pclose(p), 0) << theirs;
    // Both sides are exact text: one newline-ended line per seed, in the same order.
    EXPECT_EQ(ours, theirs);

    // The first eight as a table.
    std::ofstream table(velmoratest::Artifact("velmora-randomizer-draws.md"));
    table << "| seed | style | width | strength | axes | channel | palette | spare | shape | angle | smooth | invert "
             "| glue |\n|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    std::istringstream lines(ours);
    std::string line;
    // Only the first eight lines, the listed seeds, go into the artifact table.
    for (int32_t i = 0; i < 8 && std::getline(lines, line); ++i) {
        std::istringstream cells(line);
        table << "|";
        for (std::string cell; cells >> cell;) table << ' ' << cell << " |";
        table << "\n";
    }
}

TEST(VelmoraRandomizer, DrawsOverManySeedsKeepTheirBoundsAndOdds) {
    Rig r(velmoratest::Picture(4, 4, 3, 8), nullptr);
    ASSERT_TRUE(r.Open());
    Globals* g = &r.rig.g;
    constexpr int32_t kRuns = 20000;
    std::map<int32_t, int32_t> styles, glues;
    int32_t palette = 0, forcedAxes = 0;
    for (int32_t i = 0; i < kRuns; ++i) {
        // Seeds i * 104729 + 17 run from 17 to 2094475888 for the 20000 runs, so none wraps.
        Draw(g, uint32_t(i) * 104729u + 17u);
        ++styles[Word(g, kWordStyleChoice)];
        ++glues[Word(g, kWordGlueMode)];
        palette += Word(g, kWordColourPalette);
        forcedAxes += Word(g, kWordGradientAxes) == 3;
        const int32_t width = Word(g, kWordEdgeWidth);
        // The width, strength, angle and spare bounds must hold on every single draw, not just on
        // average.
        ASSERT_TRUE(width >= 10 && width <= 91) << width;
        ASSERT_TRUE(Word(g, kWordEdgeStrength) >= 20 && Word(g, kWordEdgeStrength) <= 100);
        ASSERT_TRUE(Word(g, kWordOrientationAngle) >= 0 && Word(g, kWordOrientationAngle) <= 359);
        ASSERT_TRUE(Word(g, kWordSpareChoice) >= 1 && Word(g, kWordSpareChoice) <= 6);
    }
    EXPECT_EQ(styles.count(13), 0u) << "thorny is never drawn";
    // With 13 excluded, twelve distinct styles must each have turned up at least once.
    EXPECT_EQ(styles.size(), 12u);
    // Splotchy needs two draws of 8: about 1/144 against about 1/12.
    EXPECT_LT(styles[8], styles[1] / 5);
    // Palette 1 takes four ones: 1/16.
    EXPECT_NEAR(double(palette) / kRuns, 1.0 / 16, 0.008);
    // Axes 3: forced for 92 of 101 second draws, else 1/3 of the first.
    EXPECT_NEAR(double(forcedAxes) / kRuns, 92.0 / 101 + 9.0 / 101 / 3, 0.012);
    // Glue among the four favourites for 88 of 101, multiply also for the 8 of 101 override.
    const int32_t favourites = glues[7] + glues[9] + glues[12] + glues[18];
    // 88 of 101 is about 0.871, so 0.86 leaves room for sampling noise.
    EXPECT_GT(double(favourites) / kRuns, 0.86);
    EXPECT_GT(glues[9], glues[7]);
}

}  // namespace
