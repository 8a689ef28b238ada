// Typing on an X display (xdotool, as a keyboard layout gives the
// characters): what lies beyond Latin-1 reaches the fields. A preset saved
// under such a name is written under it and the dialog shows it; a
// character Mac OS Roman lacks is refused at Save with the alert; a number
// box passes over such characters as it does letters. filterhost runs with
// no locale in its environment.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/x11/dapplix_run.h"
#include "tests/x11/x11_client.h"
#include "tests/x11/x11_support.h"

namespace {

using x11_test::Picture;

constexpr int kWeightBox[2] = {692, 46};  // box 20 at 672,36,40,20

// The value of one word in a recorded settings file.
int WordValue(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"key\": \"" + key + "\"");
    if (at == std::string::npos) return -1;
    const size_t value = json.find("\"value\": ", at);
    return value == std::string::npos ? -1 : std::atoi(json.c_str() + value + 9);
}

class TypingTest : public x11_test::DapplixRunTest {
protected:
    // What the tests type, on keys of its own, as the keyboard of a person
    // who types these has them.
    static constexpr const char* kOnTheLayout = "€…“”∑😀";
    static constexpr const char* kLocaleVariables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    void SetUp() override {
        for (const char* name : kLocaleVariables) {
            const char* v = std::getenv(name);
            saved.emplace_back(v ? v : "", v != nullptr);
            unsetenv(name);
        }
        DapplixRunTest::SetUp();
        ASSERT_TRUE(x11_test::PutOnKeyboard(display, kOnTheLayout, {"Multi_key", "dead_acute"}));
    }
    void TearDown() override {
        DapplixRunTest::TearDown();
        for (size_t i = 0; i < saved.size(); ++i)
            if (saved[i].second)
                setenv(kLocaleVariables[i], saved[i].first.c_str(), 1);
            else
                unsetenv(kLocaleVariables[i]);
    }
    // A person's keys on the window; xdotool reads its text as UTF-8 only
    // in a UTF-8 locale of its own.
    ::testing::AssertionResult Keys(unsigned long xid, const std::string& title, const std::vector<std::string>& act) {
        setenv("LC_ALL", "C.UTF-8", 1);
        ::testing::AssertionResult answered = Answer(xid, title, act);
        unsetenv("LC_ALL");
        return answered;
    }
    // Whatever the field held erased, the text typed, and Return.
    static std::string Erase(int keys) {
        std::string erase = "key";
        for (int i = 0; i < keys; ++i) erase += " BackSpace";
        return erase;
    }
    static std::vector<std::string> Typed(const std::string& text, int erase = 40) {
        return {Erase(erase), "type '" + text + "'", "key Return"};
    }
    // A run on the display, its dialog settled and the save dialog opened
    // and settled over it (0 for a window that did not come).
    struct SaveRun {
        x11_test::Child child;
        unsigned long dialog = 0, save = 0;
    };
    SaveRun StartWithSaveDialog(const RunFiles& r) {
        SaveRun run{Start(r, {})};
        run.dialog = SettledDialog(r);
        if (run.dialog != 0) run.save = OpenSaveDialog(run.dialog);
        if (run.save != 0) Settled(run.save);
        return run;
    }
    ::testing::AssertionResult PressOK(unsigned long dialog) {
        return Answer(dialog, "Dapplix", At(dialog, x11_test::kDapplixOK[0], x11_test::kDapplixOK[1]) + " click 1");
    }
    std::vector<std::pair<std::string, bool>> saved;
};

// Typed as the keyboard layout gives the characters, or composed (the
// compose key, a dead key), as a desktop's locale composes them.
TEST_F(TypingTest, ANameBeyondLatin1TypedIntoTheSaveDialogNamesThePresetAndTheDialogShowsIt) {
    struct Case {
        const char* run;
        std::string name;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"layout", "price €5 … “q” ∑", Typed("price €5 … “q” ∑")},
        {"composed", "€…é",
         {Erase(40), "key Multi_key equal e Multi_key period period dead_acute e", "key Return"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.run);
        const RunFiles screen = NewRun(k.run);
        SaveRun run = StartWithSaveDialog(screen);
        ASSERT_NE(run.save, 0u);
        ASSERT_TRUE(Keys(run.save, "Dapplix: Save", k.keys));
        EXPECT_TRUE(Gone(run.save));
        const std::string preset = screen.home + "/" + k.name + ".m9w";
        EXPECT_TRUE(Exists(preset)) << x11_test::Output("ls '" + screen.home + "'");
        ASSERT_TRUE(PressOK(run.dialog));
        ASSERT_EQ(run.child.Wait(), 0) << x11_test::ReadFile(screen.dir + "/host.err");
        // Saved by a script under the name as text, the preset is the same
        // file and the dialog under the preview shows the same name.
        const RunFiles r = NewRun(std::string(k.run) + "-scripted");
        std::string said;
        ASSERT_EQ(Scripted(r, "click 6\nanswer-save " + k.name + "\nclick 1\n", &said), 0) << said;
        ASSERT_TRUE(Exists(r.home + "/" + k.name + ".m9w")) << said;
        EXPECT_TRUE(x11_test::ReadFile(preset) == x11_test::ReadFile(r.home + "/" + k.name + ".m9w"))
            << "the presets saved on the display and by the script differ";
        const Picture shown = x11_test::ReadScreenshot(screen.shots + "/closed-02-xparams.png");
        const Picture scripted = x11_test::ReadScreenshot(r.shots + "/closed-02-xparams.png");
        EXPECT_GT(shown.width, 0);
        EXPECT_TRUE(shown.rgb == scripted.rgb) << x11_test::DescribeDifference(shown, scripted);
    }
}

// The emoji reaches the field; the name is refused as when it is pasted or
// scripted, and the save dialog stays for another.
TEST_F(TypingTest, ACharacterMacOSRomanLacksTypedIntoTheSaveNameIsRefusedWithTheAlert) {
    const std::string name = "a😀";
    const RunFiles screen = NewRun("emoji");
    SaveRun run = StartWithSaveDialog(screen);
    ASSERT_NE(run.save, 0u);
    ASSERT_TRUE(Keys(run.save, "Dapplix: Save", Typed(name)));
    const unsigned long alert = WaitForWindow("Dapplix alert");
    ASSERT_NE(alert, 0u) << x11_test::Output("ls '" + screen.home + "'");
    const Picture shown = Settled(alert);
    ASSERT_TRUE(Answer(alert, "Dapplix alert", "key Return"));
    EXPECT_TRUE(Gone(alert));
    EXPECT_TRUE(x11_test::XWindowExists(display, run.save));
    ASSERT_TRUE(Answer(run.save, "Dapplix: Save", "key Escape"));
    EXPECT_TRUE(Gone(run.save));
    ASSERT_TRUE(PressOK(run.dialog));
    ASSERT_EQ(run.child.Wait(), 0) << x11_test::ReadFile(screen.dir + "/host.err");
    EXPECT_EQ(x11_test::Trimmed(x11_test::Output("ls -A '" + screen.home + "'")), ".config");
    const RunFiles r = NewRun("emoji-scripted");
    std::string said;
    const std::string script =
        "click 6\ntype 1030 " + name + "\nkey return\nshot alert\nalert default\nanswer-cancel\nclick 1\n";
    ASSERT_EQ(Scripted(r, script, &said), 0) << said;
    const Picture scripted = x11_test::ReadScreenshot(r.shots + "/alert.png");
    EXPECT_GT(scripted.width, 0) << said;
    EXPECT_TRUE(shown.rgb == scripted.rgb) << x11_test::DescribeDifference(shown, scripted);
}

// "€1…5" reads as 15: the box keeps only what can be part of a number.
TEST_F(TypingTest, ANumberBoxPassesOverCharactersBeyondLatin1AsOverLetters) {
    const RunFiles screen = NewRun("box");
    x11_test::Child child = Start(screen, {});
    const unsigned long dialog = SettledDialog(screen);
    ASSERT_NE(dialog, 0u);
    ASSERT_TRUE(WaitForKeyboard(dialog, "Dapplix"));
    ASSERT_TRUE(Xdotool(At(dialog, kWeightBox[0], kWeightBox[1]) + " click 1"));
    ASSERT_TRUE(Keys(dialog, "Dapplix", Typed("€1…5", 4)));
    ASSERT_EQ(child.Wait(), 0) << x11_test::ReadFile(screen.dir + "/host.err");
    EXPECT_EQ(WordValue(x11_test::ReadFile(screen.words), "0001"), 15);
}

}  // namespace
