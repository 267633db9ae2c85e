// Frame button lookups and requests made on behalf of a page.
#include "wizard/frame_buttons.h"

#include "platform/ui/ui_constants.h"
#include "platform/ui/wizard_sheet.h"

namespace {

// Reaches the wizard frame's buttons from a page by way of its parent sheet. FrameButton gives an
// empty Control when the page has no sheet, and the hide and enable functions test the Control
// before using it. PostWizardButtons needs no button and passes its flags to the sheet.
qx::ui::Control FrameButton(const qx::ui::WizardPage& page, int32_t id) {
    qx::ui::WizardSheet* sheet = page.GetParentSheet();
    return sheet == nullptr ? qx::ui::Control() : sheet->GetDlgItem(id);
}

}  // namespace

void HideFrameButton(const qx::ui::WizardPage& page, int32_t id) {
    if (qx::ui::Control button = FrameButton(page, id)) {
        button.ShowWindow(qx::ui::SW_HIDE);
    }
}

void EnableFrameButton(const qx::ui::WizardPage& page, int32_t id, int enable) {
    if (qx::ui::Control button = FrameButton(page, id)) {
        button.EnableWindow(enable);
    }
}

void PostWizardButtons(const qx::ui::WizardPage& page, uint32_t flags) {
    if (qx::ui::WizardSheet* sheet = page.GetParentSheet()) {
        sheet->SetWizardButtons(flags);
    }
}
