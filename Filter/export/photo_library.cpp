// The photo-library export and the script it runs.
#include "Filter/export/photo_library.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Filter/dialog/UIMac2.h"
#include "Filter/driver/bdelloid.h"
#include "Filter/files/filestuff.h"
#include "Filter/product.h"
#include "Filter/export/rendercore.h"
#include "platform/files/folders.h"

namespace {

constexpr int32_t kExportKindPhotoLibrary = 3;
constexpr int16_t kPathCapacity = 1000;

void SetExportKind(Globals* g, int32_t kind) {
    // The kind sits at a byte offset past the start of the product's tail, so it is copied byte by
    // byte rather than through a typed pointer, which would need alignment.
    std::memcpy(reinterpret_cast<uint8_t*>(Params(g)) + kProduct.tailByteOffset + kTailExportKindOffset, &kind,
                sizeof kind);
}

// The export's own failures before the writer runs (the writer reports its own).
OSErr ReportNoTemporaryFile(OSErr e) {
    char explanation[200];
    std::snprintf(explanation, sizeof explanation,
                  "The temporary folder could not be used to hold the image (error %d).", int(e));
    ShowOSAlertoid("The image could not be exported to the photo library.", explanation);
    // Returns its argument so callers can report and return in one statement.
    return e;
}

std::string AppleScriptString(const char* text) {
    std::string out = "\"";
    // Only backslash, double quote, LF, CR and tab are escaped; every other byte, including
    // non-ASCII UTF-8, passes unchanged. For example, a"b becomes "a\"b" with its surrounding
    // quotes.
    for (const char* p = text; *p; ++p) {
        switch (*p) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += *p; break;
        }
    }
    return out + "\"";
}

}  // namespace

bool IsThirtyTwoBitDocument(const FilterRecord* fr) {
    // fr must be non-null; depth 32 alone is enough, whatever the mode.
    return fr->imageMode == plugInModeRGB96 || fr->imageMode == plugInModeGray32 || fr->depth == 32;
}

std::string PhotoLibraryFileName(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                 int32_t second) {
    char name[256];
    // snprintf cuts anything past 255 characters, so a very long product name loses the end of the
    // file name, ".psd" included.
    std::snprintf(name, sizeof name, "from %s %04d %02d %02d %02d %02d %02d%s", kProduct.name, int(year), int(month),
                  int(day), int(hour), int(minute), int(second), ".psd");
    return name;
}

std::string PhotoLibraryImportScript(const char* posixPath) {
    // A null path gives the empty literal "" rather than failing.
    return std::string("  tell application \"iPhoto\"  \n") + "activate\n" + "import from " +
           AppleScriptString(posixPath ? posixPath : "") + "  \n" + "end tell\n";
}

int32_t LowRunAppleScript(const char*, int32_t, AEDesc* result) {
    // The descriptor is emptied even though nothing runs, so a caller never reads stale contents.
    if (result) *result = AEDesc{typeNull, nullptr};
    // No Open Scripting Architecture here: the default AppleScript component
    // cannot be opened.
    return kNoScriptingComponent;
}

int16_t SimpleRunAppleScript(const char* script) {
    // A null script is passed on with length 0.
    return int16_t(LowRunAppleScript(script, script ? int32_t(std::strlen(script)) : 0, nullptr));
}

int16_t ExportToiPhoto(Globals* g) {
    if (!g || !g->filterRecord) return kFileParamErr;
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    LocalYearMonthDayHourMinutesSeconds(&year, &month, &day, &hour, &minute, &second);
    const std::string name = PhotoLibraryFileName(year, month, day, hour, minute, second);

    // A new file in the private temporary folder: a second export within the
    // same second gets " 2" and does not replace the first.
    std::string tempPath;
    // Nothing is written before a temporary file is obtained, so these failures leave nothing
    // behind.
    if (OSErr e = TemporaryItemsFolderPath(&tempPath); e != noErr) return ReportNoTemporaryFile(e);
    FSRef folder{}, file{};
    std::snprintf(folder.path, sizeof folder.path, "%s", tempPath.c_str());
    if (OSErr e = CreateNewFileRef_noncolliding(&folder, name.c_str(), &file, nullptr); e != noErr)
        return ReportNoTemporaryFile(e);

    // This is set before the write so the writer sees that this is a photo-library export.
    SetExportKind(g, kExportKindPhotoLibrary);
    unsigned char cancelled = 0;
    const OSErr written = WriteImageFile(g, &file, &cancelled, kImageFileLayered);
    // A cancelled render is not an error and runs no script; the file stays in the temporary
    // folder.
    if (cancelled) return noErr;
    // The writer has already reported this failure, so there is no second alert.
    if (written != noErr) return written;

    char path[kPathCapacity];
    if (OSErr e = OSX_MakeCompletePathnameFromRef(path, kPathCapacity, &file); e != noErr)
        return ReportNoTemporaryFile(e);
    const int16_t ran = SimpleRunAppleScript(PhotoLibraryImportScript(path).c_str());
    // Only this status shows the path; any other non-zero status is returned without an alert.
    if (ran == kNoScriptingComponent) {
        const std::string where = std::string("The image was saved as \"") + path + "\".";
        ShowOSAlertoid("The photo library is not available here.", where.c_str());
    }
    return ran;
}
