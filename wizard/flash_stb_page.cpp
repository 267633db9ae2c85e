// The receiver flash page and its job's event callback.
#include "wizard/flash_stb_page.h"

#include "flash/flash_events.h"
#include "flash/flash_job.h"
#include "package/firmware_catalogue.h"
#include "platform/os/time.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_constants.h"
#include "wizard/flash_page_run.h"
#include "wizard/frame_buttons.h"
#include "wizard/resources/wizard_resources.h"

using qx::ui::LoadString;

namespace {

// Next is not acted on this soon after activation: the previous job may still hold the
// receiver.
constexpr uint32_t kActivationGuardMs = 500;

}  // namespace

CFlashSTBPage* g_pActiveSTBPage = nullptr;

void OnSTBFlashEvent(int32_t, int32_t code, int32_t percent, const char*) {
    CFlashSTBPage* page = g_pActiveSTBPage;
    if (page == nullptr) {
        return;
    }
    switch (code) {
        case FLASH_EVENT_PROGRESS:
            page->m_nProgress = percent;
            break;
        case FLASH_EVENT_FAILED:
            page->m_nState = FLASH_STATE_FAILED;
            break;
        case FLASH_EVENT_FLASHED:
            page->m_nState = FLASH_STATE_SUCCEEDED;
            page->m_nProgress = 100;
            break;
        default:
            break;
    }
}

CFlashSTBPage::CFlashSTBPage() : WizardPage(IDD_FLASH_STB) {}

CFlashSTBPage::~CFlashSTBPage() {
    CutOffFlashJobCallbacks();
    if (g_pActiveSTBPage == this) {
        g_pActiveSTBPage = nullptr;
    }
}

void CFlashSTBPage::DoDataExchange() {
    BindControl(IDC_TEXT, m_text);
    BindControl(IDC_STATUS, m_status);
    BindControl(IDC_PROGRESS, m_progress);
}

int CFlashSTBPage::OnSetActive() {
    PostWizardButtons(*this, qx::ui::PSWIZB_NEXT);
    EnableFrameButton(*this, qx::ui::IDCANCEL, 0);
    m_progress.ShowWindow(qx::ui::SW_HIDE);
    g_pActiveSTBPage = this;
    m_text.SetWindowText(LoadString(118));
    PostWizardButtons(*this, qx::ui::PSWIZB_NEXT);
    m_dwActivateTime = qx::os::TickCount();
    return WizardPage::OnSetActive();
}

int CFlashSTBPage::OnWizardNext() {
    if (qx::os::TickCount() - m_dwActivateTime < kActivationGuardMs) {
        return -1;
    }
    // Cancel has been disabled since activation, but a failed run enabled it again: the run
    // disables it, as it does Next.
    FlashRun run{g_firmwareCatalogue.receiverGroup,
                 OnSTBFlashEvent,
                 &m_nState,
                 &m_nProgress,
                 &m_progress,
                 &m_status,
                 120,
                 [](int32_t) {}};
    return RunFlash(*this, run);
}
