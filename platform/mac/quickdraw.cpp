/*
 * Painting targets whatever port SetPort last chose; flushing counts the rectangle on the given
 * port and passes it to the hook, both kept as single process-wide state.
 */
#include "platform/mac/quickdraw.h"

#include <algorithm>

namespace {
GrafPtr gCurrentPort = nullptr;
QDFlushHook gFlushHook = nullptr;
}

void GetPort(GrafPtr* port) {
    if (port) *port = gCurrentPort;
}

void SetPort(GrafPtr port) { gCurrentPort = port; }

void PaintRectColour(const Rect* r, uint32_t argb) {
    GrafPtr p = gCurrentPort;
    if (!p || !r || !p->pixels) return;
    // Clamping to 0…height and 0…width makes an off-port rectangle paint nothing; left -5, right 3
    // fills columns 0 to 2.
    const int32_t top = std::max<int32_t>(r->top, 0), bottom = std::min<int32_t>(r->bottom, p->height);
    const int32_t left = std::max<int32_t>(r->left, 0), right = std::min<int32_t>(r->right, p->width);
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) p->pixels[int64_t(y) * p->rowPixels + x] = argb;
}

void QDFlushPortRect(GrafPtr port, const Rect* r) {
    // Empty or inverted rectangles neither count nor reach the hook.
    if (!port || !r || r->bottom <= r->top || r->right <= r->left) return;
    port->flushCount++;
    if (gFlushHook) gFlushHook(port, r);
}

void QDSetFlushHook(QDFlushHook hook) { gFlushHook = hook; }
