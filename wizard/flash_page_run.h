// The steps both flash pages take around a flash job: the bar shown from 0, the job started,
// the poll until its outcome while the window stays painted, and the pause at 100.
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

// Shows the bar with range 0 to 100 at 0 and paints the page at once.
void ShowFlashProgress(qx::ui::WizardPage& page, qx::ui::ProgressBar& bar);

// Sets state to running and starts a job for group reporting to callback. Jobs of earlier
// runs are cut off first, so a late event of a failed run cannot end this run's wait.
void StartFlashRun(PackageItem* group, FlashEventCallback callback, std::atomic<int32_t>& state);

// While state is running: waits 100 ms (painting, input held), moves bar to progress and
// calls onPoll with the progress read.
void WaitForFlashOutcome(const std::atomic<int32_t>& state, const std::atomic<int32_t>& progress,
                         qx::ui::ProgressBar& bar, const std::function<void(int32_t)>& onPoll);

// Success: the bar at 100 for 200 ms before the page is left.
void ShowFlashSuccess(qx::ui::ProgressBar& bar);

// Failure: status shows string failureTextId, Next and Cancel are enabled again.
void ShowFlashFailure(qx::ui::WizardPage& page, qx::ui::StaticText& status, uint32_t failureTextId);
