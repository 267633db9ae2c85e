// The wizard page's window on Win32 and the lookups of its controls.
#include "platform/ui/wizard_page.h"

#include "platform/ui/win32/page_dialog.h"
#include "platform/ui/win32/win32_handles.h"
#include "platform/ui/wizard_sheet.h"

namespace qx::ui {
namespace {

template <typename Handle>
bool Bind(const WizardPage::Impl& impl, int32_t id, ControlKind kind, Handle& control) {
    HWND hwnd = impl.hwnd == nullptr ? nullptr : FindControl(impl.hwnd, id);
    const bool ofKind = hwnd != nullptr && IsControlKind(hwnd, kind);
    control = Handle(ofKind ? ControlFor(hwnd, impl.owner) : Control());
    return ofKind;
}

}  // namespace

WizardPage::WizardPage(uint32_t templateId)
    : templateId_(templateId), impl_(std::make_unique<Impl>()) {}

WizardPage::~WizardPage() {
    DestroyPageWindow();
    if (sheet_ != nullptr) {
        sheet_->ForgetPage(this);
    }
}

Control WizardPage::GetDlgItem(int32_t id) const {
    return impl_->hwnd == nullptr ? Control()
                                  : ControlFor(FindControl(impl_->hwnd, id), impl_->owner);
}

bool WizardPage::BindControl(int32_t id, StaticText& control) const {
    return Bind(*impl_, id, ControlKind::kStaticText, control);
}

bool WizardPage::BindControl(int32_t id, ProgressBar& control) const {
    return Bind(*impl_, id, ControlKind::kProgressBar, control);
}

bool WizardPage::BindControl(int32_t id, BitmapControl& control) const {
    return Bind(*impl_, id, ControlKind::kBitmap, control);
}

bool WizardPage::HasWindow() const {
    return impl_->hwnd != nullptr;
}

qx::os::DeviceChangeWindow* WizardPage::DeviceWindow() const {
    return impl_->notices.get();
}

// The page and every control on it, not only the page's own client area.
void WizardPage::UpdateWindow() {
    if (impl_->hwnd != nullptr) {
        RedrawWindow(impl_->hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
}

// A page's window lives inside the sheet's frame: a page that goes while it shows takes the
// frame with it, since the sheet cannot go on without it.
void WizardPage::DestroyPageWindow() {
    if (HasWindow() && sheet_ != nullptr) {
        sheet_->DestroyWindow();
    }
}

HWND HwndOf(const WizardPage& page) {
    return page.GetImpl()->hwnd;
}

}  // namespace qx::ui
