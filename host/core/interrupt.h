// Ctrl-C, SIGTERM and SIGHUP: they make abortProc answer true during a run,
// stop the decoder and the writers, and cancel a plug-in's dialog.
#pragma once

namespace fh {

void InstallInterruptHandler();
bool InterruptRequested();

}  // namespace fh
