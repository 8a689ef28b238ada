// Dapplix's dice: the glue-mode stepper, the full randomizer and the five
// colour-map buttons. Every draw is made in a fixed order, one statement
// each, so the same seed always gives the same settings.
#include <algorithm>
#include <cstdlib>

#include "Filter/driver/bdelloid.h"
#include "Filter/dialog/random_settings.h"
#include "Filter/dialog/zudaz.h"
#include "effects/dapplix/guts_DapplixFilter.h"

namespace {

// Item numbers of the dialog's dice buttons.
constexpr int16_t kItemPlainColours = 7;
constexpr int16_t kItemRandomPhases = 47;
constexpr int16_t kItemZeroPhases = 48;
constexpr int16_t kItemRandomOffsets = 49;
constexpr int16_t kItemRandomMapFrequency = 50;
constexpr int16_t kItemRandomizeAll = 69;
constexpr int16_t kItemGlueStep = 80;

// Red, green and blue colour waves: phase, offset, amplitude.
constexpr int32_t kPhaseWords[] = {114, 118, 122};
constexpr int32_t kOffsetWords[] = {115, 119, 123};
constexpr int32_t kAmplitudeWords[] = {116, 120, 124};
constexpr int32_t kWordMapFrequency = 127;
// frequencyX and frequencyY of layers 1, 2, 3, in the order they are drawn.
constexpr int32_t kFrequencyWords[] = {101, 104, 102, 105, 103, 106};
constexpr int32_t kFirstWeightWord = 95, kLastHardnessWord = 100;
constexpr int32_t kInvertWords[] = {107, 108, 109};
constexpr int32_t kWord128 = 128, kWord111 = 111, kWord48 = 48, kWord130 = 130, kWord110 = 110, kWord112 = 112;

void RandomizeAll(Globals* g) {
    // Each frequency word gets a shifted draw divided by 327; a draw of 0 gives 100.
    for (int32_t w : kFrequencyWords) Word(g, w) = (QDRandom() + 32767) / 327;
    for (int32_t w = kFirstWeightWord; w <= kLastHardnessWord; ++w) Word(g, w) = RandomRange(0, 100);
    // One draw per layer, and a non-negative draw inverts it.
    for (int32_t w : kInvertWords) Word(g, w) = QDRandom() >= 0 ? 1 : 0;

    // The scale word wanders by a step from its current value. The sum is taken in 64 bits and
    // clamped to 0 … 100, so a word from outside near INT32_MAX cannot overflow.
    const int32_t step = RandomRange(0, 8) - 4;
    Word(g, kWord128) = int32_t(std::clamp<int64_t>(int64_t(Word(g, kWord128)) + step, 0, 100));
    // The second draw is made only when the first exceeds 93. The count of draws then follows the
    // seed, which keeps results repeatable.
    if (RandomRange(0, 100) > 93) Word(g, kWord128) = RandomRange(40, 80);

    if (RandomRange(0, 100) > 93) Word(g, kWord111) = RandomRange(0, 90);

    // Antialiasing is set on unless the draw above 80 picks its value.
    Word(g, kWord48) = 1;
    if (RandomRange(0, 100) > 80) Word(g, kWord48) = RandomRange(0, 1);

    Word(g, kWord130) = RandomRange(1, 4);
    Word(g, kWord110) = RandomRange(0, 1);
    Word(g, kWord112) = RandomRange(0, 1);

    // A mode is drawn and then, unless the second draw is 7 or less, reset to 1. Both draws always
    // happen.
    Word(g, kWordGlueMode) = RandomRange(1, 62);
    if (RandomRange(0, 100) > 7) Word(g, kWordGlueMode) = 1;
}

}  // namespace

// Item 80 steps the glue mode. Item 69 goes to the framework's randomizer and then is shown.
void RandomizeIt(Globals* g, WindowRef window, int16_t item, unsigned char* refresh) {
    if (item == kItemGlueStep) {
        StepGlueMode(g, window, refresh);
    } else if (item == kItemRandomizeAll) {
        RandomizeSettings(g, window);
        ShowRandomSettings(g, window, refresh);
    }
}

// Every handled item ends in ShowRandomSettings; other items return without redrawing.
void DapplixRandomizer(Globals* g, WindowRef window, int16_t item, unsigned char* refresh) {
    switch (item) {
        case kItemPlainColours:
            for (int32_t c = 0; c < 3; ++c) {
                Word(g, kOffsetWords[c]) = 0;
                Word(g, kAmplitudeWords[c]) = 100;
            }
            break;
        case kItemRandomPhases:
            for (int32_t w : kPhaseWords) Word(g, w) = RandomPercent();
            break;
        case kItemZeroPhases:
            for (int32_t w : kPhaseWords) Word(g, w) = 0;
            break;
        case kItemRandomOffsets:
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t o = RandomPercent();
                Word(g, kOffsetWords[c]) = o;
                // An offset of -30 gives amplitude 70.
                Word(g, kAmplitudeWords[c]) = 100 - std::abs(o);
            }
            break;
        case kItemRandomMapFrequency: Word(g, kWordMapFrequency) = RandomRange(0, 25); break;
        case kItemRandomizeAll: RandomizeAll(g); break;
        default: return;
    }
    ShowRandomSettings(g, window, refresh);
}

// The framework's product hook forwards here.
void ProductRandomizer(Globals* g, WindowRef window, int16_t item, unsigned char* refresh) {
    DapplixRandomizer(g, window, item, refresh);
}
