// Kestrune's differences in the dialog: the command it takes before the
// framework's handler sees it (option-click on the web-page button rewrites
// every preset's preview in a folder), and the first memory dot, stashed
// once the first preview was rendered.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Filter/dialog/preset_name.h"
#include "Filter/dialog/UIMac2.h"
#include "Filter/dialog/bundle_icons.h"
#include "Filter/driver/driver.h"
#include "Filter/files/file_icons.h"
#include "Filter/files/filecore.h"
#include "Filter/files/filestuff.h"
#include "Filter/dialog/navigation.h"
#include "Filter/files/preset_previews.h"
#include "Filter/export/presets_web_page.h"
#include "Filter/export/rendercore.h"
#include "Filter/driver/preview.h"
#include "Filter/product.h"
#include "Filter/driver/services.h"
#include "Filter/files/settings_files.h"
#include "Filter/dialog/zudaz.h"
#include "effects/kestrune/kestrune_hooks.h"
#include "effects/kestrune/kestrune_words.h"
#include "platform/files/catalog.h"
#include "platform/files/forks.h"

using namespace kestrune;

namespace {

constexpr int16_t kWebPageButton = 150;
constexpr int16_t kProgressCancelItem = 9;
constexpr uint32_t kCommandDevelopment = FourCC("DEVM");
constexpr int32_t kCurrentVersion = 190;
// The words of the current layout end here; a shorter file is not rewritten.
constexpr int64_t kWordsEnd = 60;

enum class Entry { kOther, kPreset, kUnwritable };

// What an entry of the folder is: a regular file whose name or Finder type
// marks it as a Kestrune preset, another such entry that is not rewritten
// (a link, whose target may be anyone's, or a special file), or anything
// else (folders among them).
Entry KindOfEntry(const std::string& folder, const std::string& name, FSRef* file) {
    const std::string path = folder + "/" + name;
    struct stat st;
    if (path.size() >= sizeof file->path || lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return Entry::kOther;
    std::snprintf(file->path, sizeof file->path, "%s", path.c_str());
    FSCatalogInfo catalog{};
    FileInfo info{};
    if (S_ISREG(st.st_mode)) {
        GetCatalogInfo(file->path, &catalog);
        CatalogInfo_to_FileInfo(&catalog, &info);
    }
    if (!IsProductPreset(name.c_str(), info.fileType)) return Entry::kOther;
    return S_ISREG(st.st_mode) ? Entry::kPreset : Entry::kUnwritable;
}

// The count of presets the walk left as they were, said once after it.
void SayPresetsNotRenewed(int32_t notRenewed, int32_t presets) {
    if (notRenewed == 0) return;
    char message[200];
    std::snprintf(message, sizeof message, "%d of %d presets could not be updated.", int(notRenewed), int(presets));
    ShowOSAlertoid(message,
                   "Presets that are read-only, belong to another user, are links or cannot be read were left as "
                   "they were.");
}

// The file holds every word of a version this reader knows, and reads
// without damage. Reading the picture alone changes no word.
bool ReadablePreset(Globals* g, FSRef* file) {
    int16_t fork = 0;
    if (OpenAFileRef(file, &fork, 0, kFileKindRead) != noErr) return false;
    int32_t version = 0;
    int64_t length = 0;
    const bool head = NewRdSInt32(&version, fork) == noErr && ForkGetSize(fork, &length) == noErr;
    VekCloseFile(fork);
    if (!head || version < 1 || version > kCurrentVersion || length < kWordsEnd) return false;
    unsigned char found = 0;
    return ReadSettingsFileSwitchably_ref(g, file, 0, kReadPictureOnly, &found) == noErr;
}

OSStatus KestruneCommandHandler(EventHandlerCallRef, EventRef event, void* userData) {
    auto* window = static_cast<WindowRef>(userData);
    HICommandExtended command{};
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                          &command) != noErr)
        return eventNotHandledErr;
    if (command.commandID == kCommandDevelopment) return noErr;
    if (ItemOfCommand(command.commandID) != kWebPageButton) return eventNotHandledErr;
    uint32_t modifiers = 0;
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    if (!(modifiers & optionKey)) return eventNotHandledErr;
    Globals* g = nullptr;
    FetchGlobalsFromControl(GetZudazItem(window, kPreviewItem), &g);
    if (!g) return eventNotHandledErr;
    // Handled here: no web page is written.
    fix_all_previews(g, window);
    return noErr;
}

}  // namespace

void DoGUIExperiments(WindowRef window, CFBundleRef bundle) {
    if (!window) return;
    static const EventTypeSpec kinds[] = {{kEventClassCommand, kEventCommandProcess}};
    // Installed after the framework's handler, so it sees every command first.
    InstallEventHandler(GetWindowEventTarget(window), KestruneCommandHandler, 1, kinds, window, nullptr);
    PutPresetAndExportIcons(window, bundle, 24);
}

void fix_all_previews(Globals* g, WindowRef window) {
    FSRef folder;
    if (PromptForFolder(g, &folder, window, "Choose a folder of presets to update") != noErr) return;
    // The entries first: files are rewritten only after the walk.
    std::vector<std::string> names;
    if (!ListFolder(folder.path, &names)) return;
    int32_t presets = 0, renewed = 0;
    bool stopped = false;
    for (const std::string& name : names) {
        FSRef file;
        const Entry entry = KindOfEntry(folder.path, name, &file);
        if (entry == Entry::kOther) continue;
        ++presets;
        // One that cannot be written back is not loaded either.
        if (stopped || entry != Entry::kPreset || access(file.path, W_OK) != 0 || !ReadablePreset(g, &file))
            continue;
        Build_blank_preview(g);
        if (OpenTheDarnPreset(g, &file) != noErr) continue;
        Settings2Controls(g, window, 0);
        ShowPresetName(g, window);
        int16_t item = kWebPageButton;
        uint8_t refresh = 1;
        MacGrabParmsDoPreview(g, window, &item, &refresh);
        Build_preview(g);
        if (WriteSettingsFile(g, &file) != noErr) continue;
        ApplyOSXIconToPresetFile(&file, g);
        // The walk stops here; the presets after it count as not renewed.
        stopped = MacApplyTypeCreator_ref(&file, kProduct.presetType, kMakersCreator) != noErr;
        if (!stopped) ++renewed;
    }
    SayPresetsNotRenewed(presets - renewed, presets);
}

// The framework's progress window, with a Cancel button (item 9) that
// Escape presses too; the export notices it as it notices the host's stop.
void CreateVerivProgressWindow(Globals* g) {
    if (!g) return;
    WindowRef window = CreateWindowFromProductNib("progress");
    if (!window) return;
    InstallOKCancelWindowEventHandler(window, &g->progressReply, kReplyModeProgress);
    ShowWindow(window);
    SelectWindow(window);
    SetArrowCursor();
    // No loop runs: the export goes on on this thread and updates the window.
    BeginAppModalStateForWindow(window);
    g->progressWindow = window;
    if (ControlRef cancel = GetZudazItem(window, kProgressCancelItem)) SetWindowCancelButton(window, cancel);
}
