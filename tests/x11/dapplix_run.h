// Dapplix's dialog run by filterhost on the test's display, or headless by a
// script, each run in folders of its own so its settings start from the
// factory's.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/core/image.h"

#include "tests/ui/ui_support.h"
#include "tests/x11/x11_support.h"

namespace x11_test {

// A PNG written by the toolkit, as RGB; empty when it cannot be read.
inline Picture ReadScreenshot(const std::string& path) {
    Picture p;
    fh::Image img;
    if (!fh::ReadImage(path, img) || img.depth != 8 || img.channels < 3) return p;
    p.width = img.width;
    p.height = img.height;
    for (int32_t y = 0; y < img.height; ++y)
        for (int32_t x = 0; x < img.width; ++x) {
            const uint8_t* px = img.row(y) + size_t(x) * size_t(img.channels);
            p.rgb.insert(p.rgb.end(), {px[0], px[1], px[2]});
        }
    return p;
}

// Where the Dapplix dialog's Save and Load buttons are (its nib: x, y,
// width, height).
constexpr int kDapplixSave[2] = {232, 522};  // button 6 at 190,510,84,24
constexpr int kDapplixOK[2] = {946, 622};    // button 1 at 900,610,92,24
constexpr int kDapplixLoad[2] = {321, 522};  // button 8 at 279,510,84,24

class DapplixRunTest : public XvfbTest {
protected:
    // The window has gone within ten seconds.
    bool Gone(unsigned long xid) {
        for (int i = 0; i < 100; ++i) {
            if (!XWindowExists(display, xid)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    static bool Exists(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0;
    }
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        SuppressFontconfigLeaks();
    }

    struct RunFiles {
        std::string dir, home, out, words, shots;
    };
    RunFiles NewRun(const std::string& name) {
        RunFiles r;
        r.dir = scratch + "/" + name;
        r.home = r.dir + "/home";
        std::system(("rm -rf '" + r.dir + "' && mkdir -p '" + r.home + "/.config' '" + r.dir + "/tmp' '" + r.dir +
                     "/shots'")
                        .c_str());
        r.out = r.dir + "/out.png";
        r.words = r.dir + "/words.json";
        r.shots = r.dir + "/shots";
        return r;
    }
    Child Start(const RunFiles& r, const std::vector<std::string>& options) {
        std::vector<std::string> args{"env", "HOME=" + r.home, "XDG_CONFIG_HOME=" + r.home + "/.config",
                                      "TMPDIR=" + r.dir + "/tmp", FILTERHOST_EXE, "--plugin", Dapplix_PLUGIN,
                                      "--dialog", "--record", r.words, "--screenshots", r.shots};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png");
        args.push_back(r.out);
        return Spawn(args, r.dir + "/host.out", r.dir + "/host.err");
    }
    // The same run headless, its person a script.
    int Scripted(const RunFiles& r, const std::string& script, std::string* said) {
        const std::string path = r.dir + "/ui.txt";
        ui_test::WriteFile(path, script);
        Child c = Start(r, {"--headless", "--ui-script", path});
        const int status = c.Wait();
        *said = ReadFile(r.dir + "/host.err");
        return status;
    }
    // The run's dialog once settled; 0, with what the host said, when it
    // never came.
    unsigned long SettledDialog(const RunFiles& r) {
        const unsigned long dialog = WaitForWindow("Dapplix");
        EXPECT_NE(dialog, 0u) << ReadFile(r.dir + "/host.err");
        if (dialog != 0) Settled(dialog);
        return dialog;
    }
    // The save dialog that Save… opens over the dialog; 0 when none came.
    unsigned long OpenSaveDialog(unsigned long dialog) {
        if (!Answer(dialog, "Dapplix", At(dialog, kDapplixSave[0], kDapplixSave[1]) + " click 1")) return 0;
        return WaitForWindow("Dapplix: Save");
    }
    // The window's pixels once they stop changing (the preview renders
    // after a change), waiting 30 s at the most.
    Picture Settled(unsigned long xid) {
        Picture last = Capture(xid);
        for (int i = 0; i < 150; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Picture now = Capture(xid);
            if (now.width > 0 && now.rgb == last.rgb) return now;
            last = std::move(now);
        }
        return last;
    }
    // The xdotool words that move the pointer to x, y of the window.
    static std::string At(unsigned long xid, int x, int y) {
        return "mousemove --window " + std::to_string(xid) + " " + std::to_string(x) + " " + std::to_string(y);
    }
};

}  // namespace x11_test
