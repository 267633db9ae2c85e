// Process-wide bookkeeping of flash jobs: each receiver's one holder at a time, the count of
// jobs alive, and the cut-off generations of their callbacks. Used by flash_job.cpp.
#pragma once
#include <cstdint>
#include <string>

namespace flash_jobs {

// A job counts as alive from JobStarted until JobEnded.
void JobStarted();
void JobEnded();

// Only one job at a time holds a receiver; AcquireReceiver waits for the earlier holder of
// the same device name, never for a job of another receiver.
void AcquireReceiver(const std::string& deviceName);
void ReleaseReceiver(const std::string& deviceName);

// The generation callbacks belong to; CutOffFlashJobCallbacks starts a new one.
uint32_t CallbackGeneration();

// Calls callback with the event if generation is still the current one. A cut-off waits for
// a call already begun here to return.
using EventCallback = void (*)(int32_t tag, int32_t code, int32_t percent, const char* text);
void CallIfCurrent(uint32_t generation, EventCallback callback, int32_t tag, int32_t code,
                   int32_t percent, const char* text);

}  // namespace flash_jobs
