// The wizard page base: default handlers, its window and the lookups of its controls.
#include "platform/ui/wizard_page.h"

#include "platform/ui/qt/control_tags.h"
#include "platform/ui/qt/page_window.h"
#include "platform/ui/qt/posted_work.h"
#include "platform/ui/resources.h"
#include "platform/ui/wait_cursor.h"
#include "platform/ui/wizard_sheet.h"

namespace qx::ui {
namespace {

// The control id of window if it is of kind, else nullptr.
QWidget* ControlOfKind(PageWindow* window, int32_t id, ControlKind kind) {
    QWidget* widget = window == nullptr ? nullptr : window->FindControl(id);
    return widget != nullptr && IsControlKind(widget, kind) ? widget : nullptr;
}

template <typename Handle>
bool Bind(PageWindow* window, int32_t id, ControlKind kind, Handle& control) {
    QWidget* widget = ControlOfKind(window, id, kind);
    control = Handle(widget);
    return widget != nullptr;
}

}  // namespace

WizardPage::WizardPage(uint32_t templateId) : templateId_(templateId) {}

WizardPage::~WizardPage() {
    DestroyPageWindow();
    if (sheet_ != nullptr) {
        sheet_->ForgetPage(this);
    }
}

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

PageWindow* WizardPage::Window() const {
    return static_cast<PageWindow*>(window_.data());
}

Control WizardPage::GetDlgItem(int32_t id) const {
    PageWindow* window = Window();
    return Control(window == nullptr ? nullptr : window->FindControl(id));
}

bool WizardPage::BindControl(int32_t id, StaticText& control) const {
    return Bind(Window(), id, ControlKind::kStaticText, control);
}

bool WizardPage::BindControl(int32_t id, ProgressBar& control) const {
    return Bind(Window(), id, ControlKind::kProgressBar, control);
}

bool WizardPage::BindControl(int32_t id, BitmapControl& control) const {
    return Bind(Window(), id, ControlKind::kBitmap, control);
}

bool WizardPage::HasWindow() const {
    return !window_.isNull();
}

qx::os::DeviceChangeWindow* WizardPage::DeviceWindow() const {
    return Window();
}

void WizardPage::UpdateWindow() {
    if (QWidget* window = Widget()) {
        window->repaint();
    }
}

void WizardPage::BeginWaitCursor() {
    qx::ui::BeginWaitCursor();
}

void WizardPage::EndWaitCursor() {
    qx::ui::EndWaitCursor();
}

QWidget* WizardPage::Widget() const {
    return window_.data();
}

bool WizardPage::CreatePageWindow(QWidget* parent) {
    const DialogTemplate* layout = FindDialog(templateId_);
    if (layout == nullptr) {
        return false;
    }
    auto* window = new PageWindow(this, *layout, parent);
    window->hide();
    window_ = window;
    HandlerScope scope;
    DoDataExchange();
    return true;
}

void WizardPage::DestroyPageWindow() {
    delete window_.data();
    window_.clear();
}

}  // namespace qx::ui
