// The host entry, the selector handlers and the row driver.
#pragma once

#include <cstdint>

#include "Filter/records.h"

extern "C" {
// The host's entries.
__attribute__((visibility("default"))) void PluginMain(int16_t selector, FilterRecord* filterRecord, intptr_t* data,
                                                       int16_t* result);
__attribute__((visibility("default"))) void mac_core_routine_for_husk(int16_t selector, FilterRecord* filterRecord,
                                                                      intptr_t* data, int16_t* result);
}

// Routes host callbacks through the transition-vector adapter where set.
extern uint8_t Use_Mac_CFM_Glue_For_Host_Callbacks;

void mac_core_routine(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result);
void mac_core_routine_really(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result);
void TurnOffWeirdCFMCallbacks();
void InitGlobals(Globals* g);

// Selector handlers.
int16_t DoAbout();
void DoParameters(Globals* g);
void DoPrepare(Globals* g);
void DoStart(Globals* g);
void DoContinue(Globals* g);
void DoFinish(Globals* g);

// The framework's share of a product's ValidateParameters: makes sure a block
// of the product's size exists and, when it had to create one, fills the
// framework's words. Answers true when the block is new; false with result
// -108 when it cannot be created.
bool EnsureParameterBlock(Globals* g);
// The head fields every product sets in a block it has just created.
void SetFreshParameterHead(Globals* g);
// The two blocks of a product's ferret copy (restore: from the snapshot into
// the live block, else the other way), with the preset name already copied;
// both null when there is nothing to copy.
struct FerretBlocks {
    TParameters* from;
    TParameters* to;
};
FerretBlocks BeginFerret(TParameters* snapshot, Globals* g, bool restore);

// Preparation and work memory.
void CalcTemporaryDimensions(Globals* g, const Rect* rect, int32_t scale);
void CalcPermanentDimensions(Globals* g);
void Nullify_buffers(Globals* g);
void* RobustNewPtr(int32_t size, BufferID* id, BufferProcs* procs);
void RobustDisposePtr(void** pointer, BufferID* id, BufferProcs* procs);
void FixBuffersThatDependOnOutputDimensions(Globals* g);
void OncePerInvocationTasksNeedingMemory(Globals* g);
void DoShutDown(Globals* g);
void die(Globals* g);
void KillRects(Globals* g);

// The filter run.
void ShowRefusalMessage2();
void ShowRefusalMessage3();
void CommenceLineByLine(Globals* g);
void CommenceMonolithic(Globals* g);
void DoPreviewFiltration(Globals* g);
void DriveMonolithically(Globals* g);
void SetOneRowHighRects(Globals* g);
void SetFullsizeRects(Globals* g);
void UponFinalFiltrationTasks(Globals* g);
bool Advanceable(const Globals* g);
bool CCTestAbort(Globals* g);
void CCUpdateProgressMulti(Globals* g, int32_t done, int32_t total, int32_t extra);
void MakeTriangleWave(Globals* g);
void PushRectState(StateStructure* s, Globals* g);
void PopRectState(StateStructure* s, Globals* g);
void PushRectAndPreviewState(StateStructure* s, Globals* g);
void PopRectAndPreviewState(StateStructure* s, Globals* g);

// Preview plumbing the driver calls.
bool uses_previews(const Globals* g);
void SetUpFilterRecordForProxy(Globals* g, int32_t scale);
void MaybeUpdateProgressivePreview(Globals* g, int32_t row);
