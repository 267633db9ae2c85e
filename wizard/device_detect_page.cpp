// The device detect page: detection texts at activation and at device changes, and the
// decision at Next.
#include "wizard/device_detect_page.h"

#include "device/usb_arrival.h"
#include "platform/ui/busy_wait.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/wizard_sheet.h"
#include "wizard/frame_buttons.h"
#include "wizard/resources/wizard_resources.h"
#include "wizard/version_checks.h"
#include "wizard/wizard_globals.h"

using qx::ui::LoadString;

namespace {

// Time the receiver is given after it appears before it is asked for its versions.
constexpr uint32_t kArrivalSettleMs = 2000;

}  // namespace

CDeviceDetectPage::CDeviceDetectPage() : WizardPage(IDD_DEVICE_DETECT) {}

void CDeviceDetectPage::DoDataExchange() {
    BindControl(IDC_TEXT, m_text);
}

int CDeviceDetectPage::OnSetActive() {
    RegisterUsbArrivalNotification(DeviceWindow());
    std::string text;
    if (!g_usbDevice.Open()) {
        g_usbDevice.Close();
        PostWizardButtons(*this, qx::ui::PSWIZB_BACK);
        text = LoadString(IDS_RECEIVER_NOT_DETECTED);
    } else {
        g_usbDevice.Close();
        // The record is what earlier queries left; the receiver is not asked here.
        if (!RemoteControlReported()) {
            m_bRemoteMissing = 1;
            text = LoadString(IDS_RC_NOT_DETECTED);
        } else {
            text = LoadString(IDS_FIRMWARE_CURRENT);
        }
    }
    m_text.SetWindowText(text);
    return WizardPage::OnSetActive();
}

bool CDeviceDetectPage::IsCurrentPage() const {
    const qx::ui::WizardSheet* sheet = GetParentSheet();
    return sheet != nullptr && sheet->GetActivePage() == this;
}

int32_t CDeviceDetectPage::OnDeviceChange(uint32_t, const std::string&) {
    // Later pages own the buttons: a request from here would bring back Next over Finish.
    if (!IsCurrentPage()) {
        return 1;
    }
    if (!g_usbDevice.Open()) {
        g_usbDevice.Close();
        return 1;
    }
    qx::ui::BusyWait(kArrivalSettleMs);
    g_usbDevice.QueryVersions(&g_deviceVersions);
    g_usbDevice.Close();
    ShowArrivalText();
    return 1;
}

void CDeviceDetectPage::ShowArrivalText() {
    if (!RemoteControlReported()) {
        m_bRemoteMissing = 1;
        PostWizardButtons(*this, qx::ui::PSWIZB_NEXT);
        m_text.SetWindowText(LoadString(IDS_RC_NOT_DETECTED));
        return;
    }
    if (ReceiverNeedsUpgrade()) {
        m_text.SetWindowText(LoadString(IDS_RECEIVER_DETECTED) + "\n" + LoadString(IDS_CLICK_NEXT));
    } else {
        m_text.SetWindowText(LoadString(IDS_RECEIVER_DETECTED) + "\n" + "\n" +
                             LoadString(IDS_FIRMWARE_CURRENT) + "\n" + "\n" +
                             LoadString(IDS_CLICK_NEXT));
    }
    PostWizardButtons(*this, qx::ui::PSWIZB_NEXT);
}

int CDeviceDetectPage::OnWizardNext() {
    if (!g_usbDevice.Open()) {
        qx::ui::MessageBoxId(IDS_CONNECT_RECEIVER, qx::ui::MB_OK | qx::ui::MB_ICONHAND);
        g_usbDevice.Close();
        return -1;
    }
    g_usbDevice.QueryVersions(&g_deviceVersions);
    g_usbDevice.Close();
    return m_bRemoteMissing == 1 ? NextAfterRemoteMissing() : NextReceiverOnly();
}

int CDeviceDetectPage::NextAfterRemoteMissing() {
    if (!RemoteControlReported()) {
        return -1;
    }
    if (ReceiverNeedsUpgrade() || RemoteControlNeedsUpgrade()) {
        return 0;
    }
    m_text.SetWindowText(LoadString(IDS_FIRMWARE_CURRENT));
    m_bRemoteMissing = 0;
    return -1;
}

int CDeviceDetectPage::NextReceiverOnly() {
    if (ReceiverNeedsUpgrade()) {
        PostWizardButtons(*this, qx::ui::PSWIZB_NEXT);
        return 0;
    }
    const int answer = qx::ui::MessageBoxId(IDS_FIRMWARE_CURRENT_CONTINUE,
                                            qx::ui::MB_YESNO | qx::ui::MB_ICONASTERISK);
    return answer == qx::ui::IDYES ? 0 : -1;
}
