// Velmora's dice: the randomizer behind the dice button, the glue-mode
// step, and the preset name random settings carry.
#include "Filter/dialog/preset_name.h"
#include "Filter/driver/bdelloid.h"
#include "Filter/product.h"
#include "Filter/dialog/zudaz.h"
#include "effects/velmora/velmora_dialog.h"
#include "effects/velmora/velmora_words.h"

using namespace velmora;

namespace {

// lo .. hi, drawn under the smallest all-ones mask that covers hi - lo from
// the twelve high bits of QuickDraw's random number; draws again above hi.
int32_t RR(int32_t lo, int32_t hi) {
    const int32_t d = hi - lo;
    int32_t m = 1;
    while (m < d) m = 2 * m + 1;
    for (;;) {
        const int32_t w = int16_t(QDRandom()) >> 4;
        const int32_t v = lo + (m & w);
        if (v <= hi) return v;
    }
}

}  // namespace

void GetRandomName(Globals* g) {
    SetPresetName(g, kRandomPresetName);
}

void RandomizeSettings(Globals* g, WindowRef) {
    // Thorny (13) is never drawn; splotchy (8) only when drawn twice.
    int32_t style = RR(1, 12);
    if (style == 8) style = RR(1, 12);
    Word(g, kWordStyleChoice) = style;
    const int32_t a = RR(0, 90), b = RR(20, 90);
    Word(g, kWordEdgeWidth) = a * b / 100 + 10;
    Word(g, kWordEdgeStrength) = RR(20, 100);
    Word(g, kWordGradientAxes) = RR(1, 3);
    if (RR(0, 100) > 8) Word(g, kWordGradientAxes) = 3;
    Word(g, kWordSourceChannel) = RR(1, 4);
    int32_t palette = 1;
    for (int32_t i = 0; i < 4; ++i) palette *= RR(0, 1);
    Word(g, kWordColourPalette) = palette;
    Word(g, kWordSpareChoice) = RR(1, 6);
    Word(g, kWordOrientationShape) = RR(1, 6);
    Word(g, kWordOrientationAngle) = RR(0, 359);
    Word(g, kWordSmoothOrientation) = RR(0, 1);
    Word(g, kWordInvertValues) = RR(0, 1);
    // Mostly one of add, multiply, overlay and pin light.
    Word(g, kWordGlueMode) = RR(1, kGlueModes);
    if (RR(0, 100) > 12) {
        constexpr int32_t kFavourites[] = {7, 9, 12, 18};
        Word(g, kWordGlueMode) = kFavourites[RR(0, 3)];
    }
    GetRandomName(g);
    // Now and then inverted thin/soft lines multiplied over the picture.
    if (RR(0, 100) > 92) {
        Word(g, kWordGlueMode) = 9;
        Word(g, kWordStyleChoice) = 3;
        Word(g, kWordInvertValues) = 1;
        Word(g, kWordEdgeStrength) = RR(35, 100);
    }
}

void RandomizeIt(Globals* g, WindowRef window, int16_t item, unsigned char* refresh) {
    if (!g || (item != kItemNextGlueMode && item != kItemRandomize)) return;
    if (item == kItemNextGlueMode) {
        const int32_t mode = Word(g, kWordGlueMode);
        Word(g, kWordGlueMode) = mode >= kGlueModes ? 1 : mode + 1;
        DoTheStash(window, g, 0, 0);
    } else {
        RandomizeSettings(g, window);
        DoTheStash(window, g, 0, 0);
        GetRandomName(g);
        ShowPresetName(g, window);
    }
    if (refresh) *refresh = 1;
}
