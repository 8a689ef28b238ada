// What a dialog's file commands left on disk, read by tools nobody here
// wrote: a preset's picture through djpeg, a layered PSD through psd-tools
// (tests/tools/psd_check.py).
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <filesystem>

#include "host/core/image.h"
#include "support/dialog_run.h"
#include "support/icon_readback.h"
#include "support/djpeg.h"
#include "support/shell.h"

namespace testsupport {

// The JPEG picture a preset file carries (its bytes from the first SOI to
// the last EOI), decoded by djpeg; empty when there is none.
inline std::vector<uint8_t> PresetPicture(const std::string& preset, int32_t* width, int32_t* height) {
    *width = *height = 0;
    std::ifstream in(preset, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t start = bytes.find("\xFF\xD8\xFF"), end = bytes.rfind("\xFF\xD9");
    if (start == std::string::npos || end == std::string::npos || end < start) return {};
    const std::vector<uint8_t> stream(bytes.begin() + long(start), bytes.begin() + long(end) + 2);
    const std::string name = preset.substr(preset.find_last_of('/') + 1);
    return DjpegDecode(stream, std::string(TEST_SCRATCH_DIR) + "/" + name + ".picture.jpg", width, height);
}

// psd_check.py's verdict on a layered PSD exported from the dialog of an
// 8-bit RGB document: its one layer is `result` (what OK rendered), opaque.
inline bool LayeredExportMatches(const std::string& psd, const fh::Image& result, std::string* report) {
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < result.height; ++y)
        for (int32_t x = 0; x < result.width; ++x) {
            const uint8_t* p = result.row(y) + size_t(x) * 3;
            raw.insert(raw.end(), {p[0], p[1], p[2], 255});
        }
    const std::string layer = psd + ".layer.raw";
    std::ofstream(layer, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
    int status = 0;
    *report = Shell("/usr/bin/python3 " + std::string(GIMBALUX_SOURCE_DIR) + "/tests/tools/psd_check.py " + Quote(psd) +
                        " --layer " + Quote(layer) + " --size " + std::to_string(result.width) + "x" +
                        std::to_string(result.height) + " --depth 8 2>&1",
                    &status);
    return status == 0;
}

// One product's dialog file commands: item numbers and a slider whose word
// shows whether a preset came back.
struct FileCommandItems {
    int16_t save, load, undo, slider, checkbox;
    OSType sliderKey;
    const char* extension;    // "m8k"
    int32_t previewSide;      // of the preset's picture
    bool openDialogPane = true;  // the open dialog shows a preset's picture
};

// Run A saves a preset through the save dialog; run B changes a slider and
// a checkbox, loads the preset back through the open dialog, exports a
// layered PSD, then OK. B records A's words; the preset carries its picture
// and custom icon; psd-tools reads the PSD as B's result. Run C undoes a load.
inline void ExpectSaveLoadAndLayeredExport(fh::Plugin& plugin, const fh::Image& photo, const std::string& folder,
                                           const FileCommandItems& it) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string preset = folder + "/look." + it.extension, psd = folder + "/look.psd";
    dialogtest::DialogRun a = dialogtest::RunDialog(
        plugin, photo, std::string(it.extension) + "-file-commands-save.txt",
        "drag-slider " + std::to_string(it.slider) + " 70\nclick " + std::to_string(it.save) + "\nanswer-save " +
            preset + "\nclick 1\n");
    ASSERT_TRUE(a.result.ok) << a.result.message;
    ASSERT_TRUE(a.host->recorded());
    EXPECT_EQ(dialogtest::RecordedLong(*a.host, it.sliderKey), 70);
    ASSERT_TRUE(std::filesystem::exists(preset));

    const std::string shots = folder + "/shots";
    std::filesystem::create_directories(shots);
    dialogtest::DialogRun b = dialogtest::RunDialog(
        plugin, photo, std::string(it.extension) + "-file-commands-load.txt",
        "drag-slider " + std::to_string(it.slider) + " 20\nclick " + std::to_string(it.checkbox) + "\nclick " +
            std::to_string(it.load) + "\nshot open\nanswer-open " + preset + "\nclick 117\nanswer-save " + psd +
            "\nclick 1\n",
        shots);
    ASSERT_TRUE(b.result.ok) << b.result.message;
    // Where the picture pane's border is (at 420, 66, 94 points square), or
    // the listing's white ground when the dialog has no pane.
    int status = 0;
    EXPECT_EQ(Shell("/usr/bin/python3 -c \"from PIL import Image; print(Image.open('" + shots +
                        "/open.png').convert('RGB').getpixel((420, 113)))\"",
                    &status),
              it.openDialogPane ? "(168, 168, 168)\n" : "(255, 255, 255)\n");
    ASSERT_TRUE(b.host->recorded());
    EXPECT_EQ(*b.host->recorded(), *a.host->recorded());

    int32_t w = 0, h = 0;
    const std::vector<uint8_t> picture = PresetPicture(preset, &w, &h);
    EXPECT_FALSE(picture.empty());
    EXPECT_EQ(w, it.previewSide);
    EXPECT_EQ(h, it.previewSide);
    const IconReadBack back = ReadBackIcon(preset, false);
    EXPECT_EQ(back.sidecar["custom_icon"], true) << back.sidecar.dump();
    EXPECT_EQ(CountResources(back.sidecar, "icns", -16455), 1);

    ASSERT_TRUE(std::filesystem::exists(psd));
    std::string report;
    EXPECT_TRUE(LayeredExportMatches(psd, b.out, &report)) << report;

    // Undo takes the load back.
    dialogtest::DialogRun c = dialogtest::RunDialog(
        plugin, photo, std::string(it.extension) + "-file-commands-undo.txt",
        "drag-slider " + std::to_string(it.slider) + " 20\nclick " + std::to_string(it.load) + "\nanswer-open " +
            preset + "\nclick " + std::to_string(it.undo) + "\nclick 1\n");
    ASSERT_TRUE(c.result.ok) << c.result.message;
    EXPECT_EQ(dialogtest::RecordedLong(*c.host, it.sliderKey), 20);
}

}  // namespace testsupport
