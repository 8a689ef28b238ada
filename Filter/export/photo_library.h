// Handing the current result to the photo library: the image is written as
// a layered file into the private temporary folder and the library is asked
// by AppleScript to import it. This system has no scripting component to
// run the script, so the user is told where the file is instead.
#pragma once

#include <cstdint>
#include <string>

#include "Filter/records.h"

// A descriptor a script's result can be put in.
struct AEDesc {
    DescType descriptorType;
    Handle dataHandle;
};
constexpr DescType typeNull = FourCC("null");

// What opening the scripting component answers when there is none.
constexpr OSErr kNoScriptingComponent = -50;
// The user declined exporting a 32-bit document.
constexpr OSErr kPhotoLibraryDeclined = -99;

// The photo-library button: asks first for a 32-bit document ("iPhoto
// 32bit"; Cancel answers kPhotoLibraryDeclined), then ExportToiPhoto. A
// product may replace it (Filter/defaults).
int16_t ExportToiPhoto_with_warning(Globals* g);
// A document of 32-bit floats: RGB 96, grey 32 or depth 32.
bool IsThirtyTwoBitDocument(const FilterRecord* fr);
// 0 on success or when the user stopped the render; the writer's failure;
// otherwise the script's status (kNoScriptingComponent here, after the
// user was shown the exported file's path).
int16_t ExportToiPhoto(Globals* g);

// "from Dapplix 2026 12 14 09 05 03.psd": the product and the local date
// and time to the second.
std::string PhotoLibraryFileName(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                 int32_t second);
// The script that imports the file: four lines, each ended by LF, the path
// an AppleScript string literal (backslash, quote and line breaks escaped).
std::string PhotoLibraryImportScript(const char* posixPath);

int16_t SimpleRunAppleScript(const char* script);
// Compiles and runs the script text; with a result descriptor, it is made
// empty first and receives the script's value or error message as 'TEXT'.
int32_t LowRunAppleScript(const char* script, int32_t length, AEDesc* result);
