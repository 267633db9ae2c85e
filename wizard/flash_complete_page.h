// CFlashCompletePage: the last page. Says the upgrade is complete; Finish restarts the
// receiver and closes the wizard.
#pragma once
#include <cstdint>

#include "platform/ui/control.h"
#include "platform/ui/wizard_page.h"

class CFlashCompletePage : public qx::ui::WizardPage {
  public:
    CFlashCompletePage();

    void DoDataExchange() override;
    int OnSetActive() override;
    // Ignored (0) within 500 ms of activation; otherwise sends the restart command if the
    // receiver opens and closes the wizard (1).
    int OnWizardFinish() override;

    // Tick count of the last activation.
    uint32_t m_dwActivateTime = 0;

  private:
    qx::ui::StaticText m_text;
};
