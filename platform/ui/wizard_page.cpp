// The wizard page base: its caption and the default handlers, the same on every backend.
#include "platform/ui/wizard_page.h"

#include "platform/ui/resources.h"
#include "platform/ui/wait_cursor.h"

namespace qx::ui {

std::string WizardPage::Caption() const {
    const DialogTemplate* layout = FindDialog(templateId_);
    return layout == nullptr ? std::string() : std::string(layout->caption);
}

void WizardPage::DoDataExchange() {}

int WizardPage::OnSetActive() {
    return 1;
}

int WizardPage::OnWizardBack() {
    return 0;
}

int WizardPage::OnWizardNext() {
    return 0;
}

int WizardPage::OnWizardFinish() {
    return 1;
}

int32_t WizardPage::OnDeviceChange(uint32_t, const std::string&) {
    return 1;
}

void WizardPage::BeginWaitCursor() {
    qx::ui::BeginWaitCursor();
}

void WizardPage::EndWaitCursor() {
    qx::ui::EndWaitCursor();
}

}  // namespace qx::ui
