// The Navigation services the export asks for a place with: choose a folder,
// and the Save dialog with what is done on Save. They ask the toolkit's file
// chooser, which answers from a script (tests and headless runs); the
// chooser window on a real screen comes with the dialog.
#pragma once

#include <cstdint>

#include "Filter/records.h"

// The user cancelled a chooser.
constexpr OSErr kNavCancelled = 99;

// What the Save dialog saves.
enum : int32_t {
    kSaveKindLayeredImage = 2,
    kSaveKindWebPage = 4,
};

// 0 with the chosen folder, kNavCancelled, or why the answer is no folder.
OSErr PromptForFolder(Globals* g, FSRef* folder, WindowRef window, const char* prompt);
// Asks where to save (a name alone lands in `folder`), creates the file or
// takes the existing one, and runs DoSaveThings on it: its status, or
// kNavCancelled, or why the file could not be made.
OSErr PromptSaveWithNav(Globals* g, OSType type, OSType creator, int32_t kind, const char* defaultName,
                        FSRef* folder, WindowRef window);
// Kind 2 writes the layered image; kind 4 writes the presets web page for
// `folder` and opens it (when the page cannot be written, the user is told
// and no page is left).
OSErr DoSaveThings(Globals* g, FSRef* file, FSRef* folder, int32_t kind);
