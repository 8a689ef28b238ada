// Dapplix's dice against an independent model of the QuickDraw generator
// and of their draws (tests/tools/qd_random_model.py): the generator itself,
// RandomRange's edge cases, the words after a row of presses for a fixed
// seed, the words' distributions over many presses, and the dice clicked in
// the scripted dialog with the seed fixed through the environment.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include "Filter/dialog/preset_name.h"
#include "Filter/dialog/random_settings.h"
#include "dapplix_support.h"
#include "effects/dapplix/guts_DapplixFilter.h"
#include "support/dialog_run.h"
#include "support/dice_dialog.h"
#include "support/dice_model.h"

using namespace dapplixtest;
using namespace dicetest;

namespace {

constexpr uint32_t kSeed = 20261214;

void PressDapplix(Globals* g, WindowRef window, int16_t item) {
    unsigned char refresh = 0;
    RandomizeIt(g, window, item, &refresh);
    ProductRandomizer(g, window, item, &refresh);
}

TEST(QuickDrawRandom, IsTheMinimalStandardGeneratorOfTheModel) {
    const nlohmann::json model = Model("sequence 1 10000");
    ASSERT_EQ(model.size(), 10000u);
    SetQDRandomSeed(1);
    int32_t mismatches = 0, zeros = 0;
    for (size_t i = 0; i < model.size(); ++i) {
        const int16_t v = Random();
        mismatches += v != model[i].get<int32_t>();
        zeros += v == 0;
        ASSERT_NE(v, -32768);
    }
    EXPECT_EQ(mismatches, 0);
    // Park and Miller's check value: from seed 1, the 10000th seed is
    // 1043618065, so the 10000th value is its low 16 bits, 22801.
    SetQDRandomSeed(1);
    int16_t last = 0;
    for (int i = 0; i < 10000; ++i) last = Random();
    EXPECT_EQ(last, int16_t(1043618065u & 0xFFFFu));
    EXPECT_EQ(last, 22801);

    // A seed that would stick at 0 starts as 1 does.
    for (uint32_t stuck : {0u, 2147483647u, 4294967294u}) {
        SCOPED_TRACE(stuck);
        SetQDRandomSeed(stuck);
        EXPECT_EQ(Random(), 16807);
    }
    // The environment fixes the seed; anything but a plain number is ignored.
    setenv("GIMBALUX_RANDOM_SEED", "12345", 1);
    EXPECT_EQ(QDRandomSeedFromClock(), 12345u);
    setenv("GIMBALUX_RANDOM_SEED", "12345x", 1);
    EXPECT_NE(QDRandomSeedFromClock(), 12345u);
    unsetenv("GIMBALUX_RANDOM_SEED");
}

TEST(RandomRange, EdgeCasesAndTheModelsDistribution) {
    SetQDRandomSeed(kSeed);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(RandomRange(5, 5), 5);
    std::set<int32_t> seen;
    for (int i = 0; i < 5000; ++i) {
        const int32_t r = RandomRange(10, 0);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 10);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 11u);
    // A mask above 4095: the 12 bits of the shifted draw reach 0 … 2047 and
    // m - 2047 … m only.
    for (int i = 0; i < 5000; ++i) {
        const int32_t r = RandomRange(0, 10000);  // mask 16383
        ASSERT_TRUE((r >= 0 && r <= 2047) || (r >= 16383 - 2047 && r <= 10000)) << r;
    }
    // (0, 25) draws through the mask 31 and draws again above 25: the values
    // follow the model's sequence exactly, and its exact distribution.
    const nlohmann::json pmf = Model("pmf 0 25");
    ASSERT_EQ(pmf.size(), 26u);
    for (auto& [k, p] : pmf.items()) EXPECT_NEAR(p.get<double>(), 1.0 / 26, 0.002) << k;
    const nlohmann::json values = Model("sequence " + std::to_string(kSeed) + " 64");
    SetQDRandomSeed(kSeed);
    size_t used = 0;
    for (int i = 0; i < 10; ++i) {
        int32_t expected;
        do expected = 31 & (values[used++].get<int32_t>() >> 4);
        while (expected > 25);
        EXPECT_EQ(RandomRange(0, 25), expected);
    }
}

class DapplixDice : public testing::Test {
protected:
    InProcess run{4, 4, plugInModeRGBColor, 8, 3};
    Press press = [this](int16_t item) { PressDapplix(&run.g, nullptr, item); };
};

TEST_F(DapplixDice, PressesForAFixedSeedGiveTheModelsWords) {
    // Phases, offsets, map frequency, two full randomizations, the glue step
    // and the two resets, from factory words.
    ExpectPressesMatchModel("dapplix", kSeed, {{128, 50}, {50, 1}}, {47, 49, 50, 69, 69, 80, 7, 48}, &run.g, press);
    ExpectPressesMatchModel("dapplix", 7, {{128, 98}, {50, 62}}, {69, 80, 80, 49, 69}, &run.g, press);
}

TEST_F(DapplixDice, EveryDieNamesThePresetAndShowsItsWordsTheGlueStepDoesNot) {
    DialogWindow dialog;
    const struct {
        int16_t item;
        bool renames;
    } cases[] = {{7, true}, {47, true}, {48, true}, {49, true}, {50, true}, {69, true}, {80, false}, {3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        SetPresetName(&run.g, "mine.m9w");
        set_statictext_zudaz(dialog.window, 13, "mine.m9w");
        unsigned char refresh = 0;
        RandomizeIt(&run.g, dialog.window, c.item, &refresh);
        ProductRandomizer(&run.g, dialog.window, c.item, &refresh);
        EXPECT_STREQ(PresetName(&run.g), c.renames ? "random settings.m9w" : "mine.m9w");
        EXPECT_EQ(dialog.Text(13), c.renames ? "random settings.m9w" : "mine.m9w");
        EXPECT_EQ(refresh, c.item == 3 ? 0 : 1);
    }
    // The controls show the words drawn: the first layer's weight box.
    EXPECT_EQ(dialog.Text(20), std::to_string(run.W(95)));
}

TEST_F(DapplixDice, GlueStepWrapsAndRandomizeAllLeavesTheColourMaps) {
    run.W(kWordGlueMode) = 62;
    press(80);
    EXPECT_EQ(run.W(kWordGlueMode), 1);
    press(80);
    EXPECT_EQ(run.W(kWordGlueMode), 2);
    for (int32_t w = 113; w <= 124; ++w) run.W(w) = 1000 + w;
    run.W(127) = 777;
    SetQDRandomSeed(kSeed);
    for (int i = 0; i < 50; ++i) press(69);
    for (int32_t w = 113; w <= 124; ++w) EXPECT_EQ(run.W(w), 1000 + w) << w;
    EXPECT_EQ(run.W(127), 777);
}

// The must-show table: each random word's values over 20000 presses of its
// die from a fixed seed, the values its draw allows, and the chi-square p
// against the exact distribution.
TEST_F(DapplixDice, DistributionsOverManyPresses) {
    std::string table = std::string("Dapplix dice, seed ") + std::to_string(kSeed) + ", 20000 presses each\n" + kTableHeader;
    table += ExpectDistributionsMatchModel("dapplix", kSeed, 20000, 47, {114, 118, 122}, {}, &run.g, press);
    table += ExpectDistributionsMatchModel("dapplix", kSeed, 20000, 49, {115, 116, 123, 124}, {}, &run.g, press);
    table += ExpectDistributionsMatchModel("dapplix", kSeed, 20000, 50, {127}, {}, &run.g, press);
    table += ExpectDistributionsMatchModel("dapplix", kSeed, 20000, 69,
                                           {101, 104, 95, 100, 107, 128, 111, 48, 130, 110, 112, 50},
                                           {{128, 50}, {111, 0}, {50, 1}}, &run.g, press);
    std::printf("%s", table.c_str());
    std::ofstream(Artifact("dapplix-dice-table.txt")) << table;
}

// The dice clicked in the dialog with the seed fixed by the environment:
// the OK'd words are the model's, read back through the controls (whose
// ranges clamp), and the screenshots show the dice's preview.
TEST(DapplixDiceDialog, ClickedDiceGiveTheModelsWords) {
    auto plugin = LoadDapplix();
    const fh::Image photo = Crop(SampleImage(), 0, 0, 160, 120);
    dialogtest::DialogRun r = ClickDiceInDialog(*plugin, photo, "dapplix-dice", kSeed, {47, 49, 50, 69});
    ASSERT_TRUE(r.result.ok) << r.result.message;
    // No cached settings: the dialog opened on the factory words.
    const Words factory = FactoryWords();
    const nlohmann::json model = Model("press dapplix " + std::to_string(kSeed) + " 128=" +
                                       std::to_string(factory.at(128)) + " 50=" + std::to_string(factory.at(50)) +
                                       " -- 47 49 50 69");
    ASSERT_EQ(model.size(), 4u);
    int32_t compared = 0;
    for (auto& [k, v] : model[3].items()) {
        const dapplix::WordSpec* spec = dapplix::FindWord(std::stoi(k));
        ASSERT_NE(spec, nullptr) << k;
        // Glue mode and symmetry are recorded as enumerations.
        if (spec->keyType == dapplix::KeyType::kEnumGlue || spec->keyType == dapplix::KeyType::kEnumSymmetry) continue;
        int32_t expected = v.get<int32_t>();
        if (spec->control == dapplix::Control::kSliderPair) expected = std::clamp(expected, spec->min, spec->max);
        EXPECT_EQ(dialogtest::RecordedLong(*r.host, spec->key), expected) << "word " << k;
        ++compared;
    }
    EXPECT_GE(compared, 28);
    fh::Image before, after;
    ASSERT_TRUE(fh::ReadImage(Artifact("dapplix-dice-before.png"), before).ok);
    ASSERT_TRUE(fh::ReadImage(Artifact("dapplix-dice-after.png"), after).ok);
    EXPECT_FALSE(before.data == after.data);
}

}  // namespace
