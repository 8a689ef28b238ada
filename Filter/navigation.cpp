// Choosing a folder and the Save dialog, over the toolkit's file chooser.
#include "Filter/navigation.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Filter/filestuff.h"
#include "Filter/launching.h"
#include "Filter/presets_web_page.h"
#include "Filter/rendercore.h"
#include "platform/files/appledouble.h"
#include "platform/files/catalog.h"
#include "platform/files/macroman.h"
#include "platform/ui/toolkit.h"

namespace {

// Chooser answers are held in buffers as large as an FSRef's path, so an answer that fits the
// buffer also fits a ref.
constexpr size_t kPathCapacity = sizeof(FSRef::path);

// snprintf cuts an overlong name to the 600-byte message rather than overflowing it.
void ReportFailure(const char* what, const std::string& name, OSErr e) {
    char message[600], explanation[200];
    std::snprintf(message, sizeof message, "%s \"%s\" could not be written.", what, name.c_str());
    // Only a full disk gets its own explanation; any other code is shown by number.
    if (e == dskFulErr) std::snprintf(explanation, sizeof explanation, "The disk is full.");
    else std::snprintf(explanation, sizeof explanation, "Its folder is read-only or gone, or the disk failed (error %d).", int(e));
    ShowOSAlertoid(message, explanation);
}

}  // namespace

OSErr PromptForFolder(Globals*, FSRef* folder, WindowRef, const char* prompt) {
    if (!folder) return kFileParamErr;
    char path[kPathCapacity];
    // A false answer from the chooser counts as a cancel.
    if (!UIChooseFile(kChooseFolder, prompt, path, sizeof path)) return kNavCancelled;
    if (OSErr e = FSPathMakeRef(path, folder); e != noErr) return e;
    struct stat st;
    // The ref is made before the check, so on dirNFErr `folder` already holds the path of whatever
    // was chosen; only an existing directory passes.
    return stat(folder->path, &st) == 0 && S_ISDIR(st.st_mode) ? OSErr(noErr) : OSErr(dirNFErr);
}

OSErr PromptSaveWithNav(Globals* g, OSType, OSType, int32_t kind, const char* defaultName, FSRef* folder,
                        WindowRef) {
    char answer[kPathCapacity];
    if (!UIChooseFile(kChooseFileToSave, defaultName, answer, sizeof answer)) return kNavCancelled;
    // The answer is a path, or a name for the folder the dialog opened in.
    std::string where = answer, name = answer;
    const size_t slash = where.rfind('/');
    FSRef parent;
    // With no slash the answer is a bare name, which needs the caller's folder; without one the
    // save fails with dirNFErr.
    if (slash == std::string::npos) {
        if (!folder) return dirNFErr;
        parent = *folder;
    } else {
        name = where.substr(slash + 1);
        // A slash at index 0, as in "/page.html", makes the parent the root "/" rather than an
        // empty path.
        if (OSErr e = FSPathMakeRef(slash == 0 ? "/" : where.substr(0, slash).c_str(), &parent); e != noErr) return e;
    }
    std::string macName;
    // A name with no MacRoman form is reported as bdNamErr before any file is made.
    if (!UTF8ToMacRoman(name.data(), name.size(), &macName)) {
        ReportFailure(kind == kSaveKindWebPage ? "The web page" : "The file", name, bdNamErr);
        return bdNamErr;
    }
    FSRef file;
    if (OSErr e = CreateNewFileRefFromParentRefAndCName(&parent, macName.c_str(), &file, 1); e != noErr) {
        ReportFailure(kind == kSaveKindWebPage ? "The web page" : "The file", name, e);
        return e;
    }
    // The caller's folder, not the chosen parent, goes on to DoSaveThings.
    return DoSaveThings(g, &file, folder, kind);
}

OSErr DoSaveThings(Globals* g, FSRef* file, FSRef* folder, int32_t kind) {
    if (kind == kSaveKindLayeredImage) {
        unsigned char cancelled = 0;
        // The cancel flag is local and not read after the write.
        return WriteImageFile(g, file, &cancelled, kImageFileLayered);
    }
    // Only kinds 2 and 4 are handled; any other kind returns kFileParamErr without touching the
    // file.
    if (kind != kSaveKindWebPage) return kFileParamErr;
    const OSErr e = IterateAndWriteGeneric_presets_web_page(g, file, folder, 0);
    if (e == noErr) {
        // The page is opened only after it was written without error.
        LaunchFileInBrowser(file);
        return e;
    }
    // The empty file the dialog made for the page does not stay.
    struct stat st;
    // lstat keeps a link from being followed; only a regular file that is still empty is removed,
    // then its AppleDouble companion, so a partly written page stays.
    if (lstat(file->path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && unlink(file->path) == 0)
        RemoveAppleDouble(file->path);
    // The alert names the file by its last path component, or the whole path when there is no
    // slash.
    const char* slash = std::strrchr(file->path, '/');
    ReportFailure("The web page", slash ? slash + 1 : file->path, e);
    return e;
}
