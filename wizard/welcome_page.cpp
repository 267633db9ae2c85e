// The welcome page: italic title, package versions, and the version query at Next.
#include "wizard/welcome_page.h"

#include <string>

#include "package/firmware_catalogue.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_constants.h"
#include "wizard/frame_buttons.h"
#include "wizard/resources/wizard_resources.h"
#include "wizard/version_checks.h"
#include "wizard/wizard_globals.h"

using qx::ui::LoadString;

// Shows the package's versions, then uses Next to choose the following page. OnSetActive rebuilds
// the text at each activation from the shared catalogue. OnWizardNext opens the shared device,
// fills the shared versions record and closes the device again before the version checks read that
// record.
CWelcomePage::CWelcomePage() : WizardPage(IDD_WELCOME) {}

void CWelcomePage::DoDataExchange() {
    BindControl(IDC_TEXT, m_text);
    BindControl(IDC_TITLE, m_title);
}

int CWelcomePage::OnSetActive() {
    HideFrameButton(*this, qx::ui::ID_WIZBACK);
    BuildWelcomeText();
    return WizardPage::OnSetActive();
}

void CWelcomePage::BuildWelcomeText() {
    m_title.SetWindowText(LoadString(IDS_WELCOME));
    // Without the title's font description the versions text stays as the layout has it.
    if (!qx::ui::SetItalicFont(m_title, &m_titleFont)) {
        return;
    }
    const std::string receiver = g_firmwareCatalogue.receiverVersion.Text();
    const std::string remote = g_firmwareCatalogue.remoteVersion.Text();
    m_text.SetWindowText(LoadString(IDS_RECEIVER_VERSION_LABEL) + receiver + "\n" +
                         LoadString(IDS_REMOTE_VERSION_LABEL) + remote + "\n" + "\n" +
                         LoadString(IDS_CLICK_NEXT));
}

int CWelcomePage::OnWizardNext() {
    if (!g_usbDevice.Open()) {
        // Close also follows a failed Open; the 0 then leads to the device detect page.
        g_usbDevice.Close();
        return 0;
    }
    g_usbDevice.QueryVersions(&g_deviceVersions);
    g_usbDevice.Close();
    // Without a reported remote control the detect page comes next, even if the receiver is out of
    // date.
    if (!RemoteControlReported()) {
        return 0;
    }
    // One older part is enough: a package receiver version 1.22.04 against a reported 1.21.00
    // gives IDD_FLASH_RC, even with the remote control current.
    return ReceiverNeedsUpgrade() || RemoteControlNeedsUpgrade() ? IDD_FLASH_RC : 0;
}
