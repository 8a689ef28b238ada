// Each product under a stepped address-space limit (RLIMIT_AS), on a wide
// image so that the render's own allocations are among what runs out: a
// std::bad_alloc thrown inside the plug-in never crosses PluginMain. Every
// run either writes its image and exits 0, or ends with exit 1, nothing
// written and no buffer or handle left, never an abort; and some run of
// each product ends with a std::bad_alloc thrown in its own module turned
// into the plug-in's -108.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "hardening/hardening_support.h"

namespace {

using namespace hardening;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct Run {
    int exitCode = -1;
    std::string output;
    bool wrote = false;
};

// One run with the address space limited to `kib` KiB, one processor and one
// malloc arena, so that the same limit fails at the same allocation.
Run RunLimited(const std::string& product, const std::string& image, const std::string& folder, size_t kib) {
    const std::string out = folder + "/out.png";
    unlink(out.c_str());
    const std::string cmd = "env XDG_CONFIG_HOME=" + Quote(folder) + " GIMBALUX_PROCESSORS=1 MALLOC_ARENA_MAX=1 LD_PRELOAD=" +
                            Quote(THROW_PROBE) + " prlimit --as=" + std::to_string(kib * 1024) +
                            " timeout -s KILL 60 " + FILTERHOST_EXE + " --plugin " + Quote(ProductPlugin(product)) +
                            " " + Quote(image) + " " + Quote(out);
    Run r;
    r.exitCode = testsupport::RunCommand(cmd, &r.output);
    r.wrote = Exists(out);
    return r;
}

// Failures seen over the sweep, as text for the test's message.
struct Sweep {
    std::vector<std::string> faults;
    int memoryFailuresInThePlugin = 0;
};

Sweep SweepProduct(const std::string& product, const std::string& image) {
    Sweep s;
    const std::string folder = FreshFolder("limits-" + product);
    const std::string plugin = "/" + product + ".so";
    auto check = [&](size_t kib, const Run& r) {
        const std::string at = product + " at " + std::to_string(kib) + " KiB: ";
        // Too little for the loader to map filterhost's libraries: it never ran.
        if (r.output.find("error while loading shared libraries") != std::string::npos) return;
        if (r.exitCode != 0 && r.exitCode != 1) s.faults.push_back(at + "exit " + std::to_string(r.exitCode) + "\n" + r.output);
        if (r.exitCode != 0 && r.wrote) s.faults.push_back(at + "failed, yet wrote its image\n" + r.output);
        if (r.exitCode == 0 && !r.wrote) s.faults.push_back(at + "succeeded without an image\n" + r.output);
        if (r.output.find("left") != std::string::npos && r.output.find("behind") != std::string::npos)
            s.faults.push_back(at + "left memory behind\n" + r.output);
        // One the host's buffer suite refuses for the plug-in ends as -108
        // too, but proves nothing about the plug-in's own.
        if (r.output.find("bad_alloc thrown in ") != std::string::npos && r.output.find(plugin) != std::string::npos &&
            r.output.find("result -108") != std::string::npos)
            ++s.memoryFailuresInThePlugin;
    };
    // Up in steps of 1 MiB until runs succeed, then back through the last
    // 6 MiB in steps of 32 KiB, where the render's allocations fail; the
    // decoder's thread allocates beside the render, so should no step have
    // met the render's allocation, the steps between are taken too.
    size_t top = 0, successes = 0;
    for (size_t kib = 16 * 1024; kib <= 512 * 1024 && successes < 2; kib += 1024) {
        const Run r = RunLimited(product, image, folder, kib);
        check(kib, r);
        successes = r.exitCode == 0 ? successes + 1 : 0;
        if (successes == 1) top = kib;
    }
    if (!top) {
        s.faults.push_back(product + " never succeeded");
        return s;
    }
    for (size_t offset : {0, 16, 8, 24})
        for (size_t kib = top - 6 * 1024 + offset; kib < top && !s.memoryFailuresInThePlugin; kib += 32)
            check(kib, RunLimited(product, image, folder, kib));
    return s;
}

TEST(RenderMemory, ARefusedAllocationInsideEachProductEndsAsMemFullWithNothingLeft) {
    if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory does not fit an address-space limit";
    // Wide and short: the rows the products allocate are as large as the
    // image. Rolvane's own allocations are its tables, one entry per sample
    // value: a 16-bit image makes them larger than the host's rows for it.
    // A TIFF is read whole before the run (a PNG is decoded beside it, on a
    // thread of its own): the same limit meets the same allocation.
    const std::string folder = FreshFolder("limits-image");
    const std::string wide = folder + "/wide.tif", deep = folder + "/deep.tif";
    for (const auto& [path, width, bits] : {std::tuple{wide, 30000, 8}, std::tuple{deep, 3000, 16}}) {
        fh::Image img;
        img.allocate(width, 4, 3, bits);
        for (size_t i = 0; i < img.data.size(); ++i) img.data[i] = uint8_t((i * 2654435761u) >> 24);
        ASSERT_TRUE(fh::WriteImage(path, img));
    }
    const std::pair<const char*, std::string> products[] = {
        {"Dapplix", wide}, {"Rolvane", deep}, {"Kestrune", wide}, {"Velmora", wide}};
    std::vector<std::future<Sweep>> sweeps;
    for (const auto& [product, image] : products)
        sweeps.push_back(std::async(std::launch::async, SweepProduct, std::string(product), image));
    for (size_t k = 0; k < sweeps.size(); ++k) {
        SCOPED_TRACE(products[k].first);
        const Sweep s = sweeps[k].get();
        for (const std::string& f : s.faults) ADD_FAILURE() << f;
        EXPECT_GT(s.memoryFailuresInThePlugin, 0);
    }
}

}  // namespace
