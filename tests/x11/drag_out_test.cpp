// Dragging out of a running dialog to other programs over XDND, on a private
// X server with a person's pointer (xdotool). The receivers are small
// programs of their own (python3-xlib): a file manager speaking the Direct
// Save protocol gets the file in the folder it names, a program that takes
// only text/uri-list gets a link to the file made in the private temporary
// folder, and a drag let go where nothing takes it is a click.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/ui/ui_support.h"
#include "tests/x11/x11_client.h"
#include "tests/x11/x11_support.h"

namespace {

// Where the Dapplix dialog's items are (its nib: x, y, width, height).
constexpr int kLayered[2] = {232, 608};  // drag button 117 at 190,596,84,24
constexpr int kWell[2] = {86, 547};      // well 119 at 26,11 (96 x 96) in group 120 at 12,488
constexpr int kDot1[2] = {30, 506};      // dot 122 (12 x 12) at 12,12 in the group
constexpr int kOK[2] = {946, 622};       // button 1 at 900,610,92,24

class DragOutTest : public x11_test::XvfbTest {
protected:
    using XvfbTest::Answer;
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (x11_test::Output("/usr/bin/python3 -c 'import Xlib, psd_tools' 2>&1") != "")
            GTEST_SKIP() << "python3-xlib or python3-psd-tools is not installed";
        SuppressFontconfigLeaks();
    }

    struct Run {
        std::string dir, home, temporary, out;
        x11_test::Child host;
        unsigned long xid = 0;
    };
    // Dapplix's dialog over the sample photograph, with its own Preferences
    // and temporary folder.
    void Start(Run& r, const std::string& name) {
        r.dir = scratch + "/" + name;
        r.home = r.dir + "/home";
        r.temporary = r.dir + "/tmp";
        std::system(("rm -rf '" + r.dir + "' && mkdir -p '" + r.home + "/.config' '" + r.temporary + "' '" + r.dir +
                     "/into'")
                        .c_str());
        r.out = r.dir + "/out.png";
        r.host = x11_test::Spawn({"env", "HOME=" + r.home, "XDG_CONFIG_HOME=" + r.home + "/.config",
                                  "TMPDIR=" + r.temporary, FILTERHOST_EXE, "--plugin", Dapplix_PLUGIN, "--dialog",
                                  std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png", r.out},
                                 r.dir + "/host.out", r.dir + "/host.err");
        ASSERT_GT(r.host.pid, 0);
        r.xid = WaitForWindow("Dapplix");
        ASSERT_NE(r.xid, 0u) << x11_test::ReadFile(r.dir + "/host.err");
    }
    void Finish(Run& r) {
        ASSERT_TRUE(Answer(r.xid, "Dapplix", At(r.xid, kOK[0], kOK[1]) + " click 1"));
        EXPECT_EQ(r.host.Wait(), 0) << x11_test::ReadFile(r.dir + "/host.err");
    }

    // A drop target beside the dialog: "xds FOLDER", the same on another
    // host ("xds-remote"), or "uri"; its window.
    struct Target {
        x11_test::Child child;
        std::string said;
        unsigned long xid = 0;
    };
    void StartTarget(Target& t, const Run& r, const std::string& mode) {
        t.said = r.dir + "/target.out";
        std::vector<std::string> args{"/usr/bin/python3", ui_test::SourcePath("tests/tools/xdnd_target.py")};
        if (mode == "xds")
            args.insert(args.end(), {"xds", r.dir + "/into"});
        else if (mode == "xds-remote")
            args.insert(args.end(), {"xds", r.dir + "/into", "otherhost"});
        else
            args.push_back("uri");
        // Right of the dialog (1004 points wide), on the 1600-point screen.
        args.insert(args.end(), {"1250", "300"});
        t.child = x11_test::Spawn(args, t.said, r.dir + "/target.err");
        ASSERT_GT(t.child.pid, 0);
        for (int i = 0; i < 100 && !t.xid; ++i) {
            const std::string line = x11_test::ReadFile(t.said);
            if (line.rfind("ready ", 0) == 0) t.xid = std::stoul(line.substr(6));
            else std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_NE(t.xid, 0u) << x11_test::ReadFile(r.dir + "/target.err");
        const std::string geometry = x11_test::Output("xdotool getwindowgeometry --shell " + std::to_string(r.xid));
        const size_t x = geometry.find("X="), w = geometry.find("WIDTH=");
        ASSERT_TRUE(x != std::string::npos && w != std::string::npos) << geometry;
        ASSERT_LT(std::atoi(geometry.c_str() + x + 2) + std::atoi(geometry.c_str() + w + 6), 1250)
            << "the dialog covers the target: " << geometry;
    }
    // What the target said after the drop (its first line after "ready").
    std::string Answer(Target& t) {
        EXPECT_EQ(t.child.Wait(), 0);
        const std::string all = x11_test::ReadFile(t.said);
        const size_t line = all.find('\n');
        return x11_test::Trimmed(line == std::string::npos ? std::string() : all.substr(line + 1));
    }

    std::string At(unsigned long xid, int x, int y) {
        return "mousemove --window " + std::to_string(xid) + " " + std::to_string(x) + " " + std::to_string(y);
    }
    // Pressed at x, y of the dialog, moved past the drag threshold, carried
    // to the window (at its 150, 150) and let go there; paced as a hand is.
    bool DragTo(const Run& r, int x, int y, unsigned long window, int wx = 150, int wy = 150) {
        return Xdotool(At(r.xid, x, y) + " sleep 0.3 mousedown 1 sleep 0.2 " + At(r.xid, x + 12, y + 12) +
                       " sleep 0.3 " + At(window, wx - 10, wy - 10) + " sleep 0.3 " + At(window, wx, wy) +
                       " sleep 0.5 mouseup 1");
    }
    // The file's layered image as psd-tools reads it: "WIDTHxHEIGHT LAYERS".
    static std::string PSDSummary(const std::string& path) {
        return x11_test::Trimmed(x11_test::Output(
            "/usr/bin/python3 -c 'import sys; from psd_tools import PSDImage; p = PSDImage.open(sys.argv[1]); "
            "print(\"%dx%d %d\" % (p.width, p.height, len(list(p))))' '" +
            path + "' 2>&1"));
    }
    static bool IsRegularFile(const std::string& path) {
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    // The sample photograph's size, as the layered image must have it.
    static std::string SampleSize() {
        return x11_test::Trimmed(x11_test::Output(
            "/usr/bin/python3 -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]); "
            "print(\"%dx%d\" % i.size)' '" +
            std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png'"));
    }
};

// "file:///a%20b" as "/a b".
std::string PathOfURI(const std::string& uri) {
    std::string path;
    if (uri.rfind("file://", 0) != 0) return path;
    for (size_t i = 7; i < uri.size(); ++i) {
        if (uri[i] == '%' && i + 2 < uri.size()) {
            path.push_back(char(std::stoi(uri.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            path.push_back(uri[i]);
        }
    }
    return path;
}

TEST_F(DragOutTest, TheLayeredImageGoesIntoTheFolderADirectSaveTargetNamesOrAsALinkToAPrivateTemporaryFile) {
    const std::string size = SampleSize();
    ASSERT_NE(size.find('x'), std::string::npos) << size;
    for (const char* mode : {"xds", "uri", "xds-remote"}) {
        SCOPED_TRACE(mode);
        Run r;
        Start(r, std::string("layered-") + mode);
        Target t;
        StartTarget(t, r, mode);
        ASSERT_TRUE(DragTo(r, kLayered[0], kLayered[1], t.xid));
        const std::string answer = Answer(t);
        std::string file;
        if (std::string(mode) == "xds-remote") {
            // A folder on another machine is no folder here: nothing is
            // written, into the folder's path here or anywhere else.
            EXPECT_EQ(answer, "xds F Dapplix image.psd") << x11_test::ReadFile(r.dir + "/host.err");
            EXPECT_EQ(x11_test::Output("find '" + r.dir + "' -name '*.psd'"), "");
            Finish(r);
            continue;
        }
        if (std::string(mode) == "xds") {
            // The target named its folder; the file arrived there under the
            // name the drag promised.
            EXPECT_EQ(answer, "xds S Dapplix image.psd") << x11_test::ReadFile(r.dir + "/host.err");
            file = r.dir + "/into/Dapplix image.psd";
        } else {
            ASSERT_EQ(answer.rfind("uri file://", 0), 0u) << answer;
            file = PathOfURI(answer.substr(4));
            // In this run's private temporary folder, and nowhere near the
            // other target's folder.
            EXPECT_EQ(file.rfind(r.temporary + "/", 0), 0u) << file;
            EXPECT_EQ(file.substr(file.rfind('/') + 1), "Dapplix image.psd");
            EXPECT_EQ(x11_test::Output("ls -A '" + r.dir + "/into'"), "");
        }
        EXPECT_TRUE(IsRegularFile(file)) << file;
        // The full-size result with its layers, read by psd-tools.
        const std::string summary = PSDSummary(file);
        EXPECT_EQ(summary.substr(0, summary.find(' ')), size) << summary;
        EXPECT_GE(std::atoi(summary.c_str() + summary.find(' ') + 1), 1) << summary;
        std::system(("cp '" + file + "' '" + std::string(TEST_ARTIFACTS_DIR) + "/dapplix-dragged-out-" + mode +
                     ".psd'")
                        .c_str());
        Finish(r);
    }
}

TEST_F(DragOutTest, AMemoryDotGoesIntoTheFolderADirectSaveTargetNamesAsACopyOfItsFile) {
    Run r;
    Start(r, "dot");
    // Dot 1 keeps the opening settings; resting on it shows it in the well.
    ASSERT_TRUE(Xdotool(At(r.xid, kDot1[0], kDot1[1]) + " sleep 0.5 click 1 sleep 0.5 " +
                        At(r.xid, kDot1[0] + 1, kDot1[1]) + " sleep 0.5"));
    Target t;
    StartTarget(t, r, "xds");
    ASSERT_TRUE(DragTo(r, kWell[0], kWell[1], t.xid));
    EXPECT_EQ(Answer(t), "xds S Dapplix settings.m9w") << x11_test::ReadFile(r.dir + "/host.err");
    const std::string file = r.dir + "/into/Dapplix settings.m9w";
    ASSERT_TRUE(IsRegularFile(file)) << file;
    // Byte for byte the dot's own file.
    const std::string dot = x11_test::ReadFile(r.home + "/.config/Gimbalux/Dapplix memory dot 1.m9w");
    ASSERT_FALSE(dot.empty());
    EXPECT_TRUE(x11_test::ReadFile(file) == dot);
    Finish(r);
}

TEST_F(DragOutTest, LetGoWhereNothingTakesItTheDragIsAClick) {
    // The button's click opens its save dialog. Let go over the bare screen
    // (no program there takes drops), or back on the button itself.
    struct Case {
        const char* where;
        std::string moves;
    };
    const Case cases[] = {
        {"over the bare screen", "mousemove 1400 1100 sleep 0.3 mousemove 1410 1110"},
        {"back on the button", "sleep 0.3"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.where);
        Run r;
        Start(r, "nowhere");
        // Moved 20 points right: past the threshold, still on the button.
        ASSERT_TRUE(Xdotool(At(r.xid, kLayered[0], kLayered[1]) + " sleep 0.3 mousedown 1 sleep 0.2 " +
                            At(r.xid, kLayered[0] + 20, kLayered[1]) + " sleep 0.3 " + k.moves +
                            " sleep 0.5 mouseup 1"));
        const unsigned long save = WaitForWindow("Dapplix: Save");
        EXPECT_NE(save, 0u) << "no save dialog came: " << x11_test::ReadFile(r.dir + "/host.err");
        if (save) {
            ASSERT_TRUE(Answer(save, "Dapplix: Save", "key Escape"));
            // Gone before the dialog's OK is clicked.
            for (int i = 0; i < 100 && x11_test::XWindowExists(display, save); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_FALSE(x11_test::XWindowExists(display, save));
        }
        Finish(r);
    }
}


// A dot dragged to a Direct Save target whose folder holds a damaged "._" of
// the promised name: the target has its answer at once, while the person
// has not yet read the alert that comes after; the dot's copy is there
// without its icon, and the "._" is not this run's to remove.
TEST_F(DragOutTest, ADotBesideADamagedSidecarIsAnsweredFirstAndThenSaidToHaveNoIcon) {
    Run r;
    Start(r, "dot-damaged-sidecar");
    // An AppleDouble header whose one entry, the resource fork, reaches
    // past the file's end.
    const std::string sidecar = std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(16, '\0') +
                                std::string("\x00\x01\x00\x00\x00\x02\x00\x00\x00\x26\x00\x00\x03\xE8", 14) +
                                std::string(20, '\xEE');
    const std::string sidecarPath = r.dir + "/into/._Dapplix settings.m9w";
    {
        std::ofstream(sidecarPath, std::ios::binary) << sidecar;
    }
    ASSERT_TRUE(Xdotool(At(r.xid, kDot1[0], kDot1[1]) + " sleep 0.5 click 1 sleep 0.5 " +
                        At(r.xid, kDot1[0] + 1, kDot1[1]) + " sleep 0.5"));
    Target t;
    StartTarget(t, r, "xds");
    ASSERT_TRUE(DragTo(r, kWell[0], kWell[1], t.xid));
    // Answered while the alert is yet to be read (the target gives up after
    // 60 s, and nobody closes the alert before the answer came).
    EXPECT_EQ(Answer(t), "xds S Dapplix settings.m9w") << x11_test::ReadFile(r.dir + "/host.err");
    const unsigned long alert = WaitForWindow("Dapplix alert");
    ASSERT_NE(alert, 0u) << x11_test::ReadFile(r.dir + "/host.err");
    std::system(("import -display " + display + " -window root '" + std::string(TEST_ARTIFACTS_DIR) +
                 "/dapplix-dot-damaged-sidecar-alert.png' 2>/dev/null")
                    .c_str());
    ASSERT_TRUE(
        Answer(alert, "Dapplix alert", "mousemove --window " + std::to_string(alert) + " 400 100 sleep 0.3 key Return"));
    const std::string file = r.dir + "/into/Dapplix settings.m9w";
    ASSERT_TRUE(IsRegularFile(file)) << file;
    EXPECT_TRUE(x11_test::ReadFile(file) ==
                x11_test::ReadFile(r.home + "/.config/Gimbalux/Dapplix memory dot 1.m9w"));
    EXPECT_TRUE(x11_test::ReadFile(sidecarPath) == sidecar);
    Finish(r);
}

}  // namespace
