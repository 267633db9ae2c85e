// A page for the user-interface tests whose handlers run the functions a test gives, on any
// backend.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/wizard_page.h"

namespace qx::ui::test {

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

}  // namespace qx::ui::test
