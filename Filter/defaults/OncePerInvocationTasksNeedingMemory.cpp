// Set-up that needs the run's Storage: once per Start, before anything is drawn.
#include <algorithm>
#include <iterator>

#include "Filter/driver.h"
#include "Filter/hooks.h"
#include "Filter/host_callbacks.h"
#include "Filter/product.h"
#include "Filter/services.h"

void OncePerInvocationTasksNeedingMemory(Globals* g) {
    Storage* s = g->storage;
    InitPyramidProcs(&s->previewCanvas, g);
    g->optionKeyAtCommand = 0;
    g->controlKeyAtCommand = 0;
    if (!ScriptingParamsAreComing(g)) Cache2Settings(g);
    if (g->freshParameters) {
        g->freshParameters = 0;
        Word(g, kProduct.wordFresh) = 0;
        Word(g, kProduct.wordFresh + 1) = 0;
        Word(g, kProduct.wordFresh + 2) = 1;
        Word(g, kProduct.wordExportWidth) = 100;
        Word(g, kProduct.wordExportWidth + 1) = 100;
    }
    g->presetPreviewWidth = 0;
    g->presetPreviewHeight = 0;
    std::fill(std::begin(s->dotPersistent), std::end(s->dotPersistent), 0);
    for (TParameters& snapshot : s->undoSnapshots) {
        reinterpret_cast<uint8_t*>(&snapshot)[kByteSnapshotValid] = 0;
    }
    g->undoSlot = 0;
    g->dialogWindow = nullptr;
    NullifyPICT_Memdot_Thumbnail(g);
    ReadInvocationBracketingSettingsFile(g);
}
