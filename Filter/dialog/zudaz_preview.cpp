// The dialog's preview view (item 5): it draws the host's output buffer of
// the last preview render centred in itself, pans an enlarged preview by
// dragging, and turns a plain click into the effect's spot. Around it, the
// window handlers that keep the cursor and refit the preview on a resize.
#include <algorithm>
#include <cstdlib>

#include "Filter/driver/driver.h"
#include "Filter/driver/numeric.h"
#include "Filter/driver/preview.h"
#include "Filter/product.h"
#include "Filter/dialog/zudaz.h"

namespace {

// The part the hit test reports inside the view's bounds; any part other than kControlNoPart makes
// the control take the click and track it.
constexpr int16_t kPreviewHitPart = 10;

int32_t Width(const Rect& r) { return int32_t(r.right) - r.left; }
int32_t Height(const Rect& r) { return int32_t(r.bottom) - r.top; }

// g starts null so that, if the fetch writes nothing, callers get null, which each one here
// checks.
Globals* GlobalsOf(HIViewRef view) {
    Globals* g = nullptr;
    FetchGlobalsFromControl(view, &g);
    return g;
}

// Half-open: a point on the right or bottom edge is outside, unlike CursorInZudazItem's inclusive
// test.
bool Inside(const CGRect& b, CGPoint p) {
    return p.x >= b.origin.x && p.y >= b.origin.y && p.x < b.origin.x + b.size.width &&
           p.y < b.origin.y + b.size.height;
}

// A view point of a global pointer position.
CGPoint ViewPoint(HIViewRef view, Point global) {
    // With a null port TrackMouseLocation reports global positions; subtracting the structure
    // region's corner gives a point in the window's root view, which HIViewConvertPoint from
    // nullptr turns into view coordinates.
    Rect structure{};
    GetWindowBounds(GetControlOwner(view), kWindowStructureRgn, &structure);
    CGPoint p{float(global.h - structure.left), float(global.v - structure.top)};
    HIViewConvertPoint(&p, nullptr, view);
    return p;
}

// Runs its own mouse loop until release; for the spot view each move pans an enlarged preview, and
// at release a press without motion becomes a spot click.
void Track(SpotViewData* data, EventRef event, bool pyramid) {
    HIViewRef view = data->view;
    CGRect bounds{};
    HIViewGetBounds(view, &bounds);
    CGPoint p{};
    GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof p, nullptr, &p);
    data->globals = GlobalsOf(view);
    data->lastPoint[0] = p.x;
    data->lastPoint[1] = p.y;
    for (;;) {
        if (Inside(bounds, p)) HIViewSetNeedsDisplay(view, true);
        Point where{};
        MouseTrackingResult result{};
        TrackMouseLocation(nullptr, &where, &result);
        p = ViewPoint(view, where);
        // The release position is already converted, so a plain click's spot is where the button
        // came up.
        if (result == kMouseTrackingMouseReleased) break;
        SetThemeCursor(kThemeClosedHandCursor);
        Globals* g = data->globals;
        if (!pyramid && g) {
            const int32_t scale = Word(g, kWordProxyScale);
            // At the default scale, dragging changes nothing but the cursor.
            if (scale != g->defaultProxyScale) {
                // The pointer's move times the scale is the move in image pixels; with scale 4,
                // three points right give dx 12 and kWordPanX drops by 12, so the image follows
                // the hand.
                const float dx = (p.x - data->lastPoint[0]) * float(scale);
                const float dy = (p.y - data->lastPoint[1]) * float(scale);
                if (dx != 0.0f || dy != 0.0f) {
                    Word(g, kWordPanX) = Word(g, kWordPanX) - TruncToInt32(dx);
                    Word(g, kWordPanY) = Word(g, kWordPanY) - TruncToInt32(dy);
                    ResetProxyAndRepaintUnfiltered(g, view);
                }
            }
        }
        data->lastPoint[0] = p.x;
        data->lastPoint[1] = p.y;
        // Any tracking result other than the release marks the press as a drag, so the spot is
        // only set when nothing came between press and release.
        data->dragged = 1;
    }
    Globals* g = GlobalsOf(view);
    if (g && !pyramid) {
        if (!data->dragged) HandleClickInZudazProxy(GetControlOwner(view), kPreviewItem, g, p, false);
        // A click re-renders with the new spot, the end of a pan with the
        // new view: both through the preview's command.
        SendControlHasBeenClickedEvent(view);
    }
    SetThemeCursor(kThemeOpenHandCursor);
}

}  // namespace

// The part goes into the event rather than the return value, which only says whether the parameter
// was set.
OSStatus AnswerHitTestInBounds(HIViewRef view, EventRef event, int16_t part) {
    CGPoint p{};
    GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof p, nullptr, &p);
    CGRect b{};
    HIViewGetBounds(view, &b);
    const int16_t hit = Inside(b, p) ? part : int16_t(kControlNoPart);
    return SetEventParameter(event, kEventParamControlPart, typeControlPartCode, sizeof hit, &hit);
}

namespace {

OSStatus CustomSpotViewHandler_core(EventHandlerCallRef call, EventRef event, SpotViewData* data, bool pyramid) {
    const OSType cls = GetEventClass(event);
    const uint32_t kind = GetEventKind(event);
    if (cls == kEventClassHIObject) {
        switch (kind) {
            case kEventHIObjectConstruct: return ConstructViewInstance<SpotViewData>(event);
            case kEventHIObjectInitialize: {
                // The base HIView class initializes first; only a real error stops here, while
                // eventNotHandledErr counts as success.
                const OSStatus status = CallNextEventHandler(call, event);
                if (status != noErr && status != eventNotHandledErr) return status;
                data->globals = nullptr;
                data->lastPoint[0] = data->lastPoint[1] = 0;
                data->dragged = 0;
                SetControlVisibility(data->view, true, false);
                return noErr;
            }
            case kEventHIObjectDestruct:
                std::free(data);
                return noErr;
            default: return eventNotHandledErr;
        }
    }
    // Control events need the instance data; without it they pass on to other handlers.
    if (cls != kEventClassControl || !data) return eventNotHandledErr;
    switch (kind) {
        case kEventControlHitTest: return AnswerHitTestInBounds(data->view, event, kPreviewHitPart);
        case kEventControlDraw: {
            CGContextRef cg = nullptr;
            // With no context to draw into, the draw is skipped but reported handled.
            if (GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof cg, nullptr,
                                  &cg) != noErr ||
                !cg)
                return noErr;
            data->globals = GlobalsOf(data->view);
            // While an export renders, the filter record's rectangles are
            // the export's rows: the preview keeps what it showed, and the
            // export has it drawn again when it ends.
            if (data->globals && Word(data->globals, kWordInvocationMode) == kModeExportRendering) return noErr;
            CGRect b{};
            HIViewGetBounds(data->view, &b);
            // The well, then its frame.
            CGContextSetRGBFillColor(cg, 0.93f, 0.93f, 0.93f, 1.0f);
            CGContextFillRect(cg, b);
            CGContextSetRGBStrokeColor(cg, 0, 0, 0, 0.4f);
            CGContextSetLineWidth(cg, 3);
            CGContextStrokeRect(cg, b);
            // The pyramid view gets only the well and frame; the spot view then draws the output
            // buffer (which 1) over them.
            if (!pyramid) ShowOutputBufferWithinZudazHiView(data->view, 1, data->globals);
            return noErr;
        }
        // A new click starts as not dragged; returning eventNotHandledErr leaves the click to the
        // next handler in the chain.
        case kEventControlClick: data->dragged = 0; return eventNotHandledErr;
        case kEventControlTrack:
            Track(data, event, pyramid);
            return eventNotHandledErr;
        default: return eventNotHandledErr;
    }
}

}  // namespace

OSStatus CustomSpotViewHandler(EventHandlerCallRef call, EventRef event, void* data) {
    return CustomSpotViewHandler_core(call, event, static_cast<SpotViewData*>(data), false);
}

OSStatus CustomPyramidViewHandler(EventHandlerCallRef call, EventRef event, void* data) {
    return CustomSpotViewHandler_core(call, event, static_cast<SpotViewData*>(data), true);
}

// Draws through QuickDraw: the current port is switched to the window's and restored on every
// exit.
void ShowOutputBufferWithinZudazHiView(HIViewRef view, int32_t which, Globals* g) {
    if (!g || !view) return;
    const FilterRecord* fr = g->filterRecord;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    GrafPtr port = GetWindowPort(GetControlOwner(view));
    SetPort(port);
    const bool output = which == 1;
    const Rect r = output ? fr->outRect : fr->inRect;
    void* data = output ? fr->outData : fr->inData;
    if (!data || Width(r) <= 0 || Height(r) <= 0) {
        SetPort(saved);
        return;
    }
    PSPixelMap map{};
    map.version = 1;
    map.bounds = VRect{r.top, r.left, r.bottom, r.right};
    map.imageMode = fr->imageMode;
    map.rowBytes = output ? fr->outRowBytes : fr->inRowBytes;
    // Interleaved 8-bit planes: a column step is the plane count (hiPlane - loPlane + 1 bytes),
    // with the planes one byte apart.
    map.colBytes = output ? fr->outHiPlane - fr->outLoPlane + 1 : fr->inHiPlane - fr->inLoPlane + 1;
    map.planeBytes = 1;
    map.baseAddr = data;

    const Rect b = UIControlWindowRect(view);
    VRect source{};
    int32_t destRow = 0, destColumn = 0;
    // In each direction: an image smaller than the view is drawn whole and
    // centred; a larger one has its middle drawn from the view's edge.
    auto place = [](int32_t first, int32_t size, int32_t viewFirst, int32_t viewSize, int32_t* from, int32_t* to,
                    int32_t* dest) {
        // Example: an image 100 tall in a view 200 tall is drawn from its rows 0 to 100 at the
        // view's top + 50; one 300 tall has its rows 50 to 250 drawn from the view's top.
        const bool smaller = size < viewSize;
        *from = smaller ? first : first + (size - viewSize) / 2;
        *to = smaller ? first + size : *from + viewSize;
        *dest = smaller ? viewFirst + (viewSize - size) / 2 : viewFirst;
    };
    place(r.top, Height(r), b.top, Height(b), &source.top, &source.bottom, &destRow);
    place(r.left, Width(r), b.left, Width(b), &source.left, &source.right, &destColumn);
    MultiDepthDisplayPixels(g, &map, &source, destRow, destColumn, port);
    SetPort(saved);
}

// The image's offset from the view's corner, as ShowOutputBufferWithinZudazHiView centres it:
// nonzero only in a direction where the image is smaller than the view, and 0, 0 when the item's
// rectangle or globals are missing.
void FindProxyDisplayCorner(WindowRef window, int16_t item, int32_t* h, int32_t* v) {
    *h = *v = 0;
    Rect b{};
    if (!GetZudazItemRect(window, item, &b)) return;
    Globals* g = GlobalsOf(GetZudazItem(window, item));
    if (!g) return;
    const Rect o = g->filterRecord->outRect;
    int32_t top = b.top, left = b.left;
    if (Height(o) < Height(b)) top += (Height(b) - Height(o)) / 2;
    if (Width(o) < Width(b)) left += (Width(b) - Width(o)) / 2;
    *h = left - b.left;
    *v = top - b.top;
}

// Maps a view point to image coordinates: minus the image's corner, times the scale, plus the pan.
// With h 10, scale 2 and kWordPanX 100, a click at x 60 gives 200.
void NoReallyHandleProxyClick(int32_t h, int32_t v, CGPoint p, bool second, Globals* g) {
    if (!g) return;
    const float scale = float(Word(g, kWordProxyScale));
    const int32_t x = TruncToInt32((p.x - float(h)) * scale + float(Word(g, kWordPanX)));
    const int32_t y = TruncToInt32((p.y - float(v)) * scale + float(Word(g, kWordPanY)));
    const Rect& f = g->savedFilterRect;
    // An empty saved rectangle has no unit coordinates: they stay 0.
    const float w = float(std::max(Width(f), int32_t(1))), height = float(std::max(Height(f), int32_t(1)));
    // The spot's four words start at kProduct.wordSpot, and the second spot's four come right
    // after: pixel x, pixel y, then x and y as fractions of the saved filter rectangle.
    const int32_t base = kProduct.wordSpot + (second ? 4 : 0);
    Word(g, base) = x;
    Word(g, base + 1) = y;
    SetWordFloat(g, base + 2, (1.0f / w) * float(x));
    SetWordFloat(g, base + 3, (1.0f / height) * float(y));
}

void HandleClickInZudazProxy(WindowRef window, int16_t item, Globals* g, CGPoint point, bool second) {
    int32_t h = 0, v = 0;
    FindProxyDisplayCorner(window, item, &h, &v);
    NoReallyHandleProxyClick(h, v, point, second, g);
}

bool CursorInZudazItem(WindowRef window, int16_t item) {
    Rect b{}, w{};
    if (!window || !GetZudazItemRect(window, item, &b)) return false;
    GetWindowBounds(window, kWindowContentRgn, &w);
    Point global{};
    GetGlobalMouse(&global);
    // The global pointer becomes content-region coordinates, and the item's rectangle is compared
    // against it with its edges included.
    const int32_t h = global.h - w.left, v = global.v - w.top;
    return h >= b.left && h <= b.right && v >= b.top && v <= b.bottom;
}

void StandbyCursorForZudazGUI_core(WindowRef window, bool pressed, uint8_t) {
    // Only the active non-floating window sets the cursor, so a dialog behind another window
    // leaves it alone; over the preview the hand is closed while pressed.
    if (!window || window != ActiveNonFloatingWindow()) return;
    if (CursorInZudazItem(window, kPreviewItem))
        SetThemeCursor(pressed ? kThemeClosedHandCursor : kThemeOpenHandCursor);
    else
        SetThemeCursor(kThemeArrowCursor);
}

void StandbyCursorForZudazGUI(WindowRef window, bool pressed) {
    if (window) StandbyCursorForZudazGUI_core(window, pressed, 0);
}

OSStatus ProxyCursorWindowEventHandler(EventHandlerCallRef, EventRef event, void*) {
    WindowRef window = nullptr;
    GetEventParameter(event, kEventParamWindowRef, typeWindowRef, nullptr, sizeof window, nullptr, &window);
    // Button() gives whether the mouse is down, which picks the closed or the open hand.
    if (window) StandbyCursorForZudazGUI_core(window, Button(), 0);
    return eventNotHandledErr;
}

OSStatus ProxyResizeWindowEventHandler(EventHandlerCallRef, EventRef event, void* userData) {
    auto* reply = static_cast<VekZReply*>(userData);
    WindowRef window = reply ? reply->window : nullptr;
    if (!window) return eventNotHandledErr;
    // At the end of a resize the preview is refitted, and a render is asked for through the
    // preview's clicked event.
    if (GetEventKind(event) == kEventWindowResizeCompleted) {
        CopeWithProxiesSizeChange(window);
        SendControlHasBeenClickedEvent(GetZudazItem(window, kPreviewItem));
    } else if (GetEventKind(event) == kEventWindowBoundsChanged) {
        Rect before{}, after{};
        GetEventParameter(event, kEventParamPreviousBounds, typeQDRectangle, nullptr, sizeof before, nullptr, &before);
        GetEventParameter(event, kEventParamCurrentBounds, typeQDRectangle, nullptr, sizeof after, nullptr, &after);
        // A bounds change that only moves the window keeps its size and is ignored; while
        // resizing, the view is refitted and repainted through ResetProxyAndRepaintUnfiltered.
        if (Width(before) != Width(after) || Height(before) != Height(after)) {
            CopeWithProxiesSizeChange(window);
            ControlRef preview = GetZudazItem(window, kPreviewItem);
            ResetProxyAndRepaintUnfiltered(GlobalsOf(preview), preview);
            StandbyCursorForZudazGUI_core(window, Button(), 0);
        }
    }
    return eventNotHandledErr;
}

// Rebuilds the preview geometry from the item's current rectangle, then works out the default
// scale for it, which fitProxyScale takes.
void CopeWithProxiesSizeChange(WindowRef window) {
    ControlRef preview = GetZudazItem(window, kPreviewItem);
    Globals* g = GlobalsOf(preview);
    if (!g) return;
    GetZudazItemRect(window, kPreviewItem, &g->previewItemRect);
    g->previewItemBounds = g->previewItemRect;
    DetermineBiggestProxyRect(g, &g->savedFilterRect, &g->previewItemRect, &g->proxyArea);
    int32_t scale = 1;
    CalcDefaultProxyScaleFactor(&g->savedFilterRect, &g->previewItemRect, &scale, g);
    g->fitProxyScale = g->defaultProxyScale;
    // At or above the fit scale the pan goes back to 0, 0; an enlarged preview, with a smaller
    // scale, keeps its pan.
    if (Word(g, kWordProxyScale) >= g->defaultProxyScale) {
        Word(g, kWordPanX) = 0;
        Word(g, kWordPanY) = 0;
    }
    ParamByte(g, kByteZoomNeedsFix) = 1;
}

void ResetProxyAndRepaintUnfiltered(Globals* g, HIViewRef view) {
    if (!g || !view) return;
    // The pan is clamped before SetUpFilterRecordForProxy uses it, both for the same scale.
    ClampProxyOffsets(g, Word(g, kWordProxyScale));
    SetUpFilterRecordForProxy(g, Word(g, kWordProxyScale));
    StandbyCursorForZudazGUI_core(GetControlOwner(view), true, 0);
    // When set-up failed, g->result is left set, and the view is neither copied into nor redrawn.
    if (g->result == noErr) {
        DuplicateSource(g);
        HIViewSetNeedsDisplay(view, true);
    }
}
