// The wait per setting change in each product's dialog: the built plug-in
// opens its dialog headless on a 24-megapixel RGB picture at the default
// zoom, driven by a script of user actions as filterhost's --ui-script
// drives it, and a slider is dragged to a new value again and again; then
// Cancel. Each change ends with the host's advance that hands the refreshed
// preview over; with A advances a refresh (two runs of different lengths
// tell A), every A-th advance counted back from the last is the end of one
// change, and the time between two such ends is the wait for one change.
// Shown per product and slider (Velmora per style): the median and the
// largest of the changes of a run, in ms.
// GIMBALUX_BENCH_MEGAPIXELS=N shrinks the picture; GIMBALUX_BENCH_CHANGES=N
// sets the changes a run (default 12); GIMBALUX_BENCH_PLUGINS=FOLDER loads
// the plug-ins from FOLDER (another build's plugins/, to compare).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_folders.h"
#include "bench/bench_picture.h"
#include "host/core/host.h"
#include "host/core/image.h"

namespace {

fh::Image Photo() {
    fh::Image img = benchpicture::Allocated(8);
    const int32_t w = img.width, h = img.height;
    uint32_t noise = 7;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < 3; ++c) {
                noise = noise * 1664525u + 1013904223u;
                img.data[(size_t(y) * w + x) * 3 + c] =
                    uint8_t(117 + 100 * std::sin(0.01 * x * (c + 1)) * std::cos(0.013 * y) +
                            ((x / 97 + y / 89) % 2) * 20 + (noise >> 28));
            }
    return img;
}

const fh::Image& Picture() {
    static const fh::Image photo = Photo();
    return photo;
}

int32_t Changes() {
    if (const char* v = std::getenv("GIMBALUX_BENCH_CHANGES")) return std::clamp(std::atoi(v), 2, 200);
    return 12;
}

std::string ScratchFolder() {
    static const std::string dir = [] {
        std::string t = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/dialog-wait-XXXXXX");
        if (!mkdtemp(t.data())) {
            std::perror("dialog_wait_bench: no scratch folder");
            std::exit(1);
        }
        return t;
    }();
    return dir;
}

struct Workload {
    const char* product;
    const char* setup;  // script lines before the changes
    int32_t slider;
    int32_t low, high;  // the changes go back and forth between these
    const char* label;
};

// The times of the host's advances from a dialog run of `changes` slider
// moves; empty when the run failed.
std::vector<double> AdvanceTimes(fh::Plugin& plugin, const Workload& w, int32_t changes, std::string* why) {
    std::string script = w.setup;
    for (int32_t i = 0; i < changes; ++i)
        script += "drag-slider " + std::to_string(w.slider) + " " + std::to_string(i % 2 ? w.low : w.high) + "\n";
    script += "click 2\n";
    const std::string path = ScratchFolder() + "/script.txt";
    std::ofstream(path, std::ios::trunc) << script;
    // The dialog opens on the factory's settings, not on what an earlier
    // run (or the caller) kept.
    const benchfolders::FreshPreferences prefs;
    fh::HostOptions opt;
    opt.callParameters = true;
    opt.uiScript = path;
    fh::FilterHost host(opt);
    fh::Image out;
    const fh::RunResult r = host.Run(plugin, Picture(), nullptr, out);
    std::vector<double> t;
    // Cancel ends the run without an image: that is the expected answer.
    if (r.ok) {
        *why = "the dialog was not cancelled";
        return t;
    }
    for (const fh::TraceEvent& e : host.trace())
        if (e.kind == "advanceState") t.push_back(e.seconds);
    return t;
}

void BM_DialogWait(benchmark::State& state, Workload w) {
    std::string error;
    const char* folder = std::getenv("GIMBALUX_BENCH_PLUGINS");
    const std::string plugins = folder ? folder : std::string(GIMBALUX_BINARY_DIR) + "/plugins";
    auto plugin = fh::Plugin::Load(plugins + "/" + w.product + ".plugin", "", &error);
    if (!plugin) {
        state.SkipWithError(("no plug-in: " + error).c_str());
        return;
    }
    const int32_t K = Changes();
    // Advances a refresh: the difference of two runs of different lengths.
    const std::vector<double> one = AdvanceTimes(*plugin, w, 1, &error), three = AdvanceTimes(*plugin, w, 3, &error);
    const int64_t diff = int64_t(three.size()) - int64_t(one.size());
    if (one.empty() || diff <= 0 || diff % 2) {
        state.SkipWithError(("no steady count of advances a refresh " + error).c_str());
        return;
    }
    const size_t A = size_t(diff / 2);
    std::vector<double> waits;
    for (auto _ : state) {
        const std::vector<double> t = AdvanceTimes(*plugin, w, K, &error);
        if (t.size() < A * size_t(K + 1)) {
            state.SkipWithError(("too few advances " + error).c_str());
            return;
        }
        const size_t last = t.size() - 1;
        for (int32_t k = 0; k < K; ++k) waits.push_back(t[last - A * k] - t[last - A * (k + 1)]);
    }
    std::sort(waits.begin(), waits.end());
    state.counters["median_ms"] = 1000.0 * waits[waits.size() / 2];
    state.counters["max_ms"] = 1000.0 * waits.back();
    state.counters["min_ms"] = 1000.0 * waits.front();
    state.counters["changes"] = double(waits.size());
    state.counters["advances_a_change"] = double(A);
    const fh::Image& p = Picture();
    state.SetLabel(std::string(w.product) + " " + w.label + ", " + std::to_string(p.width) + "x" +
                   std::to_string(p.height) + " RGB 8-bit");
}

// Velmora's styles: 1 blurry, 3 thin/soft, 4 chrome, 5 scribble. Width
// changes the derivatives, strength only the rendering.
const Workload kWorkloads[] = {
    {"Dapplix", "", 15, 40, 60, "weight 1"},
    {"Rolvane", "", 15, 3, 5, "frequency red"},
    {"Kestrune", "", 17, 40, 60, "elevation"},
    {"Kestrune", "", 33, 10, 30, "smoothing"},
    {"Velmora", "choose 33 1\n", 19, 70, 90, "blurry, strength"},
    {"Velmora", "choose 33 1\n", 17, 25, 35, "blurry, width"},
    {"Velmora", "choose 33 3\n", 19, 70, 90, "thin/soft, strength"},
    {"Velmora", "choose 33 3\n", 17, 25, 35, "thin/soft, width"},
    {"Velmora", "choose 33 4\n", 19, 70, 90, "chrome, strength"},
    {"Velmora", "choose 33 4\n", 17, 25, 35, "chrome, width"},
    {"Velmora", "choose 33 5\n", 19, 70, 90, "scribble, strength"},
    {"Velmora", "choose 33 5\n", 17, 25, 35, "scribble, width"},
};

}  // namespace

int main(int argc, char** argv) {
    // Temporary files go to a folder of the bench's own (each run's
    // Preferences folder is made there too).
    const std::string temporary = ScratchFolder() + "/tmp";
    mkdir(temporary.c_str(), 0700);
    setenv("TMPDIR", temporary.c_str(), 1);
    for (const Workload& w : kWorkloads)
        benchmark::RegisterBenchmark((std::string("BM_DialogWait/") + w.product + "/" + w.label).c_str(), BM_DialogWait,
                                     w)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(ScratchFolder(), ignored);
    return 0;
}
