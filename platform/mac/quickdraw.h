// The little of QuickDraw the framework draws with: a current port over a
// 32-bit pixel surface, white rectangles and region flushing. The window
// toolkit points each window's port at its own surface.
#pragma once

#include <cstdint>

#include "platform/mac/mac_types.h"

struct GrafPort {
    uint32_t* pixels;  // 0xAARRGGBB, rows of rowPixels
    int32_t width;
    int32_t height;
    int32_t rowPixels;
    int32_t flushCount;  // regions flushed to the screen so far
};
typedef GrafPort* GrafPtr;
typedef GrafPtr CGrafPtr;

void GetPort(GrafPtr* port);
void SetPort(GrafPtr port);
// Fills r (clipped to the port) with an opaque colour in the current port;
// nothing without one.
void PaintRectColour(const Rect* r, uint32_t argb);
// Makes r of the port's buffer visible at once.
void QDFlushPortRect(GrafPtr port, const Rect* r);

// Where flushed rectangles go besides the count: the window toolkit shows
// them on a screen when it has one. Null: nowhere.
typedef void (*QDFlushHook)(GrafPtr port, const Rect* r);
void QDSetFlushHook(QDFlushHook hook);
