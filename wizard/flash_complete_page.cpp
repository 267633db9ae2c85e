// The completion page: Finish in place of Next, and the receiver's restart at Finish.
#include "wizard/flash_complete_page.h"

#include "platform/os/time.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_constants.h"
#include "wizard/frame_buttons.h"
#include "wizard/resources/wizard_resources.h"
#include "wizard/wizard_globals.h"

namespace {

// Finish is not acted on this soon after activation: the receiver job may still hold the
// receiver.
constexpr uint32_t kActivationGuardMs = 500;

}  // namespace

CFlashCompletePage::CFlashCompletePage() : WizardPage(IDD_FLASH_COMPLETE) {}

void CFlashCompletePage::DoDataExchange() {
    BindControl(IDC_TEXT, m_text);
}

int CFlashCompletePage::OnSetActive() {
    PostWizardButtons(*this, qx::ui::PSWIZB_FINISH);
    EnableFrameButton(*this, qx::ui::IDCANCEL, 0);
    HideFrameButton(*this, qx::ui::ID_WIZBACK);
    m_text.SetWindowText(qx::ui::LoadString(IDS_UPGRADE_COMPLETE));
    m_dwActivateTime = qx::os::TickCount();
    return WizardPage::OnSetActive();
}

int CFlashCompletePage::OnWizardFinish() {
    if (qx::os::TickCount() - m_dwActivateTime < kActivationGuardMs) {
        return 0;
    }
    // The restart's result is not reported: the wizard closes whatever it was.
    if (g_usbDevice.Open()) {
        g_usbDevice.Restart();
    }
    g_usbDevice.Close();
    return WizardPage::OnWizardFinish();
}
