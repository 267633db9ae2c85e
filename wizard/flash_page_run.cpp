// Flash page steps shared by the remote-control and receiver pages.
#include "wizard/flash_page_run.h"

#include "flash/flash_job.h"
#include "platform/ui/busy_wait.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_constants.h"
#include "wizard/frame_buttons.h"

namespace {

constexpr uint32_t kPollIntervalMs = 100;
constexpr uint32_t kSuccessPauseMs = 200;

}  // namespace

void ShowFlashProgress(qx::ui::WizardPage& page, qx::ui::ProgressBar& bar) {
    bar.ShowWindow(qx::ui::SW_SHOW);
    bar.SetRange32(0, 100);
    bar.SetPos(0);
    page.UpdateWindow();
}

void StartFlashRun(PackageItem* group, FlashEventCallback callback, std::atomic<int32_t>& state) {
    CutOffFlashJobCallbacks();
    state = FLASH_STATE_RUNNING;
    StartFlashJob(group, callback);
}

void WaitForFlashOutcome(const std::atomic<int32_t>& state, const std::atomic<int32_t>& progress,
                         qx::ui::ProgressBar& bar, const std::function<void(int32_t)>& onPoll) {
    while (state == FLASH_STATE_RUNNING) {
        // A bare sleep would leave the window unpainted and marked as not responding for the
        // minutes a receiver programs.
        qx::ui::BusyWait(kPollIntervalMs);
        const int32_t now = progress;
        bar.SetPos(now);
        onPoll(now);
    }
}

void ShowFlashSuccess(qx::ui::ProgressBar& bar) {
    bar.SetPos(100);
    qx::ui::BusyWait(kSuccessPauseMs);
}

void ShowFlashFailure(qx::ui::WizardPage& page, qx::ui::StaticText& status,
                      uint32_t failureTextId) {
    status.SetWindowText(qx::ui::LoadString(failureTextId));
    EnableFrameButton(page, qx::ui::ID_WIZNEXT, 1);
    EnableFrameButton(page, qx::ui::IDCANCEL, 1);
}
