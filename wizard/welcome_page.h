// CWelcomePage: the first page. Shows the package's versions and, at Next, asks the receiver
// which versions it runs to decide whether the device detect page can be skipped.
#pragma once
#include "platform/ui/control.h"
#include "platform/ui/font.h"
#include "platform/ui/wizard_page.h"

class CWelcomePage : public qx::ui::WizardPage {
  public:
    CWelcomePage();

    void DoDataExchange() override;
    int OnSetActive() override;
    // 109 (the remote-control flash page) when the receiver reports a remote control and
    // either part is older than the package; 0 (the device detect page) otherwise.
    int OnWizardNext() override;

    // Writes the italic title and the versions text.
    void BuildWelcomeText();

  private:
    qx::ui::StaticText m_text;
    qx::ui::StaticText m_title;
    // Kept for as long as the title shows it.
    qx::ui::Font m_titleFont;
};
