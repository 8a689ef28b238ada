// Velmora's costs. Derivatives alone: the tiled final run's smoothing and
// derivative sums (256-pixel tiles with their margin) over a 2048 x 2048
// picture at widths 7, 20 and 60, in ms per megapixel, timed beside
// OpenCV's sepFilter2D with the same taps over the same picture in the same
// run (two passes, dx and dy, doubles, edges replicated), and the ratio.
// The whole run: the built plug-in (build/plugins/Velmora.plugin) in the
// blurry style over a 24-megapixel RGB picture through the host, in s per
// megapixel with the process's peak resident memory. Every style: the same
// run per style, in ms per megapixel, split by the host's trace into the
// filter pass, the merge pass (thin/soft and scribble) and the host's time
// handing tiles in and out (inside advance-state).
// GIMBALUX_BENCH_MEGAPIXELS=N shrinks the 24-megapixel picture.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_picture.h"
#include "effects/velmora/gaussian_derivatives.h"
#include "effects/velmora/velmora_words.h"
#include "host/core/host.h"
#include "host/core/image.h"

#ifdef GIMBALUX_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace velmora;

double PeakResidentMegabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

constexpr int32_t kSide = 2048;

// Luminance-like sample values of a smooth picture with noise.
std::vector<double> Plane() {
    std::vector<double> v(size_t(kSide) * kSide);
    std::mt19937 rng(5);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            v[size_t(y) * kSide + x] = 0.001 * double((127 + int32_t(100 * std::sin(0.01 * x) * std::cos(0.013 * y)) +
                                                       int32_t(rng() % 20)) * 1000);
    return v;
}

void BM_Derivatives(benchmark::State& state) {
    const int32_t width = int32_t(state.range(0));
    TFilters k;
    buildGaussianFilters(double(std::max(width, 2)) * 0.1, &k);
    const std::vector<double> plane = Plane();
    constexpr int32_t N = 256 + 82;
    std::vector<double> tile(size_t(N) * N), s1(size_t(N - 40) * (N - 40)), s2(s1.size()),
        dx(size_t(N - 80) * (N - 80)), dy(dx.size());
    const double megapixels = double(kSide) * kSide / 1e6;
    double ours = 0, theirs = 0;

#ifdef GIMBALUX_HAVE_OPENCV
    cv::setNumThreads(1);
    const cv::Mat src(kSide, kSide, CV_64F, const_cast<double*>(plane.data()));
    cv::Mat smooth(1, 2 * k.n - 3, CV_64F), deriv(1, 2 * k.n - 1, CV_64F), outX, outY;
    for (int32_t t = -(k.n - 2); t <= k.n - 2; ++t) smooth.at<double>(t + k.n - 2) = k.smoothing[std::abs(t)];
    // Correlation: tap at offset -t weighs +D_t, at +t weighs -D_t.
    for (int32_t t = -(k.n - 1); t <= k.n - 1; ++t)
        deriv.at<double>(t + k.n - 1) = t == 0 ? 0.0 : t < 0 ? k.derivative[-t] : -k.derivative[t];
#endif
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // Every tile reads its window with the margin clamped into the picture.
        for (int32_t ty = 0; ty < kSide; ty += 256)
            for (int32_t tx = 0; tx < kSide; tx += 256) {
                for (int32_t y = 0; y < N; ++y) {
                    const int32_t sy = std::clamp(ty - 41 + y, 0, kSide - 1);
                    const double* row = plane.data() + size_t(sy) * kSide;
                    double* out = tile.data() + size_t(y) * N;
                    for (int32_t x = 0; x < N; ++x) out[x] = row[std::clamp(tx - 41 + x, 0, kSide - 1)];
                }
                SmoothAndDifferentiate(tile.data(), N, &k, s1.data(), s2.data(), dx.data(), dy.data());
                benchmark::DoNotOptimize(dx.data());
            }
        const auto t1 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
#ifdef GIMBALUX_HAVE_OPENCV
        cv::sepFilter2D(src, outX, CV_64F, deriv, smooth, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        cv::sepFilter2D(src, outY, CV_64F, smooth, deriv, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(outX.data);
        theirs += std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
#endif
    }
    const double n = double(state.iterations());
    state.counters["velmora_ms_per_MP"] = 1000.0 * ours / n / megapixels;
#ifdef GIMBALUX_HAVE_OPENCV
    state.counters["opencv_ms_per_MP"] = 1000.0 * theirs / n / megapixels;
    state.counters["ratio"] = ours / theirs;
#endif
    state.SetLabel("width " + std::to_string(width) + ", " + std::to_string(k.n) + " taps");
}

BENCHMARK(BM_Derivatives)->Arg(7)->Arg(20)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

fh::Image Photo() {
    fh::Image img = benchpicture::Allocated(8);
    const int32_t w = img.width, h = img.height;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 3; ++c)
                img.data[(size_t(y) * w + x) * 3 + c] =
                    uint8_t(127 + 100 * std::sin(0.01 * x * (c + 1)) * std::cos(0.013 * y) + ((x / 97 + y / 89) % 2) * 20);
    return img;
}

// The built plug-in with its parameter block made by a first tiny run and
// the style set in it; null (the benchmark skipped) when it cannot be loaded.
std::unique_ptr<fh::Plugin> VelmoraWithStyle(benchmark::State& state, int32_t style) {
    std::string error;
    auto plugin = fh::Plugin::Load(std::string(GIMBALUX_BINARY_DIR) + "/plugins/Velmora.plugin", "", &error);
    if (!plugin) {
        state.SkipWithError(("no Velmora plug-in: " + error).c_str());
        return nullptr;
    }
    fh::FilterHost first;
    fh::Image tiny, ignored;
    tiny.allocate(2, 2, 3, 8);
    first.Run(*plugin, tiny, nullptr, ignored);
    reinterpret_cast<int32_t*>(*plugin->parameters)[kWordStyleChoice] = style;
    return plugin;
}

void BM_BlurryRun(benchmark::State& state) {
    auto plugin = VelmoraWithStyle(state, 1);
    if (!plugin) return;
    const fh::Image src = Photo();
    const double megapixels = double(src.width) * src.height / 1e6;
    const double before = PeakResidentMegabytes();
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
    state.counters["peak_before_run_MB"] = before;
    state.SetLabel(std::to_string(src.width) + "x" + std::to_string(src.height) +
                   " RGB 8-bit, blurry, factory width and strength");
}

BENCHMARK(BM_BlurryRun)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One run per style (1..13), its time split by the trace: from progress 0
// to progress T/2 (line styles) or T is the filter pass, from there to T
// the merge pass; the host's own time inside advance-state is taken out of
// each pass and shown apart as the host transfer.
void BM_StyleRun(benchmark::State& state) {
    const int32_t style = int32_t(state.range(0));
    auto plugin = VelmoraWithStyle(state, style);
    if (!plugin) return;
    static const fh::Image src = Photo();
    const double megapixels = double(src.width) * src.height / 1e6;
    fh::Image out;
    double filter = 0, merge = 0, transfer = 0, total = 0;
    for (auto _ : state) {
        fh::FilterHost host;
        const auto t0 = std::chrono::steady_clock::now();
        const fh::RunResult r = host.Run(*plugin, src, nullptr, out);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!r.ok) {
            state.SkipWithError(r.message.c_str());
            return;
        }
        double start = -1, middle = -1, end = -1, hostInFilter = 0, hostInMerge = 0;
        for (const fh::TraceEvent& e : host.trace()) {
            if (e.kind == "progress" && e.b > 0) {
                if (e.a == 0 && start < 0) start = e.seconds;
                const bool lines = style == 3 || style == 5;
                if (e.a == (lines ? e.b / 2 : e.b)) middle = e.seconds;
                if (e.a == e.b) end = e.seconds;
            } else if (e.kind == "advanceState") {
                (middle < 0 ? hostInFilter : hostInMerge) += e.hostSeconds;
            }
        }
        filter += (middle - start) - hostInFilter;
        merge += (end - middle) - hostInMerge;
        transfer += hostInFilter + hostInMerge;
        benchmark::DoNotOptimize(out.data.data());
    }
    const double n = double(state.iterations()) * megapixels / 1000.0;
    state.counters["filter_ms_per_MP"] = filter / n;
    state.counters["merge_ms_per_MP"] = merge / n;
    state.counters["host_ms_per_MP"] = transfer / n;
    state.counters["run_ms_per_MP"] = total / n;
    static const char* const kNames[] = {"",       "blurry", "thin/hard",  "thin/soft", "chrome",
                                         "scribble", "halo", "tangled",    "splotchy",  "racetrack",
                                         "zero",   "antitangled", "checker", "thorny"};
    state.SetLabel(std::string(kNames[style]) + ", " + std::to_string(src.width) + "x" + std::to_string(src.height) +
                   " RGB 8-bit");
}

BENCHMARK(BM_StyleRun)->DenseRange(1, 13)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
