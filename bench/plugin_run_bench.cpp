// The filter phase of a built plug-in through the host, in memory (no file
// read or written): Dapplix, Rolvane and the copy test product over a
// 24-megapixel RGB image (6000 × 4000) at factory settings, 8 and 16 bits.
// Reports seconds per run and per megapixel, and the process's peak
// resident memory.
// GIMBALUX_BENCH_MEGAPIXELS=N shrinks the image; bench/peers.py runs these
// beside their peers.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "host/core/host.h"
#include "host/core/image.h"

namespace {

double PeakResidentMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

fh::Image Photo(int32_t depth) {
    double mp = 24.0;
    if (const char* v = std::getenv("GIMBALUX_BENCH_MEGAPIXELS")) mp = std::max(0.01, std::atof(v));
    const int32_t w = int32_t(std::lround(std::sqrt(mp * 1e6 * 1.5))), h = int32_t(std::lround(mp * 1e6 / w));
    fh::Image img;
    img.allocate(w, h, 3, depth);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t v = (x * (c + 1) + y * (3 - c)) % 256;
                const size_t k = (size_t(y) * w + x) * 3 + c;
                if (depth == 8)
                    img.data[k] = uint8_t(v);
                else
                    reinterpret_cast<uint16_t*>(img.data.data())[k] = uint16_t(v << 7);
            }
    return img;
}

void BM_FilterPhase(benchmark::State& state, std::string bundle, int32_t depth) {
    std::string error;
    auto plugin = fh::Plugin::Load(std::string(GIMBALUX_BINARY_DIR) + "/" + bundle, "", &error);
    if (!plugin) {
        state.SkipWithError(("no plug-in: " + error).c_str());
        return;
    }
    const fh::Image src = Photo(depth);
    fh::Image out;
    double seconds = 0;
    for (auto _ : state) {
        fh::FilterHost host;
        const auto t0 = std::chrono::steady_clock::now();
        const fh::RunResult r = host.Run(*plugin, src, nullptr, out);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!r.ok) {
            state.SkipWithError(r.message.c_str());
            return;
        }
        benchmark::DoNotOptimize(out.data.data());
    }
    state.counters["seconds"] = seconds / double(state.iterations());
    state.counters["megapixels"] = double(src.width) * src.height / 1e6;
    state.counters["s_per_MP"] = state.counters["seconds"] / state.counters["megapixels"];
    state.counters["peak_MB"] = PeakResidentMegabytes();
}

const int kRegistered = [] {
    for (const char* product : {"Dapplix", "Rolvane", "Copy"}) {
        const std::string bundle = std::string(product) == "Copy" ? "test-plugins/TestCopy.plugin"
                                                                  : "plugins/" + std::string(product) + ".plugin";
        for (int32_t depth : {8, 16})
            benchmark::RegisterBenchmark(("FilterPhase/" + std::string(product) + "/" + std::to_string(depth)).c_str(),
                                         BM_FilterPhase, bundle, depth)
                ->Iterations(1)
                ->Unit(benchmark::kSecond)
                ->UseRealTime();
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
