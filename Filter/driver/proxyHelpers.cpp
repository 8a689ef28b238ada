// The preview proxy: where it lies in the preview item, the scale that fits
// the image, the host rectangles for a scale and pan, and keeping the pan
// inside the image.
#include <algorithm>

#include "Filter/driver/bdelloid.h"
#include "Filter/driver/driver.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/driver/preview.h"
#include "Filter/product.h"
#include "Filter/driver/services.h"

namespace {

// Width and height are taken in 32 bits, so a rectangle whose edges span more than the 16-bit
// range still gives its true size.
int32_t Width(const Rect& r) { return int32_t(r.right) - r.left; }
int32_t Height(const Rect& r) { return int32_t(r.bottom) - r.top; }

// Each edge is divided by s, truncating toward zero: 0,0,1000,1500 at s 3 becomes 0,0,333,500.
// Callers must pass s of at least 1.
Rect Divided(const Rect& r, int32_t s) {
    return Rect{int16_t(r.top / s), int16_t(r.left / s), int16_t(r.bottom / s), int16_t(r.right / s)};
}

}  // namespace

// Previews need both the host's advance-state callback and its display-pixels callback.
bool uses_previews(const Globals* g) {
    return HostAdvanceStateAvailable(g->filterRecord->advanceState) &&
           HostDisplayPixelsAvailable(g->filterRecord->displayPixels);
}

// Zooming also needs the host's sampling support, so without previews or sampling the proxy stays
// at scale 1.
bool HostIsIncapableOfZooming(const Globals* g) {
    return !(uses_previews(g) && g->filterRecord->samplingSupport);
}

// The item is inset by 4 on every side and then shrunk so it is never larger than the filter
// rectangle, and area receives the result.
void DetermineBiggestProxyRect(Globals*, const Rect* filter, Rect* item, Rect* area) {
    VekInsetRect(item, 4, 4);
    // An item of 8 points or less leaves a one-pixel area, never an
    // inverted one: the host is never asked for an inverted proxy.
    if (Width(*item) < 1) item->right = int16_t(item->left + 1);
    if (Height(*item) < 1) item->bottom = int16_t(item->top + 1);
    // For example, an item that is 200 wide after the inset, with a filter 120 wide, gets right =
    // left + 120.
    if (Width(*filter) < Width(*item)) item->right = int16_t(item->left + Width(*filter));
    if (Height(*filter) < Height(*item)) item->bottom = int16_t(item->top + Height(*filter));
    *area = *item;
}

// In each dimension this is a ceiling division of the image size by the size it must fit, and the
// larger result is kept. A 1000×1500 image in a 200×300 area gives sh = (1000+199)/200 = 5 and sw
// = (1500+299)/300 = 5, so s is 5 and area becomes the filter rectangle divided by 5. The fitting
// scale is always stored, but scale is reported as 1 when the host cannot zoom.
void CalcDefaultProxyScaleFactor(const Rect* filter, Rect* area, int32_t* scale, Globals* g) {
    const int32_t h = Height(*filter), w = Width(*filter);
    // An empty image or area has nothing to fit: scale 1.
    const int32_t mh = std::min(h, Height(*area)), mw = std::min(w, Width(*area));
    const int32_t sh = mh > 0 ? (h + mh - 1) / mh : 1;
    const int32_t sw = mw > 0 ? (w + mw - 1) / mw : 1;
    const int32_t s = std::max({sh, sw, int32_t(1)});
    *area = Divided(*filter, s);
    g->defaultProxyScale = s;
    *scale = HostIsIncapableOfZooming(g) ? 1 : s;
}

void SetUpFilterRecordForProxy(Globals* g, int32_t scale) {
    FilterRecord* fr = g->filterRecord;
    const Rect f = fr->filterRect;
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = int16_t(fr->planes - 1);

    int32_t s = std::max(scale, int32_t(1));
    // The rate is s in 16.16 fixed point, so scale 3 gives 3 << 16.
    Fixed rate = Fixed(s) << 16;
    // A host that cannot zoom forces scale 1, and that scale is also written into the proxy scale
    // word.
    if (HostIsIncapableOfZooming(g)) {
        Word(g, kWordProxyScale) = 1;
        s = 1;
        rate = kFixedOne;
    }

    const int32_t panX = Word(g, kWordPanX), panY = Word(g, kWordPanY);
    // Pan offsets are in full-image pixels. The rectangle is shifted by them, clipped to the
    // filter rectangle, divided into proxy pixels, and then cut to the proxy area's size.
    Rect in = f;
    VekOffsetRect(&in, panX, panY);
    ClipAAgainstB(&in, &f);
    in = Divided(in, s);
    if (Width(g->proxyArea) < Width(in)) in.right = int16_t(in.left + Width(g->proxyArea));
    if (Height(g->proxyArea) < Height(in)) in.bottom = int16_t(in.top + Height(g->proxyArea));

    fr->inRect = in;
    // outRect has the same size as inRect but is anchored at the filter rectangle's top-left
    // corner.
    fr->outRect = Rect{f.top, f.left, int16_t(f.top + Height(in)), int16_t(f.left + Width(in))};
    fr->maskRect = in;
    if (fr->hostSig == FourCC("PSP8") && s > 1) {
        // This host takes the mask rectangle relative to the filter rectangle.
        const int16_t top = int16_t(panY / s), left = int16_t(panX / s);
        fr->maskRect = Rect{top, left, int16_t(top + Height(in)), int16_t(left + Width(in))};
    }
    fr->inputRate = fr->maskRate = rate;
    fr->inputPadding = fr->outputPadding = fr->maskPadding = plugInWantsEdgeReplication;

    if (Advanceable(g)) g->result = HostAdvanceState(g);
    // Temporary dimensions are computed only when the result is still noErr after any advance.
    if (g->result == noErr) CalcTemporaryDimensions(g, &fr->inRect, s);
}

// The pan is kept between 0 and s times the amount by which the scaled image exceeds the proxy
// area. A filter 1500 wide at s 5 is 300 wide, so an area 200 wide allows maxX = 5 × 100 = 500.
// When the scaled image fits, the maximum is 0.
void ClampProxyOffsets(Globals* g, int32_t scale) {
    const int32_t s = std::max(scale, int32_t(1));
    int32_t& panX = Word(g, kWordPanX);
    int32_t& panY = Word(g, kWordPanY);
    panX = std::max(panX, int32_t(0));
    panY = std::max(panY, int32_t(0));
    const Rect f = Divided(g->filterRecord->filterRect, s);
    const int32_t maxX = std::max(s * (Width(f) - Width(g->proxyArea)), int32_t(0));
    const int32_t maxY = std::max(s * (Height(f) - Height(g->proxyArea)), int32_t(0));
    panX = std::min(panX, maxX);
    panY = std::min(panY, maxY);
}

// The centre of the current input rectangle is found in image pixels using the old scale. A window
// the size of the proxy area, at the new scale, is centred there and converted to pan offsets from
// the filter origin, then clamped. For example, inRect 100…300 at old scale 2 gives cx 400, and a
// 200-wide area at new scale 1 then starts at 300.
void PreserveProxyCentering(Globals* g, int32_t oldScale, int32_t newScale) {
    const FilterRecord* fr = g->filterRecord;
    // In 32 bits: a scaled rectangle can leave the 16-bit range.
    const int32_t cx = (int32_t(fr->inRect.left) * oldScale + int32_t(fr->inRect.right) * oldScale) / 2;
    const int32_t cy = (int32_t(fr->inRect.top) * oldScale + int32_t(fr->inRect.bottom) * oldScale) / 2;
    const int32_t w = Width(g->proxyArea) * newScale, h = Height(g->proxyArea) * newScale;
    const int32_t left = cx - w / 2, top = cy - h / 2;
    Word(g, kWordPanX) = left - fr->filterRect.left;
    Word(g, kWordPanY) = top - fr->filterRect.top;
    ClampProxyOffsets(g, newScale);
}

void SetUpProxyForPreviewItem(Globals* g, const Rect& item) {
    FilterRecord* fr = g->filterRecord;
    g->previewItemRect = item;
    g->previewItemBounds = item;
    Word(g, kWordPanX) = 0;
    Word(g, kWordPanY) = 0;
    Rect scratch = g->previewItemRect;
    DetermineBiggestProxyRect(g, &fr->filterRect, &scratch, &g->proxyArea);
    g->previewItemRect = scratch;
    int32_t fit = 1;
    // previewItemRect is passed as the area, so on return it holds the filter rectangle divided by
    // the fitting scale, not the inset item.
    CalcDefaultProxyScaleFactor(&fr->filterRect, &g->previewItemRect, &fit, g);
    Word(g, kWordPanX) = 0;
    Word(g, kWordPanY) = 0;
    if (uses_previews(g)) {
        SetUpFilterRecordForProxy(g, fit);
        // This takes the scale word as set-up left it: 1 when the host cannot zoom, otherwise
        // whatever value the word already held.
        g->fitProxyScale = Word(g, kWordProxyScale);
        ParamByte(g, kByteZoomNeedsFix) = 1;
    } else {
        SetUpFilterRecordForProxy(g, 1);
        // Without previews, the dimensions are recomputed from the whole filter rectangle at scale
        // 1.
        CalcTemporaryDimensions(g, &fr->filterRect, 1);
        Word(g, kWordProxyScale) = 1;
        g->fitProxyScale = 1;
        ParamByte(g, kByteZoomNeedsFix) = 0;
    }
}

void PreviewMechanicsSetup(WindowRef window, Globals* g) {
    Rect item{};
    GetZudazItemRect(window, kPreviewItem, &item);
    InitMemoryDots(g, window);
    // The memory dots are set up and the zoom flag cleared before the proxy set-up, which sets the
    // flag again.
    ParamByte(g, kByteZoomNeedsFix) = 0;
    SetUpProxyForPreviewItem(g, item);
    // The opening settings go into a dot after the first render (the
    // dialog's set-up), not here: the host's buffer does not show them yet.
    SetUpDialogForProxiesNew(window, g);
    ShowWindow(window);
    SetArrowCursor();
}

// Both of these have empty bodies.
void SetUpDialogForProxiesNew(WindowRef, Globals*) {}
void ReDraw(WindowRef, int16_t) {}
