// The line styles, thin/soft and scribble, plot anti-aliased points into
// the line canvas (one 8-bit channel over the whole filtered area) during
// the filter pass; the merge pass colours the canvas afterwards. Plotting
// only ever raises a canvas value, so neither the order of the tiles nor
// tiles plotting at once on several threads can change a byte. Tiles that
// run together raise only their own columns; a point that reaches past them
// waits in the tile's LinePoints until the strip is done.
#pragma once

#include <cstdint>
#include <vector>

#include "Filter/records.h"
#include "effects/velmora/edge_renderers.h"

namespace velmora {

// The canvas byte at (x, y) of a level, each coordinate clamped into it; 0
// when the pyramid holds nothing.
int32_t get_pyramid_sample_point1(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level);

// Points whose plotting waits until no other thread raises the canvas.
struct LinePoints {
    struct Point {
        float x, y;
        PyramidDescriptor* canvas;
        int32_t level;
        float weight;
    };
    std::vector<Point> points;
};

// Plots the waiting points, then forgets them; on one thread, while no
// other raises the canvas.
void PlotLinePoints(LinePoints* later);

// One point shared bilinearly over the four pixels around (x, y); each
// pixel keeps the larger of its value and its share (at most 255). Shares
// off the canvas, and points at no finite place, are dropped.
void AddWuPixel1(float x, float y, PyramidDescriptor* canvas, int32_t level, float weight);

// A ridge point placed off pixel (x, y) along the unit gradient, by the
// fraction the two margins give. A zero gradient has no direction and
// plots nothing.
void PlanWuPixel(int32_t x, int32_t y, PyramidDescriptor* canvas, int32_t level, float weight, float margin1,
                 float margin2, float gx, float gy, float side);

// Marching squares over the cell with corners a (x, y), b (x + 1, y),
// c (x, y + 1), d (x + 1, y + 1): each piece of the iso-line `level` plots
// one point at its middle, weighted by its length times the stroke.
void plan_contour(float a, float b, float c, float d, float level, Globals* g, int32_t x, int32_t y,
                  PyramidDescriptor* canvas, int32_t canvasLevel, int32_t stroke);

// The thin/soft point of one pixel (X, Y its centre entries, row length
// `stride`), at canvas pixel (x, y): plotted when the pixel is a ridge.
struct ThinSoftConstants {
    double proxyScale;  // s
    double A;           // 1 on the 8-bit path, 128 otherwise
    int16_t gain;
};
void ThinSoftPoint(const double* X, const double* Y, int32_t stride, const ThinSoftConstants& k, int32_t x,
                   int32_t y, PyramidDescriptor* canvas);

// The scribble stroke of a gradient strength t (100 x magnitude / A at full size).
int32_t ScribbleStroke(double t, int16_t gain);
// An angle turned by the turned angle's B and wrapped into -pi..pi.
double ScribbleWrap(double theta, double B);
// The iso-angle level of a cell whose smallest corner sector is g - 1.
float ScribbleLevel(int32_t g);

// Renderers of the line styles: they write canvas pixels only.
int32_t magnitudeImageAA(FilterRecord* fr, const double* dx, const double* dy, int16_t gain, const Palette palette,
                         uint8_t engine407, uint8_t engine409, int16_t word103, Globals* g,
                         const PyramidDescriptor* tile);
int32_t orientationImageLines(FilterRecord* fr, const double* dx, const double* dy,
                              const uint8_t map[kOrientationEntries], const Palette palette, uint8_t engine407,
                              uint8_t engine408, uint8_t engine409, int16_t word103, Globals* g, int16_t turnedAngle,
                              int16_t gain, const PyramidDescriptor* tile);

}  // namespace velmora
