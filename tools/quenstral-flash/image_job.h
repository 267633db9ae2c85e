// One flash job for one image, run through the flash engine (StartFlashJob), with its events
// handed over to the calling thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "package/package_item.h"

namespace qx::flashtool {

// An event of a flash job (see flash/flash_events.h for the codes).
struct EngineEvent {
    int32_t tag = 0;
    int32_t code = 0;
    int32_t percent = 0;
    bool hasText = false;
    std::string text;
};

struct ImageOutcome {
    bool flashed = false;  // event 7 arrived and no event 6
    std::string failure;   // the first failure's text
};

// Starts a flash job for item and, on the calling thread, passes each of its events to
// onEvent, and calls onTick at least every tickMs while it waits. Returns once the job has
// ended and its device is closed. One call at a time.
ImageOutcome RunImageJob(PackageItem* item, const std::function<void(const EngineEvent&)>& onEvent,
                         const std::function<void()>& onTick, uint32_t tickMs);

// Makes a waiting RunImageJob call its onTick at once; callable from any thread.
void WakeImageJob();

}  // namespace qx::flashtool
