// Output_a_Pixel on a host row, per glue mode at 8 and 16 bits, in ns per
// pixel (the per_px counter): what every effect pays for each output pixel.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Filter/output/Output_a_Pixel.h"
#include "Filter/driver/driver.h"
#include "Filter/output/glue_cases.h"
#include "Filter/product.h"
#include "platform/mac/memory.h"

namespace {

// One row of 4096 pixels; per_px divides by this count.
constexpr int32_t kWidth = 4096;

// A one-row filter record with globals for Output_a_Pixel. storage comes from calloc, so every
// field not set here starts at zero.
struct Row {
    FilterRecord fr{};
    Globals g{};
    Storage* storage = nullptr;
    std::vector<uint8_t> in, out;
    std::vector<float> colours;

    Row(int32_t depth) {
        fr.parameters = NewHandle(kProduct.parameterBlockBytes);
        fr.imageMode = depth == 8 ? plugInModeRGBColor : plugInModeRGB48;
        fr.depth = int16_t(depth);
        fr.planes = 3;
        // Planes 0 to 2, matching planes = 3.
        fr.inHiPlane = fr.outHiPlane = 2;
        // One row tall (top 0, bottom 1) and kWidth wide, for both input and output.
        fr.outRect = fr.inRect = Rect{0, 0, 1, int16_t(kWidth)};
        in.resize(size_t(kWidth) * 3 * (depth / 8));
        out.resize(in.size());
        std::mt19937 rng(7);
        for (auto& b : in) b = uint8_t(rng());
        // Clears the top bit, capping 16-bit samples at 32767, inside the 0..32768 scale.
        if (depth == 16)
            for (size_t i = 0; i < in.size() / 2; ++i) reinterpret_cast<uint16_t*>(in.data())[i] &= 0x7FFF;
        fr.inData = in.data();
        fr.outData = out.data();
        g.filterRecord = &fr;
        storage = static_cast<Storage*>(std::calloc(1, sizeof(Storage)));
        g.storage = storage;
        MakeTriangleWave(&g);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        // Four floats per pixel, uniform in 0..1, drawn from the same generator after the input
        // bytes.
        for (int32_t i = 0; i < kWidth * 4; ++i) colours.push_back(u(rng));
    }
    ~Row() {
        DisposeHandle(fr.parameters);
        std::free(storage);
    }
};

void BM_OutputPixel(benchmark::State& state, int32_t mode, int32_t depth) {
    Row row(depth);
    Word(&row.g, kWordGlueMode) = mode;
    std::vector<float> colour(4);
    for (auto _ : state) {
        for (int32_t x = 0; x < kWidth; ++x) {
            // 16 bytes are four floats, copied in fresh for each pixel whatever Output_a_Pixel
            // does to colour.
            std::memcpy(colour.data(), &row.colours[size_t(x) * 4], 16);
            Output_a_Pixel(x, 0, colour.data(), &row.g);
        }
        benchmark::DoNotOptimize(row.out.data());
    }
    // A rate of pixels per second, inverted to report the time per pixel.
    state.counters["per_px"] = benchmark::Counter(double(state.iterations()) * kWidth,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Registers names such as "OutputPixel/16bit/mode3" for every mode at both depths.
const int kRegistered = [] {
    for (int32_t depth : {8, 16}) {
        for (int32_t mode = 1; mode <= kLastGlueMode; ++mode) {
            benchmark::RegisterBenchmark(
                ("OutputPixel/" + std::to_string(depth) + "bit/mode" + std::to_string(mode)).c_str(),
                BM_OutputPixel, mode, depth);
        }
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
