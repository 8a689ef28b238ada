// The 25 memory dots around the memory well: their states and icons, the
// click rules, storing and loading through the dots' files, the hovered
// dot's thumbnail in the well, the hover timer, the layout, and the well's
// view. InitMemoryDots, GetNonpersistentMemdot, DoTotalMemoryDotSave,
// ShowThumbnailForMemdot and NullifyPICT_Memdot_Thumbnail are declared in
// Filter/driver/services.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Filter/records.h"
#include "platform/ui/toolkit.h"

constexpr int16_t kFirstDotItem = 121;
constexpr int16_t kMemoryWellItem = 119;
constexpr int16_t kMemoryDotGroupItem = 120;

// Dot states.
enum : int16_t { kDotEmpty = 0, kDotFull = 1, kDotCurrent = 2 };

// The dot's icon resource for its state and persistence (470 … 475).
int16_t MemoryDotIconID(int32_t state, int32_t persistent);

bool ItemIsAMemoryDot(Globals* g, int16_t item, unsigned char* full, int32_t* index);
int32_t GetEmptyMemdot(Globals* g);
void MakeMemoryDotItemLookDifferent(int16_t item, WindowRef window, int32_t state, int32_t persistent, Globals* g);
void AMemdotBecomesFullAndPersistentButNotCurrent(Globals* g, WindowRef window, int32_t index);
void MakeNoMemoryDotCurrent(Globals* g, WindowRef window);
void TouchPersistentMemdots(WindowRef window, Globals* g);
void RedisplayPresetName(WindowRef window, int16_t item, const char* text);

// Reads the dot's file into the settings (a missing file changes nothing);
// the dot becomes the only current one; the controls show the settings.
void DoTotalMemoryDotLoad(Globals* g, WindowRef window, int32_t index, unsigned char* refresh);
// A click on dot `index` with the modifier keys recorded at the command.
void MemoryDotClick(Globals* g, WindowRef window, int32_t index, unsigned char* refresh);
// Fills the lowest empty dots, one preset file each, in order, as full and
// persistent; a preset that cannot be read whole (damaged, empty) is said so
// and, like one that cannot be copied, fills no dot: the next one takes it.
// A preset whose sidecar cannot be read is kept without its icon. Answers
// how many dots were filled. The well's drop handler calls it.
int32_t FillEmptyMemdotsFromPresets(Globals* g, WindowRef window, const std::vector<std::string>& presetPaths);

// The picture a settings file carries, as a platform picture of the preset
// preview's size (the preview buffer is left holding it); null when the
// file has none or memory is short.
PicHandle PresetPictureOfFile(Globals* g, FSRef* file);

// The memory well's thumbnail of a dot's file, 88 pixels square; a product
// whose preset previews are larger replaces it to scale them down.
constexpr int32_t kMemoryWellThumbnailSide = 88;
PicHandle MemoryWellPictureOfFile(Globals* g, FSRef* file);

void LoadMemoryDotGraphicsIntoPreview(Globals* g, int32_t index, WindowRef window);
void ReactToHoverOverMemoryDot(Globals* g, WindowRef window, unsigned char full, int32_t index);
void ReactToHoverOverEmptyMemoryDot(Globals* g, WindowRef window);
void DetachAndDumpPICT_Memdot_Thumbnail(WindowRef window, Globals* g);

void MaybeCreateMemdotTimer(WindowRef window, Globals* g);
void myMemdotTimerAction_Zudaz(EventLoopTimerRef timer, void* window);

void fix_memdot_placement(WindowRef window, Globals* g);

// The opening settings go into the first dot that is not persistent, with
// the picture of the preview just rendered; by default only on a host that
// shows previews (a product may replace it, default in Filter/defaults/).
void StoreOpeningSettingsInMemdot(Globals* g, WindowRef window);

// The memory well view ("memorywell").
OSStatus RegisterTheMemorywellCustomView(HIObjectClassRef* out);
OSStatus MemorywellEventHandler(EventHandlerCallRef call, EventRef event, void* instance);
OSStatus Track_memorywell(EventRef event, int16_t* part, ControlRef control);
// The drop highlight of a well (a pressed well with a focus ring); the
// drag handlers set it while an acceptable drag is over the well.
void SetMemorywellDropHighlight(ControlRef well, bool on);
bool MemorywellDropHighlight(ControlRef well);
