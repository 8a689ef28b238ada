// Dapplix's dialog run by filterhost on the test's display, or headless by a
// script, each run in folders of its own so its settings start from the
// factory's.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/ui/ui_support.h"
#include "tests/x11/x11_support.h"

namespace x11_test {

class DapplixRunTest : public XvfbTest {
protected:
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
};

}  // namespace x11_test
