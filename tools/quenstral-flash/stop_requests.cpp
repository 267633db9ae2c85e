// The signal thread: takes SIGINT, SIGTERM and SIGHUP with the platform's stop-signal wait,
// and decides, against the thread about to send the first prep request, whether a signal ends
// the program or is counted.
#include "tools/quenstral-flash/stop_requests.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/os/stop_signal.h"
#include "platform/os/thread.h"
#include "platform/os/time.h"
#include "tools/quenstral-flash/exit_codes.h"

namespace qx::flashtool {

namespace {

// Where the run stands for a signal. A signal moves kIdle or kArmed to kEnding and ends the
// program; CommitToSending moves kArmed to kCounting. Whichever comes first wins.
enum Phase : int { kIdle, kArmed, kCounting, kEnding };

std::atomic<int> gPhase{kIdle};
std::atomic<uint32_t> gStopRequests{0};
std::atomic<bool> gHungUp{false};
std::atomic<void (*)()> gHook{nullptr};
std::atomic<const char*> gInterruptText{"interrupted; nothing was flashed"};
std::atomic<int> gInterruptCode{kExitInterrupted};

// Returns when the signal is to be counted; otherwise the program ends here.
void EndUnlessCounting() {
    int phase = gPhase.load();
    while (phase != kCounting) {
        if (gPhase.compare_exchange_weak(phase, kEnding)) {
            std::fflush(stdout);
            std::fprintf(stderr, "\nquenstral-flash: %s\n", gInterruptText.load());
            std::_Exit(gInterruptCode.load());
        }
    }
}

int TakeSignals() {
    for (;;) {
        int signal = qx::os::WaitForStopSignal();
        if (signal == qx::os::kHangUpSignal) {
            gHungUp.store(true);
        }
        EndUnlessCounting();
        gStopRequests.fetch_add(1);
        if (auto hook = gHook.load()) {
            hook();
        }
    }
}

}  // namespace

bool StartStopRequests() {
    if (!qx::os::BlockStopSignals(qx::os::StopRequests::kAlsoHangUp)) {
        return false;
    }
    // The thread lives as long as the process; it is given up, never waited for.
    qx::os::Thread thread = qx::os::Thread::Create(64 * 1024, TakeSignals);
    if (!thread.IsValid()) {
        return false;
    }
    thread.Detach();
    return true;
}

void SetInterruptOutcome(const char* text, int exitCode) {
    gInterruptText.store(text);
    gInterruptCode.store(exitCode);
}

void EnterFlashing() {
    int idle = kIdle;
    gPhase.compare_exchange_strong(idle, kArmed);
}

void LeaveFlashing() {
    int counting = kCounting;
    if (!gPhase.compare_exchange_strong(counting, kIdle)) {
        int armed = kArmed;
        gPhase.compare_exchange_strong(armed, kIdle);
    }
}

void CommitToSending() {
    int armed = kArmed;
    if (gPhase.compare_exchange_strong(armed, kCounting)) {
        SetInterruptOutcome(
            "interrupted after the upgrade had begun: the receiver was not "
            "restarted",
            kExitNotUpgraded);
        return;
    }
    // The signal thread is ending the program: nothing more may go to the receiver.
    while (armed == kEnding) {
        qx::os::SleepMs(1000);
    }
}

uint32_t StopRequestCount() {
    return gStopRequests.load();
}

bool HungUp() {
    return gHungUp.load();
}

void SetStopRequestHook(void (*hook)()) {
    gHook.store(hook);
}

}  // namespace qx::flashtool
