// The memory dots: state, icons, click rules, the dots' files, the hovered
// dot's thumbnail, the hover timer and the layout.
#include "Filter/dialog/memory_dots.h"
#include "Filter/dialog/preset_name.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "Filter/dialog/UIMac2.h"
#include "Filter/dialog/navigation.h"
#include "Filter/driver/driver.h"
#include "Filter/files/filestuff.h"
#include "Filter/files/preset_previews.h"
#include "Filter/driver/preview.h"
#include "Filter/product.h"
#include "Filter/pyramids/pyr_painting.h"
#include "Filter/pyramids/pyramids.h"
#include "Filter/export/rendercore.h"
#include "Filter/driver/services.h"
#include "Filter/files/settings_files.h"
#include "Filter/files/state_files.h"
#include "Filter/dialog/zudaz.h"
#include "platform/files/appledouble.h"
#include "platform/files/catalog.h"
#include "platform/mac/picture.h"

namespace {

// Side lengths in pixels of the well and each dot, used by fix_memdot_placement.
constexpr int16_t kWellSide = 96, kDotSide = 12;

// Top-left corners inside the dots' group: the well, then dots 0 … 24.
constexpr int32_t kLayout[26][2] = {
    {26, 11},  {8, 0},    {12, 12},  {12, 24},  {8, 37},   {4, 50},   {0, 63},   {0, 76},   {4, 88},
    {11, 99},  {19, 109}, {30, 117}, {42, 126}, {55, 132}, {70, 136}, {85, 136}, {99, 132}, {112, 126},
    {124, 117}, {133, 105}, {139, 92}, {143, 77}, {143, 62}, {139, 48}, {133, 35}, {124, 23},
};

// Guards every index into the per-dot arrays.
bool ValidDot(int32_t index) { return index >= 0 && index < kMemoryDotCount; }

void ShowDotIcon(Globals* g, WindowRef window, int32_t index) {
    Storage* s = g->storage;
    // The item is kFirstDotItem + index, and its icon follows the dot's state and persistence.
    MakeMemoryDotItemLookDifferent(int16_t(kFirstDotItem + index), window, s->dotState[index], s->dotPersistent[index],
                                   g);
}

void SetDot(Globals* g, WindowRef window, int32_t index, int16_t state) {
    // The state is stored before the redraw so the icon shows it.
    g->storage->dotState[index] = state;
    ShowDotIcon(g, window, index);
}

// The preset's settings are what the dot keeps: a sidecar of the preset's
// that cannot be read costs only its icon and Finder information, and the
// dot's file then keeps none of an earlier preset's. When that earlier
// sidecar cannot be removed, the dot is not filled: it would show the other
// preset's icon.
bool SidecarReads(const char* path) {
    AppleDoubleInfo sidecar;
    return ReadAppleDouble(path, &sidecar) == noErr;
}

OSErr CopyPresetIntoDot(FSRef* source, FSRef* target) {
    // With a readable sidecar the whole file is copied. Otherwise the target's old sidecar is
    // removed first and only the data fork is copied. If that removal fails, its error comes back
    // and nothing is copied.
    if (SidecarReads(source->path)) return MacCopyFromTo(source, target);
    if (const OSErr e = RemoveAppleDouble(target->path); e != noErr) return e;
    return MacCopyDataForkFromTo(source, target);
}

// Takes the thumbnail off the well and releases it.
void ClearWell(Globals* g, WindowRef window) {
    // Both fields go to -1, meaning no dot is shown or hovered, so the next hover over a full dot
    // reloads its picture.
    DetachAndDumpPICT_Memdot_Thumbnail(window, g);
    g->storage->shownDot = g->storage->hoveredDot = -1;
}

}  // namespace

int16_t MemoryDotIconID(int32_t state, int32_t persistent) {
    // Full gives 471 or 474 and current gives 472 or 475, the first when persistent. Any other
    // state gives 470: a full, non-persistent dot shows 474.
    if (state == kDotFull) return persistent ? 471 : 474;
    if (state == kDotCurrent) return persistent ? 472 : 475;
    return 470;
}

// ---------------------------------------------------------------------------
// State and lookups.

void InitMemoryDots(Globals* g, WindowRef window) {
    // dotPersistent is left as it was; only the ids, the states and the shown and hovered dots are
    // reset.
    if (!g || !g->storage) return;
    Storage* s = g->storage;
    for (int32_t i = 0; i < kMemoryDotCount; ++i) {
        s->dotIds[i] = int16_t(kFirstDotItem + i);
        s->dotState[i] = kDotEmpty;
    }
    s->shownDot = s->hoveredDot = -1;
    ReactToHoverOverEmptyMemoryDot(g, window);
}

bool ItemIsAMemoryDot(Globals* g, int16_t item, unsigned char* full, int32_t* index) {
    if (full) *full = 0;
    // *full is cleared first so it is 0 when the item is no dot; it is set only when storage
    // exists.
    if (item < kFirstDotItem || item >= kFirstDotItem + kMemoryDotCount) return false;
    const int32_t n = item - kFirstDotItem;
    if (index) *index = n;
    if (full && g && g->storage) *full = g->storage->dotState[n] != kDotEmpty ? 1 : 0;
    return true;
}

int32_t GetEmptyMemdot(Globals* g) {
    if (!g || !g->storage) return -1;
    // The lowest-index empty dot, or -1 when every dot is in use.
    for (int32_t i = 0; i < kMemoryDotCount; ++i)
        if (g->storage->dotState[i] == kDotEmpty) return i;
    return -1;
}

int32_t GetNonpersistentMemdot(Globals* g) {
    if (!g || !g->storage) return -1;
    // Looks only at persistence, so a full, non-persistent dot can be returned.
    for (int32_t i = 0; i < kMemoryDotCount; ++i)
        if (g->storage->dotPersistent[i] == 0) return i;
    return -1;
}

void MakeMemoryDotItemLookDifferent(int16_t item, WindowRef window, int32_t state, int32_t persistent, Globals*) {
    // A null window or a missing item draws nothing; the icon is set by resource ID and the
    // control is redrawn at once.
    ControlRef dot = window ? GetZudazItem(window, item) : nullptr;
    if (!dot) return;
    const int16_t id = MemoryDotIconID(state, persistent);
    SetControlData(dot, 0, kControlIconResourceIDTag, sizeof id, &id);
    Draw1Control(dot);
}

void AMemdotBecomesFullAndPersistentButNotCurrent(Globals* g, WindowRef window, int32_t index) {
    if (!g || !g->storage || !ValidDot(index)) return;
    // Persistence is set before SetDot so the icon is drawn as persistent.
    g->storage->dotPersistent[index] = 1;
    SetDot(g, window, index, kDotFull);
}

void MakeNoMemoryDotCurrent(Globals* g, WindowRef window) {
    if (!g || !g->storage) return;
    for (int32_t i = 0; i < kMemoryDotCount; ++i)
        if (g->storage->dotState[i] == kDotCurrent) SetDot(g, window, i, kDotFull);
}

void TouchPersistentMemdots(WindowRef window, Globals* g) {
    if (!g || !g->storage) return;
    Storage* s = g->storage;
    for (int32_t i = 0; i < kMemoryDotCount; ++i)
        if (s->dotPersistent[i]) s->dotState[i] = kDotFull;
    for (int32_t i = 0; i < kMemoryDotCount; ++i) ShowDotIcon(g, window, i);
}

void RedisplayPresetName(WindowRef window, int16_t item, const char* text) { set_statictext_zudaz(window, item, text); }

// ---------------------------------------------------------------------------
// Storing and loading.

void DoTotalMemoryDotSave(Globals* g, WindowRef window, int32_t index) {
    if (!g || !g->storage || !ValidDot(index)) return;
    Build_preview(g);
    if (OSErr e = SaveToMemoryDot(g, index); e != noErr) {
        // Nothing was kept: the dot stays as it was and the user hears why.
        char name[300];
        MemoryDotFileName(name, sizeof name, index);
        std::string explanation = WhyStateFileNotWritten(e, name) + ".";
        // The first letter is raised, so "the disk is full" becomes "The disk is full."; an empty
        // explanation is just ".", so index 0 always exists.
        explanation[0] = char(std::toupper(uint8_t(explanation[0])));
        ShowOSAlertoid("The settings could not be kept in the memory dot.", explanation.c_str());
        return;
    }
    // Reached only after a successful save: any other current dot goes back to full, this one
    // becomes current, and its thumbnail is shown.
    MakeNoMemoryDotCurrent(g, window);
    SetDot(g, window, index, kDotCurrent);
    g->storage->shownDot = -1;
    ShowThumbnailForMemdot(g, window, index);
}

void DoTotalMemoryDotLoad(Globals* g, WindowRef window, int32_t index, unsigned char* refresh) {
    if (!g || !g->storage || !ValidDot(index)) return;
    // A missing file leaves the settings alone; a damaged one too (the
    // reader puts everything back). The dot's file holds no name: the preset
    // name stays what it was.
    LoadFromMemoryDot(g, index);
    // The dot becomes current whatever LoadFromMemoryDot did, since its result is not looked at.
    MakeNoMemoryDotCurrent(g, window);
    SetDot(g, window, index, kDotCurrent);
    DoTheStash(window, g, 0, 0);
    ShowPresetName(g, window);
    // The only place refresh is set; the caller decides what to redraw.
    if (refresh) *refresh = 1;
}

void MemoryDotClick(Globals* g, WindowRef window, int32_t index, unsigned char* refresh) {
    if (!g || !g->storage || !ValidDot(index)) return;
    Storage* s = g->storage;
    if (s->dotState[index] == kDotEmpty) {
        const int32_t before = s->dotPersistent[index];
        // Holding control stores a non-persistent dot. If the save fails the dot is still empty
        // and its old persistence returns: a 1 set to 0 by control goes back to 1.
        s->dotPersistent[index] = g->controlKeyAtCommand ? 0 : 1;
        DoTotalMemoryDotSave(g, window, index);
        if (s->dotState[index] == kDotEmpty) s->dotPersistent[index] = before;
        return;
    }
    if (g->optionKeyAtCommand) {
        // The file stays on disk; the next store overwrites it.
        s->dotPersistent[index] = 0;
        SetDot(g, window, index, kDotEmpty);
        if (window) ClearWell(g, window);
        return;
    }
    if (g->controlKeyAtCommand) {
        // Control-click on a full dot keeps its contents and drops only its persistence.
        s->dotPersistent[index] = 0;
        ShowDotIcon(g, window, index);
        return;
    }
    DoTotalMemoryDotLoad(g, window, index, refresh);
}

int32_t FillEmptyMemdotsFromPresets(Globals* g, WindowRef window, const std::vector<std::string>& presetPaths) {
    if (!g || !g->storage) return 0;
    int32_t filled = 0;
    for (const std::string& path : presetPaths) {
        // Each path takes the lowest empty dot, and the loop stops once none is left. A path that
        // cannot be resolved, read or copied uses no dot. With three paths, the second damaged,
        // and two empty dots, the first and third fill them and 2 is returned.
        const int32_t dot = GetEmptyMemdot(g);
        if (dot == -1) break;
        FSRef source, target;
        if (FSPathMakeRef(path.c_str(), &source) != noErr) continue;
        // A damaged preset fills no dot and is said so, as Load says it; the
        // next one takes the dot.
        unsigned char found = 0;
        // The picture-only read serves as the check; found is not looked at here.
        if (const OSErr e = ReadSettingsFileSwitchably_ref(g, &source, 0, kReadPictureOnly, &found); e != noErr) {
            SayPresetCouldNotBeRead(&source, e);
            continue;
        }
        if (GetMemoryDotsFileRef(&target, dot, 1) != noErr) continue;
        if (CopyPresetIntoDot(&source, &target) != noErr) continue;
        // The filled dot is full and persistent but not current.
        AMemdotBecomesFullAndPersistentButNotCurrent(g, window, dot);
        ++filled;
    }
    return filled;
}

// ---------------------------------------------------------------------------
// Thumbnails.

PicHandle PresetPictureOfFile(Globals* g, FSRef* file) {
    if (!g || !g->storage || !file) return nullptr;
    // The blank preview comes before the read. Only found equal to 1 counts as a picture.
    Build_blank_preview(g);
    unsigned char found = 0;
    if (ReadSettingsFileSwitchably_ref(g, file, 0, kReadPictureOnly, &found) != noErr || found != 1) return nullptr;
    PyramidDescriptor* canvas = &g->storage->previewCanvas;
    // The shared canvas's old data is disposed before it is set up again as a square of
    // PresetPreviewSide() pixels, RGBA 8-bit packed.
    DisposePyramidData(canvas);
    InitPyramidProcs(canvas, g);
    const int32_t side = PresetPreviewSide();
    if (!TryToAllocatePyramid_new(canvas, side, side, kPyrRGBA8Packed, 0)) return nullptr;
    CopyPreviewIntoCanvas(g, canvas, side, side);
    return MakePictFromPyr(canvas, 0);
}

void LoadMemoryDotGraphicsIntoPreview(Globals* g, int32_t index, WindowRef window) {
    if (!g || !g->storage) return;
    // A missing file or picture returns early and leaves the current thumbnail in place.
    Build_blank_preview(g);
    FSRef file;
    if (GetMemoryDotsFileRef(&file, index, 0) != noErr) return;
    PicHandle picture = MemoryWellPictureOfFile(g, &file);
    if (!picture) return;
    if (g->storage->thumbnailPicture) {
        // The old picture is detached from the bevel button before it is killed, so the button
        // never holds a killed picture.
        DetachPICTHandleFromBevelButton(kMemoryWellItem, window, true);
        KillPicture(g->storage->thumbnailPicture);
    }
    g->storage->thumbnailPicture = picture;
    AttachPICTHandleToBevelButton(picture, kMemoryWellItem, window, true);
}

void ShowThumbnailForMemdot(Globals* g, WindowRef window, int32_t index) {
    if (!g || !g->storage || !ValidDot(index)) return;
    LoadMemoryDotGraphicsIntoPreview(g, index, window);
    // Shown and hovered both become index even when nothing new could be loaded.
    g->storage->shownDot = g->storage->hoveredDot = index;
}

void ReactToHoverOverMemoryDot(Globals* g, WindowRef window, unsigned char full, int32_t index) {
    if (!g || !g->storage) return;
    if (full) {
        // A full dot is reloaded only when it differs from shownDot, so the timer's repeated ticks
        // over one dot load it once.
        if (index == g->storage->shownDot || !ValidDot(index)) return;
        LoadMemoryDotGraphicsIntoPreview(g, index, window);
        g->storage->shownDot = g->storage->hoveredDot = index;
        return;
    }
    if (window) ClearWell(g, window);
}

void ReactToHoverOverEmptyMemoryDot(Globals* g, WindowRef window) {
    if (g && g->storage && window) ClearWell(g, window);
}

void NullifyPICT_Memdot_Thumbnail(Globals* g) {
    // Only drops the pointer; the picture is neither detached nor killed.
    if (g && g->storage) g->storage->thumbnailPicture = nullptr;
}

void DetachAndDumpPICT_Memdot_Thumbnail(WindowRef window, Globals* g) {
    // With no thumbnail held nothing is detached.
    if (!g || !g->storage || !g->storage->thumbnailPicture) return;
    DetachPICTHandleFromBevelButton(kMemoryWellItem, window, true);
    KillPicture(g->storage->thumbnailPicture);
    g->storage->thumbnailPicture = nullptr;
}

// ---------------------------------------------------------------------------
// The hover timer.

void MaybeCreateMemdotTimer(WindowRef window, Globals* g) {
    // Only one timer is made. It is kept only when installed, fires at once and then every 0.1
    // seconds, with the window as its data.
    if (!g || !g->storage || g->storage->hoverTimer) return;
    EventLoopTimerRef timer = nullptr;
    if (InstallEventLoopTimer(GetMainEventLoop(), 0, 0.1, myMemdotTimerAction_Zudaz, window, &timer) == noErr)
        g->storage->hoverTimer = timer;
}

void myMemdotTimerAction_Zudaz(EventLoopTimerRef, void* data) {
    auto window = static_cast<WindowRef>(data);
    // Acts only while the window is the active non-floating and front modal window and the mouse
    // button is up.
    if (!window || ActiveNonFloatingWindow() != window || GetFrontModalWindow() != window || Button()) return;
    GrafPtr saved = nullptr;
    // GetMouse reports in the current port's coordinates, so the window's port is set for it and
    // the old one put back.
    GetPort(&saved);
    SetPort(GetWindowPort(window));
    Point where{};
    GetMouse(&where);
    SetPort(saved);
    int16_t part = 0;
    ControlRef under = FindControlUnderMouse(where, window, &part);
    if (!under) return;
    ControlID id{};
    if (GetControlID(under, &id) != noErr) return;
    Globals* g = nullptr;
    FetchGlobalsFromControl(GetZudazItem(window, kPreviewItem), &g);
    if (!g) return;
    unsigned char full = 0;
    int32_t index = -1;
    // A control that is no dot changes nothing, so the well keeps the last dot's thumbnail while
    // the pointer is over other controls.
    if (ItemIsAMemoryDot(g, int16_t(id.id), &full, &index)) ReactToHoverOverMemoryDot(g, window, full, index);
}

// ---------------------------------------------------------------------------
// Layout.

void fix_memdot_placement(WindowRef window, Globals*) {
    if (!window) return;
    for (int32_t entry = 0; entry < 26; ++entry) {
        // Entry 0 is the well, and entries 1 to 25 are dots 0 to 24. Entry 3 is item kFirstDotItem
        // + 2 at kLayout {12, 24}: x 12, y 24, so its bounds (top, left, bottom, right) are {24,
        // 12, 36, 24}.
        const int16_t item = entry == 0 ? kMemoryWellItem : int16_t(kFirstDotItem + entry - 1);
        ControlRef c = GetZudazItem(window, item);
        if (!c) continue;
        const int16_t size = entry == 0 ? kWellSide : kDotSide;
        const int16_t x = int16_t(kLayout[entry][0]), y = int16_t(kLayout[entry][1]);
        const Rect bounds{y, x, int16_t(y + size), int16_t(x + size)};
        SetControlBounds(c, &bounds);
    }
}
