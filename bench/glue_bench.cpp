// Time of the glue step alone, per mode and channel scale, in ns per pixel
// (the per_px counter). Inputs are fixed pseudo-random pixel pairs, the
// same for every mode; each iteration blends all of them.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "Filter/output/glue_cases.h"

namespace {

// Each iteration blends this many pixel pairs, and per_px divides the time by it.
constexpr int32_t kPixels = 4096;

// Indexed by mode number. Slot 0 is empty because registration starts at mode 1.
const char* const kModeNames[kLastGlueMode + 1] = {
    "", "normal", "procedural +", "procedural -", "difference", "lighten", "darken", "add", "subtract",
    "multiply", "screen", "hard light", "overlay", "superlay", "exclusion", "color", "luminance",
    "linear light", "pin light", "spin light", "vivid a", "vivid b", "saturation", "hue", "similarity",
    "cross", "hard diff", "soft light", "bright", "dim", "dodge", "burn", "ace", "king", "queen", "jack",
    "and", "or", "xor", "multibright", "hot", "cold", "wet", "dry", "up", "down", "wax", "wane", "north",
    "south", "east", "west", "hard mix", "frontal", "parietal", "temporal", "occipital", "limbic",
    "dextrous", "sinister", "anterior", "posterior", "screendim"};

// c and s are parallel, kPixels long: c is copied into the output before each blend, and s is the
// other operand.
struct Inputs {
    std::vector<std::array<int32_t, 3>> c, s;
};

Inputs MakeInputs(int32_t channelMax) {
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int32_t> v(0, channelMax);
    Inputs in;
    for (int32_t i = 0; i < kPixels; ++i) {
        in.c.push_back({v(rng), v(rng), v(rng)});
        in.s.push_back({v(rng), v(rng), v(rng)});
    }
    return in;
}

// Rises by 2 up to t[127] = 254, then falls from t[128] = 255 to t[255] = 1.
std::array<int32_t, 256> TriangleWave() {
    std::array<int32_t, 256> t{};
    for (int32_t i = 0; i < 256; ++i) t[i] = i <= 127 ? 2 * i : 511 - 2 * i;
    return t;
}

void BM_Glue(benchmark::State& state, int32_t mode, int32_t channelMax) {
    // Built on the first call and shared by every registered benchmark; 32768 is the 16-bit
    // channel scale.
    static const Inputs in8 = MakeInputs(255), in16 = MakeInputs(32768);
    static const std::array<int32_t, 256> triangle = TriangleWave();
    // Any channelMax other than 255 takes the 16-bit inputs.
    const Inputs& in = channelMax == 255 ? in8 : in16;
    std::vector<std::array<int32_t, 3>> out(kPixels);
    for (auto _ : state) {
        for (int32_t i = 0; i < kPixels; ++i) {
            // Reset before each blend, so every iteration starts from the same inputs whatever the
            // previous blend left in out.
            out[i] = in.c[i];
            Glue_a_Pixel(mode, channelMax, out[i].data(), in.s[i].data(), triangle.data());
        }
        // Keeps the blended results from being dropped as unused.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    // Pixels per second, inverted: shown as time per pixel (e.g. "12.3ns").
    state.counters["per_px"] = benchmark::Counter(
        kPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The row form over the same pixels: the mode dispatched once.
void BM_GlueRow(benchmark::State& state, int32_t mode, int32_t channelMax) {
    static const Inputs in8 = MakeInputs(255), in16 = MakeInputs(32768);
    static const std::array<int32_t, 256> triangle = TriangleWave();
    const Inputs& in = channelMax == 255 ? in8 : in16;
    std::vector<std::array<int32_t, 3>> out(kPixels);
    for (auto _ : state) {
        // The copy is timed too: 4096 pixels of 12 bytes each, 49,152 bytes per iteration.
        out = in.c;
        Glue_a_Row(mode, channelMax, reinterpret_cast<int32_t(*)[3]>(out.data()),
                   reinterpret_cast<const int32_t(*)[3]>(in.s.data()), kPixels, triangle.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.counters["per_px"] = benchmark::Counter(
        kPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Runs during static initialisation and registers names such as "Glue/8bit/07 add" and
// "RowGlue/8bit/07 add". The zero before single digits keeps names in mode order.
const bool kRegistered = [] {
    for (int32_t channelMax : {255, 32768}) {
        for (int32_t mode = 1; mode <= kLastGlueMode; ++mode) {
            const std::string name = std::string("Glue/") + (channelMax == 255 ? "8bit/" : "16bit/") +
                                     (mode < 10 ? "0" : "") + std::to_string(mode) + " " + kModeNames[mode];
            benchmark::RegisterBenchmark(name.c_str(), BM_Glue, mode, channelMax);
            benchmark::RegisterBenchmark(("Row" + name).c_str(), BM_GlueRow, mode, channelMax);
        }
    }
    return true;
}();

}  // namespace

// Runs the benchmarks registered above, since none use the BENCHMARK macro.
BENCHMARK_MAIN();
