// Creating and finding files, their Finder information and names, and
// copying one file over another.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_types.h"

// The one creator under all others: a file (isFolder 0) or folder (1) of the
// Mac OS Roman name in the folder. Made: *existed 0, and with keep 0 (probe)
// it is removed again and the answer is fnfErr. Already there: *out names
// it, *existed 1, answer 0. 399 for a null folder, name or output; bdNamErr
// for a name that is not one path component (see MacNameToDiskName).
OSErr RefCreateCore(FSRef* folder, const char* name, FSRef* out, int32_t isFolder, unsigned char* existed,
                    FSSpec* fsSpec, unsigned char keep);
OSErr CreateNewFileRefFromParentRefAndCName(FSRef* folder, const char* name, FSRef* out, unsigned char keep);
// Creates the folder or takes the existing one; RefCreateCore's status.
OSErr CreateNewFolderRefFromParentRefAndCName(FSRef* folder, const char* name, FSRef* out);
// The same; 396 when an argument is null.
OSErr VekDirCreate(FSRef* folder, const char* name, FSRef* out);
// A new file under the name, or under "name 2.ext" … "name 999.ext";
// dupFNErr when all of them exist.
OSErr CreateNewFileRef_noncolliding(FSRef* folder, const char* name, FSRef* out, FSSpec* fsSpec);
// "Dapplix settings.m9w", 2 → "Dapplix settings 2.m9w". The output needs
// room for the name and 12 more bytes.
void GenerateRenumbered_C_Filename(char* out, const char* name, int32_t number);

// 0 when the file exists in the Preferences folder, fnfErr otherwise;
// never leaves a file behind.
OSErr GetPrefsFileRefC_for_reading(FSRef* out, const char* name);
// The file in the Preferences folder, created when missing.
OSErr GetPrefsFileRefC_for_writing(FSRef* out, const char* name);

// 398 for a null argument; fnfErr for the root.
OSErr GetParentDirectory(FSRef* file, FSRef* parent);
OSErr MacApplyTypeCreator_ref(FSRef* file, uint32_t type, uint32_t creator);
OSErr nuGetFileInfo(FSRef* file, FileInfo* info);
OSErr nuSetFileInfo(FSRef* file, const FileInfo* info);
// 394 for a null argument.
OSErr CatalogInfo_to_FileInfo(const FSCatalogInfo* catalog, FileInfo* info);
OSErr MacSetModDateToNow(FSRef* file);

// The file's name in Mac OS Roman; false (and nothing usable in the output)
// when the name has characters outside Mac OS Roman or does not fit.
Boolean MacRefToCString(FSRef* file, char* out, int32_t capacity);
// A file's name as the file dialogs show it (UTF-8), and as a preset name:
// in Mac OS Roman, each character that cannot be said in it as '?'.
void FileNameAsPresetName(const FSRef* file, std::string* roman, std::string* shown);
OSErr MacGetSpecFromRef(FSSpec* fsSpec, FSRef* file);
// The full path, UTF-8; paramErr (and an empty output) when it does not fit.
OSErr OSX_MakeCompletePathnameFromRef(char* out, int16_t capacity, FSRef* file);
// The type matches, or the name ends in the extension (given with its dot;
// ASCII case folded).
Boolean MacFileKindMatches(const char* name, OSType type, const char* extension, OSType target);

// Copies the whole source fork over the destination fork and cuts the
// destination to that length. paramErr for a missing buffer; else the first
// failure of a read or write, or 0.
OSErr VekCopyFork(int16_t source, int16_t destination, void* buffer, int32_t bufferSize);
// Both forks, the Finder information and a fresh modification date, from
// source onto the existing destination; the first failure or 0.
OSErr crappycopy(FSRef* source, FSRef* destination);
OSErr MacCopyFromTo(FSRef* source, FSRef* destination);
// The data fork alone and a fresh modification date; the destination's
// forks and Finder information are otherwise left as they are.
OSErr MacCopyDataForkFromTo(FSRef* source, FSRef* destination);
