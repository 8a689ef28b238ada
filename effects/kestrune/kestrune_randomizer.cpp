// Kestrune's dice and glue-mode step, what re-renders the preview and what
// is worth an undo snapshot, and the keyword its exported images carry.
#include <algorithm>
#include <iterator>

#include "Filter/dialog/preset_name.h"
#include "Filter/driver/bdelloid.h"
#include "Filter/driver/driver.h"
#include "Filter/export/iptc.h"
#include "Filter/product.h"
#include "Filter/export/tagginess.h"
#include "Filter/dialog/zudaz.h"
#include "effects/kestrune/kestrune_hooks.h"
#include "effects/kestrune/kestrune_words.h"

using namespace kestrune;

namespace {

// Dialog items for the randomize button and the glue step; glue modes are numbered 1 …
// kLastGlueMode.
constexpr int16_t kRandomizeButton = 24, kGlueStep = 36;
constexpr int32_t kLastGlueMode = 62;
// "normal", "overlay", "multibright" twice, "procedural +", "pin light", "exclusion".
constexpr int32_t kRandomGlueModes[] = {1, 12, 39, 39, 2, 18, 14};

}  // namespace

// Redraws until a draw is at most limit, so results lie in add … min(add + mask, limit); every
// caller here passes limit ≥ add. For example, mask 127, add 30 and limit 100 reject 101 … 157 and
// give 30 … 100.
int32_t DrawBounded(int32_t mask, int32_t add, int32_t limit) {
    for (;;) {
        // Only bits 4 and up of the generator are used.
        const int32_t r = (int32_t(int16_t(QDRandom()) >> 4) & mask) + add;
        if (r <= limit) return r;
    }
}

void RandomizeSettings(Globals* g, WindowRef) {
    Word(g, kWordFold) = 0;
    // Fold stays 0 when the 0 … 100 draw is 33 or less (34 of 101 outcomes); otherwise it takes 30
    // … 100.
    if (DrawBounded(127, 0, 100) > 33) Word(g, kWordFold) = DrawBounded(127, 30, 100);
    // 0 … 360: 360 is the same direction as 0.
    Word(g, kWordLightAngle) = DrawBounded(511, 0, 360);
    Word(g, kWordLightElevation) = DrawBounded(127, 5, 100);
    Word(g, kWordReliefDepth) = DrawBounded(127, 5, 100);
    // e is 10 … 100 and f is 2 … 50, so e·f/100 is 0 … 50; e = 60 and f = 20 give 12.
    const int32_t e = DrawBounded(127, 10, 100), f = DrawBounded(63, 2, 50);
    int32_t radius = e * f / 100;
    // Draws above 25 zero the radius. Any nonzero fold then replaces it with 4 … 12, so a folded
    // relief always gets some smoothing.
    if (DrawBounded(127, 0, 100) > 25) radius = 0;
    if (Word(g, kWordFold) > 0) radius = DrawBounded(15, 4, 12);
    Word(g, kWordSmoothingRadius) = std::clamp(radius, int32_t(0), int32_t(50));
    Word(g, kWordHeightSource) = kSourceLuminance;
    // A draw above 50 (50 of 101 outcomes) picks a source from 1 … 6 instead of luminance.
    if (DrawBounded(127, 0, 100) > 50) Word(g, kWordHeightSource) = DrawBounded(7, 1, 6);
    Word(g, kWordGlueMode) = DrawBounded(63, 1, kLastGlueMode);
    // Draws above 16 replace the uniform mode with one of the seven listed, at index 0 … 6; mode
    // 39 fills two slots, so it comes up twice as often.
    if (DrawBounded(127, 0, 100) > 16)
        Word(g, kWordGlueMode) = kRandomGlueModes[DrawBounded(7, 0, int32_t(std::size(kRandomGlueModes)) - 1)];
}

void GetRandomName(Globals* g) { SetPresetName(g, kRandomPresetName); }

void RandomizeIt(Globals* g, WindowRef window, int16_t item, unsigned char* refresh) {
    // The step wraps 62, or any out-of-range value, to 1. Other items return before the stash and
    // leave refresh untouched.
    if (item == kGlueStep) {
        const int32_t mode = Word(g, kWordGlueMode);
        Word(g, kWordGlueMode) = mode >= 1 && mode < kLastGlueMode ? mode + 1 : 1;
    } else if (item == kRandomizeButton) {
        RandomizeSettings(g, window);
        GetRandomName(g);
        ShowPresetName(g, window);
    } else {
        return;
    }
    // Both handled items stash the new settings and ask for a redraw when the caller passed a
    // flag.
    DoTheStash(window, g, 0, 0);
    if (refresh) *refresh = 1;
}

// Items 2, 3, 4, 9 and 15 never redraw the preview; all other items follow ProvokesRefreshByKind.
bool ProvokesRefresh(int16_t item, unsigned char, Globals*) {
    switch (item) {
        case 2:
        case 3:
        case 4:
        case 9:
        case 15: return false;
        default: return ProvokesRefreshByKind(item);
    }
}

int32_t UndoWorthy(int16_t item, Globals* g) {
    switch (item) {
        case 2:
        case 3:
        case 4:
        case 9:
        case 12:
        case 13:
        case 14:
        case 25:
        case 150: return 0;
        default: return UndoWorthOfItem(item, g);
    }
}

void AddSettingsSpecificKeywords(TIPTCThing* record, Globals* g) {
    if (!record || !g) return;
    // "normal" and values outside the modes give the empty keyword, which is not stored.
    AddIPTCKeyword(record, GlueModeKeyword(Word(g, kWordGlueMode)));
}
