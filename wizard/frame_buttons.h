// The frame buttons as the pages reach them: through the sheet a page was added to, each call
// doing nothing when the sheet does not return the button.
#pragma once
#include <cstdint>

#include "platform/ui/wizard_page.h"

// Hides frame button id (ID_WIZBACK, ID_WIZNEXT, IDCANCEL) of page's sheet.
void HideFrameButton(const qx::ui::WizardPage& page, int32_t id);

// Enables (nonzero) or disables (0) frame button id of page's sheet.
void EnableFrameButton(const qx::ui::WizardPage& page, int32_t id, int enable);

// Posts the button-state request (PSWIZB_* flags) to page's sheet.
void PostWizardButtons(const qx::ui::WizardPage& page, uint32_t flags);
