// Dapplix's hooks: the functions of fixed names the framework calls. The
// rendering, parameter and scripting hooks are declared in Filter/hooks.h,
// the dialog's in Filter/dialog/zudaz.h; those the tests call are repeated here.
#pragma once

#include <cstdint>

#include "Filter/hooks.h"
#include "Filter/records.h"

// The control table. Every call first stores the defaults:
// partner, main, kind and the spares -1, extra and min 0, max 100.
void GetAssociations(int16_t item, int16_t* partner, int16_t* main, int32_t* kind, int32_t* spare1, int32_t* spare2,
                     int32_t* spare3, int32_t* spare4, int32_t* extra, int32_t* min, int32_t* max);

// Moves every bound word between its item and TParameters: fromControls 0
// towards the controls, anything else back into the words.
void DoTheStash(WindowRef window, Globals* g, unsigned char flag, unsigned char fromControls);

// Copies the preset name and the product's persistent words between the live
// block and a snapshot: direction non-zero restores from the snapshot.
void DoTheFerret(TParameters* snapshot, Globals* g, unsigned char direction);

// Item handlers of the dialog.
void Factory(Globals* g, WindowRef window, int16_t item, unsigned char* refresh);
void SetGlueHilite(WindowRef window, Globals* g);

// Whether an item's change is worth an undo snapshot: 0 none, 1 in memory,
// 2 also on file.
int32_t UndoWorthy(int16_t item, Globals* g);

// Scripting enumerations: 'GLty' GL01 … GL62, 'SYty' SY01 …
// SY04, 'IQty' IQr1 … IQr3.
Boolean vek_EnumToValue(OSType type, OSType value, int32_t* number);
void vek_ValueToEnum(int32_t number, OSType type, OSType* value);

// The dice: item 80 steps the glue mode, item 69 randomizes everything but
// the colour maps (RandomizeIt first, then DapplixRandomizer), items 7, 47,
// 48, 49 and 50 reset or draw the colour maps.
void RandomizeIt(Globals* g, WindowRef window, int16_t item, unsigned char* refresh);
void DapplixRandomizer(Globals* g, WindowRef window, int16_t item, unsigned char* refresh);
