// The few plain types the framework takes from the platform it is written for:
// integer rectangles and points, four-character codes, handles.
#pragma once

#include <cstdint>

typedef uint8_t Boolean;
typedef int16_t OSErr;
typedef int32_t OSStatus;
typedef uint32_t OSType;
typedef int32_t Fixed;  // 16.16
typedef char* Ptr;
typedef char** Handle;

// Right and bottom are exclusive.
struct Rect {
    int16_t top, left, bottom, right;
};

struct Point {
    int16_t v, h;
};

struct RGBColor {
    uint16_t red, green, blue;
};

// Floating-point view geometry, single precision in this build.
struct CGPoint {
    float x, y;
};
struct CGSize {
    float width, height;
};
struct CGRect {
    CGPoint origin;
    CGSize size;
};

// Windows, timers and pictures of the toolkit; opaque outside it.
typedef struct OpaqueWindowPtr* WindowRef;
typedef struct OpaqueEventLoopTimerRef* EventLoopTimerRef;
typedef struct OpaquePicture** PicHandle;

// 'ABCD' packed first character highest.
constexpr OSType FourCC(const char (&s)[5]) {
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}

constexpr Fixed kFixedOne = 0x10000;
