// WorkerThread on the platform's threads and semaphores.
#include "flash/worker_thread.h"

#include <memory>

namespace {

constexpr uint32_t kStopWaitMs = 5000;

const char* NameOrNull(const std::optional<std::string>& name) {
    return name ? name->c_str() : nullptr;
}

}  // namespace

// The members are initialised in their declared order, name before requestSemaphore, so NameOrNull
// reads this object's own finished copy and not the caller's pointer.
WorkerThread::WorkerThread(const char* name)
    : name(name != nullptr ? std::optional<std::string>(name) : std::nullopt),
      replySemaphore(0, 1),
      requestSemaphore(0, 1, NameOrNull(this->name)) {}

WorkerThread::~WorkerThread() = default;

bool WorkerThread::Start() {
    if (thread.IsValid()) {
        return false;
    }
    // The gate holds Run back until the handle is stored; the lambda keeps the gate alive.
    auto gate = std::make_shared<qx::os::Semaphore>(0, 1);
    thread = qx::os::Thread::Create(WORKER_STACK_SIZE, [this, gate] {
        gate->Wait(qx::os::kInfinite);
        return Run();
    });
    // The result is copied to a local before the gate opens: once released, Run may destroy this
    // worker, so no member may be touched after that.
    bool created = thread.IsValid();
    if (created) {
        gate->Release();
    }
    return created;
}

int32_t WorkerThread::Stop() {
    if (!thread.IsValid()) {
        return WORKER_STOPPED;
    }
    // A thread that waited for its own end would block for the whole timeout, so it only gives up
    // its handle.
    if (thread.IsCurrent()) {
        thread.Detach();
        return WORKER_LEFT_RUNNING;
    }
    Post(1, 0, 0, kStopWaitMs);
    // This wait starts even when the request went unacknowledged, so Stop can take about 10,000 ms
    // in all.
    qx::os::WaitResult waited = thread.Wait(kStopWaitMs);
    thread.Detach();
    switch (waited) {
        case qx::os::WaitResult::kSignalled:
            return WORKER_STOPPED;
        case qx::os::WaitResult::kTimedOut:
            return WORKER_LEFT_RUNNING;
        default:
            return WORKER_WAIT_FAILED;
    }
}

int32_t WorkerThread::Post(int32_t w1, int32_t w2, int32_t w3, uint32_t timeoutMs) {
    // The words must be in place before the release, which lets the worker read them.
    request[0] = w1;
    request[1] = w2;
    request[2] = w3;
    requestSemaphore.Release();
    replySemaphore.Wait(timeoutMs);
    return 0;
}
