// Dapplix through the host: the built plug-in (build/plugins/Dapplix.plugin)
// over a 24-megapixel RGB image (6000 × 4000) at factory settings, 8 and 16
// bits, as a user's run through filterhost does it. Reports seconds per
// megapixel and the process's peak resident memory (getrusage) after the
// run. GIMBALUX_BENCH_MEGAPIXELS=N shrinks the image for a quick look.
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
    // A smooth colour field; the pattern does not read it with glue mode 1,
    // but the host copies it in and out.
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t v = (x * (c + 1) + y * (3 - c)) % 256;
                const size_t k = (size_t(y) * w + x) * 3 + c;
                if (depth == 8)
                    img.data[k] = uint8_t(v);
                else
                    reinterpret_cast<uint16_t*>(img.data.data())[k] = uint16_t(v << 7);
            }
        }
    }
    return img;
}

void BM_DapplixFactory(benchmark::State& state) {
    const int32_t depth = int32_t(state.range(0));
    std::string error;
    auto plugin = fh::Plugin::Load(std::string(GIMBALUX_BINARY_DIR) + "/plugins/Dapplix.plugin", "", &error);
    if (!plugin) {
        state.SkipWithError(("no Dapplix plug-in: " + error).c_str());
        return;
    }
    const fh::Image src = Photo(depth);
    const double megapixels = double(src.width) * src.height / 1e6;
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
    state.counters["megapixels"] = megapixels;
    state.counters["s_per_MP"] = seconds / double(state.iterations()) / megapixels;
    state.counters["peak_MB"] = PeakResidentMegabytes();
    state.SetLabel(std::to_string(src.width) + "x" + std::to_string(src.height) + " RGB " + std::to_string(depth) +
                   "-bit, factory settings");
}

BENCHMARK(BM_DapplixFactory)->Arg(8)->Arg(16)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
