// Pop-up menus: a pop-up's entries in a window of their own, opened over the
// control with the chosen entry under the pointer, tracked with the mouse
// and the keys until an entry is chosen or the menu is dismissed.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/ui/internal.h"

namespace {

// Rows are laid out at this fixed height whatever the text size, so the pointer maths in EntryAt
// and MenuEntryCentre need no font metrics.
constexpr double kRowHeight = 20;
constexpr double kPad = 4;         // above the first row and below the last
constexpr double kMargin = 4;      // kept free at the screen's edges
constexpr double kCheckWidth = 22;  // the check mark's column
constexpr double kRightPad = 18;
constexpr double kIconSide = 16;
// A press must move more than this many pixels on either axis before its release counts as a
// choice rather than a click that leaves the menu open.
constexpr int32_t kMoveThreshold = 3;
// Letters typed further apart than this start a new type-ahead search.
constexpr double kTypeAheadSeconds = 1.0;
// Without a display, the screen of a common laptop.
constexpr Rect kHeadlessScreen{0, 0, 900, 1440};

// State of the one open menu; it lives on RunPopupMenu's stack and is reached through gMenu by the
// key and drawing functions. Entries count from 1, and 0 means none. Entries run down each column
// first: entry e sits in column (e-1)/rows, row (e-1)%rows.
struct Menu {
    WindowRef window = nullptr;
    // Kept as serials and looked up again on each pass of the loop, so the loop notices when the
    // window or control is gone.
    uint64_t owner = 0;  // the pop-up's window, by serial
    uint64_t popup = 0;  // the pop-up, by serial
    std::vector<std::string> entries;
    std::map<int16_t, IconRef> icons;  // held while the menu is open
    std::set<int16_t> disabled;
    double textSize = 12;
    // current is the pop-up's value when opened and gets the mark; hot is the highlighted entry, 0
    // when none.
    int32_t current = 0, hot = 0;
    int32_t rows = 1, columns = 1;
    double columnWidth = 0;
    bool pressed = false;     // the button is down
    // Cleared by the first release or by any later press inside, so only the opening press's
    // release can be taken as a click.
    bool opening = false;     // ... since the press that opened the menu
    bool movedAway = false;   // that press moved before its release
    Point pressAt{};
    bool done = false;
    // 0 when the menu is dismissed without a choice.
    int32_t chosen = 0;
    std::string typed;
    // Well over kTypeAheadSeconds before any non-negative event time, so the first letter starts a
    // new search.
    double typedAt = -10;
};

// Set only while RunPopupMenu runs, pointing at its local Menu; while set, RunPopupMenu refuses to
// open a second menu.
Menu* gMenu = nullptr;

// 0 and numbers past the last entry count as disabled, which lets SetHot and Choose take 0 to mean
// nothing.
bool Enabled(const Menu& m, int32_t entry) {
    return entry >= 1 && entry <= int32_t(m.entries.size()) && !m.disabled.count(int16_t(entry));
}

// Linear scan of the open windows; nullptr once the window with that serial has closed.
WindowRef LiveWindow(uint64_t serial) {
    for (WindowRef w : WindowList())
        if (w->serial == serial) return w;
    return nullptr;
}

// The measuring context is static and shared by every call. Text goes through ValidUTF8 first
// because cairo expects valid UTF-8, and the advance, not the ink extent, is used so trailing
// spaces count.
double TextWidth(const std::string& s, double size) {
    static MeasuringContext measuring;
    cairo_t* cr = measuring.cr;
    SetUITextFont(cr, size, false);
    cairo_text_extents_t te;
    const std::string valid = ValidUTF8(s);
    cairo_text_extents(cr, valid.c_str(), &te);
    return te.x_advance;
}

// The entry at a global point (from 1); 0 outside every entry.
int32_t EntryAt(const Menu& m, Point global) {
    // x is measured from the window's left edge and y from the top of the first row, so the top
    // pad gives negative y and the bottom pad is cut off by the right-hand test.
    const Rect& b = m.window->bounds;
    const double x = global.h - b.left, y = global.v - b.top - kPad;
    if (x < 0 || y < 0 || global.h >= b.right || global.v >= b.bottom - kPad) return 0;
    const int32_t column = int32_t(x / m.columnWidth), row = int32_t(y / kRowHeight);
    if (column >= m.columns || row >= m.rows) return 0;
    // Column-major, as in Menu: with 10 rows, column 1 and row 3 give entry 1*10+3+1 = 14. Cells
    // past the last entry in the final column give 0.
    const int32_t entry = column * m.rows + row + 1;
    return entry <= int32_t(m.entries.size()) ? entry : 0;
}

// Covers the whole window, pads included, so a point can be inside while EntryAt returns 0.
bool Inside(const Menu& m, Point global) {
    const Rect& b = m.window->bounds;
    return global.h >= b.left && global.h < b.right && global.v >= b.top && global.v < b.bottom;
}

void Redraw(Menu& m) { m.window->root->needsDisplay = true; }

// Disabled entries and 0 both become 0, and the window is redrawn only when the highlight actually
// changes.
void SetHot(Menu& m, int32_t entry) {
    if (!Enabled(m, entry)) entry = 0;
    if (entry == m.hot) return;
    m.hot = entry;
    Redraw(m);
}

// The next enabled entry from one, by step, staying put at the ends.
int32_t Step(const Menu& m, int32_t from, int32_t step) {
    const int32_t n = int32_t(m.entries.size());
    for (int32_t e = from + step; e >= 1 && e <= n; e += step)
        if (Enabled(m, e)) return e;
    return from;
}

void Choose(Menu& m, int32_t entry) {
    // Return or a release on nothing passes 0 or a disabled entry here, and the menu then stays
    // open.
    if (!Enabled(m, entry)) return;
    m.chosen = entry;
    m.done = true;
}

void Dismiss(Menu& m) { m.done = true; }

// Letters typed within a second of each other name an entry by its start;
// one letter typed again goes on to the next entry with that letter.
void TypeAhead(Menu& m, const std::string& text) {
    const double now = GetCurrentEventTime();
    // The pause is measured from the previous letter, so a steady stream of letters keeps
    // extending one search.
    if (now - m.typedAt > kTypeAheadSeconds) m.typed.clear();
    m.typedAt = now;
    for (char ch : text) m.typed.push_back(char(std::tolower(uint8_t(ch))));
    // A single letter also counts as repeated, so a new first letter searches from after the hot
    // entry.
    const bool repeated =
        std::all_of(m.typed.begin(), m.typed.end(), [&](char ch) { return ch == m.typed[0]; });
    const std::string prefix = repeated ? m.typed.substr(0, 1) : m.typed;
    const int32_t n = int32_t(m.entries.size());
    const int32_t start = m.hot > 0 ? m.hot : m.current;
    // A new search starts after the hot entry when it repeats one letter,
    // else at it.
    const int32_t first = repeated ? start % n + 1 : std::max(start, 1);
    for (int32_t k = 0; k < n; ++k) {
        // k walks all n entries once, wrapping past the end; with no match the hot entry is left
        // alone.
        const int32_t e = (first - 1 + k) % n + 1;
        std::string lower = m.entries[size_t(e - 1)];
        for (char& ch : lower) ch = char(std::tolower(uint8_t(ch)));
        if (Enabled(m, e) && lower.compare(0, prefix.size(), prefix) == 0) {
            SetHot(m, e);
            return;
        }
    }
}

void Layout(Menu& m, ControlRef popup) {
    const Rect screen = UIScreenRect();
    const int32_t n = int32_t(m.entries.size());
    // Screen height less margins and pads, never below one row. For the 900-high headless screen:
    // 900 - 8 - 8 = 884, so maxRows is 44.
    const double usable = std::max(kRowHeight, double(screen.bottom - screen.top) - 2 * kMargin - 2 * kPad);
    const int32_t maxRows = std::max(1, int32_t(usable / kRowHeight));
    // Columns are rounded up, then rows are spread evenly over them: 100 entries with maxRows 44
    // give 3 columns of 34 rows rather than 44, 44 and 12.
    m.columns = (n + maxRows - 1) / maxRows;
    m.rows = (n + m.columns - 1) / m.columns;
    double widest = 0;
    for (const std::string& e : m.entries) widest = std::max(widest, TextWidth(e, m.textSize));
    // The icon column, plus a gap, appears only when at least one entry has an icon.
    const double icon = m.icons.empty() ? 0 : kIconSide + 6;
    const Rect p = WindowRectOf(popup);
    const Point origin = WindowOrigin(popup->window);
    // Each column as wide as the control at least: the control's middle,
    // where the pointer is, falls in the chosen entry's column.
    m.columnWidth = std::ceil(std::max(kCheckWidth + icon + widest + kRightPad, double(p.right - p.left)));
    const double width = m.columns * m.columnWidth, height = m.rows * kRowHeight + 2 * kPad;
    // The chosen entry's row over the control, its text where the
    // control's text was.
    const int32_t k = std::clamp(m.current, 1, n) - 1;
    const int32_t column = k / m.rows, row = k % m.rows;
    double left = origin.h + p.left - column * m.columnWidth;
    // Centres the current entry's row on the control vertically: a 20-high control gives offset 0,
    // so the window top is the control's top less kPad less row*kRowHeight.
    double top = origin.v + p.top + ((p.bottom - p.top) - kRowHeight) / 2 - kPad - row * kRowHeight;
    // The std::max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow; a menu wider than the screen is pinned at the left margin.
    left = std::clamp(left, screen.left + kMargin, std::max(screen.left + kMargin, screen.right - kMargin - width));
    top = std::clamp(top, screen.top + kMargin, std::max(screen.top + kMargin, screen.bottom - kMargin - height));
    // Rect fields run top, left, bottom, right.
    const Rect bounds{int16_t(std::lround(top)), int16_t(std::lround(left)), int16_t(std::lround(top + height)),
                      int16_t(std::lround(left + width))};
    // Created hidden; RunPopupMenu shows it once gMenu is set.
    m.window = UICreateWindow("menu", "menu", &bounds, kMenuWindowKind, 0);
    m.window->bundleName = popup->window->bundleName;
}

}  // namespace

Rect UIScreenRect() {
    Rect r{};
    // Falls back to the fixed screen when there is no presenter, when it reports nothing, or when
    // the reported rect is empty.
    if (UIPresenter* p = UIGetPresenter(); p && p->ScreenBounds(&r) && r.right > r.left && r.bottom > r.top) return r;
    return kHeadlessScreen;
}

WindowRef OpenMenuWindow() { return gMenu ? gMenu->window : nullptr; }

// Uses the same column-major mapping as EntryAt and returns the middle of the entry's cell: with
// 10 rows, entry 14 lies at v = top + 4 + 3*20 + 10.
bool MenuEntryCentre(int32_t entry, Point* out) {
    if (!gMenu || entry < 1 || entry > int32_t(gMenu->entries.size())) return false;
    const int32_t column = (entry - 1) / gMenu->rows, row = (entry - 1) % gMenu->rows;
    const Rect& b = gMenu->window->bounds;
    *out = Point{int16_t(b.top + kPad + row * kRowHeight + kRowHeight / 2),
                 int16_t(b.left + column * gMenu->columnWidth + gMenu->columnWidth / 2)};
    return true;
}

void ChoosePopupEntry(ControlRef popup, int32_t entry, uint32_t modifiers) {
    if (!popup || !IsControlVisible(popup) || !IsControlActive(popup) || !IsControlEnabled(popup)) return;
    if (popup->type == kPopupButtonControl && !IsMenuItemEnabled(&popup->menu, int16_t(entry))) return;
    // The value is set before the hit is sent, so whatever handles the hit reads the new entry.
    SetControl32BitValue(popup, entry);
    SendControlHit(popup, kControlButtonPart, modifiers);
}

// Returns true for every key while a menu is open, so no key reaches anything else until the menu
// closes.
bool MenuTakesKey(UIKey key, uint32_t) {
    if (!gMenu) return false;
    Menu& m = *gMenu;
    const int32_t n = int32_t(m.entries.size());
    const int32_t from = m.hot > 0 ? m.hot : m.current;
    switch (key) {
        // With nothing hot, Up starts from the last enabled entry and Down from the first.
        case kUIKeyUp: SetHot(m, m.hot > 0 ? Step(m, m.hot, -1) : Step(m, n + 1, -1)); break;
        case kUIKeyDown: SetHot(m, m.hot > 0 ? Step(m, m.hot, 1) : Step(m, 0, 1)); break;
        case kUIKeyHome: SetHot(m, Step(m, 0, 1)); break;
        case kUIKeyEnd: SetHot(m, Step(m, n + 1, -1)); break;
        case kUIKeyLeft:
            // Left and Right jump one whole column (rows entries) within the same row; if the
            // entry there is disabled, the hot entry stays as it is.
            if (from - m.rows >= 1) SetHot(m, Enabled(m, from - m.rows) ? from - m.rows : m.hot);
            break;
        case kUIKeyRight:
            if (from + m.rows <= n) SetHot(m, Enabled(m, from + m.rows) ? from + m.rows : m.hot);
            break;
        case kUIKeyReturn: Choose(m, m.hot); break;
        case kUIKeyEscape: Dismiss(m); break;
        default: break;
    }
    return true;
}

void RunPopupMenu(ControlRef popup, bool byMouse) {
    // Also returns if a menu is already open, so menus never nest.
    if (gMenu || !popup || !popup->window || popup->entries.empty()) return;
    Menu m;
    m.owner = popup->window->serial;
    m.popup = popup->serial;
    m.entries = popup->entries;
    m.disabled = popup->menu.disabled;
    m.textSize = popup->textSize;
    for (const auto& [item, icon] : popup->menu.icons) {
        // Icons are acquired for the life of the menu and released after the loop, so the pop-up's
        // icons can change meanwhile.
        AcquireIconRef(icon);
        m.icons[item] = icon;
    }
    m.current = std::clamp(popup->value, 1, int32_t(m.entries.size()));
    Layout(m, popup);
    gMenu = &m;
    ShowWindow(m.window);
    // Set only when opened by the mouse with the button still down from that press; a keyboard
    // opening waits for a fresh press.
    m.pressed = m.opening = byMouse && Button();
    GetGlobalMouse(&m.pressAt);
    // The chosen entry is marked until the pointer moves: a menu pushed to
    // stay on the screen may not have it under the pointer.
    m.hot = Enabled(m, m.current) ? m.current : 0;
    Point pointer = m.pressAt;
    Redraw(m);
    // The control stays highlighted until the loop ends and is looked up again afterwards.
    HiliteControl(popup, kControlButtonPart);

    while (!m.done) {
        WindowRef owner = LiveWindow(m.owner);
        // The window it belongs to went or is closing: nothing is chosen.
        if (!owner || owner->quitRequested || !FindLiveControl(m.popup)) break;
        UIInput in;
        // Running out of input ends the menu as a dismissal.
        if (!PullInput(in)) break;
        switch (in.kind) {
            case UIInput::kMouseMove:
            case UIInput::kMouseDrag:
                SetMouseState(in.global, m.pressed);
                // An unchanged position is skipped, which keeps the current entry highlighted
                // until the pointer really moves.
                if (in.global.h == pointer.h && in.global.v == pointer.v) break;
                pointer = in.global;
                if (m.pressed && (std::abs(in.global.h - m.pressAt.h) > kMoveThreshold ||
                                  std::abs(in.global.v - m.pressAt.v) > kMoveThreshold))
                    m.movedAway = true;
                SetHot(m, EntryAt(m, in.global));
                break;
            case UIInput::kMouseDown:
                SetMouseState(in.global, true);
                pointer = in.global;
                // A press outside closes the menu and goes no further.
                if (!Inside(m, in.global)) {
                    Dismiss(m);  // the press is taken by the menu
                    break;
                }
                m.pressed = true;
                // A later press is not the opening one, so its release always decides.
                m.opening = false;
                SetHot(m, EntryAt(m, in.global));
                break;
            case UIInput::kMouseUp: {
                SetMouseState(in.global, false);
                if (!m.pressed) break;
                m.pressed = false;
                const int32_t entry = EntryAt(m, in.global);
                // Press and release without moving is a click that opened the menu; it stays open
                // for a second click.
                if (m.opening && !m.movedAway) {
                    m.opening = false;  // a click: the menu stays for a second one
                    break;
                }
                // A release on an enabled entry chooses it. Otherwise the opening press's drag or
                // a release outside dismisses, while a later press released on a disabled entry or
                // the pads leaves the menu open.
                if (Enabled(m, entry))
                    Choose(m, entry);
                else if (m.opening || !Inside(m, in.global))
                    Dismiss(m);
                m.opening = false;
                break;
            }
            case UIInput::kText:
                // Letters typed with Control or Command held are ignored.
                if (in.modifiers & (controlKey | cmdKey)) break;
                if (in.text == " " || in.text == "\r")
                    Choose(m, m.hot);
                else if (!in.text.empty() && uint8_t(in.text[0]) >= 0x20 && in.text[0] != 0x7F)
                    TypeAhead(m, in.text);
                break;
            case UIInput::kWait:
            // Waits and calls run at once so they are not held up by the open menu.
            case UIInput::kCall: DispatchInputNow(in); break;
            case UIInput::kAnswer:
                // Meant for a file dialog, yet a menu is in front.
                UIFailScriptLine(in.line, "a pop-up menu is open, not a file dialog, for this answer");
                break;
            default: break;  // choices for other windows
        }
    }

    // Cleared before the local Menu goes out of scope, so nothing can reach it after this function
    // returns.
    gMenu = nullptr;
    const int32_t chosen = m.chosen;
    for (const auto& [item, icon] : m.icons) ReleaseIconRef(icon);
    DisposeWindow(m.window);
    // Looked up again, since the control may have gone while the menu was open; the modifiers are
    // read at the time of choosing.
    ControlRef still = FindLiveControl(m.popup);
    if (still) HiliteControl(still, kControlNoPart);
    if (still && chosen > 0) ChoosePopupEntry(still, chosen, GetCurrentKeyModifiers());
}

void DrawMenuWindow(WindowRef w, cairo_t* cr) {
    // Cleared even when w is not the open menu, so a stale request does not keep asking for a
    // redraw.
    w->root->needsDisplay = false;
    if (!gMenu || gMenu->window != w) return;
    const Menu& m = *gMenu;
    const double width = w->bounds.right - w->bounds.left, height = w->bounds.bottom - w->bounds.top;
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_set_source_rgb(cr, 0.98, 0.98, 0.98);
    cairo_fill(cr);
    // Half-pixel offsets put the 1-pixel border and column lines on whole pixels.
    cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
    cairo_set_source_rgb(cr, 0.62, 0.62, 0.62);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (int32_t column = 1; column < m.columns; ++column) {
        const double x = std::round(column * m.columnWidth) + 0.5;
        cairo_move_to(cr, x, kPad);
        cairo_line_to(cr, x, height - kPad);
        cairo_set_source_rgb(cr, 0.86, 0.86, 0.86);
        cairo_stroke(cr);
    }
    SetUITextFont(cr, m.textSize, false);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    const double textX = kCheckWidth + (m.icons.empty() ? 0 : kIconSide + 6);
    for (int32_t e = 1; e <= int32_t(m.entries.size()); ++e) {
        const int32_t column = (e - 1) / m.rows, row = (e - 1) % m.rows;
        const double x = column * m.columnWidth, y = kPad + row * kRowHeight;
        const bool hot = e == m.hot, enabled = Enabled(m, e);
        if (hot) {
            cairo_rectangle(cr, x + 3, y, m.columnWidth - 6, kRowHeight);
            cairo_set_source_rgb(cr, 0.19, 0.45, 0.84);
            cairo_fill(cr);
        }
        // Centres the font's ascent and descent in the row, rounded to a whole pixel.
        const double baseline = std::round(y + (kRowHeight + fe.ascent - fe.descent) / 2);
        if (hot)
            cairo_set_source_rgb(cr, 1, 1, 1);
        else if (enabled)
            cairo_set_source_rgb(cr, 0.11, 0.11, 0.11);
        else
            cairo_set_source_rgb(cr, 0.62, 0.62, 0.62);
        // Only the current entry gets a mark, drawn in the check column.
        if (e == m.current) {
            cairo_move_to(cr, x + 7, baseline);
            cairo_show_text(cr, "\xE2\x9C\x93");
        }
        const std::string text = ValidUTF8(m.entries[size_t(e - 1)]);
        cairo_save(cr);
        // Text is clipped 4 pixels short of the column's right edge so a long entry does not run
        // into the next column.
        cairo_rectangle(cr, x, y, m.columnWidth - 4, kRowHeight);
        cairo_clip(cr);
        cairo_move_to(cr, x + textX, baseline);
        cairo_show_text(cr, text.c_str());
        cairo_restore(cr);
        if (auto icon = m.icons.find(int16_t(e)); icon != m.icons.end()) {
            CGContext cg;
            cg.cr = cr;
            const CGRect r{{float(x + kCheckWidth), float(y + (kRowHeight - kIconSide) / 2)},
                           {float(kIconSide), float(kIconSide)}};
            // Disabled entries draw their icons with the disabled transform.
            PlotIconRefInContext(&cg, &r, kAlignAbsoluteCenter, enabled ? kTransformNone : kTransformDisabled,
                                 nullptr, 0, icon->second);
        }
    }
}
