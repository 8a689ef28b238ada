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

#include "Filter/PSDwriter.h"
#include "Filter/driver.h"
#include "Filter/exif.h"
#include "Filter/filecore.h"
#include "Filter/hooks.h"
#include "Filter/iptc.h"
#include "Filter/pyr_painting.h"
#include "Filter/rendercore.h"
#include "platform/mac/memory.h"

namespace {

constexpr int32_t kWidth = 6000, kHeight = 4000;

// The picture of bench/export_anchor.sh: gradients and a fixed pattern.
uint8_t Pattern(int32_t x, int32_t y, int32_t k) { return uint8_t((x + 2 * y + 64 * k + ((x * 7 + y * 13) % 31)) & 255); }

struct Host {
    static inline Host* active = nullptr;
    FilterRecord fr{};
    Globals g{};
    BufferProcs procs{};
    std::vector<uint8_t> image, in, out;
    int32_t depth;

    static int16_t Allocate(int32_t size, BufferID* id) {
        void* p = std::malloc(size_t(size));
        *id = reinterpret_cast<BufferID>(p);
        return p ? noErr : memFullErr;
    }
    static void* Lock(BufferID id, Boolean) { return static_cast<void*>(id); }
    static void Unlock(BufferID) {}
    static void Free(BufferID id) { std::free(id); }
    static int32_t Space() { return 1 << 30; }

    static int16_t Advance() {
        Host* h = active;
        FilterRecord& f = h->fr;
        const size_t bps = size_t(h->depth / 8), px = 3 * bps;
        const int32_t rows = std::max(f.inRect.bottom - f.inRect.top, 0), cols = std::max(f.inRect.right - f.inRect.left, 0);
        h->in.resize(std::max(size_t(rows) * cols * px, size_t(1)));
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(h->in.data() + size_t(y) * cols * px,
                        h->image.data() + (size_t(f.inRect.top + y) * kWidth + f.inRect.left) * px, size_t(cols) * px);
        f.inData = h->in.data();
        f.inRowBytes = int32_t(cols * px);
        const int32_t ocols = std::max(f.outRect.right - f.outRect.left, 0);
        const int32_t orows = std::max(f.outRect.bottom - f.outRect.top, 0);
        h->out.resize(std::max(size_t(orows) * ocols * px, size_t(1)));
        f.outData = h->out.data();
        f.outRowBytes = int32_t(ocols * px);
        return noErr;
    }

    explicit Host(int32_t d) : depth(d) {
        active = this;
        image.resize(size_t(kWidth) * kHeight * 3 * size_t(d / 8));
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x)
                for (int32_t k = 0; k < 3; ++k) {
                    const size_t i = (size_t(y) * kWidth + x) * 3 + k;
                    const uint8_t v = Pattern(x, y, k);
                    if (d == 8) image[i] = v;
                    else if (d == 16) reinterpret_cast<uint16_t*>(image.data())[i] = uint16_t(v == 255 ? 32768 : v << 7);
                    else reinterpret_cast<float*>(image.data())[i] = float(v) / 255.0f;
                }
        procs = BufferProcs{2, 5, &Allocate, &Lock, &Unlock, &Free, &Space};
        fr.recordSize = sizeof(FilterRecord);
        fr.interfaceVersion = kFilterRecordInterfaceVersion;
        fr.imageSize = Point{int16_t(kHeight), int16_t(kWidth)};
        fr.planes = 3;
        fr.filterRect = Rect{0, 0, int16_t(kHeight), int16_t(kWidth)};
        fr.imageMode = d == 8 ? plugInModeRGBColor : d == 16 ? plugInModeRGB48 : plugInModeRGB96;
        fr.depth = int16_t(d);
        fr.filterCase = filterCaseFlatImageNoSelection;
        fr.inLayerPlanes = fr.outLayerPlanes = 3;
        fr.bufferProcs = &procs;
        fr.advanceState = &Advance;
        fr.hostSig = FourCC("FLTH");
        fr.inputRate = fr.maskRate = kFixedOne;
        g.filterRecord = &fr;
        DoPrepare(&g);
        DoGrabbing(&g);
        OncePerInvocationTasksNeedingMemory(&g);
    }
    ~Host() {
        DoShutDown(&g);
        if (fr.parameters) DisposeHandle(fr.parameters);
        active = nullptr;
    }
};

std::string Target(int32_t depth) {
    const char* dir = std::getenv("EXPORT_BENCH_DIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/export-bench-" + std::to_string(depth) + "-" +
           std::to_string(getpid()) + ".psd";
}

double PeakMB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

int64_t FileBytes(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const int64_t n = std::ftell(f);
    std::fclose(f);
    return n;
}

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
