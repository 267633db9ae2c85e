// CDeviceDetectPage: the second page. Says whether the receiver and its remote control are
// detected, follows the receiver being plugged in, and at Next decides whether to flash.
#pragma once
#include <cstdint>
#include <string>

#include "platform/ui/control.h"
#include "platform/ui/wizard_page.h"

class CDeviceDetectPage : public qx::ui::WizardPage {
  public:
    CDeviceDetectPage();

    void DoDataExchange() override;
    int OnSetActive() override;
    // 0 goes on to the remote-control flash page, -1 stays.
    int OnWizardNext() override;
    // A device arrived or went away: query the receiver again and update the text. Acts only
    // while this page is the current one; always answers 1.
    int32_t OnDeviceChange(uint32_t event, const std::string& deviceName) override;

    // 1 once the page found no remote-control version; cleared only at Next.
    int32_t m_bRemoteMissing = 0;

  private:
    bool IsCurrentPage() const;
    void ShowArrivalText();
    int NextAfterRemoteMissing();
    int NextReceiverOnly();

    qx::ui::StaticText m_text;
};
