/*
 * Handles the dialog's drags in both directions. Going out, PerformDragFromControl builds a drag
 * that carries a file promise and records the send mode in the control's VekZReply. The file is
 * made only when a receiver asks for it: MyDragSendData_send_a_file_somewhither_Proc then writes
 * either the hovered memory dot's settings or the layered image into the drop folder. Coming in,
 * ExamineItem sorts each drag item. The tracking handler sets gCanAccept and the cursor when a
 * drag enters the window. The receive handler loads the first preset it finds, but leaves drops
 * inside the memory well to HandleDropInMemorywell. RemoveMyWindowDragHandlers takes both
 * installed handlers off again.
 */
#include "Filter/dialog/drag_and_drop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Filter/files/CandPstrings.h"
#include "Filter/dialog/UIMac2.h"
#include "Filter/dialog/bundle_icons.h"
#include "Filter/files/file_icons.h"
#include "Filter/files/filestuff.h"
#include "Filter/dialog/memory_dots.h"
#include "Filter/dialog/navigation.h"
#include "Filter/product.h"
#include "Filter/driver/preview.h"
#include "Filter/export/rendercore.h"
#include "Filter/files/settings_files.h"
#include "Filter/files/state_files.h"
#include "Filter/dialog/zudaz.h"
#include "platform/files/big_endian.h"
#include "platform/files/macroman.h"

// Zeroed and then set on window entry by the tracking handler and by every receive outside the
// well; the leave branch restores the arrow cursor only when it is 1.
uint8_t gCanAccept = 0;

namespace {

// The promise record: type, creator, Finder flags, the promised flavour.
void PutPromise(uint8_t out[14], OSType type, OSType creator) {
    // Bytes 0–7 are the type and then the creator, each most significant byte first: a type of
    // 0x01020304 gives out[0..3] = 1, 2, 3, 4. Bytes 8–9 are zero flags, and bytes 10–13 the
    // promised flavour in the same order.
    const uint32_t words[] = {type, creator};
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < 4; ++i) out[w * 4 + i] = uint8_t(words[w] >> (24 - 8 * i));
    out[8] = out[9] = 0;
    for (int i = 0; i < 4; ++i) out[10 + i] = uint8_t(kFlavorTypeFileSpecPromise >> (24 - 8 * i));
}

bool HasFlavor(DragRef drag, DragItemRef item, FlavorType type) {
    uint16_t count = 0;
    if (CountDragItemFlavors(drag, item, &count) != noErr) return false;
    // Flavour indices run from 1 through count inclusive; a failed count or a failed lookup at one
    // index counts as not found.
    for (uint16_t i = 1; i <= count; ++i) {
        FlavorType t = 0;
        if (GetFlavorType(drag, item, i, &t) == noErr && t == type) return true;
    }
    return false;
}

enum class FileItem { kNone, kUnreadable, kOther, kPreset };

// What one item carries: no file, a record that cannot be read, another
// file, or a preset (by its type, or by ".m9w" in its name's extension).
// A folder, or a file no longer where the item says, is no preset.
FileItem ExamineItem(DragRef drag, DragItemRef item, FSRef* file) {
    if (!HasFlavor(drag, item, kDragFlavorTypeHFS)) return FileItem::kNone;
    uint8_t record[kHFSFlavorSize] = {};
    int32_t size = sizeof record;
    // The record's byte 16 is the name's length and the name starts at byte 17, so the returned
    // size must reach past the whole name: a length of 10 needs at least 27 bytes.
    if (GetFlavorData(drag, item, kDragFlavorTypeHFS, record, &size, 0) != noErr || size < 17 ||
        size < record[16] + 17)
        return FileItem::kUnreadable;
    const char* extension = kProduct.settingsExtension ? kProduct.settingsExtension : "";
    char name[64] = {};
    std::memcpy(name, record + 17, record[16]);
    char extender[80] = {};
    get_extender_with_dot(extender, name);
    const std::string wanted = std::string(".") + extension;
    // Either test is enough: the type in the record's first four bytes, read most significant byte
    // first, or findAinB finding ".ext" in the name's extension with a non-negative result.
    const bool preset = big_endian::Get32(record) == kProduct.presetType || findAinB(wanted.c_str(), extender, 1) >= 0;
    if (!preset) return FileItem::kOther;
    FSRef ref{};
    // One byte is held back so the terminator written at path[pathSize] stays inside the buffer
    // even when the path fills it.
    int32_t pathSize = sizeof ref.path - 1;
    if (GetFlavorData(drag, item, kDragFlavorTypeFilePath, ref.path, &pathSize, 0) != noErr) return FileItem::kOther;
    ref.path[pathSize] = '\0';
    struct stat st {};
    // stat follows the path as it stands now, so a moved or deleted file, or a folder, reads as
    // kOther; *file is written only for kPreset.
    if (stat(ref.path, &st) != 0 || !S_ISREG(st.st_mode)) return FileItem::kOther;
    if (file) *file = ref;
    return FileItem::kPreset;
}

// The first item from index first on that carries a file.
FileItem FirstFileItem(DragRef drag, uint16_t first, FSRef* file) {
    uint16_t count = 0;
    if (CountDragItems(drag, &count) != noErr) return FileItem::kNone;
    for (uint16_t i = first; i <= count; ++i) {
        DragItemRef item = 0;
        if (GetDragItemReferenceNumber(drag, i, &item) != noErr) continue;
        const FileItem what = ExamineItem(drag, item, file);
        if (what != FileItem::kNone) return what;
    }
    return FileItem::kNone;
}

VekZReply* ReplyOfControl(ControlRef control) {
    // Starts null; callers treat null as a control without a reply.
    VekZReply* reply = nullptr;
    FetchZUserdataFromControl(control, &reply);
    return reply;
}

// A file made for a drop that could not be finished goes again, sidecar
// and all.
void RemoveMadeFile(const FSRef& file) {
    unlink(file.path);
    // The sidecar is the name with "._" in front, in the same folder: "/a/b/x.psd" gives
    // "/a/b/._x.psd", and a path with no slash gets the prefix at its start. Neither unlink's
    // result is checked, so a missing sidecar is no trouble.
    std::string sidecar = file.path;
    const size_t slash = sidecar.find_last_of('/');
    sidecar.insert(slash == std::string::npos ? 0 : slash + 1, "._");
    unlink(sidecar.c_str());
}

// Says that the folder took no new file.
OSErr SayNoFile(const FSRef& folder, OSErr e) {
    const std::string where = std::string("The folder \"") + folder.path + "\"";
    // Three explanations: a full disk, a permission error by IsPermissionError, or else the
    // folder's path with the error number. e is returned unchanged so the send procedure hands it
    // to the drag.
    const std::string why = e == dskFulErr         ? "The disk is full."
                            : IsPermissionError(e) ? where + " cannot be written (read-only or not yours)."
                                                   : where + " took no new file (error " + std::to_string(e) + ").";
    ShowOSAlertoid("The dragged file could not be made.", why.c_str());
    return e;
}

// The name the promised file is made under (before any renumbering).
std::string PromisedName(int32_t mode) {
    if (mode == kDragSendMemoryDot) return kProduct.defaultPresetName ? kProduct.defaultPresetName : "";
    // Null product names become empty text; a product named "X" promises "X image.psd".
    return std::string(kProduct.name ? kProduct.name : "") + " image.psd";
}

// A memory dot's settings, copied into the new file with the dot's icon.
OSErr MakeDotFile(Globals* g, FSRef* folder, FSRef* made) {
    // hoveredDot of -1 means no dot is under the pointer; that returns paramErr without an alert.
    if (!g || !g->storage || g->storage->hoveredDot < 0) return paramErr;
    const OSErr e = CopyMemoryDotToFolder(g, g->storage->hoveredDot, folder, made);
    return e == noErr ? e : SayNoFile(*folder, e);
}

// The layered image, rendered at full size into the new file.
OSErr MakeLayeredImageFile(Globals* g, FSRef* folder, FSRef* made) {
    const std::string name = PromisedName(kDragSendLayeredImage);
    if (const OSErr e = CreateNewFileRef_noncolliding(folder, name.c_str(), made, nullptr); e != noErr)
        return SayNoFile(*folder, e);
    // The export says itself when it fails.
    const int32_t layered = 3;
    // The export kind is copied byte for byte into the parameter block at tailByteOffset +
    // kTailExportKindOffset, so no alignment is needed. It is stored before WriteImageFile runs.
    std::memcpy(reinterpret_cast<uint8_t*>(Params(g)) + kProduct.tailByteOffset + kTailExportKindOffset, &layered,
                sizeof layered);
    unsigned char cancelled = 0;
    OSErr e = WriteImageFile(g, made, &cancelled, kImageFileLayered);
    // A cancel that reports noErr becomes userCanceledErr, so the half-made file is removed and
    // the drag gets an error.
    if (e == noErr && cancelled) e = userCanceledErr;
    if (e != noErr) RemoveMadeFile(*made);
    return e;
}

}  // namespace

// ---------------------------------------------------------------------------
// Out.

void AddDragImage_CGImage_icon(DragRef drag, IconRef icon) {
    if (!icon) return;
    // The offset of -24 on both axes centres a 48-pixel icon on the pointer; with a null icon no
    // image is set.
    SetDragImageIcon(drag, icon, Point{-24, -24});
}

OSStatus PerformDragFromControl(EventRef, ControlRef control, OSType type, OSType creator, IconRef icon,
                                DragItemRef item, int32_t mode) {
    Point start{};
    GetGlobalMouse(&start);
    DragRef drag = nullptr;
    if (NewDrag(&drag) != noErr) return memFullErr;
    VekZReply* reply = ReplyOfControl(control);
    // Without a reply the send procedure would have no Globals to work with, so the drag is
    // disposed before any flavour is added.
    if (!reply || SetDragSendProc(drag, MyDragSendData_send_a_file_somewhither_Proc, reply) != noErr) {
        DisposeDrag(drag);
        return paramErr;
    }
    // The send procedure reads this later to choose what to make; any value other than
    // kDragSendMemoryDot makes the layered image.
    reply->dragSendMode = mode;
    uint8_t promise[14];
    PutPromise(promise, type, creator);
    // The FileSpec-promise flavour is added empty, and only after the promise record succeeds; the
    // send procedure fills it in with the made file's FSSpec.
    if (AddDragItemFlavor(drag, item, kFlavorTypePromiseHFS, promise, sizeof promise, 4) == noErr)
        AddDragItemFlavor(drag, item, kFlavorTypeFileSpecPromise, nullptr, 0, 4);
    // Receivers that pick the folder first are told the file's name.
    const std::string roman = PromisedName(mode);
    std::string name;
    // PromisedName gives MacRoman text, which SetDragPromisedFileName takes as UTF-8.
    MacRomanToUTF8(roman.c_str(), roman.size(), &name);
    SetDragPromisedFileName(drag, name.c_str());
    AddDragImage_CGImage_icon(drag, icon);
    const OSStatus s = TrackDrag(drag, start);
    DisposeDrag(drag);
    return s;
}

OSStatus PerformDragFromPSDSender(EventRef event, ControlRef control) {
    // A null icon is passed on, and PerformDragFromControl draws no image for it; the icon is
    // released only when it was created.
    IconRef icon = CreateIconRef_from_my_bundle("psd", FourCC("Pdct"));
    const OSStatus s = PerformDragFromControl(event, control, kProduct.presetType, kPublisherCreator, icon,
                                              kDragItemLayeredImage, kDragSendLayeredImage);
    if (icon) ReleaseIconRef(icon);
    return s;
}

OSStatus GetDropDirectory_as_ref(DragRef drag, FSRef* folder) {
    if (!folder) return paramErr;
    if (GetDropFolder(drag, folder->path, sizeof folder->path) != noErr) return paramErr;
    struct stat st {};
    // A folder that GetDropFolder names but that is not a directory also gives paramErr.
    return stat(folder->path, &st) == 0 && S_ISDIR(st.st_mode) ? OSStatus(noErr) : OSStatus(paramErr);
}

OSErr MyDragSendData_send_a_file_somewhither_Proc(FlavorType, void* refCon, DragItemRef item, DragRef drag) {
    auto* reply = static_cast<VekZReply*>(refCon);
    // refCon is the VekZReply passed to SetDragSendProc.
    if (!reply || !reply->globals) return paramErr;
    FSRef folder{};
    if (const OSStatus s = GetDropDirectory_as_ref(drag, &folder); s != noErr) return OSErr(s);
    FSRef made{};
    const bool dot = reply->dragSendMode == kDragSendMemoryDot;
    const OSErr e = dot ? MakeDotFile(reply->globals, &folder, &made)
                        : MakeLayeredImageFile(reply->globals, &folder, &made);
    // The makers have already alerted the user, except for MakeDotFile's paramErr when no dot is
    // hovered.
    if (e != noErr) return e;
    FSSpec spec{};
    MacGetSpecFromRef(&spec, &made);
    // This answers the promise with the made file's FSSpec.
    SetDragItemFlavorData(drag, item, kFlavorTypeFileSpecPromise, &spec, sizeof spec, 0);
    // Its path too: receivers here know a file by its path.
    AddDragItemFlavor(drag, item, kDragFlavorTypeFilePath, made.path, int32_t(std::strlen(made.path)), 0);
    return noErr;
}

// ---------------------------------------------------------------------------
// In.

bool DragRefContainsAtLeastOnePreset(DragRef drag) { return FirstFileItem(drag, 1, nullptr) == FileItem::kPreset; }

bool GetNthPresetFileFromDrag(DragRef drag, long n, FSRef* file) {
    uint16_t count = 0;
    // n beyond the item count gives false, and n below 1 starts at item 1.
    if (CountDragItems(drag, &count) != noErr || n > long(count)) return false;
    FSRef ref{};
    // Only the first file-carrying item from n on decides: another file there gives false even
    // when a preset follows.
    if (FirstFileItem(drag, uint16_t(n < 1 ? 1 : n), &ref) != FileItem::kPreset) return false;
    if (file) *file = ref;
    return true;
}

std::vector<FSRef> PresetFilesOfDrag(DragRef drag) {
    std::vector<FSRef> presets;
    uint16_t count = 0;
    if (CountDragItems(drag, &count) != noErr) return presets;
    for (uint16_t i = 1; i <= count; ++i) {
        DragItemRef item = 0;
        FSRef ref{};
        // Unlike FirstFileItem, every item is examined, and each preset among them is kept.
        if (GetDragItemReferenceNumber(drag, i, &item) == noErr && ExamineItem(drag, item, &ref) == FileItem::kPreset)
            presets.push_back(ref);
    }
    return presets;
}

void HandleDropInMemorywell(ControlRef well, DragRef drag) {
    Globals* g = nullptr;
    FetchGlobalsFromControl(well, &g);
    if (!g || !drag) return;
    std::vector<std::string> paths;
    for (const FSRef& file : PresetFilesOfDrag(drag)) paths.emplace_back(file.path);
    // The dots are filled in the well's owner window; the count that FillEmptyMemdotsFromPresets
    // returns is not used.
    FillEmptyMemdotsFromPresets(g, GetControlOwner(well), paths);
}

OSErr MyWindowDragTrackingHandler(int16_t message, WindowRef, void*, DragRef drag) {
    // Only enter and leave are handled; other messages return noErr and change nothing.
    if (message == kDragTrackingEnterWindow) {
        gCanAccept = 0;
        if (FirstFileItem(drag, 1, nullptr) == FileItem::kPreset) {
            gCanAccept = 1;
            SetThemeCursor(kThemeCopyArrowCursor);
            return noErr;
        }
        SetThemeCursor(kThemeNotAllowedCursor);
    } else if (message == kDragTrackingLeaveWindow && gCanAccept) {
        SetThemeCursor(kThemeArrowCursor);
    }
    return noErr;
}

OSErr MyWindowDragReceiveHandler(WindowRef window, void*, DragRef drag) {
    StandbyCursorForZudazGUI(window, false);
    Point global{};
    GetDragMouse(drag, &global, nullptr);
    Rect content{}, well{};
    GetWindowBounds(window, kWindowContentRgn, &content);
    // Window-local coordinates: a pointer at (300, 200) over content whose top-left is (100, 50)
    // gives h = 200, v = 150.
    const int32_t h = global.h - content.left, v = global.v - content.top;
    // The well takes its own drops.
    if (GetZudazItemRect(window, kMemoryWellItem, &well) && h >= well.left && h < well.right && v >= well.top &&
        v < well.bottom)
        return noErr;
    gCanAccept = 0;
    uint16_t count = 0;
    if (CountDragItems(drag, &count) != noErr || count == 0) return noErr;
    FSRef file{};
    // No file or an unreadable record is taken silently with noErr; any other file is refused with
    // dragNotAcceptedErr.
    switch (FirstFileItem(drag, 1, &file)) {
        case FileItem::kNone:
        case FileItem::kUnreadable: return noErr;
        case FileItem::kOther: return dragNotAcceptedErr;
        case FileItem::kPreset: break;
    }
    gCanAccept = 1;
    ControlRef preview = GetZudazItem(window, kPreviewItem);
    Globals* g = nullptr;
    FetchGlobalsFromControl(preview, &g);
    if (!g) return noErr;
    // A damaged preset changes nothing (the reader puts everything back);
    // the user is told, as when it is loaded through the open dialog.
    if (const OSErr e = ReadSettingsFile(g, &file, 0); e != noErr) {
        SayPresetCouldNotBeRead(&file, e);
        return noErr;
    }
    // After a successful read the controls show the new settings. No dot is current, since the
    // settings now match none. The simulated click on the preview then follows.
    Settings2Controls(g, window, 0);
    MakeNoMemoryDotCurrent(g, window);
    SendControlHasBeenClickedEvent(preview);
    return noErr;
}

OSStatus InstallMyWindowDragTrackingHandler(WindowRef window, VekZReply* reply) {
    // A null reply is allowed; the handler is installed anyway.
    if (reply) {
        reply->window = window;
        reply->itemHit = 0;
    }
    return InstallTrackingHandler(MyWindowDragTrackingHandler, window, reply);
}

OSStatus InstallMyWindowDragReceiveHandler(WindowRef window, VekZReply* reply) {
    if (reply) {
        reply->window = window;
        reply->itemHit = 0;
    }
    return InstallReceiveHandler(MyWindowDragReceiveHandler, window, reply);
}

void RemoveMyWindowDragHandlers(WindowRef window) {
    RemoveReceiveHandler(MyWindowDragReceiveHandler, window);
    RemoveTrackingHandler(MyWindowDragTrackingHandler, window);
}
