// Shared pieces of the toolkit tests: a plug-in bundle folder made in the
// scratch folder, a virtual clock, and the script every test installs.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "Filter/dialog/UIMac2.h"
#include "platform/ui/input.h"
#include "platform/ui/toolkit.h"
#include "support/doubles.h"

namespace ui_test {

inline std::string SourcePath(const std::string& relative) { return std::string(GIMBALUX_SOURCE_DIR) + "/" + relative; }

// A bundle folder named like the test product, holding the shared nib and,
// when given, a product nib copied in under the test product's name.
inline std::string MakeBundle(const std::string& name, const std::string& productNibSource = "") {
    namespace fs = std::filesystem;
    // Tests run in parallel processes: each has folders of its own.
    const fs::path bundle =
        fs::path(TEST_SCRATCH_DIR) / "ui-bundles" / (name + "-" + std::to_string(getpid())) / "TestCopy.plugin";
    fs::remove_all(bundle);
    fs::create_directories(bundle / "Resources");
    fs::copy_file(SourcePath("Filter/Resources/gimbalux.nib"), bundle / "Resources" / "gimbalux.nib");
    if (!productNibSource.empty()) fs::copy_file(productNibSource, bundle / "Resources" / "testcopy.nib");
    return bundle.string();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// Every test starts on a virtual clock with a script of its own and no
// window, timer or answer left by another.
class UITest : public ::testing::Test {
protected:
    void SetUp() override {
        UIUseVirtualClock(true);
        UISetInputSource(&script);
        UITakeInputRanOut();
        UIClearAnswers();
        windowsBefore = FrontNonFloatingWindow();
        timersBefore = CountEventLoopTimers();
    }
    void TearDown() override {
        UISetInputSource(nullptr);
        SetPluginBundleFolderForTesting(nullptr);
        UIUseVirtualClock(false);
        EXPECT_EQ(GetFrontModalWindow(), nullptr);
        EXPECT_EQ(CountEventLoopTimers(), timersBefore);
    }
    UIScript script;
    WindowRef windowsBefore = nullptr;
    int32_t timersBefore = 0;
};

inline ControlRef Item(WindowRef w, int32_t item) { return GetZudazItem(w, int16_t(item)); }

// Runs a PIL probe over a PNG (im, w, h and px are set); answers its
// printed line.
inline std::string PngProbe(const std::string& png, const std::string& code) {
    const std::string cmd = "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + png +
                            "').convert('RGB'); w, h = im.size; px = im.load(); " + code + "\" 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    char buf[4096] = {};
    const size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    std::string out(buf, n);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// A nib file written into the scratch folder (per process), loaded.
inline IBNibRef NibFromText(const std::string& name, const std::string& text) {
    const std::string path = std::string(TEST_SCRATCH_DIR) + "/" + std::to_string(getpid()) + "-" + name;
    WriteFile(path, text);
    IBNibRef nib = nullptr;
    if (CreateNibReferenceFromFile(path.c_str(), &nib) != noErr) ADD_FAILURE() << GetNibError();
    return nib;
}

// The bundle's icons for the custom controls, copied next to its nibs.
inline void CopyControlIcons(const std::string& bundle) {
    namespace fs = std::filesystem;
    for (const char* icon : {"bigball.png", "angle.png", "smallball.png"})
        fs::copy_file(SourcePath(std::string("Filter/Resources/") + icon), fs::path(bundle) / "Resources" / icon,
                      fs::copy_options::overwrite_existing);
}

}  // namespace ui_test
