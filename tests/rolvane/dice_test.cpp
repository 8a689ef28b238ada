// Rolvane's dice against the independent model of the generator and the
// draws (tests/tools/qd_random_model.py): the words and shadows after a row
// of presses for a fixed seed, the distributions over many presses (low
// frequencies far more often than high ones), the glue die that never keeps
// the present mode, and the dice clicked in the scripted dialog.
#include <sys/stat.h>

#include <fstream>

#include "Filter/dialog/random_settings.h"
#include "Filter/dialog/zudaz.h"
#include "rolvane_support.h"
#include "support/dialog_run.h"
#include "support/dice_dialog.h"
#include "support/dice_model.h"

using namespace rolvane;
using namespace dicetest;

namespace {

constexpr uint32_t kSeed = 20261214;

std::string Artifact(const std::string& name) { return std::string(TEST_ARTIFACTS_DIR) + "/" + name; }

class RolvaneDice : public testing::Test {
protected:
    InProcess run;
    Press press = [this](int16_t item) {
        unsigned char refresh = 0;
        RandomizeIt(&run.g, nullptr, item, &refresh);
        ProductRandomizer(&run.g, nullptr, item, &refresh);
    };
};

TEST_F(RolvaneDice, PressesForAFixedSeedGiveTheModelsWordsAndShadows) {
    ExpectPressesMatchModel("rolvane", kSeed, {{50, 1}}, {47, 49, 50, 4, 4, 70, 7, 48, 50, 49}, &run.g, press);
    ExpectPressesMatchModel("rolvane", 99, {{50, 62}}, {70, 4, 50, 47}, &run.g, press);
}

TEST_F(RolvaneDice, EveryDieNamesThePresetTheGlueStepDoesNot) {
    const struct {
        int16_t item;
        bool renames;
    } cases[] = {{4, true}, {7, true}, {47, true}, {48, true}, {49, true}, {50, true}, {70, false}, {69, false}, {80, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        SetPresetName(&run.g, "mine.m7k");
        unsigned char refresh = 0;
        RandomizeIt(&run.g, nullptr, c.item, &refresh);
        ProductRandomizer(&run.g, nullptr, c.item, &refresh);
        EXPECT_STREQ(run.PresetName(), c.renames ? "random settings.m7k" : "mine.m7k");
        EXPECT_EQ(refresh, c.item == 69 || c.item == 80 ? 0 : 1);
    }
    run.W(kWordGlueMode) = 62;
    press(70);
    EXPECT_EQ(run.W(kWordGlueMode), 1);
}

TEST_F(RolvaneDice, TheGlueDieNeverKeepsThePresentMode) {
    SetQDRandomSeed(kSeed);
    for (int32_t present : {1, 2, 62}) {
        for (int i = 0; i < 2000; ++i) {
            run.W(kWordGlueMode) = present;
            press(4);
            ASSERT_NE(run.W(kWordGlueMode), present);
            ASSERT_GE(run.W(kWordGlueMode), 1);
            ASSERT_LE(run.W(kWordGlueMode), 62);
        }
    }
}

TEST_F(RolvaneDice, DistributionsOverManyPresses) {
    std::string table = std::string("Rolvane dice, seed ") + std::to_string(kSeed) + ", 20000 presses each\n" + kTableHeader;
    table += ExpectDistributionsMatchModel("rolvane", kSeed, 20000, 47, {80, 84, 88}, {}, &run.g, press);
    table += ExpectDistributionsMatchModel("rolvane", kSeed, 20000, 49, {81, 82, 93, 96, 89, 98}, {}, &run.g, press);
    table += ExpectDistributionsMatchModel("rolvane", kSeed, 20000, 50, {79, 87, 91, 92}, {}, &run.g, press);
    table += ExpectDistributionsMatchModel("rolvane", kSeed, 20000, 4, {50}, {{50, 1}}, &run.g, press,
                                           [this] { run.W(kWordGlueMode) = 1; });
    std::printf("%s", table.c_str());
    std::ofstream(Artifact("rolvane-dice-table.txt")) << table;

    // Item 50: f = 1 whenever a draw is 0 or the product is below 25, so 1
    // is the most frequent value, and the values fall off towards 24.
    SetQDRandomSeed(kSeed);
    std::map<int32_t, int32_t> f;
    for (int i = 0; i < 20000; ++i) {
        press(50);
        ++f[run.W(kWordMasterFrequency)];
    }
    EXPECT_GT(f[1], f[2]);
    EXPECT_GT(f[2], 2 * f[12]);
    EXPECT_GT(f[12], f[23]);
}

// The dice in the dialog: the words OK leaves are the model's after the
// number boxes' read-back (offset ±100 and amplitude 0 become ±99 and 1).
TEST(RolvaneDiceDialog, ClickedDiceGiveTheModelsWords) {
    auto plugin = LoadRolvane();
    fh::Image photo;
    ASSERT_TRUE(fh::ReadImage(GIMBALUX_SOURCE_DIR "/samples/camera.png", photo).ok);
    dialogtest::DialogRun r = ClickDiceInDialog(*plugin, photo, "rolvane-dice", kSeed, {47, 49, 50, 4});
    ASSERT_TRUE(r.result.ok) << r.result.message;
    const nlohmann::json model = Model("press rolvane " + std::to_string(kSeed) + " 50=1 -- 47 49 50 4");
    ASSERT_EQ(model.size(), 4u);
    for (const ToneSetting& s : kToneSettings) {
        SCOPED_TRACE(s.word);
        const std::string word = std::to_string(s.word);
        ASSERT_TRUE(model[3].contains(word));
        const int32_t expected = std::clamp(model[3][word].get<int32_t>(), s.minimum, s.maximum);
        EXPECT_EQ(dialogtest::RecordedLong(*r.host, s.key), expected);
    }
    fh::Image before, after;
    ASSERT_TRUE(fh::ReadImage(Artifact("rolvane-dice-before.png"), before).ok);
    ASSERT_TRUE(fh::ReadImage(Artifact("rolvane-dice-after.png"), after).ok);
    EXPECT_FALSE(before.data == after.data);
}

}  // namespace
