// filterhost's run on an X display: a long run shows a progress window whose
// Cancel (a click, Escape, the close box) stops it with nothing written, and
// a signal ends a plug-in's open dialog as its Cancel would.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/image.h"
#include "tests/ui/ui_support.h"
#include "tests/x11/x11_client.h"
#include "tests/x11/x11_support.h"

namespace {

using x11_test::Picture;

class RunOnDisplayTest : public x11_test::XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SuppressFontconfigLeaks();
    }
    // A run of its own folders: its settings start from the factory's.
    // `before`: a command filterhost runs under (taskset).
    void Start(const std::string& name, const std::vector<std::string>& args,
               const std::vector<std::string>& before = {}) {
        dir = scratch + "/" + name;
        std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/config' '" + dir + "/tmp' '" + dir + "/out'").c_str());
        out = dir + "/out/out.png";
        std::vector<std::string> argv{"env", "XDG_CONFIG_HOME=" + dir + "/config", "TMPDIR=" + dir + "/tmp"};
        argv.insert(argv.end(), before.begin(), before.end());
        argv.push_back(FILTERHOST_EXE);
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(out);
        child = x11_test::Spawn(argv, dir + "/host.out", dir + "/host.err");
        ASSERT_GT(child.pid, 0);
    }
    // Its exit status and what it said (no bound on how long it took: a
    // loaded machine breaks any).
    int Finish(std::string* said) {
        const int status = child.Wait();
        *said = x11_test::ReadFile(dir + "/host.err");
        return status;
    }
    // Nothing in the output folder: no image, no temporary left.
    bool NothingWritten() { return std::filesystem::is_empty(dir + "/out"); }
    // Whether the run has ended, without taking its status.
    bool HasExited() const {
        siginfo_t info{};
        return waitid(P_PID, id_t(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child.pid;
    }

    std::string dir, out;
    x11_test::Child child;
};

// A picture Kestrune takes seconds over at its largest smoothing; twice
// the size, one the quicker products take seconds over.
std::string LargePhoto(const std::string& folder, int32_t scale = 1) {
    const std::string path = folder + "/large-" + std::to_string(scale) + ".png";
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return path;
    fh::Image photo, large;
    if (!fh::ReadImage(std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png", photo)) return "";
    large.allocate(4000 * scale, 3000 * scale, photo.channels, 8);
    for (int32_t y = 0; y < large.height; ++y)
        for (int32_t x = 0; x < large.width; ++x)
            std::memcpy(large.row(y) + size_t(x) * size_t(photo.channels),
                        photo.row(y % photo.height) + size_t(x % photo.width) * size_t(photo.channels),
                        size_t(photo.channels));
    return fh::WriteImage(path, large) ? path : "";
}

TEST_F(RunOnDisplayTest, TheProgressWindowShowsALongRunAndItsCancelWritesNothing) {
    const std::string photo = LargePhoto(scratch);
    ASSERT_FALSE(photo.empty());
    const std::string descriptor = scratch + "/smoothing.json";
    std::ofstream(descriptor) << R"({"items": [{"key": "0006", "type": "long", "value": 100}]})";
    enum Action { kClick, kEscape, kCloseBox };
    for (Action action : {kClick, kEscape, kCloseBox}) {
        SCOPED_TRACE(int(action));
        Start("cancel-" + std::to_string(int(action)),
              {"--plugin", Kestrune_PLUGIN, "--descriptor", descriptor, photo});
        const unsigned long xid = WaitForWindow("Kestrune progress");
        ASSERT_NE(xid, 0u) << x11_test::ReadFile(dir + "/host.err");
        // Its pixels: a window's grey, the bar's blue as it fills.
        bool filling = false;
        Picture shown;
        for (int i = 0; i < 100 && !filling; ++i) {
            shown = Capture(xid);
            for (int x = 20; x < 380 && !filling && shown.width >= 400; ++x) {
                const uint32_t px = shown.At(x, 53);
                filling = (px & 0xFF) > 0xB0 && (px >> 16 & 0xFF) < 0x60;
            }
            if (!filling) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(shown.width, 400);
        EXPECT_TRUE(filling) << "no bar seen filling";
        switch (action) {
            // The Cancel button: frame 284,76,96,26.
            case kClick:
                ASSERT_TRUE(Answer(xid, "Kestrune progress",
                                   "mousemove --window " + std::to_string(xid) + " 332 89 click 1"));
                break;
            case kEscape: ASSERT_TRUE(Answer(xid, "Kestrune progress", "key Escape")); break;
            case kCloseBox: ASSERT_TRUE(x11_test::SendCloseBox(display, xid)); break;
        }
        std::string said;
        EXPECT_EQ(Finish(&said), 1) << said;
        EXPECT_NE(said.find("cancelled; nothing written"), std::string::npos) << said;
        EXPECT_TRUE(NothingWritten());
        EXPECT_FALSE(x11_test::XWindowExists(display, xid));
    }
}

// A product may render its whole final pass inside Start, right after its
// dialog: the window comes as soon as the dialog has closed with OK, in its
// Filtering phase, and its Cancel stops the filter, for every product.
TEST_F(RunOnDisplayTest, AfterTheDialogsOKTheProgressWindowShowsTheFilteringAndCancelsIt) {
    const std::string photo = LargePhoto(scratch), larger = LargePhoto(scratch, 2);
    ASSERT_FALSE(photo.empty());
    ASSERT_FALSE(larger.empty());
    const std::string descriptor = scratch + "/smoothing.json";
    std::ofstream(descriptor) << R"({"items": [{"key": "0006", "type": "long", "value": 100}]})";
    struct Case {
        const char* product;
        const char* plugin;
        std::vector<std::string> words;  // what makes its run take seconds
        int ok[2];                       // the middle of its OK button (its nib's frame)
        // Its pass may be over within the moment a Cancel takes to arrive
        // (Rolvane's takes about a second at the larger size): the Cancel
        // then stops the writing.
        bool quick;
    };
    const Case cases[] = {{"Dapplix", Dapplix_PLUGIN, {photo}, {946, 622}, false},
                          {"Rolvane", Rolvane_PLUGIN, {larger}, {946, 622}, true},
                          {"Kestrune", Kestrune_PLUGIN, {"--descriptor", descriptor, photo}, {946, 622}, false},
                          {"Velmora", Velmora_PLUGIN, {larger}, {742, 582}, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.product);
        std::vector<std::string> args{"--plugin", k.plugin, "--dialog"};
        args.insert(args.end(), k.words.begin(), k.words.end());
        Start(std::string("dialog-") + k.product, args);
        // The dialog on screen now, its preview drawn (its pixels settled):
        // a click on OK.
        unsigned long dialog = 0;
        Picture last;
        for (int i = 0; i < 150; ++i) {
            dialog = WaitForWindow(k.product);
            ASSERT_NE(dialog, 0u) << x11_test::ReadFile(dir + "/host.err");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Picture now = Capture(dialog);
            if (now.width > 0 && now.rgb == last.rgb) break;
            last = std::move(now);
        }
        ASSERT_TRUE(Xdotool("mousemove --window " + std::to_string(dialog) + " " + std::to_string(k.ok[0]) + " " +
                            std::to_string(k.ok[1]) + " click 1"));
        const unsigned long xid = WaitForWindow(std::string(k.product) + " progress");
        ASSERT_NE(xid, 0u) << x11_test::ReadFile(dir + "/host.err");
        // Still filtering: nothing is being written yet (a quick pass may
        // be over by now on a loaded machine).
        if (!k.quick) {
            EXPECT_TRUE(NothingWritten());
        }
        ASSERT_TRUE(Answer(xid, std::string(k.product) + " progress", "key Escape"));
        std::string said;
        EXPECT_EQ(Finish(&said), 1) << said;
        const bool filterCancelled = said.find("the filter was cancelled; nothing written") != std::string::npos;
        const bool writingCancelled = said.find("the writing was cancelled; nothing written") != std::string::npos;
        EXPECT_TRUE(filterCancelled || (k.quick && writingCancelled)) << said;
        EXPECT_TRUE(NothingWritten());
        EXPECT_FALSE(x11_test::XWindowExists(display, xid));
    }
}

// Cancel while the image is written: the writing stops between strips and
// leaves nothing, neither the image nor its temporary file.
TEST_F(RunOnDisplayTest, CancelWhileTheImageIsWrittenWritesNothing) {
    // 16 bits of noise in every sample, compressed on one core: seconds.
    const std::string noisy = scratch + "/noisy16.png";
    {
        fh::Image img;
        img.allocate(3000, 2000, 4, 16);
        uint32_t seed = 12345;
        for (size_t i = 0; i < img.data.size(); i += 2) {
            seed = seed * 1664525u + 1013904223u;
            const uint16_t v = uint16_t((seed >> 8) % 32769u);
            std::memcpy(img.data.data() + i, &v, 2);
        }
        ASSERT_TRUE(fh::WriteImage(noisy, img));
    }
    // On the first processor this process may use.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    int cpu = 0;
    while (cpu < CPU_SETSIZE - 1 && !CPU_ISSET(cpu, &cpus)) ++cpu;
    Start("cancel-writing", {"--plugin", Rolvane_PLUGIN, noisy}, {"taskset", "-c", std::to_string(cpu)});
    const unsigned long xid = WaitForWindow("Rolvane progress");
    ASSERT_NE(xid, 0u) << x11_test::ReadFile(dir + "/host.err");
    // The writing has begun once its temporary file is there.
    bool writing = false;
    for (int i = 0; i < 600 && !writing && !HasExited(); ++i) {
        writing = !NothingWritten();
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(writing) << x11_test::ReadFile(dir + "/host.err");
    ASSERT_TRUE(Answer(xid, "Rolvane progress", "key Escape"));
    std::string said;
    EXPECT_EQ(Finish(&said), 1) << said;
    EXPECT_NE(said.find("the writing was cancelled; nothing written"), std::string::npos) << said;
    EXPECT_TRUE(NothingWritten());
    EXPECT_FALSE(x11_test::XWindowExists(display, xid));
}

TEST_F(RunOnDisplayTest, ASignalEndsAnOpenDialogAsItsCancel) {
    struct Case {
        const char* product;
        const char* plugin;
        int signal;
    };
    const Case cases[] = {{"Dapplix", Dapplix_PLUGIN, SIGTERM},
                          {"Rolvane", Rolvane_PLUGIN, SIGHUP},
                          {"Kestrune", Kestrune_PLUGIN, SIGINT},
                          {"Velmora", Velmora_PLUGIN, SIGTERM}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.product);
        Start(std::string("signal-") + k.product,
              {"--plugin", k.plugin, "--dialog", std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png"});
        const unsigned long xid = WaitForWindow(k.product);
        ASSERT_NE(xid, 0u) << x11_test::ReadFile(dir + "/host.err");
        // Shown, its preview drawn (its pixels settled), and so waiting for
        // its person.
        Picture last = Capture(xid);
        for (int i = 0; i < 150; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Picture now = Capture(xid);
            if (now.width > 0 && now.rgb == last.rgb) break;
            last = std::move(now);
        }
        ASSERT_EQ(kill(child.pid, k.signal), 0);
        std::string said;
        EXPECT_EQ(Finish(&said), 1) << said;
        EXPECT_NE(said.find(std::string(k.product) + ": stopped by a signal; \"xparams\" cancelled"), std::string::npos)
            << said;
        EXPECT_NE(said.find("nothing written"), std::string::npos) << said;
        EXPECT_TRUE(NothingWritten());
    }
}

}  // namespace
