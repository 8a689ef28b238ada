// The filter phase of a built plug-in through the host, in memory (no file
// read or written): Dapplix, Rolvane and the copy test product over a
// 24-megapixel RGB image (6000 × 4000) at factory settings, 8 and 16 bits.
// Reports seconds per run and per megapixel, and the process's peak
// resident memory. The copy product runs five times, each run beside a
// memcpy of the same bytes into fresh memory (allocated as the host
// allocates its output) and into memory already touched; its "seconds" is
// the median run and x_memcpy the median run over the median fresh memcpy.
// Each run starts from an empty Preferences folder of its own.
// GIMBALUX_BENCH_MEGAPIXELS=N shrinks the image; bench/peers.py runs these
// beside their peers.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_folders.h"
#include "bench/bench_picture.h"
#include "host/core/host.h"
#include "host/core/image.h"

namespace {

double PeakResidentMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

fh::Image Photo(int32_t depth) {
    fh::Image img = benchpicture::Allocated(depth);
    const int32_t w = img.width, h = img.height;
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

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One memcpy of the image into fresh memory: a block from the allocator
// with the huge-page advice, as the host's output gets it.
double MemcpyFresh(const fh::Image& src) {
    const size_t n = src.data.size();
    const auto t0 = std::chrono::steady_clock::now();
    auto* p = static_cast<uint8_t*>(std::malloc(n));
    if (!p) return 0;
    constexpr uintptr_t kPage = 4096;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + n) & ~(kPage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    std::memcpy(p, src.data.data(), n);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
    const double s = Since(t0);
    std::free(p);
    return s;
}

// The same into memory already written.
double MemcpyTouched(const fh::Image& src, std::vector<uint8_t>& dst) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(dst.data(), src.data.data(), src.data.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    return Since(t0);
}

void BM_FilterPhase(benchmark::State& state, std::string bundle, int32_t depth) {
    std::string error;
    auto plugin = fh::Plugin::Load(std::string(GIMBALUX_BINARY_DIR) + "/" + bundle, "", &error);
    if (!plugin) {
        state.SkipWithError(("no plug-in: " + error).c_str());
        return;
    }
    const fh::Image src = Photo(depth);
    const bool copy = bundle.find("TestCopy") != std::string::npos;
    std::vector<uint8_t> touched(copy ? src.data.size() : 0, 1);
    std::vector<double> runs, fresh, warm;
    for (auto _ : state) {
        // The memcpys go before the run and after it in turn, so neither
        // side always finds the pages the other has just freed.
        const bool memcpyFirst = copy && runs.size() % 2 == 1;
        if (memcpyFirst) {
            fresh.push_back(MemcpyFresh(src));
            warm.push_back(MemcpyTouched(src, touched));
        }
        fh::Image out;
        const benchfolders::FreshPreferences prefs;
        fh::FilterHost host;
        const auto t0 = std::chrono::steady_clock::now();
        const fh::RunResult r = host.Run(*plugin, src, nullptr, out);
        runs.push_back(Since(t0));
        if (!r.ok) {
            state.SkipWithError(r.message.c_str());
            return;
        }
        benchmark::DoNotOptimize(out.data.data());
        if (copy) {
            if (out.data != src.data) {
                state.SkipWithError("the copy product changed the image");
                return;
            }
            out = fh::Image{};  // freed as before the next run
            if (!memcpyFirst) {
                fresh.push_back(MemcpyFresh(src));
                warm.push_back(MemcpyTouched(src, touched));
            }
        }
    }
    state.counters["seconds"] = Median(runs);
    // The bench's first run: a process's first plug-in run, as filterhost's,
    // when this benchmark is the only one the process runs.
    state.counters["first_s"] = runs.empty() ? 0.0 : runs.front();
    if (copy) {
        state.counters["memcpy_fresh_s"] = Median(fresh);
        state.counters["memcpy_first_s"] = fresh.front();
        state.counters["memcpy_touched_s"] = Median(warm);
        state.counters["x_memcpy"] = Median(runs) / Median(fresh);
        state.counters["x_memcpy_touched"] = Median(runs) / Median(warm);
    }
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
                ->Iterations(std::string(product) == "Copy" ? 5 : 1)
                ->Unit(benchmark::kSecond)
                ->UseRealTime();
    }
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
