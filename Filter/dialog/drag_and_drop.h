// The dialog's drags. Out: a promised file (the layered image from the drag
// button, a memory dot's settings from the well) made in the folder where
// the user drops it, only then. In: a preset dropped on the dialog loads;
// presets dropped on the memory well fill its empty dots.
#pragma once

#include <vector>

#include "Filter/records.h"
#include "platform/ui/toolkit.h"

constexpr DragItemRef kDragItemLayeredImage = 392;
constexpr DragItemRef kDragItemMemoryDot = 393;
// What the send procedure makes (the reply's dragSendMode).
constexpr int32_t kDragSendMemoryDot = 2;
constexpr int32_t kDragSendLayeredImage = 3;
constexpr FlavorType kFlavorTypePromiseHFS = FourCC("phfs");
constexpr FlavorType kFlavorTypeFileSpecPromise = FourCC("fssP");
constexpr uint32_t kPublisherCreator = 0x53406EB6;

// ---------------------------------------------------------------------------
// Out.

// Starts a promised-file drag of one item from the control: the file's
// type and creator, the icon it shows (may be null), what the dialog's send
// procedure makes (mode). The control carries the dialog's reply ('Zuzr').
// The drag's end (TrackDrag): errDragLandedNowhere makes the press a click.
OSStatus PerformDragFromControl(EventRef event, ControlRef control, OSType type, OSType creator, IconRef icon,
                                DragItemRef item, int32_t mode);
// The layered image: the bundle icon "psd", item 392, mode 3.
OSStatus PerformDragFromPSDSender(EventRef event, ControlRef control);
// The drag's picture: the icon at 48 × 48, centred on the pointer.
void AddDragImage_CGImage_icon(DragRef drag, IconRef icon);
// Makes the promised file in the drop folder under a name no file there has
// yet, answers the promise with its FSSpec. A failure leaves no file behind,
// is said to the user and answered to the drag.
OSErr MyDragSendData_send_a_file_somewhither_Proc(FlavorType type, void* reply, DragItemRef item, DragRef drag);
// The folder the drop landed in; paramErr for a drop anywhere else.
OSStatus GetDropDirectory_as_ref(DragRef drag, FSRef* folder);

// ---------------------------------------------------------------------------
// In.

OSStatus InstallMyWindowDragTrackingHandler(WindowRef window, VekZReply* reply);
OSStatus InstallMyWindowDragReceiveHandler(WindowRef window, VekZReply* reply);
// The tear-down's half: both handlers off the window.
void RemoveMyWindowDragHandlers(WindowRef window);
OSErr MyWindowDragTrackingHandler(int16_t message, WindowRef window, void* reply, DragRef drag);
OSErr MyWindowDragReceiveHandler(WindowRef window, void* reply, DragRef drag);

// Whether the drag's first item that carries a file holds a preset.
bool DragRefContainsAtLeastOnePreset(DragRef drag);
// From item max(n, 1) on, the first item that carries a file decides: a
// preset gives true and its reference.
bool GetNthPresetFileFromDrag(DragRef drag, long n, FSRef* file);
// Every preset file the drag carries, in item order, each item looked at
// once (items without a file, other files, folders and presets that cannot
// be found are passed over). The memory well fills its empty dots from it.
std::vector<FSRef> PresetFilesOfDrag(DragRef drag);

// Presets dropped on the memory well fill its empty dots, lowest first
// (FillEmptyMemdotsFromPresets); nothing is loaded.
void HandleDropInMemorywell(ControlRef well, DragRef drag);

// Whether the drag now over the window holds a preset.
extern uint8_t gCanAccept;
