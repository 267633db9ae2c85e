// CFlashRCPage: the third page. Flashes the package's remote-control group through the
// receiver, polling the job until it reports success or failure.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/ui/control.h"
#include "platform/ui/font.h"
#include "platform/ui/wizard_page.h"

class CFlashRCPage : public qx::ui::WizardPage {
  public:
    CFlashRCPage();
    // Cuts the jobs' callbacks off, so that none reaches the page once it is gone.
    ~CFlashRCPage() override;

    void DoDataExchange() override;
    int OnSetActive() override;
    // Flashes the group: 0 (on to the receiver flash page) on success, -1 on failure.
    int OnWizardNext() override;

    // Flash state (FLASH_STATE_*) and progress 0 to 100, written by OnRCFlashEvent on the
    // job's thread and read by the page's poll.
    std::atomic<int32_t> m_nState{0};
    std::atomic<int32_t> m_nProgress{0};

  private:
    void SetPageTexts();

    qx::ui::StaticText m_heading;
    qx::ui::StaticText m_text;
    qx::ui::StaticText m_continue;
    qx::ui::StaticText m_status;
    qx::ui::ProgressBar m_progress;
    // Kept for as long as text 1001 shows it.
    qx::ui::Font m_textFont;
};

// The page whose job reports through OnRCFlashEvent; set at its activation.
extern CFlashRCPage* g_pActiveRCPage;

// The remote-control job's events: 5 progress, 6 failed, 7 flashed, 9 programming begins.
void OnRCFlashEvent(int32_t tag, int32_t code, int32_t percent, const char* text);
