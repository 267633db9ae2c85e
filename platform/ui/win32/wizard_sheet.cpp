// The wizard sheet on the common-controls property sheet: its modal and modeless runs, the
// frame's buttons and the posted button-state request.
#include "platform/ui/wizard_sheet.h"

#include "platform/ui/resources.h"
#include "platform/ui/win32/sheet_frame.h"
#include "platform/ui/win32/win32_handles.h"
#include "platform/ui/wizard_page.h"

namespace qx::ui {
namespace {

constexpr int32_t kIdWizBack = 0x3023;
constexpr int32_t kIdWizNext = 0x3024;
constexpr int32_t kIdWizFinish = 0x3025;

// True when the program carries dialog template id among its resources and its table.
bool HasTemplate(uint32_t id) {
    return FindDialog(id) != nullptr &&
           FindResourceA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), RT_DIALOG) != nullptr;
}

}  // namespace

WizardSheet::WizardSheet() = default;

WizardSheet::~WizardSheet() {
    DestroyWindow();
    for (WizardPage* page : pages_) {
        page->sheet_ = nullptr;
    }
}

int WizardSheet::DoModal() {
    if (!Build()) {
        DestroyWindow();
        return -1;
    }
    const INT_PTR shown = impl_->Run(false);
    // A frame closed another way than by Finish or Cancel counts as cancelled.
    const int result = shown < 0 ? -1 : (result_ != 0 ? result_ : IDCANCEL);
    DestroyWindow();
    return result;
}

bool WizardSheet::Create() {
    if (!Build() || impl_->Run(true) <= 0 || impl_->frame == nullptr) {
        DestroyWindow();
        return false;
    }
    ::ShowWindow(impl_->frame, SW_SHOW);
    return true;
}

bool WizardSheet::Build() {
    DestroyWindow();
    if (pages_.empty()) {
        return false;
    }
    for (const WizardPage* page : pages_) {
        if (!HasTemplate(page->TemplateId())) {
            return false;
        }
    }
    impl_ = std::make_unique<Impl>(this);
    result_ = 0;
    return true;
}

bool WizardSheet::IsRunning() const {
    return impl_ != nullptr && result_ == 0;
}

// The pages' windows are the frame's children and go with it.
void WizardSheet::DestroyWindow() {
    if (impl_ != nullptr && impl_->frame != nullptr) {
        ::DestroyWindow(impl_->frame);
    }
    // A modal run still on the stack ends as its frame goes and cleans up after itself.
    if (impl_ != nullptr && impl_->running && !impl_->modeless) {
        return;
    }
    impl_.reset();
    std::erase(OpenSheets(), this);
    active_ = -1;
    history_.clear();
}

Control WizardSheet::GetDlgItem(int32_t id) const {
    if (impl_ == nullptr || impl_->frame == nullptr) {
        return Control();
    }
    switch (id) {
        case kIdWizBack:
        case kIdWizNext:
        case kIdWizFinish:
        case IDCANCEL:
            return ControlFor(::GetDlgItem(impl_->frame, id), impl_->owner);
        default:
            return Control();
    }
}

// Posted, as the system does, so it takes effect once the current handler has returned.
void WizardSheet::SetWizardButtons(uint32_t flags) {
    if (impl_ != nullptr && impl_->frame != nullptr) {
        PostMessageA(impl_->frame, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
    }
}

bool WizardSheet::SetActivePage(int index) {
    if (!IsRunning() || GetPage(index) == nullptr || impl_->frame == nullptr) {
        return false;
    }
    const int from = active_;
    if (SendMessageA(impl_->frame, PSM_SETCURSEL, static_cast<WPARAM>(index), 0) == 0 ||
        active_ != index) {
        return false;
    }
    if (from >= 0 && from != index) {
        history_.push_back(from);
    }
    return true;
}

WizardSheet* WizardSheet::Running() {
    return OpenSheets().empty() ? nullptr : OpenSheets().back();
}

// The frame's own button handling runs the page's handler and moves as it answers.
void WizardSheet::PressBack() {
    if (impl_ != nullptr && impl_->frame != nullptr) {
        PropSheet_PressButton(impl_->frame, PSBTN_BACK);
    }
}

void WizardSheet::PressNext() {
    if (impl_ != nullptr && impl_->frame != nullptr) {
        PropSheet_PressButton(impl_->frame, PSBTN_NEXT);
    }
}

void WizardSheet::PressFinish() {
    if (impl_ != nullptr && impl_->frame != nullptr) {
        PropSheet_PressButton(impl_->frame, PSBTN_FINISH);
    }
}

void WizardSheet::PressCancel() {
    if (IsRunning() && impl_->frame != nullptr) {
        PropSheet_PressButton(impl_->frame, PSBTN_CANCEL);
    }
}

HWND HwndOf(const WizardSheet& sheet) {
    const WizardSheet::Impl* impl = sheet.GetImpl();
    return impl == nullptr ? nullptr : impl->frame;
}

}  // namespace qx::ui
