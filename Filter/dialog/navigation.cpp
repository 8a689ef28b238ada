// The file dialogs over the toolkit's file chooser, and what a choice leads
// to: reading a preset, writing a preset, a layered image or a web page.
#include "Filter/dialog/navigation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Filter/files/CandPstrings.h"
#include "Filter/files/PreviewCompress.h"
#include "Filter/files/file_icons.h"
#include "Filter/files/filestuff.h"
#include "Filter/hooks.h"
#include "Filter/export/launching.h"
#include "Filter/dialog/memory_dots.h"
#include "Filter/export/presets_web_page.h"
#include "Filter/product.h"
#include "Filter/export/rendercore.h"
#include "Filter/files/preset_previews.h"
#include "Filter/files/settings_files.h"
#include "Filter/dialog/preset_name.h"
#include "Filter/dialog/zudaz.h"
#include "platform/files/appledouble.h"
#include "platform/files/catalog.h"
#include "platform/files/macroman.h"
#include "platform/mac/picture.h"
#include "platform/mac/quickdraw.h"
#include "platform/ui/toolkit.h"

namespace {

std::string NameOfPath(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void ReportFailure(const char* what, const std::string& name, OSErr e) {
    char message[600], explanation[200];
    std::snprintf(message, sizeof message, "%s \"%s\" could not be written.", what, name.c_str());
    std::string roman;
    if (e == bdNamErr && !UTF8ToMacRoman(name.data(), name.size(), &roman))
        std::snprintf(explanation, sizeof explanation,
                      "A file name can hold only Mac OS Roman characters (Latin letters, accented letters and "
                      "common signs); this one holds another, such as an emoji.");
    else if (e == bdNamErr)
        std::snprintf(explanation, sizeof explanation,
                      "A file name cannot hold '/', be \".\" or \"..\", start with \"._\" or be longer than 255 bytes.");
    else if (e == dskFulErr)
        std::snprintf(explanation, sizeof explanation, "The disk is full.");
    else if (e == kJPEGProfileTooLong)
        std::snprintf(explanation, sizeof explanation,
                      "The document's colour profile is larger than a JPEG picture can hold (16707345 bytes).");
    else
        std::snprintf(explanation, sizeof explanation, "Its folder is read-only or gone, or the disk failed (error %d).",
                      int(e));
    ShowOSAlertoid(message, explanation);
}

const char* WhatIsSaved(int32_t kind) {
    switch (kind) {
        case kNavKindPreset: return "The preset";
        case kSaveKindLayeredImage: return "The layered image";
        case kSaveKindWebPage: return "The web page";
        default: return "The file";
    }
}

bool ListedInOpenDialog(const char* path, void*) {
    return GenericDocListed(path, kProduct.presetType, (std::string(".") + kProduct.settingsExtension).c_str());
}

// The choice is read while the dialog is up, so that a damaged preset's
// alert stands over it.
bool AcceptOpen(const char* path, const char*, void* context) {
    FSRef item;
    if (FSPathMakeRef(path, &item) == noErr) NavDoOpenThings(static_cast<CrucialNavContext*>(context), &item);
    return true;
}

// The first half of a save: the name checked and the file made.
OSErr PrepareSave(CrucialNavContext* context, FSRef* folder, const char* typedName, FSRef* file) {
    // The name the user typed is one name in the chosen folder, never a path.
    std::string macName;
    if (!UTF8ToMacRoman(typedName, std::strlen(typedName), &macName)) {
        ReportFailure(WhatIsSaved(context->kind), typedName, bdNamErr);
        return bdNamErr;
    }
    // An existing file is replaced only once the new content is complete
    // (the fork layer writes beside it and renames), so a failed save leaves
    // it as it was.
    unsigned char existed = 0;
    if (OSErr e = RefCreateCore(folder, macName.c_str(), file, 0, &existed, nullptr, 1); e != noErr) {
        ReportFailure(WhatIsSaved(context->kind), typedName, e);
        return e;
    }
    return noErr;
}

// The second half: what the file was for written into it.
OSErr CompleteSave(CrucialNavContext* context, FSRef* file) {
    const OSErr e = DoSaveThings(context->globals, file, context->target, context->kind);
    if (e == noErr) MacApplyTypeCreator_ref(file, context->fileType, context->creator);
    return e;
}

// A refused name, and a preset that could not be written, are told while
// the save dialog is still up, which then stays for another name; an
// export or a web page (long work) waits until the dialog is gone and what
// it covered is shown again.
struct SaveChoice {
    CrucialNavContext* context = nullptr;
    FSRef file{};
    OSErr status = kNavCancelled;
    bool complete = false;
};

bool AcceptSave(const char* folderPath, const char* typedName, void* data) {
    auto* choice = static_cast<SaveChoice*>(data);
    FSRef folder;
    if (!typedName || !*typedName) {
        choice->status = kFileParamErr;
        return false;
    }
    if (OSErr e = FSPathMakeRef(folderPath, &folder); e != noErr) {
        choice->status = e;
        return false;
    }
    choice->status = PrepareSave(choice->context, &folder, typedName, &choice->file);
    if (choice->status == noErr && choice->context->kind == kNavKindPreset) {
        choice->status = CompleteSave(choice->context, &choice->file);
        choice->complete = true;
    }
    return choice->status == noErr;
}

PicHandle PaneOfOpenDialog(const char* path, void* context) {
    auto* c = static_cast<CrucialNavContext*>(context);
    FSRef file;
    if (!c || FSPathMakeRef(path, &file) != noErr) return nullptr;
    // The chooser shows the pane over its own window, the active one.
    return PresetPaneOfFile(c->globals, &file, ActiveNonFloatingWindow());
}

}  // namespace

PicHandle PresetPaneOfFile(Globals* g, FSRef* file, WindowRef dialog) {
    if (!g) return nullptr;
    const int32_t side = PresetPreviewSide();
    std::vector<uint32_t> surface(size_t(side) * size_t(side), 0xFFFFFFFFu);
    GrafPort pane{surface.data(), side, side, side, 0};
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPort(&pane);
    Rect frame{0, 0, int16_t(side), int16_t(side)};
    const bool drawn = FetchAndDrawPreview(g, file, dialog, &frame);
    SetPort(saved);
    if (!drawn) return nullptr;
    PicHandle picture = OpenPicture(&frame);
    if (!picture) return nullptr;
    ClosePicture();
    // The surface keeps 8 bits a channel; a picture's component is the byte shifted left by 8.
    RGBColor* out = (*picture)->pixels;
    for (size_t i = 0; i < surface.size(); ++i) {
        const uint32_t p = surface[i];
        out[i] = RGBColor{uint16_t(((p >> 16) & 0xFF) << 8), uint16_t(((p >> 8) & 0xFF) << 8), uint16_t((p & 0xFF) << 8)};
    }
    return picture;
}

bool GenericDocListed(const char* path, OSType targetType, const char* targetExtension) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) return true;
    const std::string name = NameOfPath(path);
    // Sidecars are never presets, whatever their name holds.
    if (name.rfind("._", 0) == 0) return false;
    FSRef ref;
    FileInfo info{};
    if (FSPathMakeRef(path, &ref) == noErr && nuGetFileInfo(&ref, &info) == noErr && info.fileType == targetType)
        return true;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    return findAinB(targetExtension, name.c_str() + dot, 1) >= 0;
}

uint8_t PromptAndLoadSomethingNavServices(Globals* g, int32_t kind, WindowRef parent, FSRef* out, const char* message) {
    CrucialNavContext context{};
    context.globals = g;
    context.kind = kind;
    UIFileRequest request;
    request.kind = kind == kNavKindPreset ? kChooseFileToOpen : kChooseFolder;
    request.clientName = kProduct.name;
    request.parent = parent;
    request.context = &context;
    if (kind == kNavKindPreset) {
        request.prompt = "Open a settings file";
        request.listed = ListedInOpenDialog;
        if (kProduct.openDialogShowsPresetPictures) request.picture = PaneOfOpenDialog;
    } else {
        request.prompt = message;
    }
    request.accept = AcceptOpen;
    std::string path;
    UIRunFileChooser(request, &path);
    context.done = 1;
    if (out && context.chosen) *out = context.chosenItem;
    return context.chosen;
}

void NavDoOpenThings(CrucialNavContext* context, FSRef* item) {
    if (!context || !item) return;
    Globals* g = context->globals;
    if (context->kind == kNavKindPreset && g) {
        // A damaged preset changes nothing: the settings before the factory
        // values come back and the user is told.
        auto before = std::make_unique<TParameters>();
        Ferreting(before.get(), g);
        GrabDefaultSettings(g);
        unsigned char found = 0;
        const OSErr e = ReadSettingsFileSwitchably_ref(g, item, 0, kReadSettingsAndPicture, &found);
        if (e != noErr) {
            UnFerreting(before.get(), g);
            SayPresetCouldNotBeRead(item, e);
            return;
        }
        g->lastOpenedFile = *item;
        TakeFileNameAsPresetName(g, item, 256);
    }
    context->chosen = context->kind == kNavKindPreset || context->kind == kNavKindFolder ? 1 : 0;
    context->chosenItem = *item;
}

bool PromptAndLoadSettings(Globals* g, WindowRef parent) {
    if (!g || !g->navServicesAvailable) return false;
    return PromptAndLoadSomethingNavServices(g, kNavKindPreset, parent, nullptr, nullptr) != 0;
}

OSErr PromptForFolder(Globals* g, FSRef* folder, WindowRef parent, const char* prompt) {
    if (!folder || !prompt) return kFileParamErr;
    if (!g || !g->navServicesAvailable) return kNavCancelled;
    if (!PromptAndLoadSomethingNavServices(g, kNavKindFolder, parent, folder, prompt)) return kNavCancelled;
    struct stat st;
    return stat(folder->path, &st) == 0 && S_ISDIR(st.st_mode) ? OSErr(noErr) : OSErr(dirNFErr);
}

OSErr PromptAndSaveSettings(Globals* g, WindowRef parent) {
    if (!g || !g->navServicesAvailable) return kNavCancelled;
    std::string shown;
    const char* name = PresetName(g);
    MacRomanToUTF8(name, std::strlen(name), &shown);
    return PromptSaveWithNav(g, kProduct.presetType, kMakersCreator, kNavKindPreset, shown.c_str(), nullptr, parent);
}

OSErr PromptAndSavePSDFile(Globals* g, const char* defaultName, WindowRef parent) {
    return PromptSaveWithNav(g, FourCC("8BPS"), FourCC("8BIM"), kSaveKindLayeredImage, defaultName, nullptr, parent);
}

OSErr PromptSaveWithNav(Globals* g, OSType type, OSType creator, int32_t kind, const char* defaultName, FSRef* target,
                        WindowRef parent) {
    CrucialNavContext context{};
    context.globals = g;
    context.target = target;
    context.kind = kind;
    context.fileType = type;
    context.creator = creator;
    UIFileRequest request;
    request.kind = kChooseFileToSave;
    request.defaultName = defaultName;
    request.clientName = kProduct.name;
    request.parent = parent;
    // The web page is offered beside its presets.
    request.folder = kind == kSaveKindWebPage && target ? target->path : nullptr;
    const std::string extension = kind == kNavKindPreset ? std::string(".") + kProduct.settingsExtension
                                  : kind == kSaveKindLayeredImage ? ".psd"
                                                                  : ".html";
    request.extension = extension.c_str();
    request.prompt = kind == kNavKindPreset         ? "Save settings as:"
                     : kind == kSaveKindLayeredImage ? "Export the layered file as:"
                                                     : "Save the presets web page as:";
    SaveChoice choice;
    choice.context = &context;
    request.context = &choice;
    request.accept = AcceptSave;
    std::string where, name;
    if (!UIRunFileChooser(request, &where, &name)) return kNavCancelled;
    if (choice.status != noErr || choice.complete) return choice.status;
    return CompleteSave(&context, &choice.file);
}

OSErr NavDoSaveThings(CrucialNavContext* context, FSRef* folder, const char* typedName) {
    if (!context || !folder || !typedName || !*typedName) return kFileParamErr;
    FSRef file;
    if (OSErr e = PrepareSave(context, folder, typedName, &file); e != noErr) return e;
    return CompleteSave(context, &file);
}

OSErr DoSaveThings(Globals* g, FSRef* file, FSRef* target, int32_t kind) {
    if (!g || !file) return kFileParamErr;
    OSErr e = kFileParamErr;
    switch (kind) {
        case kNavKindPreset:
            e = WritePresetFileWithIcon(g, file);
            if (e == noErr && g->filterRecord && g->filterRecord->parameters) TakeFileNameAsPresetName(g, file, 260);
            break;
        case kSaveKindLayeredImage: {
            unsigned char cancelled = 0;
            e = WriteImageFile(g, file, &cancelled, kImageFileLayered);
            // The writer reports its own failures.
            return e;
        }
        case kSaveKindWebPage:
            e = IterateAndWriteGeneric_presets_web_page(g, file, target, 0);
            if (e == noErr) LaunchFileInBrowser(file);
            break;
        default: return kFileParamErr;
    }
    if (e == noErr) return e;
    // An empty file the dialog made for this does not stay.
    struct stat st;
    if (lstat(file->path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && unlink(file->path) == 0)
        RemoveAppleDouble(file->path);
    // A web page's failure may lie in the presets folder, not in the page's.
    if (kind == kSaveKindWebPage && target && access(target->path, R_OK | X_OK) != 0) {
        char message[600], explanation[4300];
        std::snprintf(message, sizeof message, "The web page \"%s\" could not be written.",
                      NameOfPath(file->path).c_str());
        std::snprintf(explanation, sizeof explanation,
                      "The presets folder \"%s\" cannot be read: it is not yours to read, or it is gone.",
                      target->path);
        ShowOSAlertoid(message, explanation);
        return e;
    }
    ReportFailure(WhatIsSaved(kind), NameOfPath(file->path), e);
    return e;
}

void SayPresetCouldNotBeRead(const FSRef* file, OSErr e) {
    char message[400];
    std::snprintf(message, sizeof message, "The preset \"%s\" could not be read.", NameOfPath(file->path).c_str());
    // An empty preset holds no settings: damage, like one cut short.
    ShowOSAlertoid(message, e == kSettingsFileDamaged || e == kSettingsFileEmpty
                                ? "The file is damaged or is not a settings file."
                                : "The file could not be opened.");
}
