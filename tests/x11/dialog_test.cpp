// filterhost's dialog on an X display, driven by a person's pointer and keys
// (xdotool): the window shows what the toolkit draws, a drag, typing, Return
// and Escape end the run as the same actions scripted headless do, and a
// window closed or a display lost mid-dialog cancels with nothing written.
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/core/image.h"
#include "tests/ui/ui_support.h"
#include "tests/x11/x11_client.h"
#include "tests/x11/dapplix_run.h"
#include "tests/x11/x11_support.h"

namespace {

using x11_test::Picture;
using x11_test::ReadScreenshot;

// Where the Dapplix dialog's items are (its nib: x, y, width, height).
constexpr int kWeightSliderY = 46;      // slider 15 at 574,36,94,20
constexpr int kWeightBox[2] = {692, 46};  // box 20 at 672,36,40,20
constexpr int kGlue[2] = {711, 443};      // pop-up 9 at 574,432,274,22
constexpr int kLayer2Box[2] = {832, 46};  // box 32 at 812,36,40,20

void ExpectSameImage(const std::string& a, const std::string& b) {
    fh::Image x, y;
    ASSERT_TRUE(fh::ReadImage(a, x)) << a;
    ASSERT_TRUE(fh::ReadImage(b, y)) << b;
    EXPECT_EQ(x.width, y.width);
    EXPECT_EQ(x.channels, y.channels);
    EXPECT_TRUE(x.data == y.data) << a << " and " << b << " differ";
}

class DialogOnDisplayTest : public x11_test::DapplixRunTest {
protected:
    // The same actions scripted headless write the same words and image as
    // the run on screen did.
    void ExpectScriptedRunWritesTheSame(const std::string& name, const std::string& script, const RunFiles& screen) {
        const RunFiles r = NewRun(name);
        std::string said;
        ASSERT_EQ(Scripted(r, script, &said), 0) << said;
        EXPECT_EQ(x11_test::ReadFile(r.words), x11_test::ReadFile(screen.words));
        ExpectSameImage(screen.out, r.out);
    }
    static bool Exists(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0;
    }
};

// The value of one word in a recorded settings file ("0001": 74 → 74).
int WordValue(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"key\": \"" + key + "\"");
    if (at == std::string::npos) return -1;
    const size_t value = json.find("\"value\": ", at);
    return value == std::string::npos ? -1 : std::atoi(json.c_str() + value + 9);
}

TEST_F(DialogOnDisplayTest, ASliderDraggedAndOKClickedWriteWhatTheSameWordsScriptedWrite) {
    const RunFiles screen = NewRun("drag");
    x11_test::Child child = Start(screen, {});
    const unsigned long xid = WaitForWindow("Dapplix");
    ASSERT_NE(xid, 0u) << x11_test::ReadFile(screen.dir + "/host.err");
    const Picture opened = Settled(xid);
    ASSERT_EQ(opened.width, 1004);
    ASSERT_EQ(opened.height, 648);
    // Pressed on the track, dragged right in two moves, released.
    ASSERT_TRUE(Xdotool(At(xid, 607, kWeightSliderY) + " mousedown 1 " + At(xid, 625, kWeightSliderY) + " " +
                        At(xid, 640, kWeightSliderY) + " mouseup 1"));
    const Picture dragged = Settled(xid);
    EXPECT_FALSE(dragged.rgb == opened.rgb);
    ASSERT_TRUE(Answer(xid, "Dapplix", At(xid, x11_test::kDapplixOK[0], x11_test::kDapplixOK[1]) + " click 1"));
    EXPECT_EQ(child.Wait(), 0) << x11_test::ReadFile(screen.dir + "/host.err");
    ASSERT_TRUE(Exists(screen.out));

    // The toolkit's own picture of the window as it closed is what the X
    // server showed.
    const Picture own = ReadScreenshot(screen.shots + "/closed-01-xparams.png");
    EXPECT_EQ(own.width, dragged.width);
    EXPECT_EQ(own.height, dragged.height);
    EXPECT_TRUE(own.rgb == dragged.rgb) << "the window on the display differs from the toolkit's screenshot: "
                                        << DescribeDifference(own, dragged);

    // The drag moved layer 1's weight off its factory 33; a script dragging
    // it to the same value writes the same words and the same image.
    const std::string words = x11_test::ReadFile(screen.words);
    const int weight = WordValue(words, "0001");
    EXPECT_GT(weight, 33);
    EXPECT_LE(weight, 100);
    ExpectScriptedRunWritesTheSame("drag-scripted", "drag-slider 15 " + std::to_string(weight) + "\nclick 1\n",
                                   screen);
}

TEST_F(DialogOnDisplayTest, TypingIntoABoxThenReturnRunsThoseWordsAndEscapeCancels) {
    struct Case {
        const char* key;
        int status;
    };
    const Case cases[] = {{"Return", 0}, {"KP_Enter", 0}, {"Escape", 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        const RunFiles screen = NewRun(std::string("type-") + k.key);
        x11_test::Child child = Start(screen, {});
        const unsigned long xid = WaitForWindow("Dapplix");
        ASSERT_NE(xid, 0u) << x11_test::ReadFile(screen.dir + "/host.err");
        Settled(xid);
        ASSERT_TRUE(WaitForKeyboard(xid, "Dapplix"));
        // The click leaves the caret after "33".
        ASSERT_TRUE(Xdotool(At(xid, kWeightBox[0], kWeightBox[1]) + " click 1"));
        ASSERT_TRUE(Xdotool("key BackSpace BackSpace"));
        ASSERT_TRUE(Xdotool("type 57"));
        ASSERT_TRUE(Answer(xid, "Dapplix", std::string("key ") + k.key));
        const int status = child.Wait();
        const std::string said = x11_test::ReadFile(screen.dir + "/host.err");
        EXPECT_EQ(status, k.status) << said;
        EXPECT_EQ(said.find("buffers"), std::string::npos) << said;
        if (k.status != 0) {
            EXPECT_NE(said.find("cancelled; nothing written"), std::string::npos) << said;
            EXPECT_FALSE(Exists(screen.out));
            EXPECT_FALSE(Exists(screen.words));
            continue;
        }
        const std::string words = x11_test::ReadFile(screen.words);
        EXPECT_EQ(WordValue(words, "0001"), 57);
        ExpectScriptedRunWritesTheSame(std::string("type-scripted-") + k.key, "type 20 57\nclick 1\n", screen);
    }
}

TEST_F(DialogOnDisplayTest, UncoveredOrResizedTheDialogShowsItsPreviewAgain) {
    const RunFiles screen = NewRun("expose");
    x11_test::Child child = Start(screen, {});
    const unsigned long xid = WaitForWindow("Dapplix");
    ASSERT_NE(xid, 0u) << x11_test::ReadFile(screen.dir + "/host.err");
    const Picture before = Settled(xid);
    // Unmapped and mapped again the window's contents are gone from the
    // server (Xvfb keeps no backing store) until the dialog puts them back.
    const std::string win = std::to_string(xid);
    ASSERT_TRUE(Xdotool("windowunmap --sync " + win + " windowmap --sync " + win));
    const Picture after = Settled(xid);
    EXPECT_EQ(after.width, before.width);
    EXPECT_TRUE(after.rgb == before.rgb) << "the dialog did not repaint after it was uncovered";
    // The middle of the preview is the pattern, not the well's background.
    EXPECT_NE(after.At(232, 232), 0xFFFFFFu);
    EXPECT_NE(after.At(232, 232), 0xEEEEEEu);
    // Made larger, the whole window is drawn again: the zoom buttons under
    // the preview moved down with its bottom edge and look as before (the
    // preview's growth is file_dialog_test's).
    ASSERT_TRUE(Xdotool("windowsize --sync " + win + " 1200 800"));
    const Picture larger = Settled(xid);
    ASSERT_EQ(larger.width, 1200);
    ASSERT_EQ(larger.height, 800);
    for (int y = 458; y < 484; ++y)
        for (int x = 10; x < 130; ++x) ASSERT_EQ(larger.At(x, y + 152), before.At(x, y)) << x << "," << y;
    ASSERT_TRUE(Answer(xid, "Dapplix", At(xid, x11_test::kDapplixOK[0] + 196, x11_test::kDapplixOK[1] + 152) + " click 1"));
    EXPECT_EQ(child.Wait(), 0);
    const Picture closed = ReadScreenshot(screen.shots + "/closed-01-xparams.png");
    EXPECT_TRUE(closed.rgb == larger.rgb) << DescribeDifference(closed, larger);
}

TEST_F(DialogOnDisplayTest, ClosedByTheWindowManagerOrLostWithItsDisplayTheDialogCancelsAndWritesNothing) {
    enum Ending { kCloseBox, kServerGone };
    for (const Ending ending : {kCloseBox, kServerGone}) {
        SCOPED_TRACE(ending == kCloseBox ? "close box" : "server gone");
        const RunFiles screen = NewRun(ending == kCloseBox ? "closed" : "lost");
        x11_test::Child child = Start(screen, {});
        const unsigned long xid = WaitForWindow("Dapplix");
        ASSERT_NE(xid, 0u) << x11_test::ReadFile(screen.dir + "/host.err");
        Settled(xid);
        // A change first: it must not be written either.
        ASSERT_TRUE(Xdotool(At(xid, 640, kWeightSliderY) + " click 1"));
        Settled(xid);
        if (ending == kCloseBox) {
            ASSERT_TRUE(x11_test::SendCloseBox(display, xid));
        } else {
            StopServer();
        }
        const int status = child.Wait();
        const std::string said = x11_test::ReadFile(screen.dir + "/host.err");
        EXPECT_EQ(status, 1) << said;
        EXPECT_NE(said.find("cancelled; nothing written"), std::string::npos) << said;
        if (ending == kServerGone) {
            EXPECT_NE(said.find("Dapplix: the X display \"" + display + "\" went away; \"xparams\" cancelled"),
                      std::string::npos)
                << said;
        }
        // Zero live buffers: filterhost names any left behind.
        EXPECT_EQ(said.find("buffers"), std::string::npos) << said;
        EXPECT_FALSE(Exists(screen.out));
        EXPECT_FALSE(Exists(screen.words));
    }
}

// The text value of a recorded enumeration word ("GLUE": "GL03").
std::string EnumValue(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"key\": \"" + key + "\"");
    const size_t value = at == std::string::npos ? at : json.find("\"value\": \"", at);
    if (value == std::string::npos) return "";
    const size_t start = value + 10;
    return json.substr(start, json.find('"', start) - start);
}

// What a person does with the mouse and the keys on the dialog, each ended
// by Return or a click on OK; the same actions scripted headless write the
// same words and image.
TEST_F(DialogOnDisplayTest, MenusFieldsAndTheKeyboardOnScreenWriteWhatTheirScriptsWrite) {
    struct Step {
        enum Kind { kXdotool, kShell, kSettle, kToEntry5, kTabToOK } kind;
        std::string what;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;  // "@X,Y" in an xdotool step is a point of the window
        const char* script;
        const char* word;
        std::string value;  // as recorded: a number, or an enumeration's text
    };
    const std::string glue = "@" + std::to_string(kGlue[0]) + "," + std::to_string(kGlue[1]);
    const std::string box = "@" + std::to_string(kWeightBox[0]) + "," + std::to_string(kWeightBox[1]);
    const std::string box2 = "@" + std::to_string(kLayer2Box[0]) + "," + std::to_string(kLayer2Box[1]);
    const std::string ok = "@" + std::to_string(x11_test::kDapplixOK[0]) + "," + std::to_string(x11_test::kDapplixOK[1]);
    const Case cases[] = {
        {"glue pop-up opened by a click, chosen by Down, Down, Return",
         {{Step::kXdotool, glue + " click 1"}, {Step::kSettle, ""}, {Step::kXdotool, "key Down Down Return"},
          {Step::kSettle, ""}, {Step::kXdotool, ok + " click 1"}},
         "choose 9 3\nclick 1\n", "GLUE", "GL03"},
        {"glue pop-up pressed, dragged four rows down and released",
         {{Step::kXdotool, glue + " mousedown 1"}, {Step::kSettle, ""},
          {Step::kToEntry5, ""}, {Step::kXdotool, "mouseup 1"},
          {Step::kSettle, ""}, {Step::kXdotool, ok + " click 1"}},
         "choose 9 5\nclick 1\n", "GLUE", "GL05"},
        {"a click selects the box's value (offered as the primary selection) and typing replaces it",
         {{Step::kXdotool, box + " click 1"}, {Step::kShell, "test \"$(xclip -o -selection primary)\" = 33"},
          {Step::kXdotool, "type 57"}, {Step::kXdotool, "key Return"}},
         "type 20 57\nclick 1\n", "0001", "57"},
        {"copied from one box, pasted into another",
         {{Step::kXdotool, box2 + " click 1"}, {Step::kXdotool, "key ctrl+c"},
          {Step::kShell, "test \"$(xclip -o -selection clipboard)\" = 71"}, {Step::kXdotool, box + " click 1"},
          {Step::kXdotool, "key ctrl+v"}, {Step::kSettle, ""}, {Step::kXdotool, "key Return"}},
         "click 32\nkey ctrl-c\nclick 20\nkey ctrl-v\nclick 1\n", "0001", "71"},
        {"pasted from another program",
         {{Step::kShell, "printf 64 | xclip -selection clipboard"}, {Step::kXdotool, box + " click 1"},
          {Step::kXdotool, "key ctrl+v"}, {Step::kSettle, ""}, {Step::kXdotool, "key Return"}},
         "type 20 64\nclick 1\n", "0001", "64"},
        {"bytes that are not text pasted: the digit among them counts",
         {{Step::kShell, "printf '\\377\\3764' | xclip -selection clipboard -t UTF8_STRING"},
          {Step::kXdotool, box + " click 1"}, {Step::kXdotool, "key ctrl+v"}, {Step::kSettle, ""},
          {Step::kXdotool, "key Return"}},
         "type 20 4\nclick 1\n", "0001", "4"},
        {"10 MB offered in pieces are not pasted",
         {{Step::kShell, "head -c 10485760 /dev/zero | tr '\\0' 9 | xclip -selection clipboard"},
          {Step::kXdotool, box + " click 1"}, {Step::kXdotool, "key ctrl+v"}, {Step::kSettle, ""},
          {Step::kXdotool, "key Return"}},
         "click 1\n", "0001", "33"},
        {"Shift+Tab reaches OK, its focus ring shows, and Space presses it",
         {{Step::kTabToOK, ""}, {Step::kXdotool, "key space"}}, "click 1\n", "0001", "33"},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const RunFiles screen = NewRun("person-" + std::to_string(++n));
        x11_test::Child child = Start(screen, {});
        const unsigned long xid = WaitForWindow("Dapplix");
        ASSERT_NE(xid, 0u) << x11_test::ReadFile(screen.dir + "/host.err");
        Settled(xid);
        ASSERT_TRUE(WaitForKeyboard(xid, "Dapplix"));
        for (const Step& step : k.steps) {
            if (step.kind == Step::kSettle) {
                Settled(xid);
                continue;
            }
            if (step.kind == Step::kToEntry5) {
                // The open menu's fifth row: 20-point rows below a 4-point
                // margin, in the menu's own window.
                const std::string id = x11_test::Trimmed(
                    x11_test::Output("xdotool search --onlyvisible --name '^menu$' 2>/dev/null"));
                ASSERT_FALSE(id.empty()) << "no menu on the display";
                const std::string menu = id.substr(0, id.find('\n'));
                ASSERT_TRUE(Xdotool("mousemove --window " + menu + " 60 80 mousemove --window " + menu + " 60 94"));
                continue;
            }
            if (step.kind == Step::kTabToOK) {
                // Shift+Tab (from the end of the reading order) until OK shows
                // the ring: white inside its blue face.
                bool reached = false;
                for (int tabs = 0; tabs < 40 && !reached; ++tabs) {
                    ASSERT_TRUE(Xdotool("key shift+Tab"));
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                    const Picture p = Capture(xid);
                    reached = p.width > 0 && p.At(x11_test::kDapplixOK[0] - 44, x11_test::kDapplixOK[1]) == 0xFFFFFFu;
                }
                EXPECT_TRUE(reached) << "Tab never reached OK";
                continue;
            }
            if (step.kind == Step::kShell) {
                int status = 0;
                x11_test::Output("(" + step.what + ") >/dev/null 2>&1", &status);
                EXPECT_EQ(status, 0) << step.what;
                continue;
            }
            // "@X,Y" becomes a move to that point of the window.
            std::string args;
            std::istringstream words(step.what);
            for (std::string word; words >> word;) {
                if (word[0] == '@') {
                    const size_t comma = word.find(',');
                    args += At(xid, std::stoi(word.substr(1, comma - 1)), std::stoi(word.substr(comma + 1))) + " ";
                } else {
                    args += word + " ";
                }
            }
            // The last step answers the dialog: again until it is gone.
            if (&step == &k.steps.back())
                ASSERT_TRUE(Answer(xid, "Dapplix", args));
            else
                ASSERT_TRUE(Xdotool(args)) << args;
        }
        const int status = child.Wait();
        const std::string said = x11_test::ReadFile(screen.dir + "/host.err");
        ASSERT_EQ(status, 0) << said;
        const std::string words = x11_test::ReadFile(screen.words);
        const std::string got = std::string(k.word) == "GLUE" ? EnumValue(words, k.word)
                                                             : std::to_string(WordValue(words, k.word));
        EXPECT_EQ(got, k.value);
        ExpectScriptedRunWritesTheSame("person-scripted-" + std::to_string(n), k.script, screen);
    }
}

TEST_F(DialogOnDisplayTest, ADisplayLostWhileAMenuIsOpenCancelsAndWritesNothing) {
    const RunFiles screen = NewRun("menu-lost");
    x11_test::Child child = Start(screen, {});
    const unsigned long xid = WaitForWindow("Dapplix");
    ASSERT_NE(xid, 0u) << x11_test::ReadFile(screen.dir + "/host.err");
    Settled(xid);
    // A click leaves the menu open: an override-redirect window of its own.
    ASSERT_TRUE(Xdotool(At(xid, kGlue[0], kGlue[1]) + " click 1"));
    Settled(xid);
    const std::string menus =
        x11_test::Trimmed(x11_test::Output("xdotool search --onlyvisible --name '^menu$' 2>/dev/null"));
    ASSERT_FALSE(menus.empty());
    const std::string info = x11_test::Output("xwininfo -id " + menus.substr(0, menus.find('\n')) + " 2>&1");
    EXPECT_NE(info.find("Override Redirect State: yes"), std::string::npos) << info;
    StopServer();
    EXPECT_EQ(child.Wait(), 1);
    const std::string said = x11_test::ReadFile(screen.dir + "/host.err");
    EXPECT_NE(said.find("cancelled; nothing written"), std::string::npos) << said;
    EXPECT_EQ(said.find("buffers"), std::string::npos) << said;
    EXPECT_FALSE(Exists(screen.out));
    EXPECT_FALSE(Exists(screen.words));
}

}  // namespace
