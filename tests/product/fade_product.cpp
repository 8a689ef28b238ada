// TestFade: the smallest effect with a setting a person changes. One slider,
// "Amount" (0 … 100), fades each pixel towards its inverse: 0 leaves the
// image alone, 100 inverts it. The plug-in has every hook an effect needs
// for its dialog, its presets and scripting, and docs/writing-a-plugin.md
// walks through this file.
#include <algorithm>
#include <cstring>
#include <span>

#include "Filter/dialog/preset_name.h"
#include "Filter/dialog/zudaz.h"
#include "Filter/driver/driver.h"
#include "Filter/driver/numeric.h"
#include "Filter/driver/script_keys.h"
#include "Filter/files/settings_layout.h"
#include "Filter/hooks.h"
#include "Filter/output/Output_a_Pixel.h"
#include "Filter/product.h"

namespace {

// Settings words are numbered from 95 up; 50 is the framework's glue mode.
constexpr int32_t kWordAmount = 95;

// Dialog items, as numbered in Resources/testfade.nib.
constexpr int16_t kItemAmountSlider = 15;
constexpr int16_t kItemAmountBox = 20;
constexpr int16_t kItemFactory = 115;

// Where the preset name starts in the parameter block: after the words.
constexpr int32_t kTailOffset = 500;

// The settings file: version 1, the amount and the glue mode, the empty
// legacy preview block, then the preset's picture.
constexpr SettingsItem kSettingsItems[] = {
    SettingsWord(kWordAmount),
    SettingsWord(kWordGlueMode),
    kSettingsLegacyBlock,
    SettingsJPEGBlock(),
};
constexpr SettingsFileLayout kSettingsLayout{1, kSettingsItems};

// Each setting once: its scripting key, word, range, factory value and the
// dialog items that edit it. Factory values, scripting and the README's
// tables all read this.
const ScriptKey kKeys[] = {
    ScriptInteger("AMNT", kWordAmount, "amount", 0, 100, 100, kItemAmountSlider, kItemAmountBox),
    ScriptEnumerated("GLUE", kWordGlueMode, "glue mode", kGlueEnumeration, 1),
};

}  // namespace

const ProductConstants kProduct = {
    .name = "TestFade",
    .settingsExtension = "tfd",
    .presetType = FourCC("Ttfd"),
    .defaultPresetName = "TestFade settings.tfd",
    .parameterBlockBytes = kTailOffset + kTailBytes,
    .tailByteOffset = kTailOffset,
    .wordSpot = 81,
    .wordFresh = 89,
    .wordExportWidth = 92,
};

const OSType array[] = {FourCC("AMNT"), FourCC("GLUE"), 0};

std::span<const ScriptKey> ProductScriptKeys() { return kKeys; }

// ---------------------------------------------------------------------------
// The parameter block.

void ValidateParameters(Globals* g) {
    if (!EnsureParameterBlock(g)) return;
    SetFreshParameterHead(g);
    SetPresetName(g, kProduct.defaultPresetName);
    GrabDefaultSettings(g);
}

void GrabDefaultSettings(Globals* g) {
    for (const ScriptKey& k : kKeys) Word(g, k.word) = k.factory;
}

// ---------------------------------------------------------------------------
// Rendering: the same two hooks serve the final run and the preview.

void PrerollManipulation(Globals* g) {
    FixBuffersThatDependOnOutputDimensions(g);
    if (g->result != noErr) return;
    g->progressDone = 0;
    g->progressTotal = g->renderHeight + 1;
    g->moreRows = g->renderHeight >= 1 ? 1 : 0;
    g->nextRow = 0;
    g->repeatRow = 0;
    g->rowsSetUp = 1;
}

namespace {

// Row y of the source: the host hands over one row at a time in the final
// run, and the whole preview image while the dialog renders its preview.
const uint8_t* SourceRow(const Globals* g, int32_t y) {
    const FilterRecord* fr = g->filterRecord;
    const int64_t offset = Word(g, kWordInvocationMode) == kModeDialogPreview ? int64_t(y) * fr->inRowBytes : 0;
    return static_cast<const uint8_t*>(fr->inData) + offset;
}

// Pixels go out through the output a run at a time.
constexpr int32_t kRun = 256;

// The faded colour of a pixel, as unit floats: an integer sample s on the
// document's scale (full is 255 or 32768) moves towards full - s. The
// fade is worked out on that scale, so the output's truncation of
// colour x full gives it back whole.
template <typename T>
void FadePixel(const T* p, bool grey, int32_t amount, int32_t full, float* colour) {
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t s = p[grey ? 0 : k];
        colour[k] = float(s + (full - 2 * s) * amount / 100) / float(full);
    }
    colour[3] = 1.0f;  // opaque
}

void FadePixel(const float* p, bool grey, int32_t amount, int32_t, float* colour) {
    for (int32_t k = 0; k < 3; ++k) {
        const float s = p[grey ? 0 : k];
        colour[k] = s + (1.0f - 2.0f * s) * (float(amount) / 100.0f);
    }
    colour[3] = 1.0f;
}

template <typename T>
void FadeRow(Globals* g, int32_t y, int32_t full) {
    const FilterRecord* fr = g->filterRecord;
    const int32_t amount = Word(g, kWordAmount);
    const int32_t step = fr->inHiPlane - fr->inLoPlane + 1;  // samples per pixel
    const bool grey = fr->planes <= 2;
    const T* row = reinterpret_cast<const T*>(SourceRow(g, y));
    float colours[4 * kRun];
    for (int32_t first = 0; first < g->renderWidth; first += kRun) {
        const int32_t n = std::min(kRun, g->renderWidth - first);
        for (int32_t i = 0; i < n; ++i)
            FadePixel(row + int64_t(first + i) * step, grey, amount, full, colours + 4 * i);
        Output_a_Row(first, n, y, colours, g);
    }
}

}  // namespace

void Manipulate1Line(Globals* g) {
    const FilterRecord* fr = g->filterRecord;
    CCUpdateProgressMulti(g, g->progressDone, g->progressTotal, 1);
    g->progressDone++;
    g->renderRow = g->nextRow;

    // This effect offers no layered export, so it never renders one; an
    // effect that does reads its source from g->storage->exportTarget there.
    const int32_t y = g->renderRow;
    if (fr->inData && Word(g, kWordInvocationMode) != kModeExportRendering) {
        if (fr->depth == 32)
            FadeRow<float>(g, y, 1);
        else if (fr->depth == 16)
            FadeRow<uint16_t>(g, y, 32768);
        else
            FadeRow<uint8_t>(g, y, 255);
    }
    MaybeUpdateProgressivePreview(g, y);

    if (g->nextRow + 1 >= g->renderHeight) {
        g->moreRows = 0;
        g->nextRow = 0;
    } else {
        g->nextRow++;
    }
    if (CCTestAbort(g)) g->result = userCanceledErr;
}

// ---------------------------------------------------------------------------
// Scripting and settings files.

Boolean ReadScriptParams(Globals* g) { return ReadScriptParamsFrom(g, array, ProductScriptKeys()); }

OSErr ParametersOut(Globals* g, int16_t fork, int16_t mode, PIOpaqueWriteDescriptor writer) {
    if (mode == 1) return WriteSettingsFileWith(g, fork, kSettingsLayout);
    if (mode != 0 || !writer) return noErr;
    WriteScriptKeys(g, writer, ProductScriptKeys());
    return noErr;
}

OSErr ReadSettingsFileSwitchably(Globals* g, FSRef* file, unsigned char, int32_t readType, unsigned char* found) {
    return ReadSettingsFileWith(g, file, readType, found, kSettingsLayout);
}

// ---------------------------------------------------------------------------
// The dialog: which item is what, settings to controls and back, the
// snapshot Cancel returns to, and the factory button.

void GetAssociations(int16_t item, int16_t* partner, int16_t* main, int32_t* kind, int32_t* spare1, int32_t* spare2,
                     int32_t* spare3, int32_t* spare4, int32_t* extra, int32_t* min, int32_t* max) {
    *partner = -1;
    *main = -1;
    *kind = -1;
    *spare1 = *spare2 = *spare3 = *spare4 = -1;
    *extra = 0;
    *min = 0;
    *max = 100;
    for (const ScriptKey& k : kKeys) {
        if (k.item >= 0 && k.box >= 0 && (item == k.item || item == k.box)) {
            *kind = kKindSliderPair;
            *main = k.item;
            *partner = k.box;
            *min = k.min;
            *max = k.max;
            return;
        }
    }
    if (item == kProduct.itemSave || item == kProduct.itemLoad || item == kItemFactory) {
        *kind = kKindButton;
        *main = item;
    } else if (item == kProduct.itemPresetName) {
        *kind = kKindStaticText;
    }
}

void DoTheStash(WindowRef window, Globals* g, unsigned char, unsigned char fromControls) {
    for (const ScriptKey& k : kKeys) {
        if (k.item < 0) continue;
        if (fromControls)
            Word(g, k.word) = TruncToInt32(UnStashValue_core(window, k.item));
        else
            StashValue_core(window, k.item, float(Word(g, k.word)));
    }
}

void DoTheFerret(TParameters* snapshot, Globals* g, unsigned char direction) {
    const auto [from, to] = BeginFerret(snapshot, g, direction != 0);
    if (!to) return;
    for (const ScriptKey& k : kKeys) to->w[k.word] = from->w[k.word];
}

void Factory(Globals* g, WindowRef window, int16_t item, unsigned char* refresh) {
    if (item != kItemFactory) return;
    GrabDefaultSettings(g);
    SetPresetName(g, "Factory");
    DoTheStash(window, g, 0, 0);
    ShowPresetName(g, window);
    if (refresh) *refresh = 1;
}
