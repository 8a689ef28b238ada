// Operations of the dialog, the state files and export that the driver calls.
// Until those subsystems land, Filter/driver/minimal_services.cpp gives each a body
// that keeps a run working with nobody at the keyboard.
#pragma once

#include <cstdint>

#include "Filter/records.h"

// Alerts: shows the named alert and answers the item that closed it in the reply.
void ShowZudazAlertoid(const char* name, VekZReply* reply);

// The modal dialog. Cancel leaves result -128.
void PromptUserForInput(Globals* g);

// State files in the Preferences folder.
OSErr Settings2Cache(Globals* g);
void Cache2Settings(Globals* g);
void ReadInvocationBracketingSettingsFile(Globals* g);
void WriteInvocationBracketingSettingsFile(Globals* g);

// Undo snapshots and memory dots.
void UndoSnapshot(Globals* g, int32_t alsoOnFile);
void NullifyPICT_Memdot_Thumbnail(Globals* g);

// Dialog items, windows and memory dots the preview set-up uses.
bool GetZudazItemRect(WindowRef window, int16_t item, Rect* bounds);
void InitMemoryDots(Globals* g, WindowRef window);
int32_t GetNonpersistentMemdot(Globals* g);
void DoTotalMemoryDotSave(Globals* g, WindowRef window, int32_t index);
void ShowThumbnailForMemdot(Globals* g, WindowRef window, int32_t index);
void ShowWindow(WindowRef window);
void SetArrowCursor();
// Paints r white in the current port, then sets the pen back to black.
void PaintWhiteRect(Rect* r);

// Export progress window and the maker's web page.
void VerivProgressUpdate(Globals* g, int32_t step, int32_t steps, int32_t layers);
void SendUserToTWHomePage();
