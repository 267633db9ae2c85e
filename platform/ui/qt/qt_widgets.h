// What the layer's handles are on Qt 6 Widgets: the widget behind a control, a page and a
// sheet, and the QFont behind a font. For the Qt backend and for tests that look at widgets.
#pragma once
#include <QFont>
#include <QPointer>
#include <QWidget>

#include "platform/ui/control.h"
#include "platform/ui/font.h"
#include "platform/ui/qt/sheet_window.h"
#include "platform/ui/wizard_page.h"
#include "platform/ui/wizard_sheet.h"

namespace qx::ui {

// Tracks the control's widget: the pointer turns null when Qt destroys it.
struct Control::Ref {
    QPointer<QWidget> widget;
};

struct Font::Impl {
    QFont font;
};

struct WizardPage::Impl {
    // Owned by the page; Qt clears the pointer if the frame deletes it first.
    QPointer<QWidget> window;
};

// Made when the sheet's window opens, destroyed when it closes.
struct WizardSheet::Impl {
    Impl(WizardSheet* sheet, int pageWidth, int pageHeight) : frame(sheet, pageWidth, pageHeight) {}
    SheetWindow frame;
};

// A handle to widget; an invalid handle for nullptr.
Control ControlFor(QWidget* widget);

// The widget behind a control, a page or a sheet; nullptr when it is gone or not made.
QWidget* WidgetOf(const Control& control);
QWidget* WidgetOf(const WizardPage& page);
QWidget* WidgetOf(const WizardSheet& sheet);

// The QFont behind font; only while font.IsValid().
const QFont& QtFontOf(const Font& font);

}  // namespace qx::ui
