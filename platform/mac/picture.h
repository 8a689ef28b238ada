// QuickDraw pictures as in-memory rasters. A picture is opened with a frame,
// painted into with RGBForeColor and PaintRect while it is open (it is the
// current port then), and closed; it then holds the painted pixels, 16 bits
// per channel, row by row over its frame. Unpainted pixels are black.
// Nothing here is thread-safe, as the drawing it stands for was not.
#pragma once

#include <cstdint>

#include "platform/mac/mac_types.h"

struct OpaquePicture {
    Rect picFrame;
    int32_t width;
    int32_t height;
    RGBColor* pixels;  // width × height, row-major
};

// Starts recording into a new picture with this frame, which becomes the
// current port; null when memory is short or another picture is open.
PicHandle OpenPicture(const Rect* frame);
// Ends the recording; the current port is none again.
void ClosePicture();
// Gives a picture back; null is ignored.
void KillPicture(PicHandle picture);

void RGBForeColor(const RGBColor* color);
// Paints the part of r inside the open picture's frame with the foreground
// colour; without an open picture, into the current port (quickdraw.h).
void PaintRect(const Rect* r);

// The colour of a pixel given in the frame's coordinates; null outside it.
const RGBColor* PicturePixel(PicHandle picture, int32_t x, int32_t y);
