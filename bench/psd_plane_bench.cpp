// The two ways the layered export can put a plane's samples into the fork,
// one 6000 x 4000 8-bit plane (24 MB) a time:
//   BM_PlaneByteTatter  one TatWr1Byte per sample, a fork write per 400 bytes;
//   BM_Plane64KB        the samples gathered and written 64 KB at a time, as
//                       the writer does for its planes.
// The small sections (header, resources, layer records) go through the
// byte writer whatever these say: they are a few kilobytes.
// Counter: MB_per_s of plane written. The file lives in EXPORT_BENCH_DIR
// (default /tmp).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "Filter/files/filecore.h"
#include "platform/files/forks.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

std::string PlanePath() {
    const char* dir = std::getenv("EXPORT_BENCH_DIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/plane-bench-" + std::to_string(getpid()) + ".bin";
}

// A sample that changes along the row, so nothing is a constant fill.
inline uint8_t SampleAt(int32_t x, int32_t y) { return uint8_t((x * 7 + y * 3) ^ (x >> 3)); }

template <class Writer>
void Run(benchmark::State& state, Writer write) {
    const std::string path = PlanePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) std::fclose(f);
    FSRef ref{};
    std::snprintf(ref.path, sizeof ref.path, "%s", path.c_str());
    for (auto _ : state) {
        int16_t fork = 0;
        if (OpenAFileRef(&ref, &fork, 1, kFileKindSettings) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        const OSErr e = write(fork);
        TruncateFile(fork);
        if (VekCloseFile(fork) != 0 || e != 0) state.SkipWithError("write failed");
    }
    unlink(path.c_str());
    state.counters["MB_per_s"] = benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate);
}

void BM_PlaneByteTatter(benchmark::State& state) {
    Run(state, [](int16_t fork) {
        ByteTatter tat;
        TatStart(&tat, fork);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) TatWr1Byte(SampleAt(x, y), &tat);
        return TatWrFinish(&tat);
    });
}

void BM_Plane64KB(benchmark::State& state) {
    Run(state, [](int16_t fork) {
        constexpr size_t kBlock = 64 * 1024;
        std::vector<uint8_t> buffer;
        buffer.reserve(kBlock);
        OSErr e = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                buffer.push_back(SampleAt(x, y));
                if (buffer.size() >= kBlock) {
                    if (e == 0) e = ForkWrite(fork, int32_t(buffer.size()), buffer.data());
                    buffer.clear();
                }
            }
        }
        if (!buffer.empty() && e == 0) e = ForkWrite(fork, int32_t(buffer.size()), buffer.data());
        return e;
    });
}

}  // namespace

BENCHMARK(BM_PlaneByteTatter)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Plane64KB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
