// The file chooser: open a file, choose a folder, or name a file to save.
// Two back-ends answer through UIRunFileChooser: answers queued by code
// (UIPushFileChooserAnswer), taken without a window; otherwise a modal
// window of this toolkit (a folder listing, a name field, a preview pane, OK
// and Cancel), driven by whatever input the loops read: a person at a real
// display, or a script whose answer-open, answer-save and answer-cancel
// lines fill it in and confirm it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/mac/picture.h"
#include "platform/ui/internal.h"

namespace {

constexpr int32_t kRows = 12;
constexpr int16_t kRowItem = 1001;  // rows 1001 … 1012
constexpr int16_t kUpItem = 1020, kPageUpItem = 1021, kPageDownItem = 1022;
constexpr int16_t kNameItem = 1030, kPaneItem = 1040, kMessageItem = 1050, kFolderItem = 1051;
constexpr OSType kSignature = FourCC("TWPP");
constexpr uint32_t kCommandOK = FourCC("ok  "), kCommandCancel = FourCC("not!");
constexpr uint32_t kCommandUp = FourCC("up  "), kCommandPageUp = FourCC("pgup"), kCommandPageDown = FourCC("pgdn");

uint32_t RowCommand(int32_t row) { return FourCC("rw00") + uint32_t(row / 10) * 256 + uint32_t(row % 10); }

std::deque<std::pair<bool, std::string>> gQueued;
std::string gLastFolder;

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StartFolder(const UIFileRequest& r) {
    if (r.folder && IsFolder(r.folder)) return r.folder;
    if (!gLastFolder.empty() && IsFolder(gLastFolder)) return gLastFolder;
    if (const char* home = std::getenv("HOME"); home && IsFolder(home)) return home;
    return ".";
}

struct Entry {
    std::string name;
    bool folder;
};

struct Chooser {
    const UIFileRequest* request = nullptr;
    WindowRef window = nullptr;
    std::string folder;
    std::vector<Entry> entries;
    int32_t first = 0;      // the entry in the first row
    int32_t selected = -1;  // the chosen entry, -1 none
    PicHandle picture = nullptr;
    bool confirmed = false;
    std::string answer;
    std::string typedName;  // save: the name as typed, apart from its folder
};

std::vector<Chooser*> gOpen;  // innermost last

ControlRef Item(Chooser* c, int16_t item) {
    ControlRef found = nullptr;
    const ControlID id{kSignature, item};
    GetControlByID(c->window, &id, &found);
    return found;
}

// Hidden names (and with them the AppleDouble sidecars) are never listed.
void ReadFolder(Chooser* c) {
    c->entries.clear();
    c->first = 0;
    c->selected = -1;
    DIR* d = opendir(c->folder.c_str());
    if (!d) return;
    std::vector<Entry> folders, files;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        const std::string path = Join(c->folder, name);
        if (IsFolder(path)) {
            folders.push_back({name, true});
        } else if (c->request->kind == kChooseFileToOpen && IsRegularFile(path)) {
            if (!c->request->listed || c->request->listed(path.c_str(), c->request->context)) files.push_back({name, false});
        }
    }
    closedir(d);
    auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    c->entries = folders;
    c->entries.insert(c->entries.end(), files.begin(), files.end());
}

void ShowPicture(Chooser* c, PicHandle picture) {
    if (c->picture) KillPicture(c->picture);
    c->picture = picture;
    if (ControlRef pane = Item(c, kPaneItem)) {
        ControlButtonContentInfo content{};
        content.contentType = picture ? kControlContentPictHandle : kControlContentTextOnly;
        content.u.picture = picture;
        SetControlData(pane, 0, kControlBevelButtonContentTag, sizeof content, &content);
        Draw1Control(pane);
    }
}

void ShowListing(Chooser* c) {
    if (ControlRef f = Item(c, kFolderItem)) SetControlTitleWithCString(f, c->folder.c_str());
    if (ControlRef f = Item(c, kFolderItem)) SetControlData(f, 0, kControlStaticTextTextTag, int32_t(c->folder.size()), c->folder.data());
    for (int32_t row = 0; row < kRows; ++row) {
        ControlRef button = Item(c, int16_t(kRowItem + row));
        if (!button) continue;
        const int32_t at = c->first + row;
        if (at >= int32_t(c->entries.size())) {
            HideControl(button);
            continue;
        }
        const Entry& e = c->entries[size_t(at)];
        std::string title = (at == c->selected ? "\xE2\x96\xB6 " : "") + e.name + (e.folder ? "/" : "");
        SetControlTitleWithCString(button, title.c_str());
        ShowControl(button);
    }
    if (ControlRef up = Item(c, kPageUpItem)) (c->first > 0 ? ActivateControl : DeactivateControl)(up);
    if (ControlRef down = Item(c, kPageDownItem))
        (c->first + kRows < int32_t(c->entries.size()) ? ActivateControl : DeactivateControl)(down);
    HIViewSetNeedsDisplay(HIViewGetRoot(c->window), true);
}

void EnterFolder(Chooser* c, const std::string& folder) {
    c->folder = folder;
    ReadFolder(c);
    ShowPicture(c, nullptr);
    ShowListing(c);
}

void Select(Chooser* c, int32_t at) {
    c->selected = at;
    const std::string path = Join(c->folder, c->entries[size_t(at)].name);
    const UIFileRequest& r = *c->request;
    ShowPicture(c, r.picture ? r.picture(path.c_str(), r.context) : nullptr);
    ShowListing(c);
}

void Finish(Chooser* c, bool confirmed, const std::string& answer) {
    c->confirmed = confirmed;
    c->answer = answer;
    QuitAppModalLoopForWindow(c->window);
}

std::string TypedName(Chooser* c) {
    ControlRef field = Item(c, kNameItem);
    char text[1024] = {};
    int32_t size = 0;
    if (field) GetControlData(field, 0, kControlEditTextTextTag, sizeof text - 1, text, &size);
    return std::string(text, size_t(std::clamp<int32_t>(size, 0, int32_t(sizeof text - 1))));
}

void PressOK(Chooser* c) {
    switch (c->request->kind) {
        case kChooseFileToOpen:
            if (c->selected >= 0 && !c->entries[size_t(c->selected)].folder)
                Finish(c, true, Join(c->folder, c->entries[size_t(c->selected)].name));
            break;
        case kChooseFolder:
            Finish(c, true, c->selected >= 0 ? Join(c->folder, c->entries[size_t(c->selected)].name) : c->folder);
            break;
        case kChooseFileToSave: {
            const std::string name = TypedName(c);
            c->typedName = name;
            if (!name.empty()) Finish(c, true, c->folder);
            break;
        }
    }
}

void ClickRow(Chooser* c, int32_t row) {
    const int32_t at = c->first + row;
    if (at < 0 || at >= int32_t(c->entries.size())) return;
    const Entry e = c->entries[size_t(at)];
    if (e.folder && !(c->request->kind == kChooseFolder && c->selected == at)) {
        // A folder opens; in the folder chooser a first click selects it.
        if (c->request->kind == kChooseFolder) {
            Select(c, at);
            return;
        }
        EnterFolder(c, Join(c->folder, e.name));
        return;
    }
    if (e.folder) {
        EnterFolder(c, Join(c->folder, e.name));
        return;
    }
    Select(c, at);
}

OSStatus ChooserCommands(EventHandlerCallRef, EventRef event, void* data) {
    auto* c = static_cast<Chooser*>(data);
    HICommandExtended command{};
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    const uint32_t id = command.commandID;
    if (id == kCommandOK) {
        PressOK(c);
    } else if (id == kCommandCancel) {
        Finish(c, false, "");
    } else if (id == kCommandUp) {
        EnterFolder(c, ParentOf(c->folder));
    } else if (id == kCommandPageUp) {
        c->first = std::max(0, c->first - kRows);
        ShowListing(c);
    } else if (id == kCommandPageDown) {
        if (c->first + kRows < int32_t(c->entries.size())) c->first += kRows;
        ShowListing(c);
    } else if ((id & 0xFFFF0000u) == (FourCC("rw00") & 0xFFFF0000u)) {
        const int32_t row = int32_t((id >> 8) & 0xFF) - '0';
        const int32_t unit = int32_t(id & 0xFF) - '0';
        ClickRow(c, row * 10 + unit);
    } else {
        return eventNotHandledErr;
    }
    return noErr;
}

ControlRef Make(WindowRef w, ControlType type, int16_t left, int16_t top, int16_t width, int16_t height, int16_t item,
                uint32_t command, const char* title) {
    const Rect frame{top, left, int16_t(top + height), int16_t(left + width)};
    ControlRef c = UICreateControl(HIViewGetRoot(w), type, &frame, ControlID{kSignature, item}, command);
    if (c && title) {
        if (type == kStaticTextControl || type == kEditTextControl)
            SetControlData(c, 0, kControlEditTextTextTag, int32_t(std::strlen(title)), title);
        else
            SetControlTitleWithCString(c, title);
    }
    return c;
}

WindowRef BuildWindow(Chooser* c) {
    const UIFileRequest& r = *c->request;
    const int16_t width = 560, height = 400;
    Rect bounds{80, 120, int16_t(80 + height), int16_t(120 + width)};
    if (r.parent) {
        Rect p{};
        GetWindowBounds(r.parent, kWindowContentRgn, &p);
        bounds.left = int16_t(p.left + std::max(0, (p.right - p.left - width) / 2));
        bounds.top = int16_t(p.top + 40);
        bounds.right = int16_t(bounds.left + width);
        bounds.bottom = int16_t(bounds.top + height);
    }
    const char* titles[] = {"Open", "Choose a folder", "Save"};
    std::string title = std::string(r.clientName ? r.clientName : "") + (r.clientName ? ": " : "") + titles[r.kind];
    WindowRef w = UICreateWindow("chooser", title.c_str(), &bounds, kDocumentWindowKind, 0);
    if (!w) return nullptr;
    c->window = w;
    Make(w, kStaticTextControl, 20, 12, 520, 18, kMessageItem, 0, r.prompt ? r.prompt : "");
    Make(w, kBevelButtonControl, 20, 36, 60, 22, kUpItem, kCommandUp, "Up");
    Make(w, kStaticTextControl, 90, 40, 450, 18, kFolderItem, 0, "");
    const int16_t listWidth = r.kind == kChooseFileToOpen ? 380 : 520;
    for (int32_t row = 0; row < kRows; ++row) {
        ControlRef b = Make(w, kBevelButtonControl, 20, int16_t(66 + 22 * row), int16_t(listWidth - 30), 21,
                            int16_t(kRowItem + row), RowCommand(row), "");
        if (b) b->align = 0;
    }
    Make(w, kBevelButtonControl, int16_t(20 + listWidth - 26), 66, 24, 24, kPageUpItem, kCommandPageUp, "\xE2\x96\xB2");
    Make(w, kBevelButtonControl, int16_t(20 + listWidth - 26), int16_t(66 + 22 * kRows - 24), 24, 24, kPageDownItem,
         kCommandPageDown, "\xE2\x96\xBC");
    // The pane: an 88-point picture inside the button's 3-point border.
    if (r.kind == kChooseFileToOpen) Make(w, kBevelButtonControl, 420, 66, 94, 94, kPaneItem, 0, "");
    if (r.kind == kChooseFileToSave) {
        Make(w, kStaticTextControl, 20, 336, 70, 20, 1031, 0, "Save as:");
        ControlRef field = Make(w, kEditTextControl, 90, 334, 450, 22, kNameItem, 0, r.defaultName ? r.defaultName : "");
        if (field) SetKeyboardFocus(w, field, kControlEditTextPart);
        // The name's stem is selected: typing replaces it and keeps the extension.
        const std::string name = r.defaultName ? r.defaultName : "";
        const size_t dot = name.rfind('.');
        if (field && dot != std::string::npos && dot > 0) {
            const ControlEditTextSelectionRec stem{0, int16_t(std::min<size_t>(dot, INT16_MAX))};
            SetControlData(field, 0, kControlEditTextSelectionTag, sizeof stem, &stem);
        }
    }
    ControlRef cancel = Make(w, kPushButtonControl, 344, 366, 96, 26, 2, kCommandCancel, "Cancel");
    ControlRef ok = Make(w, kPushButtonControl, 448, 366, 96, 26, 1, kCommandOK,
                         r.kind == kChooseFileToSave ? "Save" : r.kind == kChooseFolder ? "Choose" : "Open");
    SetWindowDefaultButton(w, ok);
    SetWindowCancelButton(w, cancel);
    static const EventTypeSpec commands[] = {{kEventClassCommand, kEventCommandProcess}};
    InstallEventHandler(GetWindowEventTarget(w), ChooserCommands, 1, commands, c, nullptr);
    return w;
}

bool RunWindow(const UIFileRequest& r, std::string* out, std::string* name) {
    Chooser c;
    c.request = &r;
    if (!BuildWindow(&c)) return false;
    gOpen.push_back(&c);
    EnterFolder(&c, StartFolder(r));
    ShowWindow(c.window);
    SelectWindow(c.window);
    // Input that runs out, or a script line that fails, cancels.
    const bool ended = RunAppModalLoopForWindow(c.window) == noErr;
    gOpen.pop_back();
    ShowPicture(&c, nullptr);
    DisposeWindow(c.window);
    if (!ended || !c.confirmed) return false;
    *out = c.answer;
    *name = c.typedName;
    return true;
}

}  // namespace

bool UIFileChooserHasInput() { return UIGetInputSource() || UIEnvironmentScript() || HostChosenSource(); }

bool UIRunFileChooser(const UIFileRequest& request, std::string* out, std::string* name) {
    if (!out) return false;
    out->clear();
    std::string answer, typed;
    bool chosen = false;
    if (!gQueued.empty()) {
        const auto a = gQueued.front();
        gQueued.pop_front();
        chosen = a.first;
        answer = a.second;
        if (chosen && request.kind == kChooseFileToSave) {
            // A path names its folder; a name alone lands in the folder the
            // chooser would open in.
            const size_t slash = answer.rfind('/');
            typed = slash == std::string::npos ? answer : answer.substr(slash + 1);
            answer = slash == std::string::npos ? StartFolder(request) : slash == 0 ? "/" : answer.substr(0, slash);
        }
    } else if (UIFileChooserHasInput()) {
        chosen = RunWindow(request, &answer, &typed);
    }
    if (!chosen) return false;
    gLastFolder = request.kind == kChooseFileToOpen ? ParentOf(answer) : answer;
    *out = answer;
    if (name) *name = typed;
    return true;
}

bool UIAnswerFileChooser(const UIInput& in) {
    if (gOpen.empty() || GetFrontModalWindow() != gOpen.back()->window) return false;
    Chooser* c = gOpen.back();
    const UIFileRequest& r = *c->request;
    auto fail = [&](const std::string& why) {
        UIFailScriptLine(in.line, why);
        return true;
    };
    switch (in.choice) {
        case kUIAnswerCancel: Finish(c, false, ""); return true;
        case kUIAnswerOpen: {
            if (r.kind == kChooseFileToSave) return fail("the save dialog wants 'answer-save'");
            const std::string path = in.text;
            if (r.kind == kChooseFolder) {
                if (!IsFolder(path)) return fail(path + " is not a folder");
                EnterFolder(c, path);
                Finish(c, true, path);
                return true;
            }
            EnterFolder(c, ParentOf(path));
            for (size_t i = 0; i < c->entries.size(); ++i) {
                if (!c->entries[i].folder && c->entries[i].name == LastOf(path)) {
                    Select(c, int32_t(i));
                    PressOK(c);
                    return true;
                }
            }
            return fail(path + " is not listed in the open dialog");
        }
        case kUIAnswerSave: {
            if (r.kind != kChooseFileToSave) return fail("only a save dialog takes 'answer-save'");
            std::string name = in.text;
            if (name.find('/') != std::string::npos) {
                if (!IsFolder(ParentOf(name))) return fail(ParentOf(name) + " is not a folder");
                EnterFolder(c, ParentOf(name));
                name = LastOf(name);
            }
            if (ControlRef field = Item(c, kNameItem))
                SetControlData(field, 0, kControlEditTextTextTag, int32_t(name.size()), name.data());
            PressOK(c);
            if (!c->confirmed) return fail("an empty name saves nothing");
            return true;
        }
        default: return false;
    }
}

bool UIChooseFile(FileChooserKind kind, const char* prompt, char* out, size_t capacity) {
    UIFileRequest r;
    r.kind = kind;
    r.prompt = prompt;
    std::string answer, name;
    if (!UIRunFileChooser(r, &answer, &name)) return false;
    if (kind == kChooseFileToSave) answer = Join(answer, name);
    if (!out || answer.size() + 1 > capacity) return false;
    std::memcpy(out, answer.c_str(), answer.size() + 1);
    return true;
}

void UIPushFileChooserAnswer(const char* pathOrNull) {
    gQueued.emplace_back(pathOrNull != nullptr, pathOrNull ? pathOrNull : "");
}

void ClearFileChooserAnswers() { gQueued.clear(); }
