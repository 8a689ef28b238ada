// The undo button swaps the two undo slots; any change worth an undo step
// leaves no memory dot current.
#include "Filter/dialog/memory_dots.h"
#include "Filter/dialog/preset_name.h"
#include "Filter/product.h"
#include "Filter/files/settings_files.h"
#include "Filter/files/state_files.h"
#include "Filter/dialog/zudaz.h"

void UndoMe(Globals* g, WindowRef window, int16_t item, unsigned char* refresh) {
    if (!g) return;
    if (item == kProduct.itemUndo) {
        Storage* s = g->storage;
        const int32_t other = g->undoSlot ^ 1;
        if (s) {
            TParameters* snapshot = &s->undoSnapshots[other];
            const uint8_t* flags = reinterpret_cast<const uint8_t*>(snapshot);
            if (flags[kByteSnapshotValid]) {
                DoTheFerret(snapshot, g, 1);
                FSRef file;
                // The file brings back the picture too; a damaged one changes nothing.
                if (flags[kByteSnapshotOnFile] && GetUndoFileRef(&file, other) == noErr)
                    ReadSettingsFile_ref(g, &file, 0);
                g->undoSlot = other;
            }
        }
        DoTheStash(window, g, 0, 0);
        if (refresh) *refresh = 1;
        ShowPresetName(g, window);
    } else if (UndoWorthy(item, g) == 0) {
        return;
    }
    if (!ItemIsAMemoryDot(g, item, nullptr, nullptr)) MakeNoMemoryDotCurrent(g, window);
}
