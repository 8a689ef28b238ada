/*
 * Keeps at most one picture open, in gOpenPicture, and one foreground colour shared by recording
 * and direct painting. OpenPicture allocates a handle holding the frame, size and a zero-filled
 * pixel buffer. PaintRect writes into that buffer while the picture is open; otherwise it hands a
 * packed ARGB colour to PaintRectColour. ClosePicture only stops recording, and the pixels stay
 * readable through PicturePixel until KillPicture frees the buffer and the handle.
 */
#include "platform/mac/picture.h"

#include <algorithm>

#include "platform/mac/memory.h"
#include "platform/mac/quickdraw.h"

namespace {

PicHandle gOpenPicture = nullptr;
RGBColor gForeColor{0, 0, 0};

}  // namespace

PicHandle OpenPicture(const Rect* frame) {
    if (!frame || gOpenPicture) return nullptr;
    Handle h = NewHandle(int32_t(sizeof(OpaquePicture)));
    if (!h) return nullptr;
    auto* pic = reinterpret_cast<OpaquePicture*>(*h);
    pic->picFrame = *frame;
    // An inverted frame gives a width or height of 0. Example: top 0, left 0, bottom 10, right 20
    // gives 20 by 10 pixels, or 1,200 bytes at 6 bytes each.
    pic->width = std::max(0, int32_t(frame->right) - frame->left);
    pic->height = std::max(0, int32_t(frame->bottom) - frame->top);
    // The 64-bit product makes oversized frames fail here instead of wrapping.
    const int64_t bytes = int64_t(pic->width) * pic->height * int64_t(sizeof(RGBColor));
    pic->pixels = bytes <= INT32_MAX ? reinterpret_cast<RGBColor*>(NewPtr(int32_t(bytes))) : nullptr;
    if (!pic->pixels) {
        DisposeHandle(h);
        return nullptr;
    }
    gOpenPicture = reinterpret_cast<PicHandle>(h);
    return gOpenPicture;
}

void ClosePicture() { gOpenPicture = nullptr; }

void KillPicture(PicHandle picture) {
    if (!picture) return;
    // Clearing the open picture first stops a later PaintRect from writing into freed memory.
    if (picture == gOpenPicture) gOpenPicture = nullptr;
    DisposePtr(reinterpret_cast<Ptr>((*picture)->pixels));
    DisposeHandle(reinterpret_cast<Handle>(picture));
}

void RGBForeColor(const RGBColor* color) {
    if (color) gForeColor = *color;
}

void PaintRect(const Rect* r) {
    if (!r) return;
    if (!gOpenPicture) {
        // Not recording: paint the current port, at 8 bits per channel.
        const uint32_t argb = 0xff000000u | (uint32_t(gForeColor.red >> 8) << 16) |
                              (uint32_t(gForeColor.green >> 8) << 8) | uint32_t(gForeColor.blue >> 8);
        PaintRectColour(r, argb);
        return;
    }
    OpaquePicture* pic = *gOpenPicture;
    const Rect& f = pic->picFrame;
    // Clips to the frame. Example: r from left -5 to right 5 on a frame with left 0 paints columns
    // 0 to 4; a rect wholly outside leaves left >= right, so nothing is painted.
    const int32_t left = std::max<int32_t>(r->left, f.left), right = std::min<int32_t>(r->right, f.right);
    const int32_t top = std::max<int32_t>(r->top, f.top), bottom = std::min<int32_t>(r->bottom, f.bottom);
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            pic->pixels[size_t(y - f.top) * size_t(pic->width) + size_t(x - f.left)] = gForeColor;
}

const RGBColor* PicturePixel(PicHandle picture, int32_t x, int32_t y) {
    if (!picture) return nullptr;
    const OpaquePicture* pic = *picture;
    const int32_t px = x - pic->picFrame.left, py = y - pic->picFrame.top;
    if (px < 0 || py < 0 || px >= pic->width || py >= pic->height) return nullptr;
    return &pic->pixels[size_t(py) * size_t(pic->width) + size_t(px)];
}
