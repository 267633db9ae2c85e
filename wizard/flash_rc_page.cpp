// The remote-control flash page and its job's event callback.
#include "wizard/flash_rc_page.h"

#include "flash/flash_events.h"
#include "flash/flash_job.h"
#include "package/firmware_catalogue.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_constants.h"
#include "wizard/flash_page_run.h"
#include "wizard/frame_buttons.h"
#include "wizard/resources/wizard_resources.h"

using qx::ui::LoadString;

// Connects the flash job's thread to the page through this pointer and two atomic fields.
// OnSetActive publishes the page here, OnWizardNext hands RunFlash the callback together with
// pointers to the page's state and progress, and OnRCFlashEvent stores events in those fields
// without touching a control. The destructor cuts the callbacks off before it clears the pointer.
CFlashRCPage* g_pActiveRCPage = nullptr;

void OnRCFlashEvent(int32_t, int32_t code, int32_t percent, const char*) {
    CFlashRCPage* page = g_pActiveRCPage;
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
            // Progress goes first, so a poll that sees FLASH_STATE_SUCCEEDED finds the 100 already
            // stored.
            page->m_nProgress = 100;
            page->m_nState = FLASH_STATE_SUCCEEDED;
            break;
        case FLASH_EVENT_FLASHING:
            // The event's own percent is ignored: the stored constant is the signal that the
            // lambda in OnWizardNext compares against.
            page->m_nProgress = FLASH_PROGRESS_PROGRAMMING;
            break;
        default:
            break;
    }
}

CFlashRCPage::CFlashRCPage() : WizardPage(IDD_FLASH_RC) {}

CFlashRCPage::~CFlashRCPage() {
    CutOffFlashJobCallbacks();
    // Another page object may have been activated since, and its registration must stay.
    if (g_pActiveRCPage == this) {
        g_pActiveRCPage = nullptr;
    }
}

void CFlashRCPage::DoDataExchange() {
    BindControl(IDC_HEADING, m_heading);
    BindControl(IDC_TEXT, m_text);
    BindControl(IDC_CONTINUE, m_continue);
    BindControl(IDC_STATUS, m_status);
    BindControl(IDC_PROGRESS, m_progress);
}

int CFlashRCPage::OnSetActive() {
    PostWizardButtons(*this, qx::ui::PSWIZB_NEXT);
    HideFrameButton(*this, qx::ui::ID_WIZBACK);
    m_progress.ShowWindow(qx::ui::SW_HIDE);
    SetPageTexts();
    g_pActiveRCPage = this;
    return WizardPage::OnSetActive();
}

void CFlashRCPage::SetPageTexts() {
    // 113, 122 and 124 are IDS_RC_WILL_BE_UPGRADED, IDS_PRESS_MENU_BUTTON and IDS_CLICK_NEXT.
    m_heading.SetWindowText(LoadString(113));
    m_text.SetWindowText(LoadString(122));
    m_continue.SetWindowText(LoadString(124));
    // Without the font description the texts stay in the ordinary font.
    qx::ui::SetItalicFont(m_text, &m_textFont);
}

int CFlashRCPage::OnWizardNext() {
    FlashRun run{g_firmwareCatalogue.remoteGroup,
                 OnRCFlashEvent,
                 &m_nState,
                 &m_nProgress,
                 &m_progress,
                 &m_status,
                 119,
                 [this](int32_t progress) {
                     // Other progress values leave the status text alone; 126 is IDS_RC_UPGRADING.
                     if (progress == FLASH_PROGRESS_PROGRAMMING) {
                         m_status.SetWindowText(LoadString(126));
                     }
                 }};
    return RunFlash(*this, run);
}
