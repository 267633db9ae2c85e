// One run of a flash page's job, shared by the remote-control and receiver pages: buttons
// down, the bar shown from 0, the job started, the poll until its outcome while the window
// stays painted, then the success pause or the failure text with the buttons back.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

#include "flash/flash_events.h"
#include "package/package_item.h"
#include "platform/ui/control.h"
#include "platform/ui/wizard_page.h"

// The flash state of a page (m_nState).
inline constexpr int32_t FLASH_STATE_IDLE = 0;
inline constexpr int32_t FLASH_STATE_RUNNING = 1;
inline constexpr int32_t FLASH_STATE_SUCCEEDED = 2;
inline constexpr int32_t FLASH_STATE_FAILED = 3;

// The progress value the remote-control page shows while the receiver programs.
inline constexpr int32_t FLASH_PROGRESS_PROGRAMMING = 75;

// What differs between the two pages' runs.
struct FlashRun {
    PackageItem* group;
    FlashEventCallback callback;
    std::atomic<int32_t>* state;
    const std::atomic<int32_t>* progress;
    qx::ui::ProgressBar* bar;
    qx::ui::StaticText* status;
    uint32_t failureTextId;
    // Called on every poll with the progress it read.
    std::function<void(int32_t)> onPoll;
};

// Flashes run.group from page's Next, with Next and Cancel disabled for the run (on a retry too,
// after the failure enabled them): 0 on success (after the bar has shown 100 for 200 ms),
// -1 on failure (failure text shown, Next and Cancel enabled, the bar left where it stood).
// Jobs of earlier runs are cut off first, so a late event of a failed run cannot end this one.
int RunFlash(qx::ui::WizardPage& page, const FlashRun& run);
