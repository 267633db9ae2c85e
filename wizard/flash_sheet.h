// CFlashSheet: the wizard frame holding the five pages, and the one place that sets their
// order.
#pragma once
#include "platform/ui/wizard_sheet.h"
#include "wizard/device_detect_page.h"
#include "wizard/flash_complete_page.h"
#include "wizard/flash_rc_page.h"
#include "wizard/flash_stb_page.h"
#include "wizard/welcome_page.h"

class CFlashSheet : public qx::ui::WizardSheet {
  public:
    CFlashSheet();
    ~CFlashSheet() override;

    // Adds the pages in their order and runs the wizard until Finish or Cancel. Returns 0
    // however it closed.
    int DoModal() override;

    // Adds the pages in their order and opens the wizard without running it, for a caller
    // that drives it from its own event loop. False when the window cannot be made.
    bool Open();

    // The page objects; their declared order is not the page order.
    CWelcomePage m_welcomePage;
    CDeviceDetectPage m_deviceDetectPage;
    CFlashSTBPage m_flashSTBPage;
    CFlashRCPage m_flashRCPage;
    CFlashCompletePage m_flashCompletePage;

  private:
    void AddPages();
};
