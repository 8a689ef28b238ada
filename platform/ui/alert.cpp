// Standard alerts (a message, its explanation, one or two buttons) as modal
// windows of the toolkit, and the placing of a window over the one it was
// opened from.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/internal.h"

namespace {

// PressAlertFirstButton finds item 1 through this signature.
constexpr OSType kSignature = FourCC("TWPP");
constexpr uint32_t kCommandOK = FourCC("ok  "), kCommandCancel = FourCC("not!");
// The text column runs from 76 to 440, leaving 20 points on the right of the 460-wide window.
constexpr int16_t kWidth = 460, kTextLeft = 76, kTextWidth = 364;
constexpr double kMessageSize = 13, kExplanationSize = 11;

// Lines the static text's wrapping gives this text at this width.
int32_t WrappedLines(const std::string& text, double size, bool bold, double width) {
    // A 1×1 scratch surface supplies a cairo context only for measuring.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    SetUITextFont(cr, size, bold);
    const size_t lines = WrapText(cr, ValidUTF8(text), width).size();
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    // Empty text still counts as one line.
    return int32_t(std::max<size_t>(lines, 1));
}

int16_t TextHeight(const std::string& text, double size, bool bold) {
    return int16_t(std::min<int32_t>(WrappedLines(text, size, bold, kTextWidth), 40) * int32_t(std::ceil(size * 1.3)));
}

ControlRef Make(WindowRef w, ControlType type, int16_t left, int16_t top, int16_t width, int16_t height,
                int16_t item, uint32_t command) {
    // Rect fields run top, left, bottom, right.
    const Rect frame{top, left, int16_t(top + height), int16_t(left + width)};
    return UICreateControl(HIViewGetRoot(w), type, &frame, ControlID{kSignature, item}, command);
}

struct Answer {
    WindowRef window = nullptr;
    int16_t item = 0;
};

OSStatus AlertCommands(EventHandlerCallRef, EventRef event, void* data) {
    auto* a = static_cast<Answer*>(data);
    HICommandExtended command{};
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    if (command.commandID != kCommandOK && command.commandID != kCommandCancel) return eventNotHandledErr;
    // OK answers 1 and Cancel 2; any other command is left to other handlers.
    a->item = command.commandID == kCommandOK ? 1 : 2;
    // Leaving the modal loop lets UIRunStandardAlert read the item.
    QuitAppModalLoopForWindow(a->window);
    return noErr;
}

// The sign beside the text: a round "i" for a note, a triangle with "!"
// for a caution, a stop sign's octagon for a stop.
OSStatus SignDraw(EventHandlerCallRef, EventRef event, void* data) {
    CGContextRef cg = nullptr;
    GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof cg, nullptr, &cg);
    if (!cg) return noErr;
    cairo_t* cr = cg->cr;
    // The alert type arrives packed into the handler's data pointer at install.
    const auto type = UIAlertType(reinterpret_cast<uintptr_t>(data));
    cairo_save(cr);
    cairo_new_path(cr);
    if (type == kUIAlertCaution) {
        cairo_move_to(cr, 20, 2);
        cairo_line_to(cr, 39, 36);
        cairo_line_to(cr, 1, 36);
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.96, 0.74, 0.12);
    } else if (type == kUIAlertStop) {
        for (int i = 0; i < 8; ++i) {
            // Vertices at odd multiples of π/8 give the octagon flat top, bottom and sides; radius
            // 19 about (20, 20) fits the 40-point square.
            const double a = (i + 0.5) * M_PI / 4;
            const double x = 20 + 19 * std::cos(a), y = 20 + 19 * std::sin(a);
            i == 0 ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
        }
        cairo_close_path(cr);
        cairo_set_source_rgb(cr, 0.80, 0.16, 0.14);
    } else {
        cairo_arc(cr, 20, 20, 19, 0, 2 * M_PI);
        cairo_set_source_rgb(cr, 0.18, 0.42, 0.80);
    }
    cairo_fill(cr);
    SetUITextFont(cr, 22, true);
    // Caution and stop both show "!".
    const char* mark = type == kUIAlertNote ? "i" : "!";
    cairo_text_extents_t te;
    cairo_text_extents(cr, mark, &te);
    // The mark is dark on the yellow triangle and white on the other signs.
    cairo_set_source_rgb(cr, type == kUIAlertCaution ? 0.1 : 1.0, type == kUIAlertCaution ? 0.1 : 1.0,
                         type == kUIAlertCaution ? 0.1 : 1.0);
    // Centred by its advance; the triangle's mark sits lower, where the triangle is widest.
    cairo_move_to(cr, std::round(20 - te.x_advance / 2), type == kUIAlertCaution ? 33 : 28);
    cairo_show_text(cr, mark);
    cairo_restore(cr);
    return noErr;
}

void Say(const UIAlertRequest& r) {
    std::fprintf(stderr, "%s: %s\n", r.clientName ? r.clientName : "gimbalux",
                 JoinAsSentences(r.message ? r.message : "", r.explanation ? r.explanation : "").c_str());
}

// Alerts of one OK held back while a drag's receiver waits for its answer.
struct HeldAlert {
    UIAlertType type;
    std::string clientName, message, explanation, okText;
    bool named;
};
// Nesting depth: each UIHoldAlerts needs a matching UIShowHeldAlerts.
int32_t gHolding = 0;
std::vector<HeldAlert> gHeld;

}  // namespace

void UIHoldAlerts() { ++gHolding; }

void UIShowHeldAlerts() {
    // Only the call that brings the depth to 0 shows anything; hold, hold, show returns early, and
    // the next show runs the list. A call with depth already 0 shows at once.
    if (gHolding > 0 && --gHolding > 0) return;
    std::vector<HeldAlert> held;
    // Swapping empties gHeld first, so alerts raised while these show start a fresh list.
    held.swap(gHeld);
    for (const HeldAlert& h : held) {
        UIAlertRequest r;
        r.type = h.type;
        // named restores the null client name that was stored as an empty string.
        r.clientName = h.named ? h.clientName.c_str() : nullptr;
        r.message = h.message.c_str();
        r.explanation = h.explanation.c_str();
        r.okText = h.okText.c_str();
        UIRunStandardAlert(r);
    }
}

void UIPlaceWindowOver(WindowRef w, WindowRef parent) {
    if (!w || !parent || w == parent) return;
    // ownerSerial records which window this one was opened from.
    w->ownerSerial = parent->serial;
    const Rect p = parent->bounds;
    const int32_t width = w->bounds.right - w->bounds.left, height = w->bounds.bottom - w->bounds.top;
    // Centred on the parent, clamped at 0: a 460-wide alert over a 300-wide window at left 10 gets
    // 10 + (300 − 460) / 2 = −70, so 0.
    const int32_t left = std::max(0, p.left + (p.right - p.left - width) / 2);
    const int32_t top = std::max(0, p.top + (p.bottom - p.top - height) / 2);
    const Rect placed{int16_t(top), int16_t(left), int16_t(top + height), int16_t(left + width)};
    SetWindowBounds(w, kWindowContentRgn, &placed);
}

WindowRef UIWindowInFront() {
    // A modal window wins; otherwise it is the first visible window in WindowList order.
    if (WindowRef m = GetFrontModalWindow()) return m;
    for (WindowRef w : WindowList())
        if (w->visible) return w;
    return nullptr;
}

void PressAlertFirstButton(WindowRef alert) {
    const ControlID id{kSignature, 1};
    ControlRef first = nullptr;
    // In an alert item 1 is the OK button; the hit acts as a click on it.
    if (GetControlByID(alert, &id, &first) == noErr && first) SendControlHit(first, kControlButtonPart, 0);
}

bool UIWindowsHaveInput() { return UIFileChooserHasInput(); }

int16_t UIRunStandardAlert(const UIAlertRequest& r) {
    const std::string message = r.message ? r.message : "";
    const std::string explanation = r.explanation ? r.explanation : "";
    // cancelIsDefault counts only when there is a Cancel button.
    const bool cancelIsDefault = r.cancelText && r.cancelIsDefault;
    const int16_t defaultAnswer = cancelIsDefault ? 2 : 1;
    // A note with nothing to choose waits; one that asks is asked now.
    if (gHolding > 0 && !r.cancelText) {
        gHeld.push_back(HeldAlert{r.type, r.clientName ? r.clientName : "", message, explanation,
                                  r.okText ? r.okText : "OK", r.clientName != nullptr});
        return 1;
    }
    // Nobody to ask: said on stderr, and the default answer taken.
    if (!UIWindowsHaveInput()) {
        Say(r);
        return defaultAnswer;
    }
    // A script that does not speak to the alert (a shot of it, or its
    // answer) leaves it to its default answer, as scripts written before
    // it showed expect.
    if (UIInputSource* script = ScriptSource()) {
        UIInput next;
        if (!script->Peek(next) || !next.speaksToAlerts) {
            Say(r);
            return defaultAnswer;
        }
    }
    const int16_t messageHeight = TextHeight(message, kMessageSize, true);
    const int16_t explanationHeight = explanation.empty() ? 0 : TextHeight(explanation, kExplanationSize, false);
    const int16_t textBottom = int16_t(18 + messageHeight + (explanationHeight ? 8 + explanationHeight : 0));
    // The text bottom is at least 58 (the sign's 18 + 40), and 56 is added for the buttons: a
    // one-line message gives 18 + 17 = 35, raised to 58, for a height of 114.
    const int16_t height = int16_t(std::max<int32_t>(textBottom, 58) + 56);
    // The 100, 100 origin is provisional; UIPlaceWindowOver moves the window.
    const Rect bounds{100, 100, int16_t(100 + height), int16_t(100 + kWidth)};
    const std::string title = std::string(r.clientName ? r.clientName : "") + (r.clientName ? " " : "") + "alert";
    WindowRef w = UICreateWindow("alert", title.c_str(), &bounds, kAlertWindowKind, 0);
    // Without a window the answer is Cancel.
    if (!w) return 2;
    w->bundleName = r.clientName ? r.clientName : "";
    UIPlaceWindowOver(w, UIWindowInFront());

    // A 40×40 sign at (20, 18) as item 5; its draw handler gets the alert type as data.
    ControlRef sign = Make(w, kCustomViewControl, 20, 18, 40, 40, 5, 0);
    static const EventTypeSpec draws[] = {{kEventClassControl, kEventControlDraw}};
    InstallEventHandler(GetControlEventTarget(sign), SignDraw, 1, draws,
                        reinterpret_cast<void*>(uintptr_t(r.type)), nullptr);
    ControlRef text = Make(w, kStaticTextControl, kTextLeft, 18, kTextWidth, messageHeight, 3, 0);
    text->text = message;
    text->textSize = kMessageSize;
    text->bold = true;
    if (!explanation.empty()) {
        ControlRef more = Make(w, kStaticTextControl, kTextLeft, int16_t(18 + messageHeight + 8), kTextWidth,
                               explanationHeight, 4, 0);
        more->text = explanation;
        more->textSize = kExplanationSize;
    }
    // The default button stands at the right.
    const int16_t buttons = int16_t(height - 40), right = int16_t(kWidth - 116), left = int16_t(kWidth - 222);
    ControlRef ok = Make(w, kPushButtonControl, cancelIsDefault ? left : right, buttons, 96, 26, 1, kCommandOK);
    SetControlTitleWithCString(ok, r.okText ? r.okText : "OK");
    SetWindowDefaultButton(w, ok);
    if (r.cancelText) {
        ControlRef cancel =
            Make(w, kPushButtonControl, cancelIsDefault ? right : left, buttons, 96, 26, 2, kCommandCancel);
        SetControlTitleWithCString(cancel, r.cancelText);
        SetWindowCancelButton(w, cancel);
        // Cancel replaces OK as the default button.
        if (cancelIsDefault) SetWindowDefaultButton(w, cancel);
    }
    // The handler keeps this stack address; it stays valid because the window is disposed before
    // returning.
    Answer answer;
    answer.window = w;
    static const EventTypeSpec commands[] = {{kEventClassCommand, kEventCommandProcess}};
    InstallEventHandler(GetWindowEventTarget(w), AlertCommands, 1, commands, &answer, nullptr);
    ShowWindow(w);
    SelectWindow(w);
    SetThemeCursor(kThemeArrowCursor);
    // Input that runs out, or a display that went away, answers Cancel.
    if (RunAppModalLoopForWindow(w) != noErr || answer.item == 0) answer.item = 2;
    DisposeWindow(w);
    return answer.item;
}
