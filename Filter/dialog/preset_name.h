// The preset name and what the dialog's label shows of it.
//
// The name is Mac OS Roman, at the head of the parameter block's tail. A
// name taken from a file keeps a '?' for each character Mac OS Roman lacks,
// so two files can give the same name; the tail's second text keeps the
// file's name as the file dialogs show it (UTF-8) for the label. The two
// travel together into the undo snapshots and through the host's copy of
// the block.
#pragma once

#include <cstdint>
#include <string>

#include "Filter/records.h"

// The preset name's kTailTextBytes at the head of the tail.
char* PresetName(Globals* g);
const char* PresetName(const Globals* g);

// Sets the preset name, cut to fit.
void SetPresetName(Globals* g, const char* name);

// The file's own name as the preset name (at most `capacity` - 1 bytes);
// emptied first, so a name too long for it leaves it empty.
void TakeFileNameAsPresetName(Globals* g, const FSRef* file, int32_t capacity);

// The preset name as the label shows it: the file's name it came from when
// it still is that file's name, else the name itself as UTF-8.
std::string PresetNameShown(const Globals* g);

// The label of the preset name shows it.
void ShowPresetName(const Globals* g, WindowRef window);
