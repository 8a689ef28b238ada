/*
 * Small geometry and clock helpers: rectangle edits on 16-bit QuickDraw coordinates, centring of
 * integer and float rectangles, conversions between pixel indices, polar and rectangular
 * coordinates, and the current time broken into calendar fields. Integer results are computed
 * wider and then wrapped back into 16 bits through Narrow. Time flows from
 * CFAbsoluteTimeGetCurrent into 1904-based seconds, then through MacSecondsToTm into the calendar
 * fields. No state is kept between calls.
 */
#include "Filter/driver/bdelloid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <ctime>

#include "platform/mac/clock.h"
#include "platform/mac/qd_random.h"

namespace {

// The single-precision constants the angle conventions are defined with.
constexpr float kPi = 3.1415927f;
constexpr float kBelowPi = 3.1415925f;  // 0x40490FDA
constexpr float kHalfPi = 1.5707964f;
constexpr float kThreeHalfPi = 4.712389f;
constexpr float kTwoPi = 6.2831855f;

// 2001-01-01 and 1970-01-01, each counted from 1904-01-01 UTC.
constexpr double kAbsoluteToMac = 3061152000.0;
constexpr int64_t kUnixToMac = 2082844800;

int16_t Narrow(int64_t v) { return int16_t(v); }  // wraps, as 16-bit storage does

// Unix seconds come from subtracting the 1970 offset. A failed conversion gives a zeroed tm, which
// callers report as year 1900, month 1, day 0.
std::tm MacSecondsToTm(uint32_t macSeconds, bool local) {
    time_t t = time_t(int64_t(macSeconds) - kUnixToMac);
    std::tm tm{};
    if (local) tzset();  // localtime_r need not notice a changed TZ by itself
    if (!(local ? localtime_r(&t, &tm) : gmtime_r(&t, &tm))) tm = std::tm{};
    return tm;
}

}  // namespace

// Arguments go left, top, right, bottom, unlike the field order of Rect. A null rectangle is
// returned as null.
Rect* VekSetRect(Rect* r, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    if (r) {
        r->left = left;
        r->top = top;
        r->right = right;
        r->bottom = bottom;
    }
    return r;
}

void copyRectBtoA(Rect* a, const Rect* b) { *a = *b; }

void CopyRectA2B(const Rect* a, Rect* b) { *b = *a; }

// Disjoint rectangles leave right below left or bottom above top; the result is not normalised.
void ClipAAgainstB(Rect* a, const Rect* b) {
    a->left = std::max(a->left, b->left);
    a->top = std::max(a->top, b->top);
    a->right = std::min(a->right, b->right);
    a->bottom = std::min(a->bottom, b->bottom);
}

bool SameRects(const Rect* a, const Rect* b) {
    return a->top == b->top && a->left == b->left && a->bottom == b->bottom && a->right == b->right;
}

// Sums are taken in 64 bits and then wrapped to 16, so a large offset wraps rather than saturates.
void VekOffsetRect(Rect* r, int32_t dh, int32_t dv) {
    if (!r) return;
    r->left = Narrow(int64_t(r->left) + dh);
    r->right = Narrow(int64_t(r->right) + dh);
    r->top = Narrow(int64_t(r->top) + dv);
    r->bottom = Narrow(int64_t(r->bottom) + dv);
}

Rect* VekInsetRect(Rect* r, int16_t dh, int16_t dv) {
    if (r) {
        r->left = Narrow(r->left + dh);
        r->top = Narrow(r->top + dv);
        r->right = Narrow(r->right - dh);
        r->bottom = Narrow(r->bottom - dv);
    }
    return r;
}

bool VekPtInRect(Point p, const Rect* r) {
    // All four edges count as inside, right and bottom included.
    return r && r->left <= p.h && p.h <= r->right && r->top <= p.v && p.v <= r->bottom;
}

void CenterAonB(Rect* a, const Rect* b) {
    int32_t w = a->right - a->left;
    int32_t h = a->bottom - a->top;
    // Integer halving. For example, b from 0 to 11 with a 5 wide gives left 5 − 2 = 3 and right 8.
    int32_t left = (b->left + b->right) / 2 - w / 2;
    int32_t top = (b->top + b->bottom) / 2 - h / 2;
    a->left = Narrow(left);
    a->top = Narrow(top);
    a->right = Narrow(left + w);
    a->bottom = Narrow(top + h);
}

void scaleRect(Rect* r, int32_t num, int32_t den) {
    // A zero denominator is treated as 1, which scales by num alone.
    if (den == 0) den = 1;
    // 64-bit product: num × coordinate must not overflow before the division.
    auto scale = [&](int16_t c) { return Narrow(int64_t(num) * c / den); };
    r->top = scale(r->top);
    r->left = scale(r->left);
    r->bottom = scale(r->bottom);
    r->right = scale(r->right);
}

CGRect* CenterAonPoint_HIRect(CGRect* a, const CGPoint* p) {
    a->origin.x = p->x - a->size.width / 2.0f;
    a->origin.y = p->y - a->size.height / 2.0f;
    return a;
}

const CGRect* CenterAonB_HIRect(CGRect* a, const CGRect* b) {
    if (a && b) {
        float cx = b->origin.x + b->size.width / 2.0f;
        float cy = b->origin.y + b->size.height / 2.0f;
        a->origin.x = cx - a->size.width / 2.0f;
        a->origin.y = cy - a->size.height / 2.0f;
    }
    // Returns b, not the moved rectangle a.
    return b;
}

// Scales so the larger side equals size while keeping the aspect ratio, and no side drops below 1.
// For example, 400×100 at size 200 gives 200×50.
void MakeSnug(int32_t* w, int32_t* h, int32_t size) {
    if (size <= 0) return;
    int64_t m = std::max(*w, *h);
    if (m <= 0) return;  // callers pass image sizes; an empty one has no aspect
    *w = int32_t(std::max<int64_t>(1, int64_t(size) * *w / m));
    *h = int32_t(std::max<int64_t>(1, int64_t(size) * *h / m));
}

void IntegerScanToUnitary2(int32_t x, int32_t y, float* u, float* v, float width, float height) {
    *u = float(2 * int64_t(x) + 1) * (1.0f / (2.0f * width));
    *v = float(2 * int64_t(y) + 1) * (1.0f / (2.0f * height));
}

void PolarToRectangular(float* x, float* y, float angle, float r) {
    *x = std::cos(angle) * r;
    *y = r * std::sin(angle);
}

// Gives the counterclockwise angle in [0, 2π). For example, (1,1) gives π/4, (0,1) gives π/2, and
// (0,−1) gives −π/2 wrapped to 3π/2. Points with y = 0 give 0 to the right, and kBelowPi to the
// left and at the origin.
void RectangularToPolar(float x, float y, float* angle, float* r) {
    float result;
    if (y != 0.0f) {
        float a = std::atan(x / y);
        if (x >= 0.0f && y < 0.0f) a = a + kPi;
        else if (x < 0.0f && y < 0.0f) a = a - kPi;
        result = kThreeHalfPi - (kPi + a);
    } else {
        result = x > 0.0f ? 0.0f : kBelowPi;
    }
    if (result < 0.0f) result = result + kTwoPi;
    *angle = result;
    *r = SqrtQuakeyFloat(x * x + y * y);
}

// A different convention, with no wrap step. For example, (1,0) gives 3π/2, (0,1) gives π and
// (0,−1) gives 2π.
void WeirdRectangularToPolar(float x, float y, float* angle, float* r) {
    float result;
    if (y != 0.0f) {
        float a = std::atan(x / y);
        if (y < 0.0f) result = x < 0.0f ? a : a + kTwoPi;
        else result = a + kPi;
    } else {
        result = x > 0.0f ? kThreeHalfPi : kHalfPi;
    }
    *angle = result;
    *r = SqrtQuakeyFloat(x * x + y * y);
}

float SqrtQuakeyFloat(float x) {
    // Unsigned arithmetic: the same bits as the signed subtraction, without
    // its overflow for negative inputs.
    int32_t i = std::bit_cast<int32_t>(x);
    // x times a bit-pattern estimate of 1/√x, refined by two Newton steps. An input of 0 yields 0,
    // since the estimate stays finite.
    float y = std::bit_cast<float>(uint32_t(0x5F375A86u) - uint32_t(i >> 1));
    y = y * (1.5f - 0.5f * x * y * y);
    return x * y * (1.5f - 0.5f * x * y * y);
}

uint32_t MacEpochSeconds() {
    // CFAbsoluteTime counts from 2001; the offset turns it into 1904-based seconds, clamped into
    // the unsigned 32-bit range.
    double s = CFAbsoluteTimeGetCurrent() + kAbsoluteToMac;
    if (!(s > 0.0)) return 0;  // NaN too
    if (s >= 4294967295.0) return 4294967295u;
    return uint32_t(s);
}

void UTCYearMonthDayHour(int32_t* year, int32_t* month, int32_t* day, int32_t* hour) {
    std::tm tm = MacSecondsToTm(MacEpochSeconds(), false);
    *year = tm.tm_year + 1900;
    *month = tm.tm_mon + 1;
    *day = tm.tm_mday;
    *hour = tm.tm_hour;
}

void LocalYearMonthDayHourMinutesSeconds(int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                                         int32_t* minute, int32_t* second) {
    std::tm tm = MacSecondsToTm(MacEpochSeconds(), true);
    *year = tm.tm_year + 1900;
    *month = tm.tm_mon + 1;
    *day = tm.tm_mday;
    *hour = tm.tm_hour;
    *minute = tm.tm_min;
    *second = tm.tm_sec;
}

// QuickDraw's Random, as a signed 16-bit value.
int16_t QDRandom() { return Random(); }

// Always reports availability; nothing is probed.
Boolean NavServicesAvailable() { return 1; }
