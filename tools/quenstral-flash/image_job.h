// One flash job for one image on one receiver, run through the flash engine
// (StartFlashJobOn), with its events handed over to the calling thread.
#pragma once
#include <array>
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

// An image's verify step: its own digest and the one the receiver returned.
struct DigestCheck {
    std::array<uint8_t, 16> expected{};
    std::array<uint8_t, 16> received{};
    bool Matches() const { return expected == received; }
};

struct ImageOutcome {
    bool flashed = false;  // event 7 arrived and no event 6
    std::string failure;   // the first failure's text
};

// What the caller hears while its job runs, on its own thread.
struct ImageJobHandlers {
    std::function<void(const EngineEvent&)> onEvent;
    std::function<void(const DigestCheck&)> onDigest;
    // Called at least every tickMs while the job runs.
    std::function<void()> onTick;
    uint32_t tickMs = 250;
};

// Starts a flash job for item on the receiver served as device and passes its events and
// digests, in their order, to handlers on the calling thread. Returns once the job has ended
// and its device is closed. Jobs of different receivers may run at once, one per thread.
ImageOutcome RunImageJob(PackageItem* item, const std::string& device,
                         const ImageJobHandlers& handlers);

// Makes every waiting RunImageJob call its onTick at once; callable from any thread.
void WakeImageJob();

}  // namespace qx::flashtool
