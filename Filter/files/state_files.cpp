// The state files in the Preferences folder.
#include "Filter/files/state_files.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "Filter/files/filecore.h"
#include "Filter/files/filestuff.h"
#include "Filter/hooks.h"
#include "Filter/product.h"
#include "Filter/driver/services.h"
#include "Filter/export/rendercore.h"
#include "Filter/files/settings_files.h"
#include "platform/files/folders.h"
#include "platform/files/forks.h"

namespace {

constexpr int32_t kNameBytes = 300;

// What a state file that could not be written costs the user.
enum class StateLoss { kSettings, kDotMap };

// A run goes on when its state cannot be kept, but the user hears of it,
// once per process for each kind of loss. The map says only which memory
// dots are kept: the settings are safe without it.
void NoteStateNotKept(OSErr e, const char* name, StateLoss loss = StateLoss::kSettings) {
    static std::atomic<bool> said[2] = {false, false};
    const bool map = loss == StateLoss::kDotMap;
    if (e == noErr || said[int(loss)].exchange(true)) return;
    std::fprintf(stderr, "%s: %s: %s%s\n", kProduct.name,
                 map ? "the memory-dot map was not written" : "settings were not kept",
                 WhyStateFileNotWritten(e, name).c_str(),
                 map ? "; until it can be, no change to which memory dots are kept is remembered for the next dialog"
                     : "");
}

}  // namespace

std::string WhyStateFileNotWritten(OSErr e, const char* name) {
    std::string folder;
    if (PreferencesFolderPath(&folder) != noErr)
        return "the Preferences folder " + folder + (folder.empty() ? "" : " ") + "is missing and cannot be made";
    const std::string file = "\"" + std::string(name) + "\" in the Preferences folder " + folder;
    if (e == dskFulErr) return "the disk is full (Preferences folder " + folder + ")";
    if (e == notAFileErr) return file + " is a folder or not a regular file";
    if (IsPermissionError(e))
        return access(folder.c_str(), W_OK) == 0 ? file + " cannot be written (read-only or not yours)"
                                                 : "the Preferences folder " + folder + " cannot be written";
    return file + " could not be written (error " + std::to_string(e) + ")";
}

void CachedSettingsFileName(char* out, int32_t capacity) {
    std::snprintf(out, size_t(capacity), "%s cached settings C", kProduct.name);
}

void MemoryDotMapFileName(char* out, int32_t capacity) {
    std::snprintf(out, size_t(capacity), "%s memdot map 3", kProduct.name);
}

void UndoFileName(char* out, int32_t capacity, int32_t slot) {
    std::snprintf(out, size_t(capacity), "%s undo %d", kProduct.name, int(slot));
}

void MemoryDotFileName(char* out, int32_t capacity, int32_t n) {
    std::snprintf(out, size_t(capacity), "%s memory dot %d.%s", kProduct.name, int(n), kProduct.settingsExtension);
}

OSErr Settings2Cache(Globals* g) {
    char name[kNameBytes];
    CachedSettingsFileName(name, kNameBytes);
    FSRef file;
    if (OSErr e = GetPrefsFileRefC_for_writing(&file, name); e != noErr) {
        NoteStateNotKept(e, name);
        return e;
    }
    OSErr written = WriteSettingsFile_ref(g, &file);
    // A cache that could not be written is not reported as stored.
    if (written != noErr) {
        NoteStateNotKept(written, name);
        return written;
    }
    const OSErr stamped = MacApplyTypeCreator_ref(&file, FourCC("pref"), kMakersCreator);
    if (stamped == dupFNErr)
        // The settings are in the file; only its type could not go beside it.
        std::fprintf(stderr, "%s: the settings were kept, but \"._%s\" beside them is not their sidecar file and was "
                     "left alone\n", kProduct.name, name);
    else
        NoteStateNotKept(stamped, name);
    return stamped;
}

void Cache2Settings(Globals* g) {
    char name[kNameBytes];
    CachedSettingsFileName(name, kNameBytes);
    FSRef file;
    if (GetPrefsFileRefC_for_reading(&file, name) != noErr) return;
    unsigned char found = 0;
    ReadSettingsFileSwitchably_ref(g, &file, 0, kReadSettingsAndPicture, &found);
}

OSErr GetMemoryDotsFileRef(FSRef* file, int32_t n, unsigned char forWriting) {
    char name[kNameBytes];
    MemoryDotFileName(name, kNameBytes, n);
    return forWriting == 1 ? GetPrefsFileRefC_for_writing(file, name) : GetPrefsFileRefC_for_reading(file, name);
}

OSErr SaveToMemoryDot(Globals* g, int32_t n) {
    FSRef file;
    if (OSErr e = GetMemoryDotsFileRef(&file, n, 1); e != noErr) return e;
    return WriteSettingsFile_ref(g, &file);
}

OSErr LoadFromMemoryDot(Globals* g, int32_t n) {
    FSRef file;
    if (OSErr e = GetMemoryDotsFileRef(&file, n, 0); e != noErr) return e;
    const OSErr e = ReadSettingsFile_ref(g, &file, 0);
    return e == kSettingsFileEmpty ? OSErr(noErr) : e;
}

OSErr GetUndoFileRef(FSRef* file, int32_t slot) {
    char name[kNameBytes];
    UndoFileName(name, kNameBytes, slot);
    return GetPrefsFileRefC_for_writing(file, name);
}

void WriteInvocationBracketingSettingsFile(Globals* g) {
    if (!g->storage) return;
    char name[kNameBytes];
    MemoryDotMapFileName(name, kNameBytes);
    auto note = [&name](OSErr e) { NoteStateNotKept(e, name, StateLoss::kDotMap); };
    FSRef file;
    if (OSErr e = GetPrefsFileRefC_for_writing(&file, name); e != noErr) return note(e);
    int16_t fork = 0;
    if (OSErr e = OpenAFileRef(&file, &fork, 1, kFileKindMemoryDotMap); e != noErr) return note(e);
    wrSInt32(kMemoryDotMapVersion, fork);
    for (int32_t flag : g->storage->dotPersistent) wrSInt32(flag, fork);
    // A longer old file (damaged, or of another build) leaves no tail.
    const OSErr cut = TruncateFile(fork);
    const OSErr closed = VekCloseFile(fork);
    note(closed != noErr ? closed : cut);
}

void ReadInvocationBracketingSettingsFile(Globals* g) {
    if (!g->storage) return;
    char name[kNameBytes];
    MemoryDotMapFileName(name, kNameBytes);
    FSRef file;
    if (GetPrefsFileRefC_for_reading(&file, name) != noErr) return;
    int16_t fork = 0;
    if (OpenAFileRef(&file, &fork, 0, kFileKindRead) != noErr) return;
    // Only a whole map of this version counts; another version, one cut
    // short or longer, or other bytes are as no map at all.
    int64_t length = 0;
    int32_t version = 0;
    int32_t flags[kMemoryDotCount] = {};
    bool whole = ForkGetSize(fork, &length) == noErr && length == kMemoryDotMapBytes &&
                 NewRdSInt32(&version, fork) == noErr && version == kMemoryDotMapVersion;
    for (int32_t& flag : flags) whole = whole && NewRdSInt32(&flag, fork) == noErr;
    VekCloseFile(fork);
    if (!whole) return;
    for (int32_t i = 0; i < kMemoryDotCount; ++i) g->storage->dotPersistent[i] = flags[i];
}
