// A flash page's run of its job.
#include "wizard/flash_page_run.h"

#include "flash/flash_job.h"
#include "platform/ui/busy_wait.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_constants.h"
#include "wizard/frame_buttons.h"

namespace {

constexpr uint32_t kPollIntervalMs = 100;
constexpr uint32_t kSuccessPauseMs = 200;

void ShowProgressFromZero(qx::ui::WizardPage& page, qx::ui::ProgressBar& bar) {
    bar.ShowWindow(qx::ui::SW_SHOW);
    bar.SetRange32(0, 100);
    bar.SetPos(0);
    page.UpdateWindow();
}

void StartJob(const FlashRun& run) {
    CutOffFlashJobCallbacks();
    *run.state = FLASH_STATE_RUNNING;
    StartFlashJob(run.group, run.callback);
}

void WaitForOutcome(const FlashRun& run) {
    while (*run.state == FLASH_STATE_RUNNING) {
        // A bare sleep would leave the window unanswered, and marked as not responding, for the
        // minutes a receiver programs.
        qx::ui::BusyWait(kPollIntervalMs);
        const int32_t progress = *run.progress;
        run.bar->SetPos(progress);
        run.onPoll(progress);
    }
}

}  // namespace

int RunFlash(qx::ui::WizardPage& page, const FlashRun& run) {
    page.BeginWaitCursor();
    EnableFrameButton(page, qx::ui::ID_WIZNEXT, 0);
    EnableFrameButton(page, qx::ui::IDCANCEL, 0);
    ShowProgressFromZero(page, *run.bar);
    run.status->SetWindowText(qx::ui::LoadString(114));
    StartJob(run);
    WaitForOutcome(run);
    if (*run.state == FLASH_STATE_FAILED) {
        run.status->SetWindowText(qx::ui::LoadString(run.failureTextId));
        EnableFrameButton(page, qx::ui::ID_WIZNEXT, 1);
        EnableFrameButton(page, qx::ui::IDCANCEL, 1);
        page.EndWaitCursor();
        return -1;
    }
    run.bar->SetPos(100);
    qx::ui::BusyWait(kSuccessPauseMs);
    page.EndWaitCursor();
    return 0;
}
