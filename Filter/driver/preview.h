// The dialog's preview proxy: its geometry, the progressive drawing of a
// render and the unfiltered source preview.
#pragma once

#include <cstdint>

#include "Filter/records.h"
#include "platform/mac/quickdraw.h"

constexpr int16_t kPreviewItem = 5;

// Proxy geometry.
bool HostIsIncapableOfZooming(const Globals* g);
void DetermineBiggestProxyRect(Globals* g, const Rect* filter, Rect* item, Rect* area);
void CalcDefaultProxyScaleFactor(const Rect* filter, Rect* area, int32_t* scale, Globals* g);
void ClampProxyOffsets(Globals* g, int32_t scale);
void PreserveProxyCentering(Globals* g, int32_t oldScale, int32_t newScale);
void PreviewMechanicsSetup(WindowRef window, Globals* g);
void SetUpDialogForProxiesNew(WindowRef window, Globals* g);
void ReDraw(WindowRef window, int16_t item);
// The geometry half of the set-up, for a preview item of the given bounds.
void SetUpProxyForPreviewItem(Globals* g, const Rect& item);

// Pixel display.
void Xarvox(Globals* g, int32_t row, int16_t item);
void Xarvox_core(Globals* g, int32_t row, WindowRef window, Rect bounds, GrafPtr port, GrafPtr savedPort);
void MultiDepthDisplayPixels(Globals* g, const PSPixelMap* map, const VRect* source, int32_t destRow,
                             int32_t destColumn, void* platformData);
int16_t HostDisplayPixels(DisplayPixelsProc proc, const PSPixelMap* map, const VRect* source, int32_t destRow,
                          int32_t destColumn, void* platformData);
void FlushRect(GrafPtr port, const Rect* r);

// Unfiltered source preview and the mask lookup of every render.
void DuplicateSource(Globals* g);
void DuplicateSource1Line(Globals* g);
int32_t fetchMaskTruly_Always8(int32_t column, int32_t row, const Globals* g);
