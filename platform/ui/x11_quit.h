// Ctrl-C, SIGTERM and SIGHUP while a modal window waits for its person: the
// program's own handler still runs (a host's stops its run), and the wait
// wakes through a pipe to cancel the window rather than sleep until someone
// closes it.
#pragma once

namespace x11_detail {

// A front end's hold on the wake-up, from its display's opening to its
// closing; the first hold in this copy of the toolkit makes its pipe.
void WatchQuitSignals();
void UnwatchQuitSignals();
// The end to poll beside the display; -1 when nothing wakes the wait.
int QuitSignalFd();
// True once a quit signal came while this copy watched.
bool QuitSignalled();

}  // namespace x11_detail
