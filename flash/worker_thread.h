// WorkerThread: a thread with a 64 KB stack running the virtual Run, and a one-slot request
// channel (three words, a request semaphore and a reply semaphore) for talking to it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/os/thread.h"

// Stack size of every worker thread.
inline constexpr uint32_t WORKER_STACK_SIZE = 65536;

// Results of WorkerThread::Stop.
inline constexpr int32_t WORKER_STOPPED = 0;       // no thread, or it ended within the wait
inline constexpr int32_t WORKER_LEFT_RUNNING = 1;  // it did not end in time and goes on alone
inline constexpr int32_t WORKER_WAIT_FAILED = -1;  // the wait itself failed

class WorkerThread {
  public:
    // name, when given, is copied and names the request semaphore (shared by every worker of
    // the process made under the same name).
    explicit WorkerThread(const char* name = nullptr);
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Creates the thread running Run. True when it was created (held in thread); a worker that
    // already holds a thread makes no second one and returns false. Run may begin only once
    // Start has stored the handle, so a worker whose Run destroys it stays safe.
    virtual bool Start();

    // Posts the stop request (1, 0, 0) with a 5,000 ms wait for its acknowledgement, then
    // waits up to 5,000 ms for the thread to end, and gives the handle up. A thread cannot be
    // terminated by force here: one that has not ended is left to end on its own
    // (WORKER_LEFT_RUNNING), and the caller must then keep this object alive until Run returns.
    // Called on the worker's own thread, it waits for nothing and returns WORKER_LEFT_RUNNING.
    virtual int32_t Stop();

    // Stores the three words in request, releases requestSemaphore once and waits up to
    // timeoutMs on replySemaphore. Returns 0 whatever the wait gave.
    virtual int32_t Post(int32_t w1, int32_t w2, int32_t w3, uint32_t timeoutMs);

    // The thread's body; its result is the thread's exit code.
    virtual int Run() = 0;

    qx::os::Thread thread;
    std::optional<std::string> name;
    qx::os::Semaphore replySemaphore;
    qx::os::Semaphore requestSemaphore;
    int32_t request[3] = {0, 0, 0};
};
