// Threads with a chosen stack size, and counting semaphores (optionally named).
// Every call may be made from any thread; a Thread or Semaphore object itself is used by one
// thread at a time unless its comment says otherwise.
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
    // minimum if smaller). Returns an invalid Thread when the thread cannot be created; body
    // is then never run.
    static Thread Create(uint32_t stackBytes, std::function<int()> body);

    bool IsValid() const { return state_ != nullptr; }

    // Waits up to timeoutMs (kInfinite: no limit) for the thread to end. kSignalled when it
    // has ended (*exitCode, if given, then holds the body's result; waiting again answers the
    // same), kTimedOut when it still runs, kFailed on an invalid Thread. Not from the thread
    // itself with kInfinite: it would never return.
    WaitResult Wait(uint32_t timeoutMs, int* exitCode = nullptr);

    // Gives the thread up without waiting: it ends on its own. The handle becomes invalid.
    // Never fails.
    void Detach();

    // True when called on this thread itself; false on an invalid Thread.
    bool IsCurrent() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

// A counting semaphore with a maximum count, like the system's: a release that would pass
// the maximum fails and changes nothing. A named semaphore is shared by every Semaphore of
// the process created under the same name (the first one's counts hold). Release and Wait may
// be called from any thread at once; the object is destroyed only when no call on it runs.
class Semaphore {
  public:
    Semaphore(int32_t initialCount, int32_t maximumCount, const char* name = nullptr);
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds one to the count and wakes one waiter; false (count unchanged) when the count is
    // already at its maximum.
    bool Release();

    // Waits up to timeoutMs (kInfinite: no limit) for a count above zero and takes one:
    // kSignalled when it took one, kTimedOut (count unchanged) when none came in time.
    WaitResult Wait(uint32_t timeoutMs);

    // The name it was created under; empty for an unnamed semaphore.
    const std::string& Name() const;

    struct Shared;

  private:
    std::shared_ptr<Shared> shared_;
};

// Wait time meaning "no limit".
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Lets a thread that is ready to run have the processor first, if there is one; returns at
// once otherwise. Any thread.
void YieldToReadyThread();

}  // namespace qx::os
