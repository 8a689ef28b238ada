// Ctrl-C, SIGTERM and SIGHUP: remembered, and answered by the abort polls,
// the image decoder and the steps that write files.
#include <csignal>
#include <initializer_list>

#include "host/core/interrupt.h"

namespace fh {

namespace {
volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }
}  // namespace

void InstallInterruptHandler() {
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    // A terminal closing or a polite kill stops the run the same way: no
    // file is left half written.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool InterruptRequested() { return gInterrupted != 0; }

}  // namespace fh
