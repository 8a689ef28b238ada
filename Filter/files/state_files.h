// The framework's state between runs and within one, in the Preferences
// folder, each file led by the product's name: the cached last settings,
// one settings file per memory dot, the memory-dot map and two undo files.
// Settings2Cache, Cache2Settings and the map's reader and writer are
// declared in Filter/driver/services.h.
#pragma once

#include <cstdint>
#include <string>

#include "Filter/records.h"

// The map: its own version word and one flag per dot. A file of another
// version or length is no map and is read as none.
constexpr int32_t kMemoryDotMapVersion = 190;
constexpr int64_t kMemoryDotMapBytes = 4 + 4 * int64_t(kMemoryDotCount);

// "<product> cached settings C", "<product> memdot map 3", "<product> undo s"
// and "<product> memory dot n.<extension>" (n = 0 … 24).
void CachedSettingsFileName(char* out, int32_t capacity);
void MemoryDotMapFileName(char* out, int32_t capacity);
void UndoFileName(char* out, int32_t capacity, int32_t slot);
void MemoryDotFileName(char* out, int32_t capacity, int32_t n);

// Why the state file `name` could not be written (e), in words that start
// lower case: the disk is full, the Preferences folder or the file cannot be
// written, the file's place holds a folder.
std::string WhyStateFileNotWritten(OSErr e, const char* name);

// Dot n's file: created when missing for writing (forWriting 1), fnfErr
// when missing otherwise.
OSErr GetMemoryDotsFileRef(FSRef* file, int32_t n, unsigned char forWriting);
// Writes the settings with the picture the preview holds into dot n's file;
// the status of getting, opening or writing it.
OSErr SaveToMemoryDot(Globals* g, int32_t n);
// fnfErr when dot n has no file; otherwise reads it in full and answers 0,
// or the read's failure (an empty file counts as 0).
OSErr LoadFromMemoryDot(Globals* g, int32_t n);
// The undo file of slot 0 or 1, created when missing.
OSErr GetUndoFileRef(FSRef* file, int32_t slot);
