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
constexpr int16_t kNameItem = 1030, kPaneItem = 1040, kMessageItem = 1050, kFolderItem = 1051, kListItem = 1060;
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
    bool takes;  // what the operation can take; the others are greyed
};

// Names compared as a person reads them: letter case aside, then byte
// order so that the order is total.
bool ReadingOrder(const Entry& a, const Entry& b) {
    const size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = std::tolower(uint8_t(a.name[i])), y = std::tolower(uint8_t(b.name[i]));
        if (x != y) return x < y;
    }
    if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
    return a.name < b.name;
}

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
    bool declined = false;  // save: the user would not replace the file named
    bool refused = false;   // what the choice leads to refused it (and said why)
    std::string typeAhead;  // letters typed into the listing lately
    double typedAt = -1;
    int32_t clickedAt = -1;  // the entry clicked last, while a second click would make it a double-click
    double clickedTime = -1;
};

std::vector<Chooser*> gOpen;  // innermost last

ControlRef Item(Chooser* c, int16_t item) {
    ControlRef found = nullptr;
    const ControlID id{kSignature, item};
    GetControlByID(c->window, &id, &found);
    return found;
}

bool EndsInExtension(const std::string& name, const char* extension) {
    const size_t n = extension ? std::strlen(extension) : 0;
    if (name.size() <= n) return n == 0;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(uint8_t(name[name.size() - n + i])) != std::tolower(uint8_t(extension[i]))) return false;
    return true;
}

// Hidden names (and with them the AppleDouble sidecars) are never listed.
void ReadFolder(Chooser* c) {
    c->entries.clear();
    c->first = 0;
    c->selected = -1;
    c->clickedAt = -1;
    DIR* d = opendir(c->folder.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        const std::string path = Join(c->folder, name);
        if (IsFolder(path)) {
            c->entries.push_back({name, true, true});
        } else if (IsRegularFile(path)) {
            // Files are shown in every dialog; the open dialog takes those
            // its filter lists, the save dialog those of the kind it saves
            // (to save over one).
            const UIFileRequest& r = *c->request;
            const bool takes = r.kind == kChooseFileToOpen ? !r.listed || r.listed(path.c_str(), r.context)
                               : r.kind == kChooseFileToSave ? EndsInExtension(name, r.extension)
                                                              : false;
            c->entries.push_back({name, false, takes});
        }
    }
    closedir(d);
    std::sort(c->entries.begin(), c->entries.end(), ReadingOrder);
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
        const std::string title = e.name + (e.folder ? "/" : "");
        SetControlTitleWithCString(button, title.c_str());
        SetControl32BitValue(button, at == c->selected ? 1 : 0);
        (e.takes ? ActivateControl : DeactivateControl)(button);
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
    if (at < c->first) c->first = at;
    if (at >= c->first + kRows) c->first = at - kRows + 1;
    const Entry& e = c->entries[size_t(at)];
    const std::string path = Join(c->folder, e.name);
    const UIFileRequest& r = *c->request;
    ShowPicture(c, r.picture ? r.picture(path.c_str(), r.context) : nullptr);
    // A file selected in the save dialog offers its name to save over.
    if (r.kind == kChooseFileToSave && !e.folder)
        if (ControlRef field = Item(c, kNameItem))
            SetControlData(field, 0, kControlEditTextTextTag, int32_t(e.name.size()), e.name.data());
    ShowListing(c);
}

void Finish(Chooser* c, bool confirmed, const std::string& answer) {
    const UIFileRequest& r = *c->request;
    // What the choice leads to runs while the dialog is up: an alert it
    // shows stands over the dialog, which stays when the choice is refused.
    if (confirmed && r.accept && !r.accept(answer.c_str(), c->typedName.c_str(), r.context)) {
        c->refused = true;
        return;
    }
    c->confirmed = confirmed;
    c->answer = answer;
    QuitAppModalLoopForWindow(c->window);
}

// A name has an extension when a dot that does not start it is followed
// by one to eight letters or digits.
bool HasExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() || name.size() - dot - 1 > 8) return false;
    for (size_t i = dot + 1; i < name.size(); ++i)
        if (!std::isalnum(uint8_t(name[i]))) return false;
    return true;
}

// Asks before a save replaces what the name already holds: true to go on.
bool MayReplace(Chooser* c, const std::string& name) {
    struct stat st;
    if (lstat(Join(c->folder, name).c_str(), &st) != 0) return true;
    const std::string message = "\xE2\x80\x9C" + name + "\xE2\x80\x9D already exists. Do you want to replace it?";
    const std::string explanation = "An item with the same name already exists in \xE2\x80\x9C" + LastOf(c->folder) +
                                    "\xE2\x80\x9D. Replacing it will overwrite its current contents.";
    UIAlertRequest alert;
    alert.type = kUIAlertCaution;
    alert.clientName = c->request->clientName;
    alert.message = message.c_str();
    alert.explanation = explanation.c_str();
    alert.okText = "Replace";
    alert.cancelText = "Cancel";
    alert.cancelIsDefault = true;
    return UIRunStandardAlert(alert) == 1;
}

// A name that starts with a dot is hidden: no file dialog lists it, so
// none saves under one. Says so; true when refused.
bool RefusedAsHidden(const UIFileRequest& r, const std::string& name) {
    if (name.empty() || name[0] != '.') return false;
    const std::string explanation = "\xE2\x80\x9C" + name +
                                    "\xE2\x80\x9D would be a hidden file, which no file dialog lists. Please "
                                    "choose another name.";
    UIAlertRequest alert;
    alert.type = kUIAlertStop;
    alert.clientName = r.clientName;
    alert.message = "A name that begins with a dot \xE2\x80\x9C.\xE2\x80\x9D cannot be used.";
    alert.explanation = explanation.c_str();
    UIRunStandardAlert(alert);
    return true;
}

std::string TypedName(Chooser* c) {
    ControlRef field = Item(c, kNameItem);
    char text[1024] = {};
    int32_t size = 0;
    if (field) GetControlData(field, 0, kControlEditTextTextTag, sizeof text - 1, text, &size);
    return std::string(text, size_t(std::clamp<int32_t>(size, 0, int32_t(sizeof text - 1))));
}

void PressOK(Chooser* c) {
    c->declined = false;
    c->refused = false;
    switch (c->request->kind) {
        case kChooseFileToOpen:
            if (c->selected >= 0 && c->entries[size_t(c->selected)].folder)
                EnterFolder(c, Join(c->folder, c->entries[size_t(c->selected)].name));
            else if (c->selected >= 0)
                Finish(c, true, Join(c->folder, c->entries[size_t(c->selected)].name));
            break;
        case kChooseFolder:
            Finish(c, true, c->selected >= 0 ? Join(c->folder, c->entries[size_t(c->selected)].name) : c->folder);
            break;
        case kChooseFileToSave: {
            const std::string typed = TypedName(c);
            if (typed.empty()) break;
            std::string name = typed;
            if (c->request->extension && *c->request->extension && !HasExtension(name))
                name += c->request->extension;
            // Refused, the field keeps what was typed, and the alert names
            // it as typed (".m9w", not ".m9w.m9w").
            if (RefusedAsHidden(*c->request, typed)) {
                c->refused = true;
                break;
            }
            if (name != typed)
                if (ControlRef field = Item(c, kNameItem))
                    SetControlData(field, 0, kControlEditTextTextTag, int32_t(name.size()), name.data());
            if (!MayReplace(c, name)) {
                c->declined = true;
                break;
            }
            c->typedName = name;
            Finish(c, true, c->folder);
            break;
        }
    }
}

// One click on a row selects it, a folder's too; a double-click enters a
// folder, and on a file does what Open or Save then would.
void ClickRow(Chooser* c, int32_t row) {
    const int32_t at = c->first + row;
    if (at < 0 || at >= int32_t(c->entries.size())) return;
    const double now = GetCurrentEventTime();
    const bool twice = c->clickedAt == at && now - c->clickedTime <= kDoubleClickSeconds;
    // A third click counts as a first one again.
    c->clickedAt = twice ? -1 : at;
    c->clickedTime = now;
    if (!twice || c->selected != at) Select(c, at);
    if (!twice) return;
    const Entry e = c->entries[size_t(at)];
    if (e.folder)
        EnterFolder(c, Join(c->folder, e.name));
    else
        PressOK(c);
}

// The keyboard in the listing: Up and Down select the previous or next
// entry the dialog takes, Left goes up a folder and Right into the selected
// one, letters typed quickly select the first entry they start.
void MoveSelection(Chooser* c, int32_t step) {
    const int32_t n = int32_t(c->entries.size());
    int32_t from = c->selected;
    if (from < 0) from = step > 0 ? -1 : n;
    // In the save dialog they walk the folders alone: the name typed stays.
    const bool foldersAlone = c->request->kind == kChooseFileToSave;
    for (int32_t i = from + step; i >= 0 && i < n; i += step)
        if (c->entries[size_t(i)].takes && !(foldersAlone && !c->entries[size_t(i)].folder)) {
            Select(c, i);
            return;
        }
}

void EnterSelectedFolder(Chooser* c) {
    if (c->selected >= 0 && c->entries[size_t(c->selected)].folder)
        EnterFolder(c, Join(c->folder, c->entries[size_t(c->selected)].name));
}

void TypeAhead(Chooser* c, const std::string& letters) {
    const double now = GetCurrentEventTime();
    if (c->typedAt < 0 || now - c->typedAt > 1.0) c->typeAhead.clear();
    c->typedAt = now;
    c->typeAhead += letters;
    for (size_t i = 0; i < c->entries.size(); ++i) {
        const Entry& e = c->entries[i];
        if (!e.takes || e.name.size() < c->typeAhead.size()) continue;
        bool same = true;
        for (size_t k = 0; k < c->typeAhead.size() && same; ++k)
            same = std::tolower(uint8_t(e.name[k])) == std::tolower(uint8_t(c->typeAhead[k]));
        if (same) {
            Select(c, int32_t(i));
            return;
        }
    }
}

std::string KeyText(EventRef event, uint32_t* modifiers) {
    uint32_t n = 0;
    *modifiers = 0;
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof *modifiers, nullptr, modifiers);
    if (GetEventParameter(event, kEventParamTextInputSendText, typeUnicodeText, nullptr, 0, &n, nullptr) != noErr)
        return "";
    std::string text(n, '\0');
    GetEventParameter(event, kEventParamTextInputSendText, typeUnicodeText, nullptr, n, nullptr, text.data());
    return text;
}

// The listing holds the keyboard focus in the open and folder dialogs.
OSStatus ListingEvents(EventHandlerCallRef, EventRef event, void* data) {
    auto* c = static_cast<Chooser*>(data);
    ControlRef pane = Item(c, kListItem);
    if (!pane) return eventNotHandledErr;
    if (GetEventClass(event) == kEventClassControl) {
        switch (GetEventKind(event)) {
            case kEventControlSetFocusPart: {
                int16_t part = 0;
                GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr,
                                  &part);
                pane->focusPart = part != 0 ? kControlButtonPart : 0;
                SetParam(event, kEventParamControlPart, typeControlPartCode, pane->focusPart);
                pane->needsDisplay = true;
                return noErr;
            }
            case kEventControlHitTest:
                SetParam(event, kEventParamControlPart, typeControlPartCode, int16_t(kControlNoPart));
                return noErr;
            case kEventControlDraw: {
                CGContextRef cg = nullptr;
                GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof cg, nullptr, &cg);
                CGRect b{};
                HIViewGetBounds(pane, &b);
                if (!cg) return noErr;
                // A list's white ground under the rows.
                cairo_rectangle(cg->cr, 0.5, 0.5, b.size.width - 1, b.size.height - 1);
                cairo_set_source_rgb(cg->cr, 1, 1, 1);
                cairo_fill_preserve(cg->cr);
                cairo_set_source_rgb(cg->cr, 0.66, 0.66, 0.66);
                cairo_set_line_width(cg->cr, 1);
                cairo_stroke(cg->cr);
                if (pane->focusPart != 0) DrawThemeFocusRectInContext(cg, b);
                return noErr;
            }
            default: return eventNotHandledErr;
        }
    }
    uint32_t modifiers = 0;
    const std::string text = KeyText(event, &modifiers);
    for (char ch : text) {
        switch (ch) {
            case 0x1E: MoveSelection(c, -1); break;
            case 0x1F: MoveSelection(c, +1); break;
            case 0x1C: EnterFolder(c, ParentOf(c->folder)); break;
            case 0x1D: EnterSelectedFolder(c); break;
            default:
                if (uint8_t(ch) >= 0x20 && ch != 0x7F) TypeAhead(c, std::string(1, ch));
                break;
        }
    }
    return noErr;
}

// In the save dialog the name field keeps the focus: Up and Down select in
// the listing, command-Up goes up a folder and command-Down into the
// selected one; every other key edits the name.
OSStatus NameFieldKeys(EventHandlerCallRef, EventRef event, void* data) {
    auto* c = static_cast<Chooser*>(data);
    uint32_t modifiers = 0;
    const std::string text = KeyText(event, &modifiers);
    if (text.size() != 1 || (text[0] != 0x1E && text[0] != 0x1F)) return eventNotHandledErr;
    const bool up = text[0] == 0x1E;
    if (modifiers & cmdKey)
        up ? EnterFolder(c, ParentOf(c->folder)) : EnterSelectedFolder(c);
    else
        MoveSelection(c, up ? -1 : +1);
    return noErr;
}

// A row is drawn as a list's row, the chosen one highlighted whole.
OSStatus RowDraw(EventHandlerCallRef, EventRef event, void* data) {
    auto* row = static_cast<ControlRef>(data);
    CGContextRef cg = nullptr;
    GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof cg, nullptr, &cg);
    if (cg) DrawListRow(row, cg->cr, GetControl32BitValue(row) != 0);
    return noErr;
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
    const char* titles[] = {"Open", "Choose a folder", "Save"};
    WindowRef over = r.parent ? r.parent : UIWindowInFront();
    std::string title = std::string(r.clientName ? r.clientName : "") + (r.clientName ? ": " : "") + titles[r.kind];
    WindowRef w = UICreateWindow("chooser", title.c_str(), &bounds, kDocumentWindowKind, 0);
    if (!w) return nullptr;
    c->window = w;
    UIPlaceWindowOver(w, over);
    Make(w, kStaticTextControl, 20, 12, 520, 18, kMessageItem, 0, r.prompt ? r.prompt : "");
    Make(w, kBevelButtonControl, 20, 36, 60, 22, kUpItem, kCommandUp, "Up");
    Make(w, kStaticTextControl, 90, 40, 450, 18, kFolderItem, 0, "");
    const bool pane = r.kind == kChooseFileToOpen && r.picture;
    const int16_t listWidth = pane ? 380 : 520;
    ControlRef listing = Make(w, kCustomViewControl, 18, 64, int16_t(listWidth - 26), int16_t(22 * kRows + 4),
                              kListItem, 0, nullptr);
    static const EventTypeSpec listingKinds[] = {{kEventClassControl, kEventControlSetFocusPart},
                                                 {kEventClassControl, kEventControlHitTest},
                                                 {kEventClassControl, kEventControlDraw},
                                                 {kEventClassTextInput, kEventTextInputUnicodeForKeyEvent}};
    if (listing) InstallEventHandler(GetControlEventTarget(listing), ListingEvents, 4, listingKinds, c, nullptr);
    for (int32_t row = 0; row < kRows; ++row) {
        ControlRef b = Make(w, kBevelButtonControl, 20, int16_t(66 + 22 * row), int16_t(listWidth - 30), 21,
                            int16_t(kRowItem + row), RowCommand(row), "");
        if (!b) continue;
        SetControl32BitMaximum(b, 1);
        static const EventTypeSpec draws[] = {{kEventClassControl, kEventControlDraw}};
        InstallEventHandler(GetControlEventTarget(b), RowDraw, 1, draws, b, nullptr);
    }
    Make(w, kBevelButtonControl, int16_t(20 + listWidth - 26), 66, 24, 24, kPageUpItem, kCommandPageUp, "\xE2\x96\xB2");
    Make(w, kBevelButtonControl, int16_t(20 + listWidth - 26), int16_t(66 + 22 * kRows - 24), 24, 24, kPageDownItem,
         kCommandPageDown, "\xE2\x96\xBC");
    // The pane: an 88-point picture inside the button's 3-point border.
    if (pane) Make(w, kBevelButtonControl, 420, 66, 94, 94, kPaneItem, 0, "");
    if (r.kind == kChooseFileToSave) {
        Make(w, kStaticTextControl, 20, 336, 70, 20, 1031, 0, "Save as:");
        ControlRef field = Make(w, kEditTextControl, 90, 334, 450, 22, kNameItem, 0, r.defaultName ? r.defaultName : "");
        static const EventTypeSpec keys[] = {{kEventClassTextInput, kEventTextInputUnicodeForKeyEvent}};
        if (field) InstallEventHandler(GetControlEventTarget(field), NameFieldKeys, 1, keys, c, nullptr);
        if (field) SetKeyboardFocus(w, field, kControlEditTextPart);
        // The name's stem is selected: typing replaces it and keeps the extension.
        const std::string name = r.defaultName ? r.defaultName : "";
        const size_t dot = name.rfind('.');
        if (field && dot != std::string::npos && dot > 0) {
            const ControlEditTextSelectionRec stem{0, int16_t(std::min<size_t>(dot, INT16_MAX))};
            SetControlData(field, 0, kControlEditTextSelectionTag, sizeof stem, &stem);
        }
    } else if (listing) {
        SetKeyboardFocus(w, listing, kControlButtonPart);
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
    // What the dialog covered shows again before the work the choice leads
    // to (an export) keeps the loop from running.
    UIShowWindowsNow();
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
        // A refused answer is followed by the next one queued, as a person
        // would choose again; none left cancels.
        while (!chosen && !gQueued.empty()) {
            const auto a = gQueued.front();
            gQueued.pop_front();
            if (!a.first) break;
            answer = a.second;
            typed.clear();
            if (request.kind == kChooseFileToSave) {
                // A path names its folder; a name alone lands in the folder
                // the chooser would open in.
                const size_t slash = answer.rfind('/');
                typed = slash == std::string::npos ? answer : answer.substr(slash + 1);
                answer = slash == std::string::npos ? StartFolder(request) : slash == 0 ? "/" : answer.substr(0, slash);
            }
            if (request.kind == kChooseFileToSave && RefusedAsHidden(request, typed)) continue;
            chosen = !request.accept || request.accept(answer.c_str(), typed.c_str(), request.context);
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
                if (!c->entries[i].folder && c->entries[i].takes && c->entries[i].name == LastOf(path)) {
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
            if (!c->confirmed && !c->declined && !c->refused) return fail("an empty name saves nothing");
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
