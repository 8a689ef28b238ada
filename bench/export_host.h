// The in-process host of the export benches: a 6000 x 4000 RGB picture of
// gradients and a fixed pattern at 8, 16 or 32 bits, handed out by
// advance-state through malloc'd buffers, Prepare and the work memory done.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/export/rendercore.h"
#include "platform/mac/memory.h"

namespace exportbench {

// The picture is 6000 by 4000 pixels, 24,000,000 in all, and image rows lie kWidth pixels apart.
// At 8 bits the picture fills 72,000,000 bytes; at 32 bits it fills 288,000,000.
constexpr int32_t kWidth = 6000, kHeight = 4000;

// The picture of bench/export_anchor.sh: gradients and a fixed pattern.
inline uint8_t Pattern(int32_t x, int32_t y, int32_t k) { return uint8_t((x + 2 * y + 64 * k + ((x * 7 + y * 13) % 31)) & 255); }

// Bridges the filter driver to an in-memory picture, so that export code runs without a real host.
struct Host {
    // Set by the constructor and cleared by the destructor. Advance takes no argument, so it
    // reaches its host only through this pointer. Only one Host can be served at a time.
    static inline Host* active = nullptr;
    FilterRecord fr{};
    Globals g{};
    BufferProcs procs{};
    // image holds the whole picture row-major, with 3 interleaved channels of depth/8 bytes each;
    // in and out are the rectangles handed to the filter, resized on each Advance.
    std::vector<uint8_t> image, in, out;
    int32_t depth;

    // The malloc'd pointer itself serves as the BufferID, so Lock only casts it back and Free
    // releases it.
    static int16_t Allocate(int32_t size, BufferID* id) {
        void* p = std::malloc(size_t(size));
        *id = reinterpret_cast<BufferID>(p);
        return p ? noErr : memFullErr;
    }
    static void* Lock(BufferID id, Boolean) { return static_cast<void*>(id); }
    static void Unlock(BufferID) {}
    static void Free(BufferID id) { std::free(id); }
    static int32_t Space() { return 1 << 30; }
    // Offered so that products drawing tiles through the host can render.
    static int16_t Display(const PSPixelMap*, const VRect*, int32_t, int32_t, void*) { return noErr; }

    // Copies the inRect of image into in, packed cols*px bytes per row. For example, at 16 bits px
    // is 6, so rows 0..100 across the full width give 3,600,000 bytes with inRowBytes 36,000. out
    // is only sized to outRect and is never copied back into image.
    static int16_t Advance() {
        Host* h = active;
        FilterRecord& f = h->fr;
        const size_t bps = size_t(h->depth / 8), px = 3 * bps;
        // An inverted or empty rectangle gives zero rows or columns. The resize to at least 1 byte
        // then keeps inData and outData pointing at storage.
        const int32_t rows = std::max(f.inRect.bottom - f.inRect.top, 0), cols = std::max(f.inRect.right - f.inRect.left, 0);
        h->in.resize(std::max(size_t(rows) * cols * px, size_t(1)));
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(h->in.data() + size_t(y) * cols * px,
                        h->image.data() + (size_t(f.inRect.top + y) * kWidth + f.inRect.left) * px, size_t(cols) * px);
        f.inData = h->in.data();
        f.inRowBytes = int32_t(cols * px);
        const int32_t ocols = std::max(f.outRect.right - f.outRect.left, 0);
        const int32_t orows = std::max(f.outRect.bottom - f.outRect.top, 0);
        h->out.resize(std::max(size_t(orows) * ocols * px, size_t(1)));
        f.outData = h->out.data();
        f.outRowBytes = int32_t(ocols * px);
        return noErr;
    }

    // active is set before the driver calls below, so any advance-state call they make reaches
    // this host. The record is complete before DoPrepare runs.
    explicit Host(int32_t d) : depth(d) {
        active = this;
        image.resize(size_t(kWidth) * kHeight * 3 * size_t(d / 8));
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                for (int32_t k = 0; k < 3; ++k) {
                    const size_t i = (size_t(y) * kWidth + x) * 3 + k;
                    const uint8_t v = Pattern(x, y, k);
                    // 16-bit values use a 0..32768 scale. v<<7 gives 0..32512 for 0..254, and 255
                    // maps to 32768 because 255<<7 would stop at 32640. 32-bit values lie in 0..1.
                    if (d == 8) image[i] = v;
                    else if (d == 16) reinterpret_cast<uint16_t*>(image.data())[i] = uint16_t(v == 255 ? 32768 : v << 7);
                    else reinterpret_cast<float*>(image.data())[i] = float(v) / 255.0f;
                }
        procs = BufferProcs{2, 5, &Allocate, &Lock, &Unlock, &Free, &Space};
        fr.recordSize = sizeof(FilterRecord);
        fr.interfaceVersion = kFilterRecordInterfaceVersion;
        // Point and Rect take height before width. Both sizes fit int16_t.
        fr.imageSize = Point{int16_t(kHeight), int16_t(kWidth)};
        fr.planes = 3;
        fr.filterRect = Rect{0, 0, int16_t(kHeight), int16_t(kWidth)};
        // Any depth other than 8 or 16 is given the 96-bit RGB mode.
        fr.imageMode = d == 8 ? plugInModeRGBColor : d == 16 ? plugInModeRGB48 : plugInModeRGB96;
        fr.depth = int16_t(d);
        fr.filterCase = filterCaseFlatImageNoSelection;
        fr.inLayerPlanes = fr.outLayerPlanes = 3;
        fr.bufferProcs = &procs;
        fr.advanceState = &Advance;
        fr.displayPixels = &Display;
        fr.hostSig = FourCC("FLTH");
        fr.inputRate = fr.maskRate = kFixedOne;
        g.filterRecord = &fr;
        DoPrepare(&g);
        DoGrabbing(&g);
        OncePerInvocationTasksNeedingMemory(&g);
    }
    ~Host() {
        DoShutDown(&g);
        if (fr.parameters) DisposeHandle(fr.parameters);
        active = nullptr;
    }
};

// Builds a path such as /tmp/export-bench-16-4242.psd. An unset or empty EXPORT_BENCH_DIR falls
// back to /tmp, and the pid keeps processes apart.
inline std::string Target(int32_t depth) {
    const char* dir = std::getenv("EXPORT_BENCH_DIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/export-bench-" + std::to_string(depth) + "-" +
           std::to_string(getpid()) + ".psd";
}

// Treats ru_maxrss as kilobytes, so dividing by 1024 gives megabytes.
inline double PeakMB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// Measures the size by seeking to the end, and returns 0 when the file cannot be opened.
inline int64_t FileBytes(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const int64_t n = std::ftell(f);
    std::fclose(f);
    return n;
}

}  // namespace exportbench
