// Presets with a hostile AppleDouble sidecar beside them, through every way
// the dialog reaches a sidecar: Load, a drop on the dialog, a drop on the
// memory well, the presets web page and a Save over the preset. A sidecar
// that is only looked at is damage passed over in silence: each run ends
// as the same run without the sidecar does. Save, which writes the custom
// icon into the sidecar, saves the preset and says why it has no icon. No
// run takes more memory
// than a few times the sidecar's size beyond what the clean run takes.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "dapplix_support.h"
#include "platform/files/appledouble.h"
#include "platform/files/resource_fork.h"
#include "support/allocation_peak.h"
#include "support/allocation_peak_impl.h"
#include "support/crafted_sidecars.h"
#include "support/dialog_run.h"
#include "support/fake_opener.h"
#include "web_page_fixture.h"

using namespace dapplixtest;
using namespace dialogtest;
namespace fs = std::filesystem;

namespace {

std::string Preferences() { return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Gimbalux"; }
fh::Image Small() { return Crop(SampleImage(), 100, 60, 96, 72); }

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a run left that the test compares: the recorded words, the memory
// dot a well drop fills, the web page, the saved preset, what was said.
struct Left {
    bool ok = false;
    std::string recorded, dot, map, page, preset, said;
    size_t peak = 0;
};

enum class Way { load, drop, well, webPage, save };

struct HostileSidecars : ::testing::Test {
    std::unique_ptr<fh::Plugin> plugin = LoadDapplix();
    const std::string folder = Scratch("hostile-sidecars");
    const std::string preset = folder + "/look.m9w";
    const std::string page = Scratch("hostile-sidecars-page/page.html");

    // A fresh folder with the preset, and `sidecar` beside it (none: empty).
    void Prepare(const std::vector<uint8_t>& sidecar) {
        fs::remove_all(Preferences());
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::remove_all(fs::path(page).parent_path());
        fs::create_directories(fs::path(page).parent_path());
        webpagetest::DapplixFiles files;
        files.WritePreset(preset, 3, 7, 2);
        if (!sidecar.empty())
            std::ofstream(folder + "/._look.m9w", std::ios::binary)
                .write(reinterpret_cast<const char*>(sidecar.data()), std::streamsize(sidecar.size()));
    }

    Left Run(Way way) {
        std::string script;
        switch (way) {
            case Way::load: script = "click 8\nanswer-open " + preset + "\n"; break;
            case Way::drop: script = "drop-files 232 232 " + preset + "\n"; break;
            case Way::well: script = "drop-files 86 547 - " + preset + "\n"; break;
            case Way::webPage: script = "click 150\nanswer-open " + folder + "\nanswer-save " + page + "\n"; break;
            case Way::save: script = "drag-slider 15 44\nclick 6\nanswer-save " + preset + "\nalert ok\n"; break;
        }
        testsupport::FakeOpener opener(Scratch("hostile-sidecars-opener"), testsupport::FakeOpener::kSucceeds);
        testing::internal::CaptureStderr();
        allocationpeak::Reset();
        DialogRun r = RunDialog(*plugin, Small(), "hostile-sidecar.txt", script + "click 1\n");
        Left left;
        left.peak = allocationpeak::PeakAboveStart();
        left.said = testing::internal::GetCapturedStderr();
        left.ok = r.result.ok && r.result.liveBuffers == 0 && r.result.liveHandles == 0;
        if (r.host->recorded())
            for (const fh::DescriptorItem& item : *r.host->recorded())
                left.recorded += std::to_string(item.key) + "=" + std::to_string(item.value) + " ";
        left.dot = Slurp(Preferences() + "/Dapplix memory dot 1.m9w");
        left.map = Slurp(Preferences() + "/Dapplix memdot map 3");
        left.page = Slurp(page);
        left.preset = Slurp(preset);
        return left;
    }
};

TEST_F(HostileSidecars, EachWayEndsAsWithoutTheSidecarWithinAFewTimesItsSize) {
    const struct {
        Way way;
        const char* name;
    } ways[] = {{Way::load, "Load"}, {Way::drop, "drop on the dialog"}, {Way::well, "drop on the well"},
                {Way::webPage, "web page"}, {Way::save, "Save"}};
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        Prepare({});
        const Left clean = Run(w.way);
        ASSERT_TRUE(clean.ok) << clean.said;
        // The way reached the preset: its words, its dot, its page, the save.
        if (w.way == Way::well) {
            EXPECT_FALSE(clean.dot.empty());
        }
        if (w.way == Way::webPage) {
            EXPECT_NE(clean.page.find("look"), std::string::npos);
        }
        for (const craftedsidecars::Case& k : craftedsidecars::HostileSidecars(0x48713153)) {
            SCOPED_TRACE(k.what);
            Prepare(k.bytes);
            const Left hostile = Run(w.way);
            EXPECT_TRUE(hostile.ok) << hostile.said;
            EXPECT_EQ(hostile.recorded, clean.recorded);
            EXPECT_TRUE(hostile.dot == clean.dot);
            // The well kept the dot: a sidecar costs only the icon.
            EXPECT_TRUE(hostile.map == clean.map);
            EXPECT_TRUE(hostile.page == clean.page);
            EXPECT_TRUE(hostile.preset == clean.preset);
            EXPECT_LE(hostile.peak, clean.peak + 4 * k.bytes.size()) << hostile.peak << " after " << clean.peak;
            const std::string sidecar = Slurp(folder + "/._look.m9w");
            if (w.way != Way::save) {
                // Looked at only: nothing said, the sidecar left as it was.
                EXPECT_EQ(hostile.said, clean.said);
                EXPECT_TRUE(sidecar == std::string(k.bytes.begin(), k.bytes.end()));
                continue;
            }
            // The preset is saved without its icon, and the user is told why.
            EXPECT_NE(hostile.said.find("\"look.m9w\" has no custom icon; the file itself is as it was."),
                      std::string::npos)
                << hostile.said;
            EXPECT_NE(hostile.said.find("Its icon file \"._look.m9w\" is damaged; no icon was written into it."),
                      std::string::npos)
                << hostile.said;
            // A sidecar damaged as a whole holds nothing worth keeping: the
            // preset's type replaced it. A readable sidecar keeps its fork.
            AppleDoubleInfo info;
            ASSERT_EQ(ReadAppleDouble(preset, &info), 0);
            ResourceFile fork;
            const bool forkOnly = std::string(k.what).find("references") != std::string::npos;
            EXPECT_EQ(ParseResourceFork(info.resourceFork.data(), info.resourceFork.size(), &fork), !forkOnly);
            AppleDoubleInfo given;
            ASSERT_EQ(ParseAppleDouble(k.bytes.data(), k.bytes.size(), &given), forkOnly);
            if (forkOnly) {
                EXPECT_TRUE(info.resourceFork == given.resourceFork);
            } else {
                EXPECT_LE(info.resourceFork.size(), 8u << 20);
            }
            EXPECT_TRUE(fork.resources.empty());
            EXPECT_EQ(std::string(info.finderInfo, info.finderInfo + 4), "Hq1S");
        }
    }
}

}  // namespace
