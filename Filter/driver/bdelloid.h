// Small geometry, coordinate, time and random-number routines used across the
// framework. Integer rectangles use integer arithmetic (divisions truncate
// toward zero); view rectangles and polar coordinates are single precision.
#pragma once

#include <cstdint>

#include "platform/mac/mac_types.h"

// Integer rectangles. Right and bottom are exclusive.
Rect* VekSetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom);  // null: nothing
void copyRectBtoA(Rect* a, const Rect* b);
void CopyRectA2B(const Rect* a, Rect* b);
// Intersection; disjoint rectangles give an inverted result, not an empty one.
void ClipAAgainstB(Rect* a, const Rect* b);
bool SameRects(const Rect* a, const Rect* b);
void VekOffsetRect(Rect* r, int32_t dh, int32_t dv);   // null: nothing
Rect* VekInsetRect(Rect* r, int16_t dh, int16_t dv);   // null: nothing
// All four edges count as inside; false for a null rectangle.
bool VekPtInRect(Point p, const Rect* r);
void CenterAonB(Rect* a, const Rect* b);
void scaleRect(Rect* r, int32_t num, int32_t den);     // den 0 counts as 1

// View rectangles.
CGRect* CenterAonPoint_HIRect(CGRect* a, const CGPoint* p);
const CGRect* CenterAonB_HIRect(CGRect* a, const CGRect* b);  // answers b

// Fits w × h into a size × size square keeping the aspect, each side at
// least 1. Nothing happens unless size > 0 and the larger side is > 0.
void MakeSnug(int32_t* w, int32_t* h, int32_t size);

// The centre of pixel (x, y) in unit coordinates.
void IntegerScanToUnitary2(int32_t x, int32_t y, float* u, float* v, float width, float height);
void PolarToRectangular(float* x, float* y, float angle, float r);
// Angle in 0..2π measured like atan2(y, x); (0, 0) and the negative x axis
// give 3.1415925, one step below π.
void RectangularToPolar(float x, float y, float* angle, float* r);
// The effects' own angle convention.
void WeirdRectangularToPolar(float x, float y, float* angle, float* r);
// Fast square root: two Newton steps of the inverse root, slightly low.
float SqrtQuakeyFloat(float x);

// Seconds since 1904-01-01 00:00:00 UTC, clamped to 32 bits unsigned.
uint32_t MacEpochSeconds();
void UTCYearMonthDayHour(int32_t* year, int32_t* month, int32_t* day, int32_t* hour);
void LocalYearMonthDayHourMinutesSeconds(int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                                         int32_t* minute, int32_t* second);

// The next value of the QuickDraw generator, −32767..32767.
int16_t QDRandom();

Boolean NavServicesAvailable();
