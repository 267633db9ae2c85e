// Threads with a chosen stack size, and counting semaphores (optionally named).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace qx::os {

// Result of a wait with a time-out.
enum class WaitResult { kSignalled, kTimedOut, kFailed };

// A joinable thread running one function. Move-only. Destroying a thread that still runs
// detaches it: the thread goes on and frees its own resources when it ends.
class Thread {
  public:
    Thread() = default;
    ~Thread();
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts body on a new thread with a stack of stackBytes (raised to the platform's
    // minimum if smaller). Returns an invalid Thread when the thread cannot be created.
    static Thread Create(uint32_t stackBytes, std::function<int()> body);

    bool IsValid() const { return state_ != nullptr; }

    // Waits up to timeoutMs for the thread to end. On kSignalled, *exitCode (if given) holds
    // the body's result.
    WaitResult Wait(uint32_t timeoutMs, int* exitCode = nullptr);

    // Gives the thread up without waiting: it ends on its own. The handle becomes invalid.
    void Detach();

    // True when called on this thread itself.
    bool IsCurrent() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// A counting semaphore with a maximum count, like the system's: a release that would pass
// the maximum fails and changes nothing. A named semaphore is shared by every Semaphore of
// the process created under the same name.
class Semaphore {
  public:
    Semaphore(int32_t initialCount, int32_t maximumCount, const char* name = nullptr);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds one to the count; false when the count is already at its maximum.
    bool Release();

    // Waits up to timeoutMs for a count above zero and takes one.
    WaitResult Wait(uint32_t timeoutMs);

    const std::string& Name() const;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

// Wait time meaning "no limit".
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

}  // namespace qx::os
