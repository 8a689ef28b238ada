// Rolvane's dice: the glue-mode stepper and six buttons that reset or draw
// the tone curves and the glue mode. The shadows follow every word drawn,
// so the next synchronisation sees no change from the dice.
#include <cstdlib>

#include "Filter/product.h"
#include "Filter/dialog/random_settings.h"
#include "Filter/dialog/zudaz.h"
#include "effects/rolvane/guts_RolvaneFilter.h"

namespace {

// These are the dialog items of the curves' dice and flattening buttons, and of the glue-mode
// dice.
constexpr int16_t kItemRandomGlue = 4;
constexpr int16_t kItemPlainCurves = 7;
constexpr int16_t kItemRandomPhases = 47;
constexpr int16_t kItemZeroPhases = 48;
constexpr int16_t kItemRandomOffsets = 49;
constexpr int16_t kItemRandomFrequency = 50;

// Each word is written together with its shadow, so the next synchronisation finds offset and
// amplitude already in step and does not treat them as changed.
void SetOffsetAndAmplitude(Globals* g, int32_t channel, int32_t offset, int32_t amplitude) {
    Word(g, WaveWord(channel, kWaveOffset)) = offset;
    Word(g, kWordOffsetShadow + channel) = offset;
    Word(g, WaveWord(channel, kWaveAmplitude)) = amplitude;
    Word(g, kWordAmplitudeShadow + channel) = amplitude;
}

}  // namespace

// Only the glue stepper item acts; any other item returns without touching refresh.
void RandomizeIt(Globals* g, WindowRef window, int16_t item, unsigned char* refresh) {
    if (item == kProduct.itemGlueStep) StepGlueMode(g, window, refresh);
}

// An item that no case handles returns before ShowRandomSettings, so the dialog is neither redrawn
// nor marked for refresh.
void RolvaneRandomizer(Globals* g, WindowRef window, int16_t item, unsigned char* refresh) {
    switch (item) {
        case kItemRandomPhases:
            for (int32_t c = 0; c < 3; ++c) Word(g, WaveWord(c, kWavePhase)) = RandomPercent();
            break;
        case kItemZeroPhases:
            for (int32_t c = 0; c < 3; ++c) Word(g, WaveWord(c, kWavePhase)) = 0;
            break;
        case kItemRandomOffsets:
            for (int32_t c = 0; c < 3; ++c) {
                // The amplitude shrinks as the offset grows. For example, a draw of -30 gives
                // amplitude 70, so that |offset| + amplitude stays at 100.
                const int32_t o = RandomPercent();
                SetOffsetAndAmplitude(g, c, o, 100 - std::abs(o));
            }
            break;
        case kItemPlainCurves:
            // This restores each channel to its factory offset 0 and amplitude 100 and leaves the
            // phases and frequencies as they are.
            for (int32_t c = 0; c < 3; ++c) SetOffsetAndAmplitude(g, c, 0, 100);
            break;
        case kItemRandomFrequency: {
            // The product of two draws divided by 25 leans towards low frequencies. Draws of 24
            // and 24 give 576 / 25 = 23, plus 1 makes 24, while any zero draw gives 1.
            const int32_t a = RandomRange(0, 24);
            const int32_t b = RandomRange(0, 24);
            const int32_t f = a * b / 25 + 1;
            for (int32_t c = 0; c < 3; ++c) Word(g, WaveWord(c, kWaveFrequency)) = f;
            Word(g, kWordMasterFrequency) = f;
            // The master shadow follows the master word, so the next synchronisation does not
            // spread it again over the three channels.
            Word(g, kWordMasterFrequencyShadow) = f;
            break;
        }
        case kItemRandomGlue: {
            // Never the mode it had: a glue mode 1 that draws 1 again draws again.
            const int32_t present = Word(g, kWordGlueMode);
            do {
                // Each pass draws a mode and then, on a second draw above 80, forces mode 1. The
                // loop ends only when the result differs from the mode held on entry.
                Word(g, kWordGlueMode) = RandomRange(1, 62);
                if (RandomRange(0, 100) > 80) Word(g, kWordGlueMode) = 1;
            } while (Word(g, kWordGlueMode) == present);
            break;
        }
        default: return;
    }
    // Every handled case reaches this call, after its words (and any shadows) have been written.
    ShowRandomSettings(g, window, refresh);
}

void ProductRandomizer(Globals* g, WindowRef window, int16_t item, unsigned char* refresh) {
    RolvaneRandomizer(g, window, item, refresh);
}
