// Internal: a wizard page as a page of the common-controls property sheet. Its PROPSHEETPAGE
// names its dialog template by ID; its dialog procedure binds the page object to the window,
// hands the sheet's notifications to the sheet and delivers device-change notices.
#pragma once
#include <memory>

#include "platform/ui/win32/control_owner.h"
#include "platform/ui/win32/device_notices.h"
#include "platform/ui/win32/windows_api.h"
#include "platform/ui/wizard_page.h"

namespace qx::ui {

// Made by the dialog's WM_INITDIALOG, dropped at its WM_DESTROY.
struct WizardPage::Impl {
    HWND hwnd = nullptr;
    std::shared_ptr<ControlOwner> owner;
    std::unique_ptr<PageDeviceNotices> notices;
};

// The sheet's description of page: dialog template TemplateId() from module's resources, no
// Help button, the page object in lParam.
PROPSHEETPAGEA DescribePage(WizardPage* page, HINSTANCE module);

}  // namespace qx::ui
