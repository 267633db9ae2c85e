// CFlashSTBPage: the fourth page. Flashes the package's receiver group, polling the job until
// it reports success or failure.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/ui/control.h"
#include "platform/ui/wizard_page.h"

class CFlashSTBPage : public qx::ui::WizardPage {
  public:
    CFlashSTBPage();
    // Cuts the jobs' callbacks off, so that none reaches the page once it is gone.
    ~CFlashSTBPage() override;

    void DoDataExchange() override;
    int OnSetActive() override;
    // Ignored (-1) within 500 ms of activation; otherwise flashes the group: 0 (on to the
    // completion page) on success, -1 on failure.
    int OnWizardNext() override;

    // Flash state (FLASH_STATE_*) and progress 0 to 100, written by OnSTBFlashEvent on the
    // job's thread and read by the page's poll.
    std::atomic<int32_t> m_nState{0};
    std::atomic<int32_t> m_nProgress{0};
    // Tick count of the last activation.
    uint32_t m_dwActivateTime = 0;

  private:
    qx::ui::StaticText m_text;
    qx::ui::StaticText m_status;
    qx::ui::ProgressBar m_progress;
};

// The page whose job reports through OnSTBFlashEvent; set at its activation.
extern CFlashSTBPage* g_pActiveSTBPage;

// The receiver job's events: 5 progress, 6 failed, 7 flashed; others are ignored.
void OnSTBFlashEvent(int32_t tag, int32_t code, int32_t percent, const char* text);
