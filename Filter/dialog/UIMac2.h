// The framework's small windows and what they share with the dialog: the
// bundle and its nib, items found by number, the command handler that ends a
// window's modal loop, alerts, the export progress window, cursors and
// button pictures.
#pragma once

#include <cstdint>

#include "Filter/records.h"
#include "platform/ui/toolkit.h"

// Control ids carry this signature and the item number.
constexpr OSType kItemSignature = FourCC("TWPP");
// Creator of the controls' properties.
constexpr OSType kPropertyCreator = FourCC("Tlwk");
constexpr OSType kPropertyGlobals = FourCC("GLOB");
constexpr OSType kPropertyReply = FourCC("Zuzr");
constexpr OSType kPropertyButtonContent = FourCC("BUTT");

// Commands that end a window's loop, and its outcomes.
constexpr uint32_t kCommandOK = FourCC("ok  ");
constexpr uint32_t kCommandCancel = FourCC("not!");
constexpr uint32_t kCommandWebButton = FourCC("TWWB");
constexpr uint32_t kCommandRefresh = FourCC("FRsh");

// Handler modes of a reply.
enum : int32_t {
    kReplyModeDialog = 0,
    kReplyModeInformation = 1,
    kReplyModeAlert = 6,
    kReplyModeProgress = 8,
};

// The plug-in's bundle folder, and a bundle object for it (the caller
// releases it); null when it cannot be found.
void GetFSRefOfTallowickPluginBundle(FSRef* ref);
CFBundleRef CreateTWBundle();
// A window of the product's nib ("dapplix"); null when the bundle, the nib
// or the window is missing.
WindowRef CreateWindowFromProductNib(const char* windowName);

ControlRef GetZudazItem(WindowRef window, int16_t item);
// 1 with the item's bounds in window coordinates, 0 (untouched) without it.
bool GetZudazItemRect(WindowRef window, int16_t item, Rect* bounds);
void FetchGlobalsFromControl(ControlRef control, Globals** out);
void FetchZUserdataFromControl(ControlRef control, VekZReply** out);

OSStatus OKCancelWindowEventHandler(EventHandlerCallRef call, EventRef event, void* reply);
void InstallOKCancelWindowEventHandler(WindowRef window, VekZReply* reply, int32_t mode);

// Runs the named window of the product's nib application-modally with the
// command handler in the given mode, then disposes of it. The outcome is in
// reply->itemHit: left as it was when the window cannot be made, 2 (Cancel)
// when the input ran out. prepare, when given, fills the window before it shows.
void RunZudazWindowModally(const char* name, VekZReply* reply, int32_t mode, void (*prepare)(WindowRef) = nullptr);

// Shows the named alert of the product's nib and returns when it is closed;
// the answer is in reply->itemHit. A null name or reply does nothing.
void ShowZudazAlertoid(const char* name, VekZReply* reply);

void CreateVerivProgressWindow(Globals* g);
void VerivProgressUpdate(Globals* g, int32_t step, int32_t steps, int32_t layers);
void VerivProgressShowCancelling(Globals* g);
// The progress window's Cancel button (a product's window may have one)
// pressed: the input that arrived while the export runs is handled first.
bool VerivProgressCancelPressed(Globals* g);
void DestroyVerivProgress(Globals* g);

void SetArrowCursor();
void pleasewait();

void AttachPICTHandleToBevelButton(PicHandle picture, int16_t item, WindowRef window, bool asProperty);
void DetachPICTHandleFromBevelButton(int16_t item, WindowRef window, bool asProperty);
