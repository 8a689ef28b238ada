// The host's own share of a run over a 24-megapixel photograph-like picture
// (6000 x 4000 RGB, the sample photograph tiled, with noise), at 8 and 16
// bits:
//   BM_PngWrite/libpng     libpng's single-threaded write with its defaults
//                          (what the host did before it wrote in strips);
//   BM_PngWrite/strips/N   the host's strip writer on N threads;
//   BM_PngRead             decoding the file;
//   BM_CopyFilter          the copy test product's filter phase through the
//                          host (every row filled and committed);
//   BM_CopyEndToEnd        read, filter, write: overlap:1 as filterhost does
//                          (the PNG decoding while the filter runs),
//                          overlap:0 the file read whole first.
// Counters: MP_per_s, and peak_MB (the process's peak so far: run one
// benchmark per process to read it for that one). The machine may be shared:
// compare runs of the same moment, not numbers from different days.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/core/host.h"
#include "host/core/image.h"
#include "host/core/image_source.h"
#include "host/core/image_io_detail.h"
#include "tests/hostio/libpng_reference.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

double PeakMB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

std::string Scratch(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/host-io-bench-" + std::to_string(getpid()) + "-" + name;
}

// The picture at `depth` bits, made once per depth.
const fh::Image& Picture(int depth) {
    static std::unique_ptr<fh::Image> made[2];
    std::unique_ptr<fh::Image>& p = made[depth == 16];
    if (p) return *p;
    fh::Image photo;
    if (!fh::ReadImage(std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png", photo)) std::abort();
    p = std::make_unique<fh::Image>();
    p->allocate(kWidth, kHeight, 3, depth);
    for (int32_t y = 0; y < kHeight; ++y) {
        const uint8_t* s = photo.row(y % photo.height);
        uint8_t* d = p->row(y);
        for (int32_t x = 0; x < kWidth; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                // A little sensor noise, as a photograph has: without it
                // the tiles compress far better than any photograph.
                const uint32_t h = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 2246822519u) ^ uint32_t(c) * 3266489917u;
                const int noisy = s[size_t(x % photo.width) * photo.channels + size_t(c % photo.channels)] +
                                  int((h >> 13) % 7) - 3;
                const uint8_t v = uint8_t(std::clamp(noisy, 0, 255));
                if (depth == 8) {
                    d[size_t(x) * 3 + size_t(c)] = v;
                } else {
                    const uint16_t w = uint16_t(v * 128 + (x + y) % 128);
                    std::memcpy(d + (size_t(x) * 3 + size_t(c)) * 2, &w, 2);
                }
            }
    }
    return *p;
}

const std::string& PictureFile(int depth) {
    static std::string path[2];
    std::string& p = path[depth == 16];
    if (p.empty()) {
        p = Scratch("in" + std::to_string(depth) + ".png");
        if (!fh::WriteImage(p, Picture(depth))) std::abort();
    }
    return p;
}

void BM_PngWriteLibpng(benchmark::State& state) {
    const fh::Image& img = Picture(int(state.range(0)));
    const std::string out = Scratch("libpng.png");
    size_t bytes = 0;
    for (auto _ : state) {
        // The 16-bit rows turned big-endian first, as the old writer did.
        std::FILE* f = std::fopen(out.c_str(), "wb");
        if (!f) return state.SkipWithError("cannot open the output");
        if (!libpng_reference::Write(f, img)) state.SkipWithError("libpng failed");
        bytes = size_t(std::ftell(f));
        std::fclose(f);
    }
    std::remove(out.c_str());
    state.counters["MP_per_s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.counters["peak_MB"] = PeakMB();
}

void BM_PngWriteStrips(benchmark::State& state) {
    const fh::Image& img = Picture(int(state.range(0)));
    const unsigned threads = state.range(1) ? unsigned(state.range(1)) : fh::detail::PngWriteThreads();
    const std::string out = Scratch("strips.png");
    size_t bytes = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen(out.c_str(), "wb");
        if (!f) return state.SkipWithError("cannot open the output");
        if (!fh::detail::WritePngStream(f, img, threads).empty()) state.SkipWithError("write failed");
        bytes = size_t(std::ftell(f));
        std::fclose(f);
    }
    std::remove(out.c_str());
    state.counters["threads"] = threads;
    state.counters["MP_per_s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.counters["peak_MB"] = PeakMB();
}

void BM_PngRead(benchmark::State& state) {
    const std::string& in = PictureFile(int(state.range(0)));
    for (auto _ : state) {
        fh::Image img;
        if (!fh::ReadImage(in, img)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(img.data.data());
    }
    state.counters["MP_per_s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = PeakMB();
}

std::unique_ptr<fh::Plugin> CopyPlugin() {
    std::string why;
    auto p = fh::Plugin::Load(std::string(GIMBALUX_BINARY_DIR) + "/test-plugins/TestCopy.plugin", "", &why);
    if (!p) std::fprintf(stderr, "%s\n", why.c_str());
    return p;
}

void BM_CopyFilter(benchmark::State& state) {
    const fh::Image& img = Picture(int(state.range(0)));
    auto plugin = CopyPlugin();
    if (!plugin) return state.SkipWithError("no TestCopy plug-in");
    for (auto _ : state) {
        fh::FilterHost host;
        fh::Image out;
        if (!host.Run(*plugin, img, nullptr, out).ok) state.SkipWithError("run failed");
    }
    state.counters["MP_per_s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = PeakMB();
}

void BM_CopyEndToEnd(benchmark::State& state) {
    const std::string& in = PictureFile(int(state.range(0)));
    const std::string out = Scratch("copy.png");
    auto plugin = CopyPlugin();
    if (!plugin) return state.SkipWithError("no TestCopy plug-in");
    const bool overlap = state.range(1) != 0;
    for (auto _ : state) {
        fh::Image whole, result;
        std::unique_ptr<fh::ImageSource> source;
        fh::FilterHost host;
        const bool read = overlap ? bool(fh::OpenImage(in, &source)) : bool(fh::ReadImage(in, whole));
        const bool ran = read && (overlap ? host.Run(*plugin, *source, nullptr, result).ok
                                          : host.Run(*plugin, whole, nullptr, result).ok);
        if (!ran || !fh::WriteImage(out, result)) state.SkipWithError("copy failed");
    }
    std::remove(out.c_str());
    state.counters["MP_per_s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = PeakMB();
}

}  // namespace

BENCHMARK(BM_PngWriteLibpng)->Name("BM_PngWrite/libpng")->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PngWriteStrips)->Name("BM_PngWrite/strips")->Args({8, 1})->Args({8, 0})->Args({16, 1})->Args({16, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_PngRead)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CopyFilter)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_CopyEndToEnd)->ArgNames({"depth", "overlap"})->ArgsProduct({{8, 16}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

BENCHMARK_MAIN();
