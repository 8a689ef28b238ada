// Rolvane's dialog hooks: the control table, moving words to and from the
// controls, snapshots, the factory settings and the synchronisation that
// spreads the master frequency and keeps each tone map within 0..255.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/driver/numeric.h"
#include "Filter/product.h"
#include "Filter/driver/services.h"
#include "Filter/dialog/preset_name.h"
#include "Filter/dialog/zudaz.h"
#include "effects/rolvane/guts_RolvaneFilter.h"

namespace {

// GetAssociations reports these items as buttons.
constexpr int16_t kButtons[] = {4, 6, 7, 8, 10, 11, 12, 47, 48, 49, 50, 55, 57, 70, 115, 117, 150};
constexpr int16_t kStaticTextsFrom1[] = {23, 35, 45};  // range 1..100
constexpr int16_t kStaticTexts[] = {13, 14, 26, 36, 46, 51, 52, 53, 58, 59, 60, 61,
                                    62, 63, 64, 65, 66, 67, 68, 69};
constexpr int16_t kSyncItems[] = {16, 22, 25, 28, 34, 38, 44};  // offset, amplitude and master sliders

// A linear search, used for the item lists above.
template <size_t N>
bool Listed(const int16_t (&items)[N], int16_t item) {
    for (int16_t i : items)
        if (i == item) return true;
    return false;
}

void SetWordAndSlider(WindowRef window, Globals* g, int32_t word, int16_t slider, int32_t value) {
    // The word and its slider are set together, so the next DoTheStash from the controls reads the
    // same value back.
    Word(g, word) = value;
    StashValue_core(window, slider, float(value));
}

}  // namespace

void GetAssociations(int16_t item, int16_t* partner, int16_t* main, int32_t* kind, int32_t* spare1,
                     int32_t* spare2, int32_t* spare3, int32_t* spare4, int32_t* extra, int32_t* minimum,
                     int32_t* maximum) {
    *partner = -1;
    *main = -1;
    *kind = -1;
    *spare1 = *spare2 = *spare3 = *spare4 = -1;
    *extra = 0;
    *minimum = 0;
    *maximum = 100;
    // Every output already holds its default (no partner, kind -1, range 0..100), and a negative
    // or unlisted item returns with those defaults.
    if (item < 0) return;

    // A tone slider and its box both resolve to the same pair, with the slider as main and the
    // setting's own range.
    for (const ToneSetting& s : kToneSettings) {
        if (item == s.slider || item == s.box) {
            *kind = kKindSliderPair;
            *main = s.slider;
            *partner = s.box;
            *minimum = s.minimum;
            *maximum = s.maximum;
            return;
        }
    }
    // Static texts get only a kind (the three in kStaticTextsFrom1 also get minimum 1); their main
    // stays -1.
    if (item == kItemGluePopup) {
        *kind = kKindPopup;
        *main = item;
    } else if (Listed(kButtons, item)) {
        *kind = kKindButton;
        *main = item;
    } else if (item == 54) {
        *kind = kKindAbout;
        *main = item;
    } else if (item == 119) {
        *kind = kKindMemoryWell;
        *main = item;
    } else if (item >= 121 && item <= 145) {
        *kind = kKindMemoryDot;
        *main = item;
    } else if (Listed(kStaticTextsFrom1, item)) {
        *kind = kKindStaticText;
        *minimum = 1;
    } else if (Listed(kStaticTexts, item)) {
        *kind = kKindStaticText;
    }
}

namespace {

void StashOne(WindowRef window, Globals* g, int16_t item, int32_t word, bool fromControls) {
    if (fromControls) {
        // The control's float is truncated toward an integer word.
        Word(g, word) = TruncToInt32(UnStashValue_core(window, item));
    } else {
        StashValue_core(window, item, float(Word(g, word)));
    }
}

}  // namespace

void DoTheStash(WindowRef window, Globals* g, uint8_t, uint8_t fromControls) {
    StashOne(window, g, kItemGluePopup, kWordGlueMode, fromControls != 0);
    // Only the glue popup and the tone sliders are moved; their partner boxes are not touched
    // here.
    for (const ToneSetting& s : kToneSettings) StashOne(window, g, s.slider, s.word, fromControls != 0);
}

void DoTheFerret(TParameters* snapshot, Globals* g, uint8_t restore) {
    // The direction of the copy depends on restore; a null destination means there is nothing to
    // copy.
    const auto [from, to] = BeginFerret(snapshot, g, restore != 0);
    if (!to) return;
    // Copies every word from kWordWave through kWordMasterFrequency, inclusive, plus the glue
    // mode.
    for (int32_t w = kWordWave; w <= kWordMasterFrequency; ++w) to->w[w] = from->w[w];
    to->w[kWordGlueMode] = from->w[kWordGlueMode];
    // The copied master counts as spread: the channel frequencies came with it.
    to->w[kWordMasterFrequencyShadow] = to->w[kWordMasterFrequency];
}

void Factory(Globals* g, WindowRef window, int16_t item, uint8_t* refresh) {
    if (item != kItemFactory) return;
    GrabDefaultSettings(g);
    SetPresetName(g, "plain settings.m7k");
    // The new words go into the controls (fromControls 0) before the preset name is shown.
    DoTheStash(window, g, 0, 0);
    ShowPresetName(g, window);
    *refresh = 1;
}

bool ProvokesSync(int16_t item) { return Listed(kSyncItems, item); }

// Every change is found by comparing the words with their shadows, so the
// item that was moved does not matter.
void SynchronizeAndClampParms(WindowRef window, Globals* g, int16_t) {
    // Every control is read into its word first, so each comparison below sees the latest values.
    DoTheStash(window, g, 0, 1);

    const int32_t master = Word(g, kWordMasterFrequency);
    // After spreading, the shadow is updated so the same master value is not spread again on the
    // next call.
    if (master != Word(g, kWordMasterFrequencyShadow)) {
        for (int32_t c = 0; c < 3; ++c)
            SetWordAndSlider(window, g, WaveWord(c, kWaveFrequency), WaveSlider(c, kWaveFrequency), master);
        Word(g, kWordMasterFrequencyShadow) = master;
    }

    // A moved offset gives way in the amplitude.
    for (int32_t c = 0; c < 3; ++c) {
        const int32_t offset = Word(g, WaveWord(c, kWaveOffset));
        if (offset == Word(g, kWordOffsetShadow + c)) continue;
        int32_t amplitude = Word(g, WaveWord(c, kWaveAmplitude));
        // For example, offset -30 with amplitude 80 gives 110, so the amplitude is cut to 70.
        if (std::abs(offset) + amplitude > 100) {
            amplitude = 100 - std::abs(offset);
            SetWordAndSlider(window, g, WaveWord(c, kWaveAmplitude), WaveSlider(c, kWaveAmplitude), amplitude);
        }
        Word(g, kWordOffsetShadow + c) = offset;
        // Both shadows are updated, so the next loop does not take this cut amplitude for a user
        // move.
        Word(g, kWordAmplitudeShadow + c) = amplitude;
    }

    // A moved amplitude pushes the offset back in.
    for (int32_t c = 0; c < 3; ++c) {
        const int32_t amplitude = Word(g, WaveWord(c, kWaveAmplitude));
        if (amplitude == Word(g, kWordAmplitudeShadow + c)) continue;
        int32_t offset = Word(g, WaveWord(c, kWaveOffset));
        // For example, offset 40 with amplitude 70 moves the offset to 30; offset -50 with
        // amplitude 70 moves it to -30.
        if (offset + amplitude > 100) {
            offset = 100 - amplitude;
            SetWordAndSlider(window, g, WaveWord(c, kWaveOffset), WaveSlider(c, kWaveOffset), offset);
        }
        if (offset - amplitude < -100) {
            offset = amplitude - 100;
            SetWordAndSlider(window, g, WaveWord(c, kWaveOffset), WaveSlider(c, kWaveOffset), offset);
        }
        Word(g, kWordOffsetShadow + c) = offset;
        Word(g, kWordAmplitudeShadow + c) = amplitude;
    }
}

// 32-bit documents are written unblended: the glue mode has nothing to choose.
void SetGlueHilite(WindowRef window, Globals* g) {
    const FilterRecord* fr = g->filterRecord;
    // The document counts as deep by its mode or by a depth of 32. Otherwise, or with no storage,
    // both items stay usable.
    const bool deep = fr->imageMode == plugInModeRGB96 || fr->imageMode == plugInModeGray32 || fr->depth == 32;
    if (!deep || !g->storage) return;
    for (int16_t item : {kItemGluePopup, kProduct.itemGlueStep}) {
        // Each item is marked unusable in storage and then handed to fixlite.
        g->storage->itemUsable[item] = 0;
        fixlite(item, window, g);
    }
}
