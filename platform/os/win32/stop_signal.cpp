// Windows implementation of the stop requests: a console control handler that queues each
// event for the one waiting thread.
#include "platform/os/stop_signal.h"

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace qx::os {

namespace {

constexpr int kInterrupt = 2;   // SIGINT
constexpr int kTerminate = 15;  // SIGTERM

std::mutex gMutex;
std::condition_variable gArrived;
std::deque<int> gRequests;

// Runs on a thread the system starts for each event. TRUE: handled, the process goes on.
BOOL WINAPI TakeControlEvent(DWORD event) {
    int request = event == CTRL_C_EVENT ? kInterrupt : kTerminate;
    {
        std::lock_guard lock(gMutex);
        gRequests.push_back(request);
    }
    gArrived.notify_one();
    // The system ends the process once the handler returns from these: holding it gives the
    // program its few seconds to stop cleanly.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

// A console has no hang-up of its own: its closing is already a termination request.
bool BlockStopSignals(StopRequests) {
    return SetConsoleCtrlHandler(TakeControlEvent, TRUE) != 0;
}

int WaitForStopSignal() {
    std::unique_lock lock(gMutex);
    gArrived.wait(lock, [] { return !gRequests.empty(); });
    int request = gRequests.front();
    gRequests.pop_front();
    return request;
}

}  // namespace qx::os
