// The scripted page of the user-interface tests.
#include "tests/platform/ui/scripted_page.h"

namespace qx::ui::test {

// The call is counted before the script is looked up, so a refused activation counts too. An empty
// std::function tests false and leaves the answer to WizardPage.
int ScriptedPage::OnSetActive() {
    ++setActiveCalls;
    return onSetActive ? onSetActive() : WizardPage::OnSetActive();
}

int ScriptedPage::OnWizardNext() {
    ++nextCalls;
    return onNext ? onNext() : WizardPage::OnWizardNext();
}

int ScriptedPage::OnWizardBack() {
    return onBack ? onBack() : WizardPage::OnWizardBack();
}

int ScriptedPage::OnWizardFinish() {
    ++finishCalls;
    return onFinish ? onFinish() : WizardPage::OnWizardFinish();
}

int32_t ScriptedPage::OnDeviceChange(uint32_t event, const std::string& deviceName) {
    if (onDeviceChange) {
        // The function returns nothing; the answer is 1 with or without it.
        onDeviceChange(event, deviceName);
    }
    return 1;
}

}  // namespace qx::ui::test
