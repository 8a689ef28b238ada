// The file dialogs: opening a preset (with a preview pane showing each
// preset's picture), choosing a folder, and saving a preset, a layered
// image or the presets web page. They ask the toolkit's file chooser
// (platform/ui/chooser.cpp): answers queued by code, or a chooser window
// driven by a person or a script.
#pragma once

#include <cstdint>

#include "Filter/records.h"

// The user cancelled a chooser.
constexpr OSErr kNavCancelled = 99;

// What a dialog is for.
enum : int32_t {
    kNavKindPreset = 0,
    kSaveKindLayeredImage = 2,
    kSaveKindWebPage = 4,
    kNavKindFolder = 4,
};

// What every callback of one dialog shares.
struct CrucialNavContext {
    Globals* globals;
    FSRef* target;
    int32_t kind;
    uint8_t done;
    uint8_t chosen;
    OSType fileType;
    OSType creator;
    FSRef chosenItem;
};

// The open dialog of presets: true when a preset was chosen and read; false
// at once when no file dialogs are available.
bool PromptAndLoadSettings(Globals* g, WindowRef parent);
// 0 with the chosen folder, kNavCancelled (also when no file dialogs are
// available), or why the answer is no folder.
OSErr PromptForFolder(Globals* g, FSRef* folder, WindowRef parent, const char* prompt);
// The save dialog of a preset under the current preset name: noErr when the
// preset was written, else why not (kNavCancelled when no file dialogs are
// available or the user cancelled).
OSErr PromptAndSaveSettings(Globals* g, WindowRef parent);
OSErr PromptAndSavePSDFile(Globals* g, const char* defaultName, WindowRef parent);
// Asks where to save, creates the file (or takes the one it replaces) and
// runs DoSaveThings on it; the new file gets its type and creator once
// written. Its status, kNavCancelled, or why the file could not be made (the
// user is told).
OSErr PromptSaveWithNav(Globals* g, OSType type, OSType creator, int32_t kind, const char* defaultName,
                        FSRef* target, WindowRef parent);
// The open (kind 0) and choose-folder (kind 4) dialog: the chosen byte.
uint8_t PromptAndLoadSomethingNavServices(Globals* g, int32_t kind, WindowRef parent, FSRef* out, const char* message);

// The open dialog's preview pane of a file: FetchAndDrawPreview into a
// square of the preset picture's side, as a picture (the chooser kills it);
// a file without a picture gives a white square, no file or no dialog none.
PicHandle PresetPaneOfFile(Globals* g, FSRef* file, WindowRef dialog);

// What a choice leads to.
void NavDoOpenThings(CrucialNavContext* context, FSRef* item);
OSErr NavDoSaveThings(CrucialNavContext* context, FSRef* folder, const char* typedName);
// Kind 0 writes the preset (and takes its name as the preset name); kind 2
// the layered image; kind 4 the presets web page for `target`, then opens
// it. A failure is reported to the user and leaves no new file.
OSErr DoSaveThings(Globals* g, FSRef* file, FSRef* target, int32_t kind);

// Whether the open dialog lists the file: folders, files of the preset
// type, and files whose extension contains the product's (any case).
bool GenericDocListed(const char* path, OSType targetType, const char* targetExtension);

// The alert of a preset that could not be read (its name, and whether it
// is damaged or could not be opened); nothing else changes.
void SayPresetCouldNotBeRead(const FSRef* file, OSErr e);
