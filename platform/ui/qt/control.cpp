// Operations on controls found by ID: show, enable, text, font, progress, bitmap size.
#include "platform/ui/control.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QVariant>
#include <algorithm>

#include "platform/ui/qt/control_tags.h"
#include "platform/ui/qt/dialog_font.h"
#include "platform/ui/qt/qt_widgets.h"
#include "platform/ui/ui_constants.h"

namespace qx::ui {
namespace {

// Carries out operations on control handles by resolving each handle to its Qt widget and acting
// on that. WidgetOf is asked anew in every operation, because the QPointer in the shared Ref turns
// null once Qt destroys the widget; a dead or empty handle then gives 0, false, an empty result or
// no effect. ID and kind travel as dynamic properties on the widget itself, written by the Tag
// functions and read back by ControlIdOf and IsControlKind. Progress bar and bitmap operations add
// a cast to the Qt class they need and treat a mismatch like a missing widget.
constexpr const char* kIdProperty = "qxControlId";
constexpr const char* kKindProperty = "qxControlKind";

}  // namespace

void TagControl(QWidget* widget, int32_t id, ControlKind kind) {
    widget->setProperty(kIdProperty, id);
    widget->setProperty(kKindProperty, static_cast<int>(kind));
}

// Leaves the kind property alone, so IsControlKind answers false for a widget tagged only here,
// whichever kind is asked for.
void TagButton(QWidget* widget, int32_t id) {
    widget->setProperty(kIdProperty, id);
}

int32_t ControlIdOf(const QWidget* widget) {
    const QVariant id = widget->property(kIdProperty);
    // A widget tagged with ID 0 cannot be told from an untagged one.
    return id.isValid() ? id.toInt() : 0;
}

bool IsControlKind(const QWidget* widget, ControlKind kind) {
    const QVariant recorded = widget->property(kKindProperty);
    // Without the validity test, a missing property would read as 0 and match a kind whose value
    // is 0.
    return recorded.isValid() && recorded.toInt() == static_cast<int>(kind);
}

Control ControlFor(QWidget* widget) {
    if (widget == nullptr) {
        return Control();
    }
    auto ref = std::make_shared<Control::Ref>();
    ref->widget = widget;
    return Control(std::move(ref));
}

QWidget* WidgetOf(const Control& control) {
    const Control::Ref* ref = control.GetRef();
    return ref == nullptr ? nullptr : ref->widget.data();
}

bool Control::IsValid() const {
    return WidgetOf(*this) != nullptr;
}

int Control::ShowWindow(int command) {
    QWidget* widget = WidgetOf(*this);
    if (widget == nullptr) {
        return 0;
    }
    // isHidden ignores the ancestors: a control that was not hidden itself counts as visible even
    // while its page is hidden. IsWindowVisible answers by the same rule.
    const int wasVisible = widget->isHidden() ? 0 : 1;
    widget->setVisible(command != SW_HIDE);
    return wasVisible;
}

int Control::EnableWindow(int enable) {
    QWidget* widget = WidgetOf(*this);
    if (widget == nullptr) {
        return 0;
    }
    // WA_ForceDisabled records only the control's own disabling. On a disabled page, a control
    // never disabled itself returns 0 here, while IsWindowEnabled, which includes the ancestors,
    // returns false.
    const int wasDisabled = widget->testAttribute(Qt::WA_ForceDisabled) ? 1 : 0;
    widget->setEnabled(enable != 0);
    return wasDisabled;
}

bool Control::IsWindowVisible() const {
    QWidget* widget = WidgetOf(*this);
    return widget != nullptr && !widget->isHidden();
}

bool Control::IsWindowEnabled() const {
    QWidget* widget = WidgetOf(*this);
    return widget != nullptr && widget->isEnabled();
}

void Control::SetWindowText(std::string_view text) {
    QWidget* widget = WidgetOf(*this);
    if (widget == nullptr) {
        return;
    }
    // The length is passed because a string_view need not end in a null character.
    const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(value);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    } else {
        // Other widgets keep the text as their window title, and GetWindowText reads it back from
        // there, so the two methods must test the classes alike.
        widget->setWindowTitle(value);
    }
}

std::string Control::GetWindowText() const {
    QWidget* widget = WidgetOf(*this);
    if (widget == nullptr) {
        return {};
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text().toStdString();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text().toStdString();
    }
    return widget->windowTitle().toStdString();
}

bool Control::GetFontDescription(FontDescription* description) const {
    QWidget* widget = WidgetOf(*this);
    if (widget == nullptr || description == nullptr) {
        return false;
    }
    *description = DescribeFont(widget->font());
    return true;
}

bool Control::SetFont(const Font& font, bool redraw) {
    QWidget* widget = WidgetOf(*this);
    if (widget == nullptr || !font.IsValid()) {
        return false;
    }
    // QFont is a value, so the widget keeps its own copy and font may be deleted afterwards.
    // QtFontOf needs the IsValid check above.
    widget->setFont(QtFontOf(font));
    if (redraw) {
        widget->update();
    }
    return true;
}

// repaint paints before it returns, where the update call in SetFont only queues a paint for the
// event loop.
void Control::UpdateWindow() {
    if (QWidget* widget = WidgetOf(*this)) {
        widget->repaint();
    }
}

int32_t Control::GetDlgCtrlID() const {
    QWidget* widget = WidgetOf(*this);
    return widget == nullptr ? 0 : ControlIdOf(widget);
}

namespace {

QProgressBar* BarOf(QWidget* widget) {
    return qobject_cast<QProgressBar*>(widget);
}

}  // namespace

int ProgressBar::SetRange32(int32_t low, int32_t high) {
    QProgressBar* bar = BarOf(WidgetOf(*this));
    if (bar == nullptr) {
        return 0;
    }
    // Taken before setRange, which resets the bar when its value falls outside the new range. At
    // position 80, a change to 0..50 gives 50. std::clamp needs ordered bounds, hence the max: low
    // 10 with high 5 gives 10, the only value Qt then allows.
    const int32_t position = std::clamp(bar->value(), low, std::max(low, high));
    bar->setRange(low, high);
    bar->setValue(position);
    return 1;
}

// Returns the position held before the call; 0 can also mean that there is no bar. With a range of
// 0..100, a request for 130 sets 100.
int32_t ProgressBar::SetPos(int32_t position) {
    QProgressBar* bar = BarOf(WidgetOf(*this));
    if (bar == nullptr) {
        return 0;
    }
    const int32_t previous = bar->value();
    // The bar ignores values outside its range; a position beyond either end is held there.
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
    return previous;
}

int32_t ProgressBar::GetPos() const {
    QProgressBar* bar = BarOf(WidgetOf(*this));
    return bar == nullptr ? 0 : bar->value();
}

int32_t ProgressBar::GetRangeLow() const {
    QProgressBar* bar = BarOf(WidgetOf(*this));
    return bar == nullptr ? 0 : bar->minimum();
}

int32_t ProgressBar::GetRangeHigh() const {
    QProgressBar* bar = BarOf(WidgetOf(*this));
    return bar == nullptr ? 0 : bar->maximum();
}

namespace {

// A null pixmap stands for no widget, a widget that is not a label, or a label without an image;
// its width and height are 0.
QPixmap PixmapOf(QWidget* widget) {
    auto* label = qobject_cast<QLabel*>(widget);
    return label == nullptr ? QPixmap() : label->pixmap();
}

}  // namespace

// Measures the image itself, not the label, whose size comes from the template.
int32_t BitmapControl::BitmapWidth() const {
    return PixmapOf(WidgetOf(*this)).width();
}

int32_t BitmapControl::BitmapHeight() const {
    return PixmapOf(WidgetOf(*this)).height();
}

}  // namespace qx::ui
