// Win32 implementation of threads (CreateThread with a stack size) and semaphores
// (CreateSemaphoreA, optionally named), every wait by WaitForSingleObject.
#include "platform/os/thread.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace qx::os {

struct Thread::State {
    std::function<int()> body;
    HANDLE handle = nullptr;
    // Written by the thread itself before its body runs, so the body sees its own id.
    std::atomic<DWORD> id{0};
    ~State() {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
};

namespace {

WaitResult WaitOn(HANDLE handle, uint32_t timeoutMs) {
    if (handle == nullptr) {
        return WaitResult::kFailed;
    }
    switch (WaitForSingleObject(handle, timeoutMs)) {
        case WAIT_OBJECT_0:
            return WaitResult::kSignalled;
        case WAIT_TIMEOUT:
            return WaitResult::kTimedOut;
        default:
            return WaitResult::kFailed;
    }
}

DWORD WINAPI ThreadMain(void* arg) {
    // The thread holds its own reference, so its state (and handle) outlive every Thread.
    std::unique_ptr<std::shared_ptr<Thread::State>> owner(
        static_cast<std::shared_ptr<Thread::State>*>(arg));
    std::shared_ptr<Thread::State> state = *owner;
    state->id = GetCurrentThreadId();
    int code = state->body();
    state->body = nullptr;
    return static_cast<DWORD>(code);
}

}  // namespace

Thread::~Thread() = default;
Thread::Thread(Thread&& other) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept = default;

Thread Thread::Create(uint32_t stackBytes, std::function<int()> body) {
    auto state = std::make_shared<State>();
    state->body = std::move(body);
    auto* arg = new std::shared_ptr<State>(state);
    // The size commits the stack's first bytes; its reserve is the program's default, so the
    // thread never has less stack than it asked for.
    state->handle = CreateThread(nullptr, stackBytes, ThreadMain, arg, 0, nullptr);
    if (state->handle == nullptr) {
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
    WaitResult result = WaitOn(state_->handle, timeoutMs);
    DWORD code = 0;
    if (result == WaitResult::kSignalled && exitCode != nullptr &&
        GetExitCodeThread(state_->handle, &code)) {
        *exitCode = static_cast<int>(code);
    }
    return result;
}

void Thread::Detach() {
    state_.reset();
}

bool Thread::IsCurrent() const {
    return state_ && state_->id == GetCurrentThreadId();
}

struct Semaphore::Shared {
    HANDLE handle = nullptr;
    std::string name;
    ~Shared() {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
};

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount, const char* name)
    : shared_(std::make_shared<Shared>()) {
    // The counts the Linux build accepts: a maximum of at least 1, a start within it.
    LONG maximum = std::max<LONG>(maximumCount, 1);
    LONG initial = std::clamp<LONG>(initialCount, 0, maximum);
    // A name already in use opens that semaphore, whose counts stay as they are; the name is
    // the session's, so other processes of the session share it too.
    shared_->handle = CreateSemaphoreA(nullptr, initial, maximum, name);
    if (name != nullptr) {
        shared_->name = name;
    }
}

Semaphore::~Semaphore() = default;

bool Semaphore::Release() {
    // Past the maximum the call fails (ERROR_TOO_MANY_POSTS) and the count stays.
    return shared_->handle != nullptr && ReleaseSemaphore(shared_->handle, 1, nullptr) != 0;
}

WaitResult Semaphore::Wait(uint32_t timeoutMs) {
    return WaitOn(shared_->handle, timeoutMs);
}

const std::string& Semaphore::Name() const {
    return shared_->name;
}

void YieldToReadyThread() {
    SwitchToThread();
}

}  // namespace qx::os
