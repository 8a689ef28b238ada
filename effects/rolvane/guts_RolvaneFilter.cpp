// Rolvane's hooks for the framework: the parameter block and its defaults,
// and the row hooks. The scripting hooks are in rolvane_settings.cpp.
#include "effects/rolvane/guts_RolvaneFilter.h"

#include "Filter/dialog/preset_name.h"
#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/product.h"

// When EnsureParameterBlock returns false, nothing is written: neither the fresh head nor the
// defaults.
void ValidateParameters(Globals* g) {
    if (!EnsureParameterBlock(g)) return;
    SetFreshParameterHead(g);
    GrabDefaultSettings(g);
}

// The shadows are copied after the factory loop, from the words it has just written. A reset
// therefore leaves every shadow equal to its word, and the next synchronisation sees no change.
void GrabDefaultSettings(Globals* g) {
    for (const ToneSetting& s : kToneSettings) Word(g, s.word) = s.factory;
    Word(g, kWordMasterFrequencyShadow) = Word(g, kWordMasterFrequency);
    for (int32_t c = 0; c < 3; ++c) {
        Word(g, kWordOffsetShadow + c) = Word(g, WaveWord(c, kWaveOffset));
        Word(g, kWordAmplitudeShadow + c) = Word(g, WaveWord(c, kWaveAmplitude));
    }
    Word(g, kWordReserved) = 0;
    Word(g, kWordReserved + 1) = 0;
    Word(g, kWordGlueMode) = 1;
}

void PrerollManipulation(Globals* g) {
    FixBuffersThatDependOnOutputDimensions(g);
    g->progressTotal = g->renderHeight;
    g->rowsSetUp = 1;
    g->progressDone = 0;
    g->moreRows = 1;
    g->repeatRow = 0;
    g->nextRow = 0;
    g->storage->maps.built = 0;  // this run's words make the maps
}

// Progress is reported before the count advances. Once the row at renderHeight - 1 is rendered,
// moreRows drops to 0. For example, with renderHeight 3, rows 0, 1 and 2 are rendered. A height of
// 0 or 1 still renders row 0 once. The abort test runs only after the row has been written.
void Manipulate1Line(Globals* g) {
    CCUpdateProgressMulti(g, g->progressDone, g->progressTotal, 1);
    g->progressDone += 1;
    g->renderRow = g->nextRow;
    ProcessImage(g, &g->storage->maps);
    if (g->nextRow >= g->renderHeight - 1) {
        g->repeatRow = 0;
        g->nextRow = 0;
        g->moreRows = 0;
    } else {
        g->nextRow += 1;
    }
    if (CCTestAbort(g)) g->result = userCanceledErr;
}
