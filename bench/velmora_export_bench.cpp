// Velmora's layered export of a 24-megapixel picture (6000 x 4000 RGB, 8
// and 16 bits): the render is one tile as large as the picture's longer
// side plus its margin, so its memory grows with the square of that side.
// Counters: seconds per export (the time) and peak_MB, the process's peak
// resident memory so far: run one depth per process to read it for that
// one (--benchmark_filter=BM_VelmoraExport/depth:8).
// Linked with Velmora's own hooks instead of the copy test product's.
#include <benchmark/benchmark.h>

#include "Filter/files/filecore.h"
#include "effects/velmora/velmora_words.h"
#include "export_host.h"

namespace {

using namespace exportbench;

void BM_VelmoraExport(benchmark::State& state) {
    const int32_t depth = int32_t(state.range(0));
    const int32_t style = int32_t(state.range(1));
    Host host(depth);
    Word(&host.g, velmora::kWordStyleChoice) = style;
    FSRef ref{};
    const std::string path = Target(depth);
    std::snprintf(ref.path, sizeof ref.path, "%s", path.c_str());
    const double before = PeakMB();
    for (auto _ : state) {
        unsigned char cancelled = 0;
        if (WriteImageFile(&host.g, &ref, &cancelled, kImageFileLayered) != noErr) state.SkipWithError("export failed");
    }
    unlink(path.c_str());
    state.counters["peak_MB"] = PeakMB();
    state.counters["peak_before_export_MB"] = before;
    state.SetLabel("6000x4000 RGB, style " + std::to_string(style));
}

}  // namespace

BENCHMARK(BM_VelmoraExport)
    ->ArgNames({"depth", "style"})
    ->Args({8, 3})
    ->Args({16, 3})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_MAIN();
