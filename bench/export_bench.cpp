// The layered export of a 24-megapixel picture (6000 x 4000 RGB) at 8, 16
// and 32 bits per channel, with the copy test product's row hooks:
//   BM_Export      the whole export: source loaded, every row rendered in
//                  mode 2, the file written and put in place;
//   BM_WritePSD    the writer alone, from an export pyramid already rendered.
// Counters: seconds per export (the time), MB_per_s of file written, and
// peak_MB, the process's peak resident memory so far (run one benchmark per
// process to read it for that one; bench/export_anchor.sh does, and times
// ImageMagick writing the same picture as PSD beside it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "Filter/export/PSDwriter.h"
#include "Filter/driver/driver.h"
#include "Filter/export/exif.h"
#include "Filter/files/filecore.h"
#include "Filter/hooks.h"
#include "Filter/export/iptc.h"
#include "Filter/pyramids/pyr_painting.h"
#include "Filter/export/rendercore.h"
#include "platform/mac/memory.h"
#include "export_host.h"

namespace {

using namespace exportbench;

void BM_Export(benchmark::State& state) {
    const int32_t depth = int32_t(state.range(0));
    Host host(depth);
    FSRef ref{};
    const std::string path = Target(depth);
    std::snprintf(ref.path, sizeof ref.path, "%s", path.c_str());
    int64_t bytes = 0;
    for (auto _ : state) {
        unsigned char cancelled = 0;
        if (WriteImageFile(&host.g, &ref, &cancelled, kImageFileLayered) != noErr) state.SkipWithError("export failed");
        bytes = FileBytes(path);
    }
    unlink(path.c_str());
    state.counters["MB_per_s"] = benchmark::Counter(double(bytes) * double(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = PeakMB();
}

void BM_WritePSD(benchmark::State& state) {
    const int32_t depth = int32_t(state.range(0));
    Host host(depth);
    PSDdoc doc;
    FillPSDdoc(&host.g, &doc);
    PyramidDescriptor* pyr = &host.g.storage->exportPyramid;
    InitPyramidProcs(pyr, &host.g);
    if (!TryToAllocatePyramid_new(pyr, kWidth, kHeight, ExportPyramidFormat(doc.bytesPerChannel), 0)) {
        state.SkipWithError("no pyramid");
        return;
    }
    Fill_a_Pyramid(pyr, &host.g);
    TIPTCThing iptc;
    InitIPTC(&iptc);
    TEXIFThing exif;
    InitEXIF(&exif);
    build_IPTC_resource(&iptc, 0, 0);
    build_EXIF_resource(&exif, 0, 0);
    const std::string path = Target(depth);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) std::fclose(f);
    FSRef ref{};
    std::snprintf(ref.path, sizeof ref.path, "%s", path.c_str());
    int64_t bytes = 0;
    for (auto _ : state) {
        int16_t fork = 0;
        if (OpenAFileRef(&ref, &fork, 1, kFileKindSettings) != noErr) {
            state.SkipWithError("open failed");
            break;
        }
        PSDSink sink = PSDWritingSink(fork);
        WrPSD_file_header_section(pyr, &doc, &sink);
        WrPSD_color_mode_data_section(pyr, &doc, &sink);
        WrPSD_image_resources_section(pyr, &doc, &iptc, &exif, &sink, &host.g);
        WrPSD_layer_and_mask_section(&host.g, pyr, &doc, &sink);
        WrPSD_image_data_section(pyr, &doc, &sink);
        TruncateFile(fork);
        if (VekCloseFile(fork) != noErr || sink.status != noErr) state.SkipWithError("write failed");
        bytes = sink.count;
    }
    unlink(path.c_str());
    dispose_IPTC_resource_memory(&iptc, 0);
    dispose_EXIF_resource_memory(&exif, 0);
    DisposePyramidData(pyr);
    state.counters["MB_per_s"] = benchmark::Counter(double(bytes) * double(state.iterations()) / 1e6,
                                                    benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = PeakMB();
}

}  // namespace

BENCHMARK(BM_Export)->ArgName("depth")->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_WritePSD)->ArgName("depth")->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK_MAIN();
