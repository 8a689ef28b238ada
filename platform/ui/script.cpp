// Script files of user actions (see input.h) and the screenshot folder.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/files/regular_file.h"
#include "platform/ui/internal.h"

namespace {

// Typed text key by key: a character's bytes (UTF-8) go in one key.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> out;
    for (char ch : text) {
        // A continuation byte (10xxxxxx) joins the key before it only when that key began with a
        // non-ASCII byte; otherwise it becomes a key of its own. For example, "é!" as bytes C3 A9
        // 21 gives the keys "\xC3\xA9" and "!". Empty text gives no keys.
        if ((uint8_t(ch) & 0xC0) == 0x80 && !out.empty() && (uint8_t(out.back()[0]) & 0x80))
            out.back().push_back(ch);
        else
            out.emplace_back(1, ch);
    }
    return out;
}

// A loaded script file: its inputs, or nothing once it has failed.
class FileScript : public UIInputSource {
public:
    explicit FileScript(std::string path) : path_(std::move(path)) {}
    // Once the script has failed it reports no input, even though inputs parsed before the failure
    // are still queued, so nothing more is played.
    bool Peek(UIInput& out) override { return !failed_ && script_.Peek(out); }
    void Pop() override { script_.Pop(); }
    // Only the first failure is printed and marks the script failed; later calls return at once,
    // so one run reports one cause.
    void Fail(int32_t line, const std::string& why) {
        if (failed_) return;
        failed_ = true;
        // Line 0 is the file as a whole.
        if (line > 0)
            std::fprintf(stderr, "ui script %s:%d: %s\n", path_.c_str(), int(line), why.c_str());
        else
            std::fprintf(stderr, "ui script %s: %s\n", path_.c_str(), why.c_str());
    }
    // UIParseScript fills this queue in place; the source then plays it through Peek and Pop.
    UIScript& script() { return script_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    UIScript script_;
    bool failed_ = false;
};

// Far beyond any script a person writes.
constexpr size_t kMaxScriptBytes = size_t(4) << 20;

// The loaded script and the key it was loaded for (the path, a newline, then GIMBALUX_UI_RUN's
// value). The same object is handed back for as long as that key is unchanged.
std::unique_ptr<FileScript> gFileScript;
std::string gFileScriptKey;
// Numbers the screenshots of closing windows. It counts up for the whole process and is never
// reset.
int32_t gShotCounter = 0;

// Strips spaces, tabs and carriage returns from both ends; a line of only those gives "". For
// example, "  a b\r" gives "a b", with the inner space kept.
std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The whole word must be a base-10 integer within the 16-bit signed range, so the later int16_t
// casts lose nothing. "", "12x" and "40000" all fail.
bool ParseInteger(const std::string& s, int32_t* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (*end || errno || v < -32768 || v > 32767) return false;
    *out = int32_t(v);
    return true;
}

// Accepts what strtod reads, such as "1.5" or "2e1", when it is finite and from 0 to 86400
// seconds. NaN fails the isfinite test, and a trailing character fails the *end test.
bool ParseSeconds(const std::string& s, double* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (*end || !std::isfinite(v) || v < 0 || v > 86400) return false;
    *out = v;
    return true;
}

// A shot's name becomes one file name: no folders, nothing hidden, and
// short enough for any folder's names.
constexpr size_t kLongestShotName = 100;

// A leading '.' is refused, which rules out hidden files and "." and "..". '/' is not in the
// allowed set, so a name can never reach another folder.
bool ValidShotName(const std::string& name) {
    if (name.empty() || name.size() > kLongestShotName || name[0] == '.') return false;
    for (char c : name)
        if (!(std::isalnum(uint8_t(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

// Any other word answers 0, and that 0 stops the scan of modifier words at the end of a line.
uint32_t ModifierOfWord(const std::string& w) {
    if (w == "option") return optionKey;
    if (w == "control") return controlKey;
    if (w == "shift") return shiftKey;
    if (w == "command") return cmdKey;
    return 0;
}

// Fields other than kind, item and line keep UIInput's defaults.
UIInput Input(UIInput::Kind kind, int32_t item, int32_t line) {
    UIInput in;
    in.kind = kind;
    in.item = item;
    in.line = line;
    return in;
}

}  // namespace

// Parses the script line by line and appends the inputs to out. On the first bad line it returns
// false, with error set to "N: why", where N is the line number, and the inputs from earlier lines
// stay in out. UIEnvironmentScript reads N back from that text.
bool UIParseScript(const std::string& text, UIScript& out, std::string* error) {
    std::istringstream lines(text);
    std::string raw;
    int32_t line = 0;
    // Returns false so each check can end with `return fail(...)`. It reads the current line
    // number when called.
    auto fail = [&](const std::string& why) {
        if (error) *error = std::to_string(line) + ": " + why;
        return false;
    };
    // A press on the item, a move past the drag threshold and the release,
    // with where the drop lands queued first.
    auto DragOutOf = [&](int32_t item, std::function<void()> landing) {
        // The kCall goes first so the drop answer is already queued when the press starts the
        // drag. The 12-point offset is meant to carry the move past the drag threshold, and the
        // release reuses the same offset.
        UIInput in = Input(UIInput::kCall, 0, line);
        in.call = std::move(landing);
        out.Add(in);
        out.Add(Input(UIInput::kMouseDown, item, line));
        in = Input(UIInput::kMouseDrag, item, line);
        in.dx = in.dy = 12;
        out.Add(in);
        in.kind = UIInput::kMouseUp;
        out.Add(in);
    };
    // The counter goes up for every line, blank and comment lines too, so reported numbers match
    // the file's own lines.
    while (std::getline(lines, raw)) {
        ++line;
        // A NUL would silently cut a word (a path, a typed text) short.
        if (raw.find('\0') != std::string::npos) return fail("a NUL byte is in the line");
        const std::string s = Trimmed(raw);
        if (s.empty() || s[0] == '#') continue;
        std::istringstream words(s);
        std::string verb;
        words >> verb;
        std::vector<std::string> args;
        // Arguments are split on whitespace. Verbs whose text may hold spaces (keys, type, append,
        // the answers) read the trimmed line s again instead.
        for (std::string w; words >> w;) args.push_back(w);
        int32_t item = 0;
        // An item is a positive integer in the first word; needItem turns its absence into an
        // error for verbs that need one.
        const bool hasItem = !args.empty() && ParseInteger(args[0], &item) && item > 0;
        auto needItem = [&]() { return hasItem ? true : fail("'" + verb + "' needs an item number"); };
        if (verb == "click" || verb == "move" || verb == "press" || verb == "drag-to" || verb == "double-click") {
            if (!needItem()) return false;
            // Modifier words close the line.
            uint32_t modifiers = 0;
            // Modifier words are peeled off the end, always leaving at least the item. For
            // example, "click 3 5 6 shift command" leaves the arguments 3 5 6, with shift and
            // command set.
            while (args.size() > 1) {
                const uint32_t bit = ModifierOfWord(args.back());
                if (!bit) break;
                modifiers |= bit;
                args.pop_back();
            }
            int32_t dx = 0, dy = 0;
            // What remains must be the item alone, or the item followed by DX and DY.
            if (args.size() != 1 && (args.size() != 3 || !ParseInteger(args[1], &dx) || !ParseInteger(args[2], &dy)))
                return fail("'" + verb + "' takes an item, an optional offset DX DY and modifier words");
            const bool pressing = verb == "click" || verb == "press" || verb == "double-click";
            UIInput in = Input(pressing ? UIInput::kMouseDown : verb == "drag-to" ? UIInput::kMouseDrag
                                                                                  : UIInput::kMouseMove,
                               item, line);
            in.dx = int16_t(dx);
            in.dy = int16_t(dy);
            in.modifiers = modifiers;
            // A double-click makes two press-and-release pairs. Move and drag-to make one input of
            // their own kind, and press makes a single down.
            for (int times = verb == "double-click" ? 2 : 1; times > 0; --times) {
                // Sets the kind back to down on the second pass, after the first pass changed it
                // to up.
                in.kind = pressing ? UIInput::kMouseDown : in.kind;
                out.Add(in);
                if (verb == "click" || verb == "double-click") {
                    in.kind = UIInput::kMouseUp;
                    out.Add(in);
                }
            }
        } else if (verb == "release") {
            // This up carries no item; atPointer lets it land wherever the earlier inputs left the
            // pointer.
            if (!args.empty()) return fail("'release' takes nothing: the button goes up where the pointer is");
            UIInput in = Input(UIInput::kMouseUp, 0, line);
            in.atPointer = true;
            out.Add(in);
        } else if (verb == "menu-move" || verb == "menu-click") {
            int32_t entry = 0;
            if (args.size() != 1 || !ParseInteger(args[0], &entry) || entry < 1)
                return fail("'" + verb + "' takes an entry number from 1");
            // Menu inputs name no item (0) and choose their target by the 1-based menuEntry
            // instead.
            UIInput in = Input(verb == "menu-move" ? UIInput::kMouseMove : UIInput::kMouseDown, 0, line);
            in.menuEntry = entry;
            out.Add(in);
            if (verb == "menu-click") {
                in.kind = UIInput::kMouseUp;
                out.Add(in);
            }
        } else if (verb == "keys") {
            // The rest of the line, key by key, to the focused control or
            // the open menu.
            const std::string typed = s.size() > verb.size() ? s.substr(verb.size() + 1) : "";
            // After "keys" and its single space, everything to the end of the line is typed, inner
            // spaces included.
            if (typed.empty()) return fail("'keys' takes text");
            // Item 0 means each character goes to whatever holds the focus when it is played.
            for (const std::string& ch : Characters(typed)) {
                UIInput in = Input(UIInput::kText, 0, line);
                in.text = ch;
                out.Add(in);
            }
        } else if (verb == "drag-slider") {
            int32_t value = 0;
            if (!needItem()) return false;
            if (args.size() != 2 || !ParseInteger(args[1], &value)) return fail("'drag-slider' takes an item and a value");
            // slide marks the steps of a slider drag: 1 on the press, 2 on the drag that carries
            // the target value. A plain release ends it.
            UIInput in = Input(UIInput::kMouseDown, item, line);
            in.slide = 1;
            out.Add(in);
            in = Input(UIInput::kMouseDrag, item, line);
            in.slide = 2;
            in.value = value;
            out.Add(in);
            out.Add(Input(UIInput::kMouseUp, item, line));
        } else if (verb == "type" || verb == "append") {
            if (!needItem()) return false;
            // The text is the rest of the line after the item number.
            const size_t at = s.find(args[0], verb.size());
            const std::string typed = args.size() > 1 ? Trimmed(s.substr(at + args[0].size())) : "";
            // The click on the field comes first to focus it. "type" then clears the field;
            // "append" presses End so the text goes after what is already there. With no text,
            // "type" only clears.
            out.Add(Input(UIInput::kMouseDown, item, line));
            out.Add(Input(UIInput::kMouseUp, item, line));
            if (verb == "type") {
                out.Add(Input(UIInput::kClearText, item, line));
            } else {
                UIInput end = Input(UIInput::kCall, 0, line);
                end.call = []() { UIPressKey(kUIKeyEnd, 0); };
                out.Add(end);
            }
            for (const std::string& ch : Characters(typed)) {
                UIInput in = Input(UIInput::kText, item, line);
                in.text = ch;
                out.Add(in);
            }
        } else if (verb == "choose") {
            int32_t entry = 0;
            if (!needItem()) return false;
            if (args.size() != 2 || !ParseInteger(args[1], &entry) || entry < 1)
                return fail("'choose' takes an item and an entry number from 1");
            // The entry number is checked only for being at least 1; whether the item has that
            // entry is left to playback.
            UIInput in = Input(UIInput::kChoose, item, line);
            in.choice = entry;
            out.Add(in);
        } else if (verb == "pan") {
            int32_t dx = 0, dy = 0;
            if (!needItem()) return false;
            if (args.size() != 3 || !ParseInteger(args[1], &dx) || !ParseInteger(args[2], &dy))
                return fail("'pan' takes an item and DX DY");
            // The pan drags in two steps, first halfway and then to the full offset; the halving
            // truncates, so DX 5 drags to 2 and then to 5.
            out.Add(Input(UIInput::kMouseDown, item, line));
            UIInput in = Input(UIInput::kMouseDrag, item, line);
            in.dx = int16_t(dx / 2);
            in.dy = int16_t(dy / 2);
            out.Add(in);
            in.dx = int16_t(dx);
            in.dy = int16_t(dy);
            out.Add(in);
            in.kind = UIInput::kMouseUp;
            out.Add(in);
        } else if (verb == "key") {
            // Keys that move or act rather than type, each paired with the modifiers it is pressed
            // with.
            static const std::map<std::string, std::pair<UIKey, uint32_t>> keys = {
                {"return", {kUIKeyReturn, 0}},       {"escape", {kUIKeyEscape, 0}},
                {"tab", {kUIKeyTab, 0}},             {"shift-tab", {kUIKeyTab, shiftKey}},
                {"left", {kUIKeyLeft, 0}},           {"right", {kUIKeyRight, 0}},
                {"up", {kUIKeyUp, 0}},               {"down", {kUIKeyDown, 0}},
                {"home", {kUIKeyHome, 0}},           {"end", {kUIKeyEnd, 0}},
                {"delete", {kUIKeyDelete, 0}},       {"page-up", {kUIKeyPageUp, 0}},
                {"page-down", {kUIKeyPageDown, 0}},  {"shift-left", {kUIKeyLeft, shiftKey}},
                {"shift-right", {kUIKeyRight, shiftKey}}, {"shift-home", {kUIKeyHome, shiftKey}},
                {"shift-end", {kUIKeyEnd, shiftKey}}};
            // Keys that type: space, backspace and the control-letter commands.
            static const std::map<std::string, std::pair<std::string, uint32_t>> typing = {
                {"space", {" ", 0}},          {"backspace", {"\b", 0}},       {"ctrl-a", {"a", controlKey}},
                {"ctrl-c", {"c", controlKey}}, {"ctrl-x", {"x", controlKey}}, {"ctrl-v", {"v", controlKey}}};
            // Typing keys are checked first and become text inputs carrying their modifiers. For
            // example, ctrl-c becomes the text "c" with controlKey.
            if (const auto t = args.size() == 1 ? typing.find(args[0]) : typing.end(); t != typing.end()) {
                UIInput in = Input(UIInput::kText, 0, line);
                in.text = t->second.first;
                in.modifiers = t->second.second;
                out.Add(in);
                continue;
            }
            const auto k = args.size() == 1 ? keys.find(args[0]) : keys.end();
            if (k == keys.end())
                return fail("'key' takes one of return, escape, tab, shift-tab, space, left, right, up, down, home, "
                            "end, page-up, page-down, delete, backspace, shift-left, shift-right, shift-home, "
                            "shift-end, ctrl-a, ctrl-c, ctrl-x, ctrl-v");
            // Other keys are not queued as text: the lambda presses the key through UIPressKey
            // when the input is played.
            UIInput in = Input(UIInput::kCall, 0, line);
            const UIKey key = k->second.first;
            const uint32_t modifiers = k->second.second;
            in.call = [key, modifiers]() { UIPressKey(key, modifiers); };
            out.Add(in);
        } else if (verb == "drop-files") {
            int32_t x = 0, y = 0;
            // X and Y are offsets in the front window's content; the remaining words, at least
            // one, are the paths, so a path cannot hold a space.
            if (args.size() < 3 || !ParseInteger(args[0], &x) || !ParseInteger(args[1], &y))
                return fail("'drop-files' takes X Y in the front window and one or more paths");
            const std::vector<std::string> paths(args.begin() + 2, args.end());
            UIInput in = Input(UIInput::kCall, 0, line);
            // The window is looked up at play time, not parse time. With no window the bounds stay
            // zero, so X and Y are taken as global.
            in.call = [x, y, paths]() {
                WindowRef w = GetFrontModalWindow();
                if (!w) w = FrontNonFloatingWindow();
                Rect bounds{};
                if (w) GetWindowBounds(w, kWindowContentRgn, &bounds);
                std::vector<const char*> list;
                // "-" is an item that carries no file.
                for (const std::string& p : paths) list.push_back(p == "-" ? nullptr : p.c_str());
                UIDropFiles(Point{int16_t(bounds.top + y), int16_t(bounds.left + x)}, list.data(),
                            int32_t(list.size()));
            };
            out.Add(in);
        } else if (verb == "drag-out") {
            if (!needItem()) return false;
            // The folder is one word, so a folder path with spaces cannot be given here.
            if (args.size() != 2) return fail("'drag-out' takes an item and a folder");
            const std::string folder = args[1];
            DragOutOf(item, [folder]() { UIPushDropAnswerToFolder(folder.c_str()); });
        } else if (verb == "drag-nowhere") {
            if (!needItem()) return false;
            if (args.size() != 1) return fail("'drag-nowhere' takes an item");
            DragOutOf(item, []() { UIPushDropAnswerNowhere(); });
        } else if (verb == "pick-color") {
            // The answer the next colour picker gets.
            int32_t rgb[3] = {};
            // A cancel sends the colour black with confirm false.
            const bool cancel = args.size() == 1 && args[0] == "cancel";
            if (!cancel) {
                if (args.size() != 3) return fail("'pick-color' takes R G B (0 to 65535) or cancel");
                for (int i = 0; i < 3; ++i) {
                    char* end = nullptr;
                    // The range check alone bounds each value, so the uint16_t casts below are
                    // exact.
                    const long v = std::strtol(args[size_t(i)].c_str(), &end, 10);
                    if (*end || v < 0 || v > 65535) return fail("'pick-color' takes R G B (0 to 65535) or cancel");
                    rgb[i] = int32_t(v);
                }
            }
            UIInput in = Input(UIInput::kCall, 0, line);
            const RGBColor colour{uint16_t(rgb[0]), uint16_t(rgb[1]), uint16_t(rgb[2])};
            in.call = [cancel, colour]() { UIPushColorPickerAnswer(!cancel, colour); };
            out.Add(in);
        } else if (verb == "wait") {
            double seconds = 0;
            // The wait's length is checked here; it is stored as a kWait input, and the toolkit
            // header says scripted waits move the virtual clock.
            if (args.size() != 1 || !ParseSeconds(args[0], &seconds)) return fail("'wait' takes seconds (0 to 86400)");
            UIInput in = Input(UIInput::kWait, 0, line);
            in.seconds = seconds;
            out.Add(in);
        } else if (verb == "answer-open" || verb == "answer-save" || verb == "answer-cancel") {
            // The path is the rest of the line: it may hold spaces.
            const std::string path = Trimmed(s.substr(verb.size()));
            // answer-cancel must have no path, and the others must have one. "answer-open /tmp/my
            // file.png" keeps the space inside the path.
            if ((verb == "answer-cancel") != path.empty())
                return fail(verb == "answer-cancel" ? "'answer-cancel' takes nothing" : "'" + verb + "' takes a path");
            UIInput in = Input(UIInput::kAnswer, 0, line);
            in.choice = verb == "answer-open" ? kUIAnswerOpen : verb == "answer-save" ? kUIAnswerSave : kUIAnswerCancel;
            in.text = path;
            out.Add(in);
        } else if (verb == "alert") {
            // The alert in front: `default` presses its default button,
            // `cancel` its cancel button, `ok` its first button (OK, or
            // Replace where a save asks first; Cancel is the default there).
            if (args.size() != 1 || (args[0] != "default" && args[0] != "cancel" && args[0] != "ok"))
                return fail("'alert' takes default, cancel or ok");
            UIInput in = Input(UIInput::kCall, 0, line);
            // Marks this line as one that answers an alert, so a pending alert waits for it
            // instead of taking its default answer.
            in.speaksToAlerts = true;
            const std::string which = args[0];
            // Never the dialog's own OK or Cancel in its place.
            in.call = [line, which]() {
                WindowRef w = GetFrontModalWindow();
                if (!w || w->kind != kAlertWindowKind)
                    UIFailScriptLine(line, "no alert is open for 'alert " + which + "'");
                else if (which == "ok")
                    PressAlertFirstButton(w);
                else
                    UIPressKey(which == "default" ? kUIKeyReturn : kUIKeyEscape, 0);
            };
            out.Add(in);
        } else if (verb == "resize") {
            int32_t width = 0, height = 0;
            if (args.size() != 2 || !ParseInteger(args[0], &width) || !ParseInteger(args[1], &height) || width < 1 ||
                height < 1)
                return fail("'resize' takes a width and a height");
            UIInput in = Input(UIInput::kCall, 0, line);
            // Only a resizable front window is resized; for any other window, or no window, the
            // line does nothing, and nothing reports it.
            in.call = [width, height]() {
                WindowRef w = GetFrontModalWindow();
                if (!w) w = FrontNonFloatingWindow();
                uint32_t attributes = 0;
                if (w && GetWindowAttributes(w, &attributes) == noErr && (attributes & kWindowResizableAttribute))
                    UIResizeWindowStep(w, width, height);
            };
            in.resizeStep = true;
            out.Add(in);
        } else if (verb == "shot") {
            // A name that is too long gets a message with both lengths before the general check.
            // For example, 120 characters reports "120 characters; at most 100".
            if (args.size() == 1 && args[0].size() > kLongestShotName)
                return fail("the shot name is too long (" + std::to_string(args[0].size()) + " characters; at most " +
                            std::to_string(kLongestShotName) + ")");
            if (args.size() != 1 || !ValidShotName(args[0]))
                return fail("'shot' takes one name of letters, digits, '-', '_' and '.'");
            const std::string name = args[0];
            UIInput in = Input(UIInput::kCall, 0, line);
            in.speaksToAlerts = true;
            // The window is chosen at play time; with no window the shot is skipped without a
            // message.
            in.call = [name]() {
                WindowRef w = GetFrontModalWindow();
                if (!w) w = FrontNonFloatingWindow();
                if (w) UIWriteScreenshot(w, name);
            };
            out.Add(in);
        } else {
            return fail("unknown action '" + verb + "'");
        }
    }
    return true;
}

// Hands back the same source while both variables stay the same. A change to either builds a new
// script from the file, with a fresh failure state. Unsetting the path turns the virtual clock
// off, but only if a script was loaded.
UIInputSource* UIEnvironmentScript() {
    const char* path = std::getenv("GIMBALUX_UI_SCRIPT");
    if (!path || !*path) {
        // A script's clock ends with it: a run without one is on the wall clock.
        if (gFileScript) UIUseVirtualClock(false);
        gFileScript.reset();
        gFileScriptKey.clear();
        return nullptr;
    }
    const char* run = std::getenv("GIMBALUX_UI_RUN");
    const std::string key = std::string(path) + '\n' + (run ? run : "");
    if (gFileScript && key == gFileScriptKey) return gFileScript.get();
    gFileScriptKey = key;
    // The new script is kept even when loading fails, so its Peek reports no input and the failure
    // is printed once.
    gFileScript = std::make_unique<FileScript>(path);
    // A script's waits are on the virtual clock: the same script gives the
    // same timer firings on any machine.
    UIUseVirtualClock(true);
    // Never waits on a pipe nor reads a device without end.
    std::string text, why;
    if (!ReadRegularFile(path, kMaxScriptBytes, &text, &why)) {
        gFileScript->Fail(0, "cannot be read: " + why);
        return gFileScript.get();
    }
    if (!UIParseScript(text, gFileScript->script(), &why)) {
        const int32_t line = std::atoi(why.c_str());
        gFileScript->Fail(line, why.substr(why.find(": ") + 2));
    }
    return gFileScript.get();
}

// Does nothing when no file script is loaded.
void UIFailScriptLine(int32_t line, const std::string& why) {
    if (gFileScript) gFileScript->Fail(line, why);
}

// An unset or empty GIMBALUX_SCREENSHOTS turns screenshots off, and UIWriteScreenshot then returns
// at once.
const char* UIScreenshotFolder() {
    const char* folder = std::getenv("GIMBALUX_SCREENSHOTS");
    return folder && *folder ? folder : nullptr;
}

namespace {

// The run's own files, as the host names them (FileIdentity, by spaces):
// also those it has not made yet.
bool IsRunsOwnFile(const std::string& path) {
    // Both the list and the identity are padded with spaces so that only whole entries match: the
    // identity "ab" does not match "xab". An empty identity, or no list, never matches.
    const char* kept = std::getenv("GIMBALUX_SCREENSHOTS_KEEP");
    const std::string id = FileIdentity(path);
    if (!kept || id.empty()) return false;
    const std::string list = std::string(" ") + kept + " ";
    return list.find(" " + id + " ") != std::string::npos;
}

}  // namespace

void UIWriteScreenshot(WindowRef w, const std::string& name) {
    const char* folder = UIScreenshotFolder();
    if (!w || !folder) return;
    struct stat st {};
    // The folder must already exist; it is not created.
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "screenshots: %s is not a folder\n", folder);
        return;
    }
    const std::string path = std::string(folder) + "/" + name + ".png";
    // A shot named after the image being filtered (or its mask, its script)
    // would destroy it.
    if (IsRunsOwnFile(path)) {
        std::fprintf(stderr, "screenshots: %s is one of the run's own files; not replaced\n", path.c_str());
        return;
    }
    // With no menu open, or when the window is itself the menu, the window is written alone.
    WindowRef menu = OpenMenuWindow();
    if (!menu || menu == w) {
        if (UIWriteWindowPNG(w, path.c_str()) != noErr)
            std::fprintf(stderr, "screenshots: %s not written\n", path.c_str());
        return;
    }
    // An open menu is part of the picture: the window with the menu over it,
    // on a plain desktop as large as both need.
    UIRenderWindow(w);
    UIRenderWindow(menu);
    const Rect a = w->bounds, b = menu->bounds;
    const int32_t left = std::min(a.left, b.left), top = std::min(a.top, b.top);
    // The canvas covers both windows, plus 4 points right and below the menu for its shadow. For
    // example, a window at 0,0 to 200,100 and a menu at 150,50 to 250,130 give a canvas of 254 by
    // 134.
    const int32_t right = std::max(a.right, int16_t(b.right + 4)), bottom = std::max(a.bottom, int16_t(b.bottom + 4));
    cairo_surface_t* shot = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, bottom - top);
    cairo_t* cr = cairo_create(shot);
    // This blue-grey fills the canvas wherever neither window covers it.
    cairo_set_source_rgb(cr, 0.45, 0.50, 0.56);
    cairo_paint(cr);
    cairo_set_source_surface(cr, w->surface, a.left - left, a.top - top);
    cairo_paint(cr);
    // A soft shadow under the menu.
    for (int i = 4; i >= 1; --i) {
        cairo_rectangle(cr, b.left - left + i - 1, b.top - top + i + 1, b.right - b.left, b.bottom - b.top);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.06);
        cairo_fill(cr);
    }
    cairo_set_source_surface(cr, menu->surface, b.left - left, b.top - top);
    cairo_paint(cr);
    // The context is destroyed before the surface is written; the surface is destroyed afterwards,
    // whether or not writing succeeded.
    cairo_destroy(cr);
    if (UIWriteSurfacePNG(shot, path.c_str()) != noErr)
        std::fprintf(stderr, "screenshots: %s not written\n", path.c_str());
    cairo_surface_destroy(shot);
}

// Called as a visible window goes: its last look, numbered in closing order.
void ScreenshotClosingWindow(WindowRef w) {
    // Invisible windows, menus and runs without a screenshot folder are skipped before the counter
    // moves, so the numbers stay consecutive.
    if (!w || !w->visible || w->kind == kMenuWindowKind || !UIScreenshotFolder()) return;
    std::string name = w->name;
    // Every character other than letters, digits, '-' and '_' becomes '-'. For example, the third
    // window to close, named "Save As", is written as closed-03-Save-As.png. Past 99 the number
    // simply grows to three digits.
    for (char& c : name)
        if (!(std::isalnum(uint8_t(c)) || c == '-' || c == '_')) c = '-';
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "closed-%02d-", int(++gShotCounter));
    UIWriteScreenshot(w, prefix + name);
}
