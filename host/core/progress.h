// What a person sees of a run while it works: a bar on the terminal, and on
// an X display a small window with a bar and a Cancel button, as a paint
// program shows while a filter runs. Both follow the run's phases: reading
// the input, filtering, writing the output.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/mac/mac_types.h"

namespace fh {

class RunProgress {
public:
    enum Phase { kReading, kFiltering, kWriting };

    // terminal: bars on stderr; window: the window on the display the
    // toolkit was given (GIMBALUX_UI=x11). title: the window's title.
    RunProgress(bool terminal, bool window, std::string title);
    ~RunProgress();
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;

    // How far the phase has got. Filtering shows on the terminal at once
    // and never runs back; reading and writing once they have lasted a
    // moment. The window comes up once the work has gone on for half a
    // second (short runs do not flash it).
    void Report(Phase phase, int64_t done, int64_t total);
    // The phase is over: its bar's line is ended, drawn full first when
    // the phase finished.
    void End(Phase phase, bool finished);
    // Takes what the window was sent (repaints, a click on Cancel, Escape,
    // the close box) without waiting; cheap enough for every abort poll.
    void Poll();
    // Whether the person pressed Cancel.
    bool Cancelled() const { return cancelled_; }
    // While another window asks the person something (the plug-in's
    // dialog), the window is away. After Resume it comes at the next poll:
    // the person has just pressed OK and waits for the filter.
    void Suspend();
    void Resume();
    bool Suspended() const { return suspended_; }

private:
    using Clock = std::chrono::steady_clock;
    void Draw(Phase phase, int32_t percent);
    void EndLine();
    void ShowWindowIfDue();
    void CloseWindow();
    void UpdateWindow();

    bool terminal_, window_;
    std::string title_;
    bool cancelled_ = false;
    bool suspended_ = false;
    Clock::time_point since_;         // the window's half second counts from here
    Clock::time_point lastPoll_{};
    Phase phase_ = kFiltering;          // the phase reported last
    bool started_[3] = {};              // each phase: reported yet
    Clock::time_point phaseStarted_[3];  // each phase: its first report
    int32_t percents_[3] = {-1, -1, -1};  // each phase: the percentage shown last
    bool lineOpen_ = false;    // a bar is on the terminal's last line
    WindowRef w_ = nullptr;
};

}  // namespace fh
