// Dapplix's hooks: the row hooks of the pattern generator and
// the parameter block, control table, stash, ferret, factory settings and
// zoom hooks. Words from outside are stored as they come; where
// a word serves as a divisor it is bounded here, where it is used.
#include "effects/dapplix/guts_DapplixFilter.h"

#include <algorithm>
#include <cstdio>

#include "Filter/driver/driver.h"
#include "Filter/driver/numeric.h"
#include "Filter/driver/preview.h"
#include "Filter/product.h"
#include "Filter/pyramids/pyr_tables.h"
#include "Filter/driver/services.h"
#include "Filter/dialog/preset_name.h"
#include "Filter/dialog/zudaz.h"
#include "effects/dapplix/DapplixFilter.h"
#include "effects/dapplix/dapplix_words.h"

using namespace dapplix;

namespace {

// The dialog items that are not bound to a word.
constexpr int16_t kPushButtons[] = {6, 8, 10, 11, 55, 69, 70, 80, 115, 117, 150, 7, 47, 48, 49, 50};
constexpr int16_t kStaticTexts[] = {13, 14, 23, 26, 35, 36, 45, 46, 51, 52, 53, 57, 59, 61, 64, 66, 68, 71, 75, 76, 78};
constexpr int16_t kAboutButton = 54;
constexpr int16_t kFirstMemoryDot = 121, kLastMemoryDot = 145;
constexpr int16_t kMemoryWell = 119;
constexpr int16_t kFactoryButton = 115;
constexpr int16_t kGluePopup = 9, kGlueLabel = 53, kGlueStep = 80;

bool Contains(const int16_t* first, const int16_t* last, int16_t item) { return std::find(first, last, item) != last; }

}  // namespace

// ---------------------------------------------------------------------------
// Parameter block and factory values.

void ValidateParameters(Globals* g) {
    if (!g || !g->filterRecord) return;
    if (!EnsureParameterBlock(g)) return;
    SetFreshParameterHead(g);
    SetPresetName(g, kFreshPresetName);
    GrabDefaultSettings(g);
}

void GrabDefaultSettings(Globals* g) {
    for (const WordSpec& w : DapplixWords()) Word(g, w.word) = w.factory;
    Word(g, kWordRefreshByte) = 1;
}

// ---------------------------------------------------------------------------
// Row hooks.

void PrerollManipulation(Globals* g) {
    StopDapplixRowsAhead();
    FixBuffersThatDependOnOutputDimensions(g);
    // Without the row buffer there is no columnHistory to preset: the run
    // ends here with the framework's result (-128).
    if (g->result != noErr || !g->rowBuffer || !g->storage) {
        if (g->result == noErr) g->result = memFullErr;
        g->moreRows = 0;
        return;
    }
    initGaussianPyrTable(g);
    Storage* s = g->storage;
    s->maps.built = 0;
    Word(g, kWordWaveChannels + 8) = Word(g, kWordMapFrequency);
    Word(g, kWordWaveChannels + 4) = Word(g, kWordMapFrequency);
    Word(g, kWordWaveChannels) = Word(g, kWordMapFrequency);

    // The palette; a failed allocation leaves it without pixels, and the
    // antialiased pixels then take their colours from the maps.
    if (PyramidHoldsPixels(&s->workPyramid)) DisposePyramidData(&s->workPyramid);
    InitPyramidProcs(&s->workPyramid, g);
    TryToAllocatePyramid_old(&s->workPyramid, 256, 1, 4, 0);

    const int32_t entries = std::min(g->renderWidth + 2, std::max(g->rowBufferBytes / 4, int32_t(0)));
    std::fill(g->rowBuffer, g->rowBuffer + std::max(entries, int32_t(0)), -1.0f);

    g->progressDone = 0;
    g->moreRows = g->renderHeight >= 1 ? 1 : 0;  // a run without rows has nothing to end
    g->nextRow = 0;
    g->repeatRow = 0;
    g->rowsSetUp = 1;
    g->progressTotal = g->renderHeight + 1;
}

void Manipulate1Line(Globals* g) {
    CCUpdateProgressMulti(g, g->progressDone, g->progressTotal, 1);
    g->progressDone++;
    g->renderRow = g->nextRow;
    DoDapplixFilterRect(g);
    MaybeUpdateProgressivePreview(g, g->renderRow);
    if (g->nextRow + 1 >= g->renderHeight) {
        g->moreRows = 0;
        g->repeatRow = 0;
        g->nextRow = 0;
    } else {
        g->nextRow++;
    }
    if (CCTestAbort(g)) g->result = userCanceledErr;
}

// ---------------------------------------------------------------------------
// Control table, stash, ferret.

void GetAssociations(int16_t item, int16_t* partner, int16_t* main, int32_t* kind, int32_t* spare1, int32_t* spare2,
                     int32_t* spare3, int32_t* spare4, int32_t* extra, int32_t* min, int32_t* max) {
    *partner = -1;
    *main = -1;
    *kind = -1;
    *spare1 = *spare2 = *spare3 = *spare4 = -1;
    *extra = 0;
    *min = 0;
    *max = 100;
    if (item < 0) return;

    for (const WordSpec& w : DapplixWords()) {
        if (w.control == Control::kSliderPair && (item == w.item || item == w.box)) {
            *kind = 0;
            *main = w.item;
            *partner = w.box;
            *min = w.min;
            *max = w.max;
            return;
        }
        if ((w.control == Control::kCheckbox || w.control == Control::kPopup) && item == w.item) {
            *kind = w.control == Control::kCheckbox ? 3 : 13;
            *main = item;
            return;
        }
    }
    if (Contains(std::begin(kPushButtons), std::end(kPushButtons), item)) {
        *kind = 7;
        *main = item;
    } else if (item == kAboutButton) {
        *kind = 18;
        *main = item;
    } else if (item >= kFirstMemoryDot && item <= kLastMemoryDot) {
        *kind = 25;
        *main = item;
    } else if (item == kMemoryWell) {
        *kind = 26;
        *main = item;
    } else if (Contains(std::begin(kStaticTexts), std::end(kStaticTexts), item)) {
        *kind = 1;
    }
}

void DoTheStash(WindowRef window, Globals* g, unsigned char, unsigned char fromControls) {
    for (const WordSpec& w : DapplixWords()) {
        if (w.control == Control::kNone) continue;
        if (fromControls == 0) {
            StashValue_core(window, w.item, float(Word(g, w.word)));
        } else {
            Word(g, w.word) = TruncToInt32(UnStashValue_core(window, w.item));
        }
    }
}

void DoTheFerret(TParameters* snapshot, Globals* g, unsigned char direction) {
    const auto [from, to] = BeginFerret(snapshot, g, direction != 0);
    if (!to) return;
    // Words 95 … 124, 127, 50, 128, 129, 130 and 48: the table's words.
    for (const WordSpec& w : DapplixWords()) to->w[w.word] = from->w[w.word];
}

// ---------------------------------------------------------------------------
// Item handlers and enable flags.

void Factory(Globals* g, WindowRef window, int16_t item, unsigned char* refresh) {
    if (item != kFactoryButton) return;
    GrabDefaultSettings(g);
    SetPresetName(g, kFactoryPresetName);
    DoTheStash(window, g, 0, 0);
    ShowPresetName(g, window);
    if (refresh) *refresh = 1;
    if (window) HIViewSetNeedsDisplay(HIViewGetRoot(window), true);
}

void SetGlueHilite(WindowRef window, Globals* g) {
    DisableGlueItemsInDeepDocuments(window, g, kGluePopup, kGlueLabel, kGlueStep);
}
