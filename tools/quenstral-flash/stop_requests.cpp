// The signal thread: takes SIGINT and SIGTERM with the platform's stop-signal wait.
#include "tools/quenstral-flash/stop_requests.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/os/stop_signal.h"
#include "platform/os/thread.h"
#include "tools/quenstral-flash/exit_codes.h"

namespace qx::flashtool {

namespace {

std::atomic<bool> gFlashing{false};
std::atomic<uint32_t> gStopRequests{0};
std::atomic<void (*)()> gHook{nullptr};
std::atomic<const char*> gInterruptText{"interrupted; nothing was flashed"};
std::atomic<int> gInterruptCode{kExitInterrupted};

int TakeSignals() {
    for (;;) {
        qx::os::WaitForStopSignal();
        if (!gFlashing.load()) {
            std::fflush(stdout);
            std::fprintf(stderr, "\nquenstral-flash: %s\n", gInterruptText.load());
            std::_Exit(gInterruptCode.load());
        }
        gStopRequests.fetch_add(1);
        if (auto hook = gHook.load()) {
            hook();
        }
    }
}

}  // namespace

bool StartStopRequests() {
    if (!qx::os::BlockStopSignals()) {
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
    gFlashing.store(true);
}

void LeaveFlashing() {
    gFlashing.store(false);
}

uint32_t StopRequestCount() {
    return gStopRequests.load();
}

void SetStopRequestHook(void (*hook)()) {
    gHook.store(hook);
}

}  // namespace qx::flashtool
