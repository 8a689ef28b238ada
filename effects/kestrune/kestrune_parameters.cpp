// Kestrune's parameter block and its dialog hooks: factory words, the
// control table, the stash, the ferret, the factory button and the enable
// flags. Everything reads the word table of kestrune_words.h.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>

#include "Filter/dialog/preset_name.h"
#include "Filter/driver/driver.h"
#include "Filter/driver/numeric.h"
#include "Filter/product.h"
#include "Filter/files/settings_files.h"
#include "Filter/dialog/zudaz.h"
#include "effects/kestrune/kestrune_hooks.h"
#include "effects/kestrune/kestrune_words.h"

using namespace kestrune;

namespace {

// The dialog items not bound to a word.
constexpr int16_t kPushButtons[] = {9, 12, 13, 15, 24, 25, 36, 39, 115, 117, 118, 150};
// Static texts get a kind but no main item. Item 32 is also the glue label.
constexpr int16_t kStaticTexts[] = {26, 7, 16, 18, 20, 21, 30, 32, 38};
constexpr int16_t kAboutButton = 8;
// An inclusive range, so items 121 through 145 are 25 memory dots.
constexpr int16_t kFirstMemoryDot = 121, kLastMemoryDot = 145;
constexpr int16_t kMemoryWell = 119;
// Item 115 is also listed in kPushButtons, so GetAssociations reports it as a plain button. Only
// Factory treats it specially.
constexpr int16_t kFactoryButton = 115;
constexpr int16_t kGluePopup = 37, kGlueLabel = 32, kGlueStep = 36;

bool Listed(std::span<const int16_t> items, int16_t item) {
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Gives -1 for kNone, the same value GetAssociations uses for an item with no kind.
int32_t KindOf(Control c) {
    switch (c) {
        case Control::kSliderPair: return kKindSliderPair;
        case Control::kCheckbox: return kKindCheckbox;
        case Control::kPopup: return kKindPopup;
        case Control::kAngle: return kKindAngle;
        case Control::kNone: break;
    }
    return -1;
}

// A control's value as its word: the light-direction control answers
// -180 … 180 degrees, the word keeps 0 … 359.
int32_t FromControl(const WordSpec& w, double value) {
    const int32_t v = TruncToInt32(value);
    // The angle word is wrapped into 0 … 359 even for negative values: -90 gives (-90 + 360) % 360
    // = 270, and -180 gives 180.
    return w.control == Control::kAngle ? (v % 360 + 360) % 360 : v;
}

// The parameter block's tail: the preset name, the three texts after it and
// the tail's word.
void ClearTail(Globals* g) {
    // Zeroes kTailBytes bytes starting at the product's tail offset in the parameter block.
    std::memset(reinterpret_cast<uint8_t*>(Params(g)) + kProduct.tailByteOffset, 0, kTailBytes);
}

}  // namespace

// The tail is cleared before the preset name is set, so the name is not wiped. Defaults come last
// and fill every word from the table.
void ValidateParameters(Globals* g) {
    if (!g || !g->filterRecord) return;
    if (!EnsureParameterBlock(g)) return;
    SetFreshParameterHead(g);
    ClearTail(g);
    SetPresetName(g, kFreshPresetName);
    GrabDefaultSettings(g);
}

void GrabDefaultSettings(Globals* g) {
    for (const WordSpec& w : kWords) Word(g, w.word) = w.factory;
    // Set after the factory values so that a load of defaults always asks for a refresh.
    Word(g, kWordRefreshByte) = 1;
}

void GetAssociations(int16_t item, int16_t* partner, int16_t* main, int32_t* kind, int32_t* spare1, int32_t* spare2,
                     int32_t* spare3, int32_t* spare4, int32_t* extra, int32_t* min, int32_t* max) {
    *partner = -1;
    *main = -1;
    *kind = -1;
    *spare1 = *spare2 = *spare3 = *spare4 = -1;
    *extra = 0;
    *min = 0;
    *max = 100;
    // A negative item keeps the defaults: no kind, no partner, range 0 … 100.
    if (item < 0) return;
    for (const WordSpec& w : kWords) {
        // The first table entry that matches wins. A slider pair answers for both its slider and
        // its box, always with the slider as main and the box as partner.
        if (w.control == Control::kSliderPair && (item == w.item || item == w.box)) {
            *kind = kKindSliderPair;
            *main = w.item;
            *partner = w.box;
            *min = w.min;
            *max = w.max;
            return;
        }
        // Checkboxes, popups and the angle match only their own item and take no range.
        if (w.control != Control::kNone && w.control != Control::kSliderPair && item == w.item) {
            *kind = KindOf(w.control);
            *main = item;
            return;
        }
    }
    // Reached only when no word claims the item. The order matters, because item 115 falls under
    // the push buttons before any later test.
    if (Listed(kPushButtons, item)) {
        *kind = kKindButton;
        *main = item;
    } else if (item == kAboutButton) {
        *kind = kKindAbout;
        *main = item;
    } else if (item >= kFirstMemoryDot && item <= kLastMemoryDot) {
        *kind = kKindMemoryDot;
        *main = item;
    } else if (item == kMemoryWell) {
        *kind = kKindMemoryWell;
        *main = item;
    } else if (Listed(kStaticTexts, item)) {
        *kind = kKindStaticText;
    }
}

// A zero fromControls writes each word into its control. Any other value reads each control back
// into its word.
void DoTheStash(WindowRef window, Globals* g, unsigned char, unsigned char fromControls) {
    for (const WordSpec& w : kWords) {
        if (w.control == Control::kNone) continue;
        // A dialog without one of the controls leaves its word alone.
        if (window && !GetZudazItem(window, w.item)) continue;
        if (fromControls == 0)
            StashValue_core(window, w.item, float(Word(g, w.word)));
        else
            Word(g, w.word) = FromControl(w, UnStashValue_core(window, w.item));
    }
    // Highlighting is refreshed only after words have been pushed into the controls.
    if (fromControls == 0) SetHilites(0, window, g);
}

void DoTheFerret(TParameters* snapshot, Globals* g, unsigned char direction) {
    const auto [from, to] = BeginFerret(snapshot, g, direction != 0);
    // BeginFerret decides the direction. No target means nothing is copied.
    if (!to) return;
    // Words 114 … 122, then 124, 123 and 50: the derived words stay as the
    // last paint left them.
    for (int32_t w = kWordReserved114; w <= kWordLightAngle; ++w) to->w[w] = from->w[w];
    for (int32_t w : {int32_t(kWordReserved124), int32_t(kWordSmoothingRadius), int32_t(kWordGlueMode)})
        to->w[w] = from->w[w];
}

void Factory(Globals* g, WindowRef window, int16_t item, unsigned char* refresh) {
    // Any other item is ignored, and refresh is left untouched.
    if (item != kFactoryButton) return;
    GrabDefaultSettings(g);
    SetPresetName(g, kFactoryPresetName);
    // The defaults go into the controls before the name is shown, so the dialog matches the words.
    DoTheStash(window, g, 0, 0);
    ShowPresetName(g, window);
    if (refresh) *refresh = 1;
}

void MakeEverythingUsable(Globals* g) {
    if (!g || !g->storage) return;
    // Every entry of itemUsable is set to 1, whatever the document.
    std::fill(std::begin(g->storage->itemUsable), std::end(g->storage->itemUsable), 1);
}

void SetGlueHilite(WindowRef window, Globals* g) {
    DisableGlueItemsInDeepDocuments(window, g, kGluePopup, kGlueLabel, kGlueStep);
}
