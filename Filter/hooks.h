// Product hooks: functions of fixed names that each deliverable links once,
// its own body or the framework's default (Filter/defaults/).
#pragma once

#include <cstdint>

#include "Filter/records.h"

// Parameter block and defaults.
void ValidateParameters(Globals* g);
void GrabDefaultSettings(Globals* g);

// Rendering: once per pass, once per row, and before each pass.
void PrerollManipulation(Globals* g);
void Manipulate1Line(Globals* g);
void MaybeAllocatePyramids(Globals* g);  // default: nothing

// Scripting: read at Start, written at Finish (mode 0, no file).
Boolean ReadScriptParams(Globals* g);
OSErr ParametersOut(Globals* g, int16_t fork, int16_t mode, PIOpaqueWriteDescriptor writer);

// Framework functions a product may replace (defaults in Filter/defaults/).
void Postroll(Globals* g);
Boolean DoGrabbing(Globals* g);
void MakeBufferRequest(Globals* g);
void dump_Storage(Globals* g);

// Export metadata: the keywords that name the settings in use.
struct TIPTCThing;
void AddSettingsSpecificKeywords(TIPTCThing* record, Globals* g);

// The product's scripting keys, ended by 0.
extern const OSType array[];
