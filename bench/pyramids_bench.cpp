// Level building and resampling on a 4096 × 3072 image, in ns per pixel.
// bench/pyramids_anchor.sh runs this beside libvips and OpenCV.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "Filter/driver/driver.h"
#include "Filter/product.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyr_kernels.h"
#include "Filter/pyramids/pyr_levels.h"
#include "Filter/pyramids/pyr_reduce_rgba8.h"
#include "Filter/pyramids/pyr_resample.h"
#include "Filter/pyramids/pyr_tables.h"
#include "platform/mac/memory.h"

namespace {

constexpr int32_t kWidth = 4096, kHeight = 3072;

// A host-less plug-in state: plain memory for tiles, the sampling tables built.
struct Bench {
    FilterRecord fr{};
    Globals g{};
    Storage* storage = nullptr;
    Bench() {
        fr.parameters = NewHandle(kProduct.parameterBlockBytes);
        g.filterRecord = &fr;
        storage = static_cast<Storage*>(std::calloc(1, sizeof(Storage)));
        g.storage = storage;
        initGaussianPyrTable(&g);
    }
    ~Bench() {
        DisposeHandle(fr.parameters);
        std::free(storage);
    }
};

Bench& State() {
    static Bench b;
    return b;
}

// Gradients plus seeded noise, in any format.
void FillPicture(PyramidDescriptor* p) {
    std::mt19937 rng(1234);
    for (int32_t y = 0; y < p->levelHeight[0]; ++y)
        for (int32_t x = 0; x < p->levelWidth[0]; ++x) {
            int32_t c[4];
            for (int k = 0; k < 4; ++k) c[k] = std::clamp(int32_t((x + 2 * y + 64 * k) % 256) + int32_t(rng() % 31) - 15, 0, 255);
            uint8_t* a = PyrPixelAddress(p, 0, x, y);
            switch (p->format) {
                case kPyrGrey8: *a = uint8_t(c[0]); break;
                case kPyrRGBA8Packed: PyrStore<uint32_t>(a, PackRGBA8(c[0], c[1], c[2], c[3])); break;
                case kPyrRGBA16:
                    for (int k = 0; k < 4; ++k) PyrStore<uint16_t>(a + 2 * k, uint16_t(c[k] * 128));
                    break;
                case kPyrRGBAFloat:
                    for (int k = 0; k < 4; ++k) PyrStore<float>(a + 4 * k, float(c[k]) / 255.0f);
                    break;
                default: break;
            }
        }
}

struct Picture {
    PyramidDescriptor d;
    explicit Picture(int32_t format) {
        InitPyramidProcs(&d, &State().g);
        if (!TryToAllocatePyramid_new(&d, kWidth, kHeight, format, 0)) std::abort();
        FillPicture(&d);
    }
    ~Picture() { DisposePyramidData(&d); }
};

// Pixels per iteration; ns/px is the real time over px.
void PerPixel(benchmark::State& state, int64_t pixels) {
    state.counters["px"] = double(pixels);
    state.SetItemsProcessed(int64_t(state.iterations()) * pixels);
}

// Level 1 from level 0: what a 2 × 2 shrink or pyrDown does.
void BM_BuildLevel1(benchmark::State& state) {
    Picture pic(int32_t(state.range(0)));
    for (auto _ : state) {
        Rect r{0, 0, int16_t(pic.d.levelHeight[1]), int16_t(pic.d.levelWidth[1])};
        UpdateNextSmallerLevel_core(&pic.d, 0, &r);
        benchmark::ClobberMemory();
    }
    PerPixel(state, int64_t(kWidth) * kHeight);  // per source pixel
}
BENCHMARK(BM_BuildLevel1)->ArgName("format")->Arg(0)->Arg(3)->Arg(4)->Arg(9)->Unit(benchmark::kMillisecond);

// Every smaller level.
void BM_PaintMipmap(benchmark::State& state) {
    Picture pic(int32_t(state.range(0)));
    for (auto _ : state) {
        paint_mipmap_of_pyramid(&pic.d);
        benchmark::ClobberMemory();
    }
    PerPixel(state, int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_PaintMipmap)->ArgName("format")->Arg(3)->Arg(9)->Unit(benchmark::kMillisecond);

// The packed-RGBA8 row kernels alone over buffers in cache: one output row of
// 128 pixels, its six source rows' horizontal sums formed each time (in a
// level build each is formed once for three output rows).
void BM_ReduceKernelsRGBA8(benchmark::State& state) {
    constexpr int32_t n = 128, span = 2 * n + 8;  // the kernels read whole vectors past the span
    std::vector<uint32_t> rows(6 * span);
    std::mt19937 rng(5);
    for (auto& v : rows) v = rng();
    std::vector<uint16_t> sums(6 * 4 * (n + 2)), edges(6 * 4 * (n + 2));
    std::vector<uint32_t> out(n + 1);
    const uint16_t* h[6];
    for (int j = 0; j < 6; ++j) h[j] = sums.data() + j * 4 * (n + 2);
    for (auto _ : state) {
        for (int j = 0; j < 6; ++j)
            ReduceHorizontalRGBA8(rows.data() + j * span, n, sums.data() + j * 4 * (n + 2), edges.data() + j * 4 * (n + 2));
        ReduceVerticalRGBA8(h, edges.data(), edges.data() + 5 * 4 * (n + 2), n, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    PerPixel(state, 4 * n);  // the source pixels one output row stands for
}
BENCHMARK(BM_ReduceKernelsRGBA8);

// The whole image redrawn into a smaller target, one filtered sample (or two)
// per target pixel.
void BM_Resample(benchmark::State& state) {
    Picture pic(int32_t(state.range(0)));
    paint_mipmap_of_pyramid(&pic.d);
    const int32_t tw = int32_t(state.range(1)), th = tw * 3 / 4;
    PyramidDescriptor target;
    InitPyramidProcs(&target, &State().g);
    if (!TryToAllocatePyramid_new(&target, tw, th, kPyrRGBA8Packed, 0)) std::abort();
    const Rect s{0, 0, int16_t(kHeight), int16_t(kWidth)}, t{0, 0, int16_t(th), int16_t(tw)};
    for (auto _ : state) {
        ScalePyrNicely_TargetAlways4(&pic.d, &target, &s, &t, 0.5f, &State().g);
        benchmark::ClobberMemory();
    }
    PerPixel(state, int64_t(tw) * th);  // per target pixel
    DisposePyramidData(&target);
}
BENCHMARK(BM_Resample)->ArgNames({"format", "width"})->Args({3, 1024})->Args({3, 2048})->Args({4, 1024})->Args({9, 1024})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
