// Linux implementation of the stop signals: a blocked signal set taken with sigwait.
#include "platform/os/stop_signal.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>

namespace qx::os {

static_assert(kHangUpSignal == SIGHUP);

namespace {

// Set once, before any thread that waits exists.
std::atomic<bool> gHangUpToo{false};

sigset_t StopSignals(bool hangUp) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    if (hangUp) {
        sigaddset(&set, SIGHUP);
    }
    return set;
}

}  // namespace

bool BlockStopSignals(StopRequests which) {
    bool hangUp = which == StopRequests::kAlsoHangUp;
    sigset_t set = StopSignals(hangUp);
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        return false;
    }
    gHangUpToo.store(hangUp);
    return true;
}

int WaitForStopSignal() {
    sigset_t set = StopSignals(gHangUpToo.load());
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    return signal;
}

}  // namespace qx::os
