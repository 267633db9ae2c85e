// Linux implementation of threads (pthreads with a set stack size) and semaphores.
#include "platform/os/thread.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <map>
#include <mutex>

namespace qx::os {

// Provides threads and counting semaphores whose state lives in shared objects, so a handle may go
// away while the other side still uses that state. Create starts a detached pthread on ThreadMain,
// which runs the body and then stores the exit code and signals ended; Wait blocks on that
// condition instead of joining. Semaphores with the same name in this process share one state,
// found through a map of weak pointers under gNamedMutex. Both kinds of Wait go through WaitFor,
// which rechecks its condition after each wake-up.
struct Thread::State {
    std::function<int()> body;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int exitCode = 0;
    pthread_t id{};
};

namespace {

bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
             const std::function<bool()>& ready) {
    if (timeoutMs == kInfinite) {
        cv.wait(lock, ready);
        return true;
    }
    // Returns the condition's final value, so a timeout of 0 merely polls, and a condition that
    // comes true just at the deadline still counts as met.
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

void* ThreadMain(void* arg) {
    // The thread holds its own reference, so its state outlives every handle to it.
    std::unique_ptr<std::shared_ptr<Thread::State>> owner(
        static_cast<std::shared_ptr<Thread::State>*>(arg));
    std::shared_ptr<Thread::State> state = *owner;
    {
        // The thread records its own id: the creator's copy from pthread_create may land late.
        std::lock_guard lock(state->mutex);
        state->id = pthread_self();
    }
    int code = state->body();
    // Destroys what the body captured before done is set, so a caller whose Wait succeeds knows
    // those objects are released, even though handles may keep the state alive longer.
    state->body = nullptr;
    {
        // Setting done under the mutex keeps a waiter from missing the notification between
        // checking done and going to sleep.
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->exitCode = code;
    }
    state->ended.notify_all();
    return nullptr;
}

}  // namespace

Thread::~Thread() = default;
Thread::Thread(Thread&& other) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept = default;

Thread Thread::Create(uint32_t stackBytes, std::function<int()> body) {
    auto state = std::make_shared<State>();
    state->body = std::move(body);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return Thread();
    }
    // pthread_attr_setstacksize rejects sizes below PTHREAD_STACK_MIN, so a request of 0, for
    // example, is raised to that minimum.
    size_t stack = stackBytes < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackBytes;
    pthread_attr_setstacksize(&attr, stack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // pthread_create passes only a plain pointer, so the new thread's reference travels in a
    // heap-allocated shared_ptr that ThreadMain takes over and deletes.
    auto* arg = new std::shared_ptr<State>(state);
    pthread_t id;
    int rc = pthread_create(&id, &attr, ThreadMain, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread was started to take ownership of arg, so it is freed here.
        delete arg;
        return Thread();
    }
    Thread thread;
    thread.state_ = std::move(state);
    return thread;
}

WaitResult Thread::Wait(uint32_t timeoutMs, int* exitCode) {
    if (!state_) {
        return WaitResult::kFailed;
    }
    std::unique_lock lock(state_->mutex);
    if (!WaitFor(state_->ended, lock, timeoutMs, [this] { return state_->done; })) {
        return WaitResult::kTimedOut;
    }
    if (exitCode != nullptr) {
        *exitCode = state_->exitCode;
    }
    return WaitResult::kSignalled;
}

void Thread::Detach() {
    // Gives up only this handle's reference; the thread runs on, and a later Wait on this handle
    // returns kFailed.
    state_.reset();
}

bool Thread::IsCurrent() const {
    if (!state_) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    // ThreadMain stores the id before it runs the body, so a call made from within the body
    // compares against the right one.
    return pthread_equal(state_->id, pthread_self()) != 0;
}

struct Semaphore::Shared {
    std::string name;
    std::mutex mutex;
    std::condition_variable available;
    int32_t count = 0;
    int32_t maximum = 1;
};

namespace {

// Named semaphores of this process, by name; an entry lives while a Semaphore holds it.
std::mutex gNamedMutex;
// Callers hold gNamedMutex while they use the map, both for the lookup and for changes to it.
std::map<std::string, std::weak_ptr<Semaphore::Shared>>& NamedSemaphores() {
    static std::map<std::string, std::weak_ptr<Semaphore::Shared>> named;
    return named;
}

}  // namespace

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount, const char* name) {
    if (name != nullptr) {
        std::lock_guard lock(gNamedMutex);
        auto& entry = NamedSemaphores()[name];
        shared_ = entry.lock();
        // The name is already in use, so the existing count and maximum stay and the ones passed
        // in are ignored.
        if (shared_) {
            return;
        }
        shared_ = std::make_shared<Shared>();
        shared_->name = name;
        entry = shared_;
    } else {
        shared_ = std::make_shared<Shared>();
    }
    shared_->maximum = maximumCount < 1 ? 1 : maximumCount;
    // The count is kept within 0 and the maximum: an initial 5 with maximum 3 starts at 3, and -1
    // with maximum 0 starts at 0 with a maximum of 1.
    shared_->count = initialCount < 0 ? 0 : std::min(initialCount, shared_->maximum);
}

Semaphore::~Semaphore() {
    if (!shared_->name.empty()) {
        std::lock_guard lock(gNamedMutex);
        // Copied because the reset below may destroy the Shared that holds the name.
        std::string name = shared_->name;
        shared_.reset();
        auto it = NamedSemaphores().find(name);
        // The entry is erased only if this was the last holder. Dropping the reference and
        // checking under one lock keeps a constructor from reviving the name in between.
        if (it != NamedSemaphores().end() && it->second.expired()) {
            NamedSemaphores().erase(it);
        }
    }
}

bool Semaphore::Release() {
    // A waiter woken by this release may destroy the Semaphore before notify_one runs, so the
    // shared state is held here until the call ends.
    std::shared_ptr<Shared> shared = shared_;
    {
        std::lock_guard lock(shared->mutex);
        // A full semaphore refuses the release and leaves its count unchanged.
        if (shared->count >= shared->maximum) {
            return false;
        }
        ++shared->count;
    }
    shared->available.notify_one();
    return true;
}

WaitResult Semaphore::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(shared_->mutex);
    if (!WaitFor(shared_->available, lock, timeoutMs, [this] { return shared_->count > 0; })) {
        return WaitResult::kTimedOut;
    }
    // Still under the lock that saw count above 0, so two waiters cannot take the same unit.
    --shared_->count;
    return WaitResult::kSignalled;
}

const std::string& Semaphore::Name() const {
    return shared_->name;
}

void YieldToReadyThread() {
    sched_yield();
}

}  // namespace qx::os
