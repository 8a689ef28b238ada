#include "host/core/progress.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ui/input.h"
#include "platform/ui/presenter.h"
#include "platform/ui/toolkit.h"

namespace fh {
namespace {

constexpr OSType kSignature = FourCC("FLTH");
constexpr uint32_t kCommandCancel = FourCC("not!");
constexpr int16_t kBarItem = 1, kTextItem = 2, kCancelItem = 3;
constexpr int16_t kWidth = 400, kHeight = 116;
// Long enough that a short run does not flash the window, short enough
// that a person waiting sees it at once.
constexpr auto kWindowDelay = std::chrono::milliseconds(500);
// How long reading or writing goes on before the terminal shows it.
constexpr auto kTerminalDelay = std::chrono::milliseconds(500);
// Events are taken at most this often: abort polls can come by the
// thousand a second.
constexpr auto kPollInterval = std::chrono::milliseconds(30);

const char* Label(RunProgress::Phase phase) {
    switch (phase) {
        case RunProgress::kReading: return "reading ";
        case RunProgress::kWriting: return "writing ";
        default: return "";
    }
}

const char* Sentence(RunProgress::Phase phase) {
    switch (phase) {
        case RunProgress::kReading: return "Reading the image...";
        case RunProgress::kWriting: return "Writing the image...";
        default: return "Filtering...";
    }
}

OSStatus CancelPressed(EventHandlerCallRef, EventRef event, void* data) {
    HICommandExtended command{};
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
            noErr ||
        command.commandID != kCommandCancel)
        return eventNotHandledErr;
    *static_cast<bool*>(data) = true;
    return noErr;
}

ControlRef Item(WindowRef w, int16_t item) {
    ControlRef c = nullptr;
    const ControlID id{kSignature, item};
    return GetControlByID(w, &id, &c) == noErr ? c : nullptr;
}

}  // namespace

RunProgress::RunProgress(bool terminal, bool window, std::string title)
    : terminal_(terminal), window_(window), title_(std::move(title)), since_(Clock::now()) {}

RunProgress::~RunProgress() {
    EndLine();
    CloseWindow();
}

void RunProgress::Report(Phase phase, int64_t done, int64_t total) {
    if (total <= 0) return;
    const int32_t percent = int32_t(std::clamp<int64_t>(done, 0, total) * 100 / total);
    // A filter's passes restart their counts (a preparing pass, then the
    // rows): the bar never runs back.
    if (phase == kFiltering && percent < percents_[phase]) return Poll();
    const auto now = Clock::now();
    if (!started_[phase]) {
        started_[phase] = true;
        phaseStarted_[phase] = now;
    }
    if (phase != phase_) {
        EndLine();  // another phase's bar keeps its line
        phase_ = phase;
    }
    const bool changed = percent != percents_[phase];
    percents_[phase] = percent;
    // Writing shows only once it has gone on a while; reading needs no such
    // delay, as it is reported only once the host has waited for it.
    if (terminal_ && changed && (phase != kWriting || now - phaseStarted_[phase] >= kTerminalDelay))
        Draw(phase, percent);
    if (changed) UpdateWindow();
    Poll();
}

void RunProgress::End(Phase phase, bool finished) {
    // Reading ends after every wait for rows, also long after it was shown.
    const bool current = started_[phase] && phase == phase_;
    if (!current && phase != kFiltering) return;
    if (!current) EndLine();  // another phase's bar keeps its line
    phase_ = phase;
    if (terminal_) {
        // Filtering has its line whatever was drawn; the others only once shown.
        if (finished && percents_[phase] != 100 && (phase == kFiltering || lineOpen_)) Draw(phase, 100);
        if (phase == kFiltering && !lineOpen_) std::fprintf(stderr, "\n");
        EndLine();
    }
    if (finished) percents_[phase] = 100;
    UpdateWindow();
}

void RunProgress::Draw(Phase phase, int32_t percent) {
    const int32_t filled = percent * 40 / 100;
    std::fprintf(stderr, "\r%s[%s%s] %3d%%", Label(phase), std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(40 - filled), ' ').c_str(), int(percent));
    std::fflush(stderr);
    lineOpen_ = true;
}

void RunProgress::EndLine() {
    if (!lineOpen_) return;
    std::fprintf(stderr, "\n");
    lineOpen_ = false;
}

void RunProgress::Poll() {
    if (!window_ || suspended_) return;
    const auto now = Clock::now();
    if (now - lastPoll_ < kPollInterval) return;
    lastPoll_ = now;
    ShowWindowIfDue();
    if (w_) UIDispatchArrivedInput(w_);
    if (cancelled_ && w_) {
        // Said at once: the plug-in may take a moment to stop.
        if (ControlRef cancel = Item(w_, kCancelItem); cancel && IsControlEnabled(cancel)) {
            static const char kCancelling[] = "Cancelling...";
            if (ControlRef text = Item(w_, kTextItem)) {
                SetControlData(text, 0, kControlStaticTextTextTag, int32_t(sizeof kCancelling - 1), kCancelling);
                Draw1Control(text);
            }
            HIViewSetEnabled(cancel, false);
            Draw1Control(cancel);
        }
    }
}

void RunProgress::Suspend() {
    suspended_ = true;
    CloseWindow();
}

void RunProgress::Resume() {
    suspended_ = false;
    since_ = Clock::now() - kWindowDelay;
    lastPoll_ = {};
}

void RunProgress::ShowWindowIfDue() {
    if (w_ || Clock::now() - since_ < kWindowDelay) return;
    // Centred on the screen: there is no window of the host's to stand over.
    Rect screen{0, 0, 768, 1024};
    if (UIPresenter* p = UIGetPresenter()) p->ScreenBounds(&screen);
    const int16_t top = int16_t(std::max(0, (screen.bottom - screen.top - kHeight) / 2));
    const int16_t left = int16_t(std::max(0, (screen.right - screen.left - kWidth) / 2));
    const Rect bounds{top, left, int16_t(top + kHeight), int16_t(left + kWidth)};
    WindowRef w = UICreateWindow("progress", title_.c_str(), &bounds, kProgressWindowKind, 0);
    if (!w) return;
    const Rect textFrame{16, 20, 34, 380}, barFrame{46, 20, 60, 380}, cancelFrame{76, 284, 102, 380};
    UICreateControl(HIViewGetRoot(w), kStaticTextControl, &textFrame, ControlID{kSignature, kTextItem}, 0);
    ControlRef bar =
        UICreateControl(HIViewGetRoot(w), kProgressBarControl, &barFrame, ControlID{kSignature, kBarItem}, 0);
    SetControl32BitMinimum(bar, 0);
    SetControl32BitMaximum(bar, 100);
    ControlRef cancel = UICreateControl(HIViewGetRoot(w), kPushButtonControl, &cancelFrame,
                                        ControlID{kSignature, kCancelItem}, kCommandCancel);
    SetControlTitleWithCString(cancel, "Cancel");
    // Escape and the close box press it.
    SetWindowCancelButton(w, cancel);
    static const EventTypeSpec commands[] = {{kEventClassCommand, kEventCommandProcess}};
    InstallEventHandler(GetWindowEventTarget(w), CancelPressed, 1, commands, &cancelled_, nullptr);
    w_ = w;
    UpdateWindow();
    ShowWindow(w);
    SelectWindow(w);
    SetThemeCursor(kThemeArrowCursor);
    // No loop runs: the work goes on on this thread and the polls take
    // the window's input.
    BeginAppModalStateForWindow(w);
}

void RunProgress::UpdateWindow() {
    if (!w_) return;
    if (ControlRef text = Item(w_, kTextItem); text && !cancelled_) {
        const char* said = Sentence(phase_);
        char now[64] = {};
        int32_t size = 0;
        GetControlData(text, 0, kControlStaticTextTextTag, int32_t(sizeof now - 1), now, &size);
        if (std::strcmp(now, said) != 0) {
            SetControlData(text, 0, kControlStaticTextTextTag, int32_t(std::strlen(said)), said);
            Draw1Control(text);
        }
    }
    if (ControlRef bar = Item(w_, kBarItem)) {
        const int32_t value = std::max(percents_[phase_], 0);
        if (GetControl32BitValue(bar) != value) {
            SetControl32BitValue(bar, value);
            Draw1Control(bar);
        }
    }
}

void RunProgress::CloseWindow() {
    if (!w_) return;
    EndAppModalStateForWindow(w_);
    DisposeWindow(w_);
    w_ = nullptr;
    // What the window covered is shown again now, not when a loop next runs.
    UIShowWindowsNow();
}

}  // namespace fh
