// Every product's dialog through filterhost, after its set-up: each button of
// the product's icon table shows its bundle icon (found in the screenshot by
// matching the PNG drawn at any size and place in the button), and a bundle
// without those icons still runs the dialog with the buttons' titles alone.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_command.h"
#include "tests/ui/ui_support.h"

namespace {

namespace fs = std::filesystem;

using Command = testsupport::CapturedCommand;


// Each name is deleted from the bare copy of every bundle, and fs::remove fails the test if a
// built bundle lacks one of them; the second test also requires each name to be a 32x32 RGBA PNG
// under Filter/Resources.
const char* const kIconNames[] = {"iphoto3", "factory2", "bigdice", "undo", "load", "save", "psd"};

// One product and its expected icons: each pair is a top-level item id from the product's nib and
// the resource name of the PNG that should be drawn on that item.
struct ProductIcons {
    const char* product;
    std::vector<std::pair<int, const char*>> icons;  // item, icon resource
};

// The same icon may be listed for several items (Dapplix puts bigdice on 69, 49, 47 and 50).
// Compare returns its rows in list order, and the test matches them to these pairs by index.
const ProductIcons kProducts[] = {
    {"Dapplix",
     {{118, "iphoto3"}, {115, "factory2"}, {69, "bigdice"}, {70, "undo"}, {8, "load"}, {6, "save"}, {117, "psd"},
      {49, "bigdice"}, {47, "bigdice"}, {50, "bigdice"}, {7, "factory2"}, {48, "factory2"}}},
    {"Rolvane",
     {{115, "factory2"}, {57, "undo"}, {8, "load"}, {6, "save"}, {117, "psd"}, {49, "bigdice"}, {47, "bigdice"},
      {50, "bigdice"}, {4, "bigdice"}, {7, "factory2"}, {48, "factory2"}}},
    {"Kestrune",
     {{118, "iphoto3"}, {115, "factory2"}, {24, "bigdice"}, {25, "undo"}, {15, "load"}, {9, "save"}, {117, "psd"}}},
    {"Velmora",
     {{118, "iphoto3"}, {115, "factory2"}, {24, "bigdice"}, {25, "undo"}, {15, "load"}, {9, "save"}, {117, "psd"}}},
};

// Goes through unsigned char because passing std::tolower a negative char is undefined. It builds
// file names from product names, so "Dapplix" becomes "dapplix" in dapplix.nib and
// dapplix-dialog.png.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The frames (x, y, width, height) of the dialog window's top-level items,
// as the product's nib gives them.
std::map<int, std::vector<int>> TopLevelFrames(const std::string& nib) {
    std::map<int, std::vector<int>> frames;
    std::ifstream in(nib);
    std::string line;
    bool inDialog = false;
    // Exactly two spaces of indent and then a lowercase letter marks a top-level item, so
    // deeper-nested items fail the match. The four frame numbers have no sign, so a negative
    // coordinate leaves the line out.
    const std::regex item(R"(^  [a-z]+ id=(\d+) .*frame=(\d+),(\d+),(\d+),(\d+))");
    while (std::getline(in, line)) {
        // Every "window " line resets the flag, so only items after the window named "xparams" and
        // before the next window are kept.
        if (line.rfind("window ", 0) == 0) inDialog = line.find("\"xparams\"") != std::string::npos;
        std::smatch m;
        if (inDialog && std::regex_search(line, m, item))
            frames[std::stoi(m[1])] = {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5])};
    }
    // A missing or unreadable nib gives an empty map, and the caller's ASSERT on frames.count then
    // fails at the first listed item.
    return frames;
}

// For each rectangle: how far the two screenshots differ there (mean over
// pixels and channels), and how closely the icon PNG, scaled to any side of
// 10 to 32 points and laid over the button's face (whole or half faded, as
// for an inactive button), matches somewhere inside it in each screenshot
// (mean difference over the icon's opaque pixels).
std::vector<std::vector<double>> Compare(const std::string& withIcons, const std::string& bare,
                                         const std::vector<std::pair<std::vector<int>, std::string>>& rects) {
    // Builds Python tuple literals, one per rectangle: a frame of 10,50,84,24 with icon p gives
    // "(10,50,84,24,'p'),". Python accepts the trailing comma inside the list.
    std::ostringstream list;
    for (const auto& [r, png] : rects)
        list << "(" << r[0] << "," << r[1] << "," << r[2] << "," << r[3] << ",'" << png << "'),";
    const std::string script = std::string(TEST_SCRATCH_DIR) + "/dialog-icons-" + std::to_string(getpid()) + ".py";
    // For each rectangle the script crops both shots and takes the face colour from the bare crop
    // at mid-height, 4 pixels in. It tries sides from 10 up to 32, stopping once a side exceeds
    // the crop, and blends the resized icon over that face at full and at half alpha. It slides
    // the blend over every position and prints the smallest mean channel difference, counting only
    // pixels with alpha above 128.
    std::ofstream(script) << "import numpy as np\n"
                             "from numpy.lib.stride_tricks import sliding_window_view as windows\n"
                             "from PIL import Image\n"
                             "def load(p): return np.asarray(Image.open(p).convert('RGB'), dtype=float)\n"
                             "a, b = load('" << withIcons << "'), load('" << bare << "')\n"
                             "def best(crop, icon, face):\n"
                             "    found = 1e9\n"
                             "    for side in range(10, 33):\n"
                             "        if side > crop.shape[0] or side > crop.shape[1]: break\n"
                             "        t = np.asarray(icon.resize((side, side), Image.LANCZOS), dtype=float)\n"
                             "        for fade in (1.0, 0.5):\n"
                             "            k = t[..., 3:] / 255 * fade\n"
                             "            seen = t[..., :3] * k + face * (1 - k)\n"
                             "            opaque = (t[..., 3] > 128).astype(float)\n"
                             "            w = windows(crop, (side, side, 3))[..., 0, :, :, :]\n"
                             "            d = (np.abs(w - seen).mean(axis=4) * opaque).sum(axis=(2, 3)) / opaque.sum()\n"
                             "            found = min(found, float(d.min()))\n"
                             "    return found\n"
                             "for x, y, w, h, png in [" << list.str() << "]:\n"
                             "    icon = Image.open(png).convert('RGBA')\n"
                             "    ca, cb = a[y:y + h, x:x + w], b[y:y + h, x:x + w]\n"
                             "    face = cb[h // 2, 4]\n"
                             "    print(np.abs(ca - cb).mean(), best(ca, icon, face), best(cb, icon, face))\n";
    std::vector<std::vector<double>> rows;
    // stderr is merged, so a Python traceback comes back as lines that do not parse as three
    // numbers. Each such line is reported by ADD_FAILURE, and the caller's row-count ASSERT then
    // fails.
    FILE* p = popen(("/usr/bin/python3 " + script + " 2>&1").c_str(), "r");
    // With no process there are no rows, so ASSERT_EQ on the row count reports the failure.
    if (!p) return rows;
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> row(3, -1);
        if (fields >> row[0] >> row[1] >> row[2]) rows.push_back(row);
        else ADD_FAILURE() << line;
    }
    return rows;
}

TEST(DialogIcons, EveryListedButtonShowsItsIconAndMissingIconsAreSkipped) {
    const std::string shots = std::string(TEST_ARTIFACTS_DIR);
    const std::string script = std::string(TEST_SCRATCH_DIR) + "/dialog-icons-" + std::to_string(getpid()) + ".txt";
    // The UI script takes one screenshot named dialog-icons-shot and then clicks item 1; each run
    // must then exit with code 0.
    ui_test::WriteFile(script, "shot dialog-icons-shot\nclick 1\n");
    const std::string in = ui_test::SourcePath("samples/camera.png");
    for (const ProductIcons& p : kProducts) {
        SCOPED_TRACE(p.product);
        const fs::path built = fs::path(GIMBALUX_BINARY_DIR) / "plugins" / (std::string(p.product) + ".plugin");
        ASSERT_TRUE(fs::exists(built / "Resources" / "psd.png")) << built;
        // The same bundle without the icon resources.
        const fs::path bare = fs::path(TEST_SCRATCH_DIR) / ("no-icons-" + std::to_string(getpid())) /
                              (std::string(p.product) + ".plugin");
        // Clears any copy left by an earlier run with the same pid. Without overwrite_existing,
        // fs::copy reports an error on files that already exist.
        fs::remove_all(bare);
        fs::create_directories(bare.parent_path());
        fs::copy(built, bare, fs::copy_options::recursive);
        // fs::remove returns false for a file that is not there, so this also proves the built
        // bundle held all seven icons.
        for (const char* name : kIconNames) ASSERT_TRUE(fs::remove(bare / "Resources" / (std::string(name) + ".png")));

        std::map<std::string, std::string> shot;
        for (const auto& [kind, bundle] : {std::pair<std::string, fs::path>{"icons", built}, {"bare", bare}}) {
            const std::string dir = shots + "/dialog-icons-" + kind;
            fs::create_directories(dir);
            const std::string out = std::string(TEST_SCRATCH_DIR) + "/dialog-icons-out-" + std::to_string(getpid()) + ".png";
            const Command c = testsupport::RunCaptured(std::string(FILTERHOST_EXE) + " --plugin " + bundle.string() + " --dialog --headless --ui-script " + script + " --screenshots " + dir +
                " " + in + " " + out);
            ASSERT_EQ(c.exitCode, 0) << kind << ": " << c.output;
            // Both runs write the same shot name into their kind's directory. Renaming it per
            // product keeps one artifact for each product and kind, and it replaces an older file
            // of that name.
            shot[kind] = dir + "/" + Lower(p.product) + "-dialog.png";
            fs::rename(dir + "/dialog-icons-shot.png", shot[kind]);
        }

        // The frames come from the source nib, not the built bundle, and are in the same window
        // coordinates the screenshot is cropped with.
        const auto frames = TopLevelFrames(ui_test::SourcePath("plugins/" + std::string(p.product) + "/Resources/" +
                                                               Lower(p.product) + ".nib"));
        std::vector<std::pair<std::vector<int>, std::string>> rects;
        for (const auto& [item, icon] : p.icons) {
            ASSERT_TRUE(frames.count(item)) << item;
            rects.push_back({frames.at(item), ui_test::SourcePath("Filter/Resources/" + std::string(icon) + ".png")});
        }
        const auto rows = Compare(shot["icons"], shot["bare"], rects);
        ASSERT_EQ(rows.size(), p.icons.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE("item " + std::to_string(p.icons[i].first) + " " + p.icons[i].second);
            // Row 0 is the mean difference between the two shots inside the button's frame.
            EXPECT_GT(rows[i][0], 4.0);                 // the icon changed the button
            EXPECT_LT(rows[i][1], 12.0);                // and it is the PNG's picture
            // The bare shot must match at least 2.5 times worse: with an icon score of 4, the bare
            // score must be above 10.
            EXPECT_GT(rows[i][2], 2.5 * rows[i][1]);    // which the titles alone do not show
        }
    }
}

TEST(DialogIcons, TheIconResourcesDecodeAsPictures) {
    for (const char* name : kIconNames) {
        SCOPED_TRACE(name);
        // The count of distinct colours makes ImageMagick decode every pixel.
        const Command c = testsupport::RunCaptured("identify -format '%m %w %h %[channels] %k' " +
                              ui_test::SourcePath("Filter/Resources/" + std::string(name) + ".png"));
        EXPECT_EQ(c.exitCode, 0);
        std::istringstream fields(c.output);
        std::string format, channels;
        int width = 0, height = 0, colours = 0;
        // With the format string used here, a correct icon reads "PNG 32 32 srgba <count>". Fields
        // that fail to parse keep their zero defaults, so the checks below fail.
        fields >> format >> width >> height >> channels >> colours;
        EXPECT_EQ(format + " " + std::to_string(width) + "x" + std::to_string(height) + " " + channels,
                  "PNG 32x32 srgba") << c.output;
        EXPECT_GT(colours, 16) << c.output;  // a picture, not a blank
    }
}

}  // namespace
