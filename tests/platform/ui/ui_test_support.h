// Shared pieces of the user-interface tests: the offscreen application, a page whose handlers
// a test scripts, and event processing until posted work has run.
#pragma once
#include <QPushButton>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/wizard_page.h"
#include "platform/ui/wizard_sheet.h"

namespace qx::ui::test {

// Makes the offscreen QApplication once and installs the wizard's resources.
void EnsureApplication();

// Runs the event loop's pending work, including work held and queued again by handlers.
void ProcessPosted();

// Processes events until done() holds or timeoutMs has passed; returns done().
bool ProcessUntil(const std::function<bool()>& done, uint32_t timeoutMs);

// A page whose handlers run the functions a test gives, counting each call.
class ScriptedPage : public WizardPage {
  public:
    explicit ScriptedPage(uint32_t templateId) : WizardPage(templateId) {}

    std::function<int()> onSetActive;
    std::function<int()> onNext;
    std::function<int()> onBack;
    std::function<int()> onFinish;
    std::function<void(uint32_t, const std::string&)> onDeviceChange;

    int setActiveCalls = 0;
    int nextCalls = 0;
    int finishCalls = 0;

    int OnSetActive() override;
    int OnWizardNext() override;
    int OnWizardBack() override;
    int OnWizardFinish() override;
    int32_t OnDeviceChange(uint32_t event, const std::string& deviceName) override;
};

// A frame button of sheet as a push button (nullptr when the window is not open).
QPushButton* Button(const WizardSheet& sheet, int32_t id);

}  // namespace qx::ui::test
