#include "Filter/driver/services.h"
#include "Filter/files/settings_files.h"
#include "Filter/files/state_files.h"

void UndoSnapshot(Globals* g, int32_t alsoOnFile) {
    Storage* s = g->storage;
    if (!s) return;
    const int32_t slot = g->undoSlot ^ 1;
    g->undoSlot = slot;
    TParameters* snapshot = &s->undoSnapshots[slot];
    DoTheFerret(snapshot, g, 0);
    uint8_t* flags = reinterpret_cast<uint8_t*>(snapshot);
    flags[kByteSnapshotOnFile] = 0;
    if (alsoOnFile) {
        FSRef file;
        // Marked on file only when written: a failed write leaves the
        // file's older settings, which an undo must not bring back.
        if (GetUndoFileRef(&file, slot) == noErr && WriteSettingsFile_ref(g, &file) == noErr)
            flags[kByteSnapshotOnFile] = 1;
    }
    flags[kByteSnapshotValid] = 1;
}
