// Bundles and nib files: a small text format describing windows and their
// controls, one file per product plus one the framework shares.
//
//   # comment
//   menu NAME                      entries of a pop-up, one quoted line each
//     "first"
//   window "NAME" kind=alert|dialog|progress title="…" size=WxH [at=X,Y] [resizable]
//     TYPE id=N frame=X,Y,W,H [key=value …] [flag …]
//       (deeper indentation: controls inside the one above)
//
// TYPE is button, bevel, iconbutton, checkbox, slider, edittext, static,
// popup, progress, group or view (a custom view: class=ID, or =.SUFFIX for
// any registered class id ending so). Keys: sig='TWPP' (the control id's
// signature, the default), cmd='four' or cmd=none (the command; by default
// an item's number, blank-padded: '  15'), title, text, value, min, max,
// menu, class, ires, size (text size), align=left|center|right, sXYZ=X,Y,Z
// and sClr=R,G,B (creation parameters of custom views), vari=N (property
// 'Vari' of creator 'Tlwk'), bind=EDGE,… (the edges of the enclosing view
// the control follows as the window changes size, of left, top, right and
// bottom; left,top by default: bound left and right it grows, bound right
// alone it moves). Flags: default, cancel, hidden, inactive,
// disabled, bold, framed.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/ui/internal.h"

namespace {

// Holds the message of the last failure from any nib call, shared by every reference; GetNibError
// returns it, and each new failure overwrites it.
std::string gNibError;

// One control line with its type, its key=value pairs and bare flags, plus the controls indented
// beneath it; line is the source line where it was read.
struct ControlDef {
    std::string type;
    std::map<std::string, std::string> keys;
    std::set<std::string> flags;
    int32_t line = 0;
    std::vector<ControlDef> children;
};

// A window block whose keys stay raw strings, checked by ParseNib and converted again by
// CreateWindowFromNib; controls holds only the top-level controls.
struct WindowDef {
    std::string name;
    std::map<std::string, std::string> keys;
    std::set<std::string> flags;
    std::vector<ControlDef> controls;
    int32_t line = 0;
};

// Both maps are keyed by name; a second menu block with the same name replaces the first, while a
// repeated window name is a parse error.
struct NibFile {
    std::string path;
    std::map<std::string, WindowDef> windows;
    std::map<std::string, std::vector<std::string>> menus;
};

// Only these words may start a control line; TypeOf maps each but "view" to a built-in control
// type.
const std::set<std::string> kControlTypes = {"button", "bevel",  "iconbutton", "checkbox", "slider", "edittext",
                                             "static", "popup",  "progress",   "group",    "view"};
const std::set<std::string> kControlKeys = {"id",   "sig",  "frame", "cmd", "title", "text", "value", "min",
                                            "max",  "menu", "class", "ires", "size", "align", "sXYZ", "sClr",
                                            "vari", "bind"};
const std::set<std::string> kControlFlags = {"default", "cancel", "hidden", "inactive", "disabled", "bold", "framed"};
const std::set<std::string> kWindowKeys = {"kind", "title", "size", "at"};
const std::set<std::string> kWindowFlags = {"resizable"};

// A key is only recognised when letters, digits or underscores run straight into '=', so title="x"
// has key "title" while "=x" or a-b=c stay whole bare values.
struct Token {
    std::string key;    // empty for a bare word or string
    std::string value;
};

// Splits the text after the indentation into tokens, appending to out. A '#' ends the line only
// where a token would start, so in a#b it is kept. In double quotes a backslash escapes the next
// character and \n becomes a newline; single quotes take no escapes and must hold exactly four
// characters, as in sig='TWPP'. A bare value runs to the next space or tab.
bool Tokenize(const std::string& line, size_t from, std::vector<Token>& out, std::string& error) {
    size_t i = from;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        if (line[i] == '#') break;
        Token t;
        std::string* target = &t.value;
        // key=
        size_t j = i;
        while (j < line.size() && (std::isalnum(uint8_t(line[j])) || line[j] == '_')) ++j;
        if (j > i && j < line.size() && line[j] == '=') {
            t.key = line.substr(i, j - i);
            i = j + 1;
        }
        if (i < line.size() && (line[i] == '"' || line[i] == '\'')) {
            const char quote = line[i++];
            bool closed = false;
            while (i < line.size()) {
                char ch = line[i++];
                if (ch == quote) {
                    closed = true;
                    break;
                }
                if (ch == '\\' && quote == '"' && i < line.size()) {
                    ch = line[i++];
                    if (ch == 'n') ch = '\n';
                }
                target->push_back(ch);
            }
            if (!closed) {
                error = "unterminated quote";
                return false;
            }
            if (quote == '\'' && target->size() != 4) {
                error = "a four-character code needs four characters: '" + *target + "'";
                return false;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') target->push_back(line[i++]);
        }
        out.push_back(std::move(t));
    }
    return true;
}

// Despite the name, it reads each part as a double, so 10.5 is accepted. It fails on an empty part
// ("10,,20"), on trailing junk, or on a count other than count, so "400x300" with 'x' gives {400,
// 300}.
bool ParseInts(const std::string& s, char sep, std::vector<double>& out, size_t count) {
    out.clear();
    std::stringstream in(s);
    std::string part;
    while (std::getline(in, part, sep)) {
        char* end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        if (part.empty() || *end) return false;
        out.push_back(v);
    }
    return out.size() == count;
}

// The whole string must be consumed by a base-10 read, so "12" and "-3" pass but "12px" and "1.5"
// fail.
bool IsInteger(const std::string& s) {
    if (s.empty()) return false;
    char* end = nullptr;
    std::strtol(s.c_str(), &end, 10);
    return *end == '\0';
}

// Reports the first error in key-name order, since std::map iterates sorted, not in the order
// written. The comma expressions store the message and return false.
bool CheckControl(const ControlDef& c, std::string& error) {
    std::vector<double> v;
    for (const auto& [k, value] : c.keys) {
        if (!kControlKeys.count(k)) return error = "unknown key " + k, false;
        if ((k == "id" || k == "value" || k == "min" || k == "max" || k == "ires" || k == "vari") && !IsInteger(value))
            return error = k + " needs an integer", false;
        if (k == "frame" && !ParseInts(value, ',', v, 4)) return error = "frame needs X,Y,W,H", false;
        if ((k == "sXYZ" || k == "sClr") && !ParseInts(value, ',', v, 3)) return error = k + " needs three numbers", false;
        if (k == "cmd" && value != "none" && value.size() != 4) return error = "cmd needs four characters", false;
        if (k == "sig" && value.size() != 4) return error = "sig needs four characters", false;
        if (k == "align" && value != "left" && value != "center" && value != "right")
            return error = "align is left, center or right", false;
        if (k == "bind") {
            std::stringstream edges(value);
            std::string edge;
            while (std::getline(edges, edge, ','))
                if (edge != "left" && edge != "top" && edge != "right" && edge != "bottom")
                    return error = "bind lists edges: left, top, right, bottom", false;
        }
        // Class and menu are tied to their type here, so BuildControl can assume a class only on a
        // view and a menu only on a popup.
        if (k == "class" && c.type != "view") return error = "only a view has a class", false;
        if (k == "menu" && c.type != "popup") return error = "only a popup has a menu", false;
    }
    for (const std::string& f : c.flags)
        if (!kControlFlags.count(f)) return error = "unknown flag " + f, false;
    // FrameOf relies on this check; every stored control has a frame that parses as four numbers.
    if (!c.keys.count("frame")) return error = "a control needs a frame", false;
    return true;
}

// Reads the file line by line. An unindented line opens a menu or window block, and indented lines
// belong to the block last opened. Only spaces count as indentation. Any error stops the parse
// with "path:line: reason" in error, so nib may be left half filled.
bool ParseNib(const std::string& path, NibFile& nib, std::string& error) {
    std::ifstream in(path);
    if (!in) return error = path + ": cannot be read", false;
    nib.path = path;
    std::string line;
    int32_t number = 0;
    WindowDef* window = nullptr;
    std::vector<std::string>* menu = nullptr;
    // Holds the chain of open ancestors only. Siblings and anything deeper are popped before a
    // push, so growing a children vector never moves an element the stack still points to.
    std::vector<std::pair<size_t, ControlDef*>> stack;  // indentation, control
    auto fail = [&](const std::string& why) {
        error = path + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        size_t indent = 0;
        while (indent < line.size() && line[indent] == ' ') ++indent;
        if (indent == line.size() || line[indent] == '#') continue;
        std::vector<Token> tokens;
        std::string why;
        if (!Tokenize(line, indent, tokens, why)) return fail(why);
        if (tokens.empty()) continue;
        // A new block closes the previous one, so indented lines after it cannot land in the old
        // window or menu.
        if (indent == 0) {
            window = nullptr;
            menu = nullptr;
            stack.clear();
            const std::string& word = tokens[0].value;
            if (tokens.size() < 2 || !tokens[0].key.empty() || !tokens[1].key.empty())
                return fail("expected 'window \"NAME\"' or 'menu NAME'");
            if (word == "menu") {
                // A repeated menu name reuses the same entry and clear() empties it, so the later
                // block wins.
                menu = &nib.menus[tokens[1].value];
                menu->clear();
                continue;
            }
            if (word != "window") return fail("unknown block " + word);
            if (nib.windows.count(tokens[1].value)) return fail("window \"" + tokens[1].value + "\" twice");
            window = &nib.windows[tokens[1].value];
            window->name = tokens[1].value;
            window->line = number;
            for (size_t i = 2; i < tokens.size(); ++i) {
                const Token& t = tokens[i];
                if (t.key.empty()) {
                    if (!kWindowFlags.count(t.value)) return fail("unknown window flag " + t.value);
                    window->flags.insert(t.value);
                } else {
                    if (!kWindowKeys.count(t.key)) return fail("unknown window key " + t.key);
                    window->keys[t.key] = t.value;
                }
            }
            std::vector<double> v;
            // Size is mandatory and must parse as WxH; CreateWindowFromNib later reads it with
            // at() and no further check.
            if (!window->keys.count("size") || !ParseInts(window->keys["size"], 'x', v, 2))
                return fail("a window needs size=WxH");
            if (window->keys.count("at") && !ParseInts(window->keys["at"], ',', v, 2)) return fail("at needs X,Y");
            // A missing kind means dialog; only the spelling is checked here, since kind is mapped
            // to a window kind when the window is built.
            const std::string kind = window->keys.count("kind") ? window->keys["kind"] : "dialog";
            if (kind != "dialog" && kind != "alert" && kind != "progress") return fail("unknown window kind " + kind);
            continue;
        }
        if (menu) {
            if (tokens.size() != 1 || !tokens[0].key.empty()) return fail("a menu entry is one quoted string");
            menu->push_back(tokens[0].value);
            continue;
        }
        if (!window) return fail("a control outside a window");
        ControlDef c;
        c.type = tokens[0].value;
        c.line = number;
        if (!tokens[0].key.empty() || !kControlTypes.count(c.type)) return fail("unknown control type " + c.type);
        for (size_t i = 1; i < tokens.size(); ++i) {
            if (tokens[i].key.empty())
                c.flags.insert(tokens[i].value);
            else
                c.keys[tokens[i].key] = tokens[i].value;
        }
        if (!CheckControl(c, why)) return fail(why);
        while (!stack.empty() && stack.back().first >= indent) stack.pop_back();
        std::vector<ControlDef>& siblings = stack.empty() ? window->controls : stack.back().second->children;
        siblings.push_back(std::move(c));
        stack.emplace_back(indent, &siblings.back());
    }
    return true;
}

// Packs the first four bytes big-endian and pads short strings with spaces, so "  15" becomes
// 0x20203135 and "ok" becomes 'ok  '.
OSType CodeOf(const std::string& s) {
    OSType v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | uint8_t(i < s.size() ? s[i] : ' ');
    return v;
}

// Turns X,Y,W,H into a Rect of y, x, y+H and x+W, truncated to 16 bits. frame=20,10,80,24 gives
// {10, 20, 34, 100}.
Rect FrameOf(const ControlDef& c) {
    std::vector<double> v;
    ParseInts(c.keys.at("frame"), ',', v, 4);
    const int16_t x = int16_t(v[0]), y = int16_t(v[1]);
    return Rect{y, x, int16_t(y + int16_t(v[3])), int16_t(x + int16_t(v[2]))};
}

// Validation admits only the listed types, so the fall-through is reached by "view".
ControlType TypeOf(const std::string& t) {
    if (t == "button") return kPushButtonControl;
    if (t == "bevel") return kBevelButtonControl;
    if (t == "iconbutton") return kIconButtonControl;
    if (t == "checkbox") return kCheckBoxControl;
    if (t == "slider") return kSliderControl;
    if (t == "edittext") return kEditTextControl;
    if (t == "static") return kStaticTextControl;
    if (t == "popup") return kPopupButtonControl;
    if (t == "progress") return kProgressBarControl;
    if (t == "group") return kGroupBoxControl;
    return kCustomViewControl;
}

}  // namespace

struct OpaqueCFBundleRef {
    std::string folder;
    std::string name;
};

struct OpaqueIBNibRef {
    // Holds the product's nib first and the shared nib second. Lookups take the first match, so a
    // product's menu or window hides a shared one of the same name.
    std::vector<NibFile> files;  // the named nib first
    std::string bundleName;
    std::string bundleFolder;

    const std::vector<std::string>* Menu(const std::string& name) const {
        for (const NibFile& f : files) {
            auto it = f.menus.find(name);
            if (it != f.menus.end()) return &it->second;
        }
        return nullptr;
    }
};

namespace {

// Builds control d and then, recursively, its children under parent, in nib order. It stops at the
// first failure, and controls already added stay under their parent. The caller disposes the
// window in that case.
bool BuildControl(IBNibRef nib, ControlRef parent, const ControlDef& d, WindowRef w, std::string& error) {
    auto key = [&](const char* k) -> const std::string* {
        auto it = d.keys.find(k);
        return it == d.keys.end() ? nullptr : &it->second;
    };
    auto integer = [&](const char* k, int32_t fallback) {
        const std::string* v = key(k);
        return v ? int32_t(std::strtol(v->c_str(), nullptr, 10)) : fallback;
    };
    const Rect frame = FrameOf(d);
    const int32_t item = integer("id", 0);
    // Without sig, the id's signature defaults to 'TWPP'; item is the id key, or 0 when missing.
    const ControlID id{key("sig") ? CodeOf(*key("sig")) : FourCC("TWPP"), item};
    const ControlType type = TypeOf(d.type);
    uint32_t command = 0;
    // An explicit cmd wins, and "none" gives 0. Otherwise an item from 1 to 9999 on a control that
    // can be clicked gets its number right-aligned in four characters: id=15 formats as "  15".
    if (const std::string* cmd = key("cmd")) {
        command = *cmd == "none" ? 0 : CodeOf(*cmd);
    } else if (item > 0 && item <= 9999 && type != kStaticTextControl && type != kGroupBoxControl &&
               type != kProgressBarControl) {
        char four[8];
        std::snprintf(four, sizeof four, "%4d", int(item));
        command = CodeOf(four);
    }

    ControlRef c = nullptr;
    const std::string* cls = key("class");
    // A custom view is only made through its class when the class is registered, where "=.SUFFIX"
    // matches the first registered id ending that way. Otherwise the else branch makes a plain
    // control.
    if (type == kCustomViewControl && cls && FindRegisteredClass(cls->c_str())) {
        EventRef init = nullptr;
        // Creation parameters travel in this event; HIObjectCreate copies its parameters into its
        // own initialize event, so releasing it right after the call is fine.
        CreateEvent(kEventClassHIObject, kEventHIObjectInitialize, 0, &init);
        std::vector<double> v;
        if (const std::string* xyz = key("sXYZ")) {
            ParseInts(*xyz, ',', v, 3);
            const double d3[3] = {v[0], v[1], v[2]};
            SetEventParameter(init, FourCC("sXYZ"), FourCC("XYZt"), sizeof d3, d3);
        }
        if (const std::string* rgb = key("sClr")) {
            ParseInts(*rgb, ',', v, 3);
            // Each channel is truncated to 16 bits, so values are expected in 0 to 65535.
            const RGBColor colour{uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2])};
            SetEventParameter(init, FourCC("sClr"), FourCC("cRGB"), 6, &colour);
        }
        HIObjectRef view = nullptr;
        const OSStatus s = HIObjectCreate(cls->c_str(), init, &view);
        ReleaseEvent(init);
        if (s != noErr) return error = "view of class " + *cls + " failed: " + std::to_string(s), false;
        // Id and command are set only after creation, so the class's construct and initialize
        // handlers run before the view has them.
        view->id = id;
        view->command = command;
        HIViewAddSubview(parent, view, &frame);
        c = view;
    } else {
        // A view whose class is not registered is a plain pane.
        c = UICreateControl(parent, type, &frame, id, command);
        // A nib's fields hold numbers: a click into one takes its whole value.
        if (type == kEditTextControl) c->selectsAllOnClick = true;
    }
    // Range limits go in before menu entries and value, so the value is set on a control whose
    // limits and entries are already in place.
    if (const std::string* t = key("min")) SetControl32BitMinimum(c, std::atoi(t->c_str()));
    if (const std::string* t = key("max")) SetControl32BitMaximum(c, std::atoi(t->c_str()));
    if (const std::string* m = key("menu")) {
        const std::vector<std::string>* entries = nib->Menu(*m);
        // The menu is looked up across all of the reference's files, product nib first; a missing
        // menu fails the whole window.
        if (!entries) return error = "no menu " + *m, false;
        std::vector<const char*> names;
        for (const std::string& e : *entries) names.push_back(e.c_str());
        SetPopupEntries(c, names.data(), int32_t(names.size()));
    }
    if (const std::string* t = key("value")) SetControl32BitValue(c, std::atoi(t->c_str()));
    if (const std::string* t = key("title")) c->title = *t;
    if (const std::string* t = key("text")) c->text = *t;
    if (const std::string* t = key("ires")) c->iconResourceID = int16_t(std::atoi(t->c_str()));
    if (const std::string* t = key("size")) c->textSize = std::atof(t->c_str());
    // Alignment is stored as 0 for left, 1 for center and 2 for right.
    if (const std::string* t = key("align")) c->align = *t == "center" ? 1 : *t == "right" ? 2 : 0;
    if (const std::string* t = key("vari")) {
        const int32_t v = std::atoi(t->c_str());
        SetControlProperty(c, FourCC("Tlwk"), FourCC("Vari"), sizeof v, &v);
    }
    // CheckControl admits only the four edge names, so the last branch of the chain means bottom.
    // The edges are OR-ed into one mask that replaces the control's bindings.
    if (const std::string* t = key("bind")) {
        uint8_t bindings = 0;
        std::stringstream edges(*t);
        std::string edge;
        while (std::getline(edges, edge, ','))
            bindings |= edge == "left" ? kUIBindLeft : edge == "top" ? kUIBindTop : edge == "right" ? kUIBindRight : kUIBindBottom;
        c->bindings = bindings;
    }
    // Bold and framed are always assigned, while the other flags only clear a state. With several
    // controls flagged default or cancel, the last one built wins.
    c->bold = d.flags.count("bold") > 0;
    c->framed = d.flags.count("framed") > 0;
    if (d.flags.count("hidden")) c->visible = false;
    if (d.flags.count("inactive")) c->active = false;
    if (d.flags.count("disabled")) c->enabled = false;
    if (d.flags.count("default")) w->defaultButton = c;
    if (d.flags.count("cancel")) w->cancelButton = c;
    for (const ControlDef& child : d.children)
        if (!BuildControl(nib, c, child, w, error)) return false;
    return true;
}

}  // namespace

// Fails with null unless folder is an existing directory. Trailing slashes are trimmed, keeping a
// lone "/", and the name is the last component without ".plugin": "/x/Foo.plugin/" gives folder
// "/x/Foo.plugin" and name "Foo". A component that is only ".plugin" keeps its full name.
CFBundleRef UICreateBundle(const char* folder) {
    struct stat st {};
    if (!folder || stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    auto* b = new OpaqueCFBundleRef;
    b->folder = folder;
    while (b->folder.size() > 1 && b->folder.back() == '/') b->folder.pop_back();
    std::string name = b->folder.substr(b->folder.find_last_of('/') + 1);
    const std::string suffix = ".plugin";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    b->name = name;
    return b;
}

void CFRelease(CFBundleRef bundle) { delete bundle; }
// The returned text lives as long as the bundle; a null bundle gives an empty string.
const char* GetBundleName(CFBundleRef bundle) { return bundle ? bundle->name.c_str() : ""; }

// Looks for folder/Resources/name.ext and succeeds only for an existing regular file. When out is
// null or capacity cannot hold the path and its terminator, it returns false without writing.
bool GetBundleResourcePath(CFBundleRef bundle, const char* name, const char* ext, char* out, size_t capacity) {
    if (!bundle || !name || !ext) return false;
    const std::string path = bundle->folder + "/Resources/" + name + "." + ext;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!out || path.size() + 1 > capacity) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// A reference made this way has no bundle name or folder, so its windows get empty ones. On
// failure *out stays null and GetNibError explains why.
OSStatus CreateNibReferenceFromFile(const char* path, IBNibRef* out) {
    if (!path || !out) return paramErr;
    *out = nullptr;
    NibFile f;
    if (!ParseNib(path, f, gNibError)) return errNibSyntax;
    auto* nib = new OpaqueIBNibRef;
    nib->files.push_back(std::move(f));
    *out = nib;
    return noErr;
}

OSStatus CreateNibReferenceWithCFBundle(CFBundleRef bundle, const char* name, IBNibRef* out) {
    if (!bundle || !name || !out) return paramErr;
    *out = nullptr;
    auto nib = std::make_unique<OpaqueIBNibRef>();
    nib->bundleName = bundle->name;
    nib->bundleFolder = bundle->folder;
    char path[4096];
    // Tries the named nib and then the shared one. Missing files are skipped, and the path test
    // keeps the shared nib from loading twice when name is the shared name. A syntax error in
    // either one discards the reference.
    for (const char* each : {name, kSharedNibName}) {
        if (!GetBundleResourcePath(bundle, each, "nib", path, sizeof path)) continue;
        if (!nib->files.empty() && nib->files.front().path == path) continue;
        NibFile f;
        if (!ParseNib(path, f, gNibError)) return errNibSyntax;
        nib->files.push_back(std::move(f));
    }
    if (nib->files.empty()) {
        gNibError = std::string("no nib \"") + name + "\" in " + bundle->folder;
        return fnfErr;
    }
    *out = nib.release();
    return noErr;
}

void DisposeNibReference(IBNibRef nib) { delete nib; }

// Takes the first window of that name in file order and builds it from its keys. Then it adds the
// controls in nib order, handing the nib reference down so popups can find menus in any of its
// files.
OSStatus CreateWindowFromNib(IBNibRef nib, const char* windowName, WindowRef* out) {
    if (!nib || !windowName || !out) return paramErr;
    *out = nullptr;
    const WindowDef* def = nullptr;
    for (const NibFile& f : nib->files) {
        auto it = f.windows.find(windowName);
        if (it != f.windows.end()) {
            def = &it->second;
            break;
        }
    }
    if (!def) {
        gNibError = std::string("no window \"") + windowName + "\"";
        return errNibWindowNotFound;
    }
    // Without at, the window sits at 100,100. size=400x300 gives bounds {100, 100, 400, 500}, that
    // is y, x, y+H and x+W.
    std::vector<double> size, at{100, 100};
    ParseInts(def->keys.at("size"), 'x', size, 2);
    if (def->keys.count("at")) ParseInts(def->keys.at("at"), ',', at, 2);
    const Rect bounds{int16_t(at[1]), int16_t(at[0]), int16_t(at[1] + size[1]), int16_t(at[0] + size[0])};
    const std::string kind = def->keys.count("kind") ? def->keys.at("kind") : "dialog";
    // A dialog, and a missing kind, both become a document window.
    const WindowKind k = kind == "alert" ? kAlertWindowKind : kind == "progress" ? kProgressWindowKind : kDocumentWindowKind;
    const std::string title = def->keys.count("title") ? def->keys.at("title") : "";
    WindowRef w = UICreateWindow(def->name.c_str(), title.c_str(), &bounds, k,
                                 def->flags.count("resizable") ? uint32_t(kWindowResizableAttribute) : 0u);
    w->bundleName = nib->bundleName;
    w->bundleFolder = nib->bundleFolder;
    std::string error;
    // Any control failure, including a missing menu or a failed view class, disposes the
    // half-built window and returns errNibSyntax with the window name prefixed to the message.
    for (const ControlDef& c : def->controls) {
        if (!BuildControl(nib, w->root, c, w, error)) {
            gNibError = std::string(windowName) + ": " + error;
            DisposeWindow(w);
            return errNibSyntax;
        }
    }
    *out = w;
    return noErr;
}

// Points into the shared message string, which the next failing call replaces.
const char* GetNibError() { return gNibError.c_str(); }
