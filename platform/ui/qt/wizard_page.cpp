// The wizard page base: default handlers, its window and the lookups of its controls.
#include "platform/ui/wizard_page.h"

#include "platform/ui/handler_scope.h"
#include "platform/ui/qt/control_tags.h"
#include "platform/ui/qt/page_window.h"
#include "platform/ui/qt/qt_widgets.h"
#include "platform/ui/resources.h"
#include "platform/ui/wizard_sheet.h"

namespace qx::ui {
namespace {

// The cast holds because CreatePageWindow, which stores the page's window, stores a PageWindow; a
// page without a window gives nullptr.
PageWindow* WindowOf(const WizardPage& page) {
    return static_cast<PageWindow*>(WidgetOf(page));
}

// The control id of window if it is of kind, else nullptr.
QWidget* ControlOfKind(PageWindow* window, int32_t id, ControlKind kind) {
    QWidget* widget = window == nullptr ? nullptr : window->FindControl(id);
    return widget != nullptr && IsControlKind(widget, kind) ? widget : nullptr;
}

// Assigns control in both cases: when the ID is missing or of another kind, a handle made from no
// widget replaces what control held before.
template <typename Handle>
bool Bind(PageWindow* window, int32_t id, ControlKind kind, Handle& control) {
    QWidget* widget = ControlOfKind(window, id, kind);
    control = Handle(ControlFor(widget));
    return widget != nullptr;
}

}  // namespace

WizardPage::WizardPage(uint32_t templateId)
    : templateId_(templateId), impl_(std::make_unique<Impl>()) {}

// The window goes first, then the sheet is told to drop its pointer to this page. A sheet
// destroyed earlier has set sheet_ to null, so pages and sheet may be destroyed in either order.
WizardPage::~WizardPage() {
    DestroyPageWindow();
    if (sheet_ != nullptr) {
        sheet_->ForgetPage(this);
    }
}

Control WizardPage::GetDlgItem(int32_t id) const {
    PageWindow* window = WindowOf(*this);
    return ControlFor(window == nullptr ? nullptr : window->FindControl(id));
}

bool WizardPage::BindControl(int32_t id, StaticText& control) const {
    return Bind(WindowOf(*this), id, ControlKind::kStaticText, control);
}

bool WizardPage::BindControl(int32_t id, ProgressBar& control) const {
    return Bind(WindowOf(*this), id, ControlKind::kProgressBar, control);
}

bool WizardPage::BindControl(int32_t id, BitmapControl& control) const {
    return Bind(WindowOf(*this), id, ControlKind::kBitmap, control);
}

bool WizardPage::HasWindow() const {
    return !impl_->window.isNull();
}

qx::os::DeviceChangeWindow* WizardPage::DeviceWindow() const {
    return WindowOf(*this);
}

void WizardPage::UpdateWindow() {
    if (QWidget* window = WidgetOf(*this)) {
        // Paints at once instead of at the next turn of the event loop, so a change shows even
        // while a handler is still running.
        window->repaint();
    }
}

QWidget* WidgetOf(const WizardPage& page) {
    return page.GetImpl()->window.data();
}

// Fails before anything is created when no template has the page's ID, and the page then stays
// without a window.
bool CreatePageWindow(WizardPage& page, QWidget* parent) {
    const DialogTemplate* layout = FindDialog(page.TemplateId());
    if (layout == nullptr) {
        return false;
    }
    auto* window = new PageWindow(&page, *layout, parent);
    // Keeps the new page out of sight until Activate has asked it and shows it.
    window->hide();
    // Must be stored before DoDataExchange, because BindControl and GetDlgItem find the controls
    // through it.
    page.GetImpl()->window = window;
    HandlerScope scope;
    page.DoDataExchange();
    return true;
}

void WizardPage::DestroyPageWindow() {
    // Deleting a null pointer does nothing, so a page without a window can be passed through here
    // again.
    delete impl_->window.data();
    impl_->window.clear();
}

}  // namespace qx::ui
