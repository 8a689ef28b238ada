// Edit fields: the caret, the selection, keys that edit and move, the mouse,
// the clipboard, and how a field draws itself.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/ui/internal.h"

namespace {

// A field holds at most this many bytes; a longer paste is cut at a
// character boundary.
constexpr size_t kFieldLimit = 32767;
// Inset in points between the field's frame and its text on each side; FieldWidth takes it off
// twice, and TextX adds it back as the left margin.
constexpr double kInset = 4;

// The in-process clipboard. UISetClipboardText fills it and UIGetClipboardText reads it; Paste
// falls back to it when no presenter takes the request.
std::string gClipboard;

// The last click on any field, kept to pair a click with the one before it. The control is
// identified by serial rather than by pointer, and time -1 means nothing to pair with.
struct LastClick {
    uint64_t control = 0;
    double time = -1;
    Point where{};
} gLastClick;

// True for bytes of the form 10xxxxxx, which continue a UTF-8 character; the caret and anchor must
// never rest on one.
bool Continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Steps past one whole character; an offset at or beyond the end answers the end.
size_t NextChar(const std::string& s, size_t i) {
    if (i >= s.size()) return s.size();
    ++i;
    while (i < s.size() && Continuation(uint8_t(s[i]))) ++i;
    return i;
}

// Steps back to the first byte of the previous character; at 0 it stays at 0.
size_t PrevChar(const std::string& s, size_t i) {
    if (i == 0) return 0;
    --i;
    while (i > 0 && Continuation(uint8_t(s[i]))) --i;
    return i;
}

// Clamps the offset to the text, then backs it off any continuation byte onto the start of its
// character. For example, offset 2 inside a two-byte é at bytes 1–2 becomes 1.
size_t OnBoundary(const std::string& s, size_t i) {
    i = std::min(i, s.size());
    while (i > 0 && i < s.size() && Continuation(uint8_t(s[i]))) --i;
    return i;
}

// Bytes that count as part of a word on a double click. Every byte at or above 0x80 counts, so a
// multi-byte character is never split.
bool WordByte(uint8_t b) { return std::isalnum(b) || b == '.' || b == '_' || b == '-' || b == '+' || b >= 0x80; }

// The selection is the range between caret and anchor, in whichever order they lie.
size_t SelStart(ControlRef c) { return std::min(c->caret, c->anchor); }
size_t SelEnd(ControlRef c) { return std::max(c->caret, c->anchor); }

// The measuring context: text widths without a window.
cairo_t* Measurer() {
    // Created once on first use and reused for every measurement.
    static MeasuringContext measuring;
    return measuring.cr;
}

// The x of every character boundary of the field's text (by byte offset),
// one character measured at a time and kept while the text and font stay.
const std::vector<double>& Positions(ControlRef c) {
    // A single-entry cache shared by all fields. It is rebuilt whenever another field's text, size
    // or boldness is asked for, so alternating fields re-measure each time.
    static std::string text;
    static double size = -1;
    static bool bold = false;
    static std::vector<double> at;
    if (text == c->text && size == c->textSize && bold == c->bold && at.size() == text.size() + 1) return at;
    text = c->text;
    size = c->textSize;
    bold = c->bold;
    at.assign(text.size() + 1, 0);
    cairo_t* cr = Measurer();
    SetUITextFont(cr, size, bold);
    double x = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t next = NextChar(text, i);
        const std::string one = text.substr(i, next - i);
        cairo_text_extents_t te;
        cairo_text_extents(cr, one.c_str(), &te);
        // Offsets inside a multi-byte character share that character's end x. For "aé" the result
        // is at[0]=0, at[1]=w(a), and at[2]=at[3]=w(a)+w(é).
        for (size_t k = i + 1; k <= next; ++k) at[k] = x + te.x_advance;
        x += te.x_advance;
        i = next;
    }
    return at;
}

double PrefixWidth(ControlRef c, size_t bytes) {
    const std::vector<double>& at = Positions(c);
    // Offsets past the end are clamped to the full text width.
    return at[std::min(bytes, at.size() - 1)];
}

// At least 1, which keeps TextX's clamp range valid: caretAt-room+1 never exceeds caretAt.
double FieldWidth(ControlRef c) { return std::max(1.0, double(c->frame.right - c->frame.left) - 2 * kInset); }

// Where the text starts in the view: by its alignment while it fits, else
// scrolled so that the caret shows.
double TextX(ControlRef c) {
    const double width = PrefixWidth(c, c->text.size()), room = FieldWidth(c);
    // A fitting text ignores scroll and resets it to 0. With room 100, width 60 and align 1 the
    // text starts at 4+20=24.
    if (width <= room) {
        c->scroll = 0;
        if (c->align == 1) return kInset + std::floor((room - width) / 2);
        if (c->align == 2) return kInset + room - width;
        return kInset;
    }
    const double caretAt = PrefixWidth(c, c->caret);
    // Scroll is kept so that the caret lies within the visible room, then capped so the text's end
    // does not pull in past the right edge. For width 300, room 100, caret at 250 and scroll 0:
    // the clamp gives 151, the cap is 201, and the text starts at 4-151.
    c->scroll = std::clamp(c->scroll, std::max(0.0, caretAt - room + 1), caretAt);
    c->scroll = std::min(c->scroll, width - room + 1);
    return kInset - c->scroll;
}

// The character boundary nearest a view x.
size_t OffsetAt(ControlRef c, double x) {
    const double x0 = TextX(c);
    size_t best = 0;
    double bestDistance = std::abs(x - x0);
    // Visits every boundary after 0, including the end. Strict < keeps the earlier boundary on a
    // tie. For empty text the loop runs once and answers 0.
    for (size_t i = NextChar(c->text, 0);; i = NextChar(c->text, i)) {
        const double d = std::abs(x - (x0 + PrefixWidth(c, i)));
        if (d < bestDistance) best = i, bestDistance = d;
        if (i >= c->text.size()) break;
    }
    return best;
}

// Hands the presenter the selected bytes with false as the first argument, whereas
// UISetClipboardText passes true. An empty selection offers nothing.
void OfferPrimary(ControlRef c) {
    if (c->caret == c->anchor) return;
    if (UIPresenter* p = UIGetPresenter()) p->OwnSelection(false, c->text.substr(SelStart(c), SelEnd(c) - SelStart(c)));
}

// Only marks the field for redrawing; the drawing happens in DrawEditField.
void Changed(ControlRef c) { c->needsDisplay = true; }

// With an empty selection this erases nothing and leaves the caret where it is.
void DeleteSelection(ControlRef c) {
    const size_t a = SelStart(c), b = SelEnd(c);
    c->text.erase(a, b - a);
    c->caret = c->anchor = a;
}

// Typed or pasted text: what a field cannot show (line breaks, other
// control characters) is left out, a byte outside valid UTF-8 becomes its Latin-1 character, and what
// does not fit under the limit is cut at a character boundary.
void Insert(ControlRef c, const std::string& raw) {
    std::string text;
    for (char ch : ValidUTF8(raw))
        if (uint8_t(ch) >= 0x20 && ch != 0x7F) text.push_back(ch);
    DeleteSelection(c);
    // Guards against underflow: a field already at or over the limit has room 0, so nothing is
    // inserted.
    const size_t room = kFieldLimit > c->text.size() ? kFieldLimit - c->text.size() : 0;
    if (text.size() > room) text.resize(OnBoundary(text, room));
    c->text.insert(c->caret, text);
    // The caret lands after the inserted text and the selection collapses there.
    c->caret = c->anchor = c->caret + text.size();
}

// Extending keeps the anchor and moves only the caret, which grows or shrinks the selection.
void MoveTo(ControlRef c, size_t to, bool extend) {
    c->caret = to;
    if (!extend) c->anchor = to;
}

void SelectWord(ControlRef c, size_t at) {
    const std::string& s = c->text;
    size_t a = OnBoundary(s, at), b = a;
    // On a word byte the selection grows both ways over word bytes. Otherwise it covers just the
    // one character there, and at the end of the text it is empty.
    if (b < s.size() && WordByte(uint8_t(s[b]))) {
        while (a > 0 && WordByte(uint8_t(s[a - 1]))) --a;
        while (b < s.size() && WordByte(uint8_t(s[b]))) ++b;
    } else {
        b = NextChar(s, b);
    }
    c->anchor = OnBoundary(s, a);
    c->caret = OnBoundary(s, b);
}

void Paste(ControlRef c) {
    UIPresenter* p = UIGetPresenter();
    // The callback captures the serial, not the pointer, because the field may be destroyed before
    // the text arrives.
    const uint64_t serial = c->serial;
    // From another program the text arrives later: it is typed into the
    // field then, if the field is still there and still has the focus.
    if (p && p->RequestClipboardText([serial](const std::string& text) {
            ControlRef field = FindLiveControl(serial);
            if (!field || !field->window || field->window->focus != field || text.empty()) return;
            std::string shown;
            for (char ch : ValidUTF8(text))
                if (uint8_t(ch) >= 0x20 && ch != 0x7F) shown.push_back(ch);
            if (shown.size() > kFieldLimit) shown.resize(OnBoundary(shown, kFieldLimit));
            EventRef e = nullptr;
            // The text is sent as a text-input event with modifiers 0, so EditFieldKeys inserts it
            // like typing and never mistakes a single letter for a command key.
            CreateEvent(kEventClassTextInput, kEventTextInputUnicodeForKeyEvent, GetCurrentEventTime(), &e);
            SetEventParameter(e, kEventParamTextInputSendText, typeUnicodeText, uint32_t(shown.size()),
                              shown.data());
            SetParam(e, kEventParamKeyModifiers, typeUInt32, uint32_t(0));
            DispatchEvent(e, field);
            ReleaseEvent(e);
        }))
        return;
    // Insert filters the text and cuts it to the room left.
    Insert(c, gClipboard);
}

void Copy(ControlRef c) {
    // An empty selection leaves the clipboard as it was.
    if (c->caret == c->anchor) return;
    UISetClipboardText(c->text.substr(SelStart(c), SelEnd(c) - SelStart(c)));
}

// A command key (control or command with a letter).
void Command(ControlRef c, char letter) {
    switch (letter) {
        case 'a':
            c->anchor = 0;
            c->caret = c->text.size();
            OfferPrimary(c);
            break;
        case 'c': Copy(c); break;
        // Cut is copy then delete; with nothing selected both steps do nothing.
        case 'x':
            Copy(c);
            DeleteSelection(c);
            break;
        case 'v': Paste(c); break;
        default: break;
    }
}

}  // namespace

// Stored locally first, so a paste inside this process works even without a presenter.
void UISetClipboardText(const std::string& text) {
    gClipboard = text;
    if (UIPresenter* p = UIGetPresenter()) p->OwnSelection(true, text);
}

std::string UIGetClipboardText() { return gClipboard; }

// A depth-first search of each window's control tree that answers the first control with the
// serial. A null result means the control is gone, which is how the paste callback and mouse
// tracking detect a vanished field.
ControlRef FindLiveControl(uint64_t serial) {
    struct Walk {
        static ControlRef In(ControlRef c, uint64_t serial) {
            if (!c) return nullptr;
            if (c->serial == serial) return c;
            for (ControlRef child : c->children)
                if (ControlRef found = In(child, serial)) return found;
            return nullptr;
        }
    };
    for (WindowRef w : WindowList())
        if (ControlRef found = Walk::In(w->root, serial)) return found;
    return nullptr;
}

OSStatus EditFieldKeys(ControlRef c, EventRef e) {
    uint32_t n = 0;
    // The first call passes a zero-size buffer only to learn the byte count n; the second call
    // reads the text.
    if (GetEventParameter(e, kEventParamTextInputSendText, typeUnicodeText, nullptr, 0, &n, nullptr) != noErr)
        return eventNotHandledErr;
    std::string text(n, '\0');
    GetEventParameter(e, kEventParamTextInputSendText, typeUnicodeText, nullptr, n, nullptr, text.data());
    uint32_t modifiers = 0;
    // A missing modifiers parameter leaves 0, which means a plain key.
    GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    const bool extend = (modifiers & shiftKey) != 0;
    // Re-snaps caret and anchor in case the text was changed elsewhere and one of them now sits
    // inside a character.
    c->caret = OnBoundary(c->text, c->caret);
    c->anchor = OnBoundary(c->text, c->anchor);
    // Only a single byte with control or command held is a command; tolower makes Ctrl+A and
    // Ctrl+a the same. The key is consumed even when the letter is unknown.
    if ((modifiers & (controlKey | cmdKey)) && text.size() == 1) {
        Command(c, char(std::tolower(uint8_t(text[0]))));
        Changed(c);
        return noErr;
    }
    std::string run;
    // Printable bytes are collected into one run, so a multi-byte character is inserted whole. Any
    // control byte flushes the run first, keeping edits in typed order.
    auto flush = [&]() {
        if (!run.empty()) Insert(c, run);
        run.clear();
    };
    for (char ch : text) {
        const uint8_t b = uint8_t(ch);
        if (b >= 0x20 && b != 0x7F) {
            run.push_back(ch);
            continue;
        }
        flush();
        const bool selected = c->caret != c->anchor;
        switch (b) {
            case 0x08:  // backspace
                // With nothing selected the anchor is moved back one character, so DeleteSelection
                // removes exactly that character; at offset 0 nothing goes.
                if (!selected) c->anchor = PrevChar(c->text, c->caret);
                DeleteSelection(c);
                break;
            case 0x7F:  // forward delete
                if (!selected) c->anchor = NextChar(c->text, c->caret);
                DeleteSelection(c);
                break;
            case 0x1C:  // left: a selection collapses to its start
                MoveTo(c, selected && !extend ? SelStart(c) : PrevChar(c->text, c->caret), extend);
                break;
            case 0x1D:
                // Right arrow, the mirror of left: a selection collapses to its end unless shift
                // extends it.
                MoveTo(c, selected && !extend ? SelEnd(c) : NextChar(c->text, c->caret), extend);
                break;
            case 0x01:  // home, and up in a field of one line
            case 0x1E: MoveTo(c, 0, extend); break;
            case 0x04:  // end, and down
            case 0x1F: MoveTo(c, c->text.size(), extend); break;
            default: break;
        }
    }
    flush();
    // Only shifted moves offer the new selection.
    if (extend) OfferPrimary(c);
    Changed(c);
    return noErr;
}

void EditFieldTextReplaced(ControlRef c) {
    // Text set from outside is made valid UTF-8, the caret goes to the end, and the view scrolls
    // back to the start.
    c->text = ValidUTF8(c->text);
    c->caret = c->anchor = c->text.size();
    c->scroll = 0;
}

// Losing the focus keeps the selection; only redrawing changes.
void EditFieldFocused(ControlRef c, bool focused) {
    // Taking the focus selects everything, as a Tab into the field does.
    if (focused) {
        c->anchor = 0;
        c->caret = c->text.size();
    }
    c->needsDisplay = true;
}

void EditFieldTrack(ControlRef c, CGPoint p, uint32_t modifiers, bool gaveFocus) {
    const double now = GetCurrentEventTime();
    Point global{};
    GetGlobalMouse(&global);
    // A second click counts only on the same field, within kDoubleClickSeconds and within 3 points
    // each way of the first.
    const bool twice = gLastClick.control == c->serial && now - gLastClick.time <= kDoubleClickSeconds &&
                       std::abs(global.h - gLastClick.where.h) <= 3 && std::abs(global.v - gLastClick.where.v) <= 3;
    // After a pair the stored time is reset to -1, as at start, so pairing begins afresh.
    gLastClick = LastClick{c->serial, twice ? -1 : now, global};
    const size_t at = OffsetAt(c, p.x);
    // A click that gave the focus to a field with selectsAllOnClick leaves the selection
    // untouched.
    bool selectAll = gaveFocus && c->selectsAllOnClick;
    if (twice) {
        SelectWord(c, at);
    } else if (!selectAll) {
        MoveTo(c, at, (modifiers & shiftKey) != 0);
    }
    Changed(c);
    const uint64_t serial = c->serial;
    const Rect r = WindowRectOf(c);
    const Point origin = WindowOrigin(c->window);
    while (Button()) {
        Point where{};
        MouseTrackingResult result{};
        TrackMouseLocation(nullptr, &where, &result);
        // Whatever ran meanwhile may have taken the field away.
        if (FindLiveControl(serial) != c) return;
        if (result != kMouseTrackingMouseDragged) continue;
        // Converts the global mouse point to the field's own x by taking off the window's origin
        // and the field's left edge within the window.
        const double x = where.h - origin.h - r.left;
        // Jitter of up to 3 points from the press does not break a select-all.
        if (selectAll && std::abs(where.h - global.h) <= 3 && std::abs(where.v - global.v) <= 3) continue;
        if (selectAll) {
            // Dragged after all: the drag selects from where it began.
            selectAll = false;
            c->anchor = c->caret = at;
        }
        c->caret = OffsetAt(c, x);
        Changed(c);
    }
    // Skipped when the field vanished during tracking, because that path returns early.
    OfferPrimary(c);
}

void DrawEditField(ControlRef c, cairo_t* cr, bool active) {
    const double w = c->frame.right - c->frame.left, h = c->frame.bottom - c->frame.top;
    const bool focused = c->window && c->window->focus == c;
    // Half-pixel offsets put the 1-point stroke on pixel centres.
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill_preserve(cr);
    if (focused)
        cairo_set_source_rgb(cr, 0.19, 0.45, 0.84);
    else
        cairo_set_source_rgb(cr, 0.66, 0.66, 0.66);
    cairo_set_line_width(cr, focused ? 2 : 1);
    cairo_stroke(cr);

    // Text, caret and anchor are normalised on every draw, since they may have been set directly.
    c->text = ValidUTF8(c->text);
    c->caret = OnBoundary(c->text, c->caret);
    c->anchor = OnBoundary(c->text, c->anchor);
    const double x0 = TextX(c);
    SetUITextFont(cr, c->textSize, c->bold);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    // Centres the font's box vertically. With h=22, ascent 12 and descent 4, the baseline is 15,
    // the top is 2 and the bottom is 20.
    const double baseline = std::round((h + fe.ascent - fe.descent) / 2);
    const double top = std::round(baseline - fe.ascent) - 1, bottom = std::round(baseline + fe.descent) + 1;
    cairo_save(cr);
    // The clip keeps scrolled text and the selection off the 2-point border.
    cairo_rectangle(cr, 2, 2, w - 4, h - 4);
    cairo_clip(cr);
    const double a = x0 + PrefixWidth(c, SelStart(c));
    const double b = x0 + PrefixWidth(c, SelEnd(c));
    // A selection is shown only in the focused field, and greyed when the window is inactive.
    if (focused && b > a) {
        cairo_rectangle(cr, std::round(a), top, std::round(b) - std::round(a), bottom - top);
        if (active)
            cairo_set_source_rgb(cr, 0.70, 0.82, 0.98);
        else
            cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
        cairo_fill(cr);
    }
    if (active)
        cairo_set_source_rgb(cr, 0.11, 0.11, 0.11);
    else
        cairo_set_source_rgb(cr, 0.58, 0.58, 0.58);
    cairo_move_to(cr, std::round(x0), baseline);
    cairo_show_text(cr, c->text.c_str());
    // The caret shows only when the field is focused, the window is active and there is no
    // selection. The +0.5 centres the 1-point line on a pixel.
    if (focused && active && c->caret == c->anchor) {
        const double x = std::round(x0 + PrefixWidth(c, c->caret)) + 0.5;
        cairo_move_to(cr, x, top);
        cairo_line_to(cr, x, bottom);
        cairo_set_source_rgb(cr, 0.11, 0.11, 0.11);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}
