// The window of a wizard page: controls placed in pixels from the template's dialog units,
// and device-change notices carried over to the user-interface thread.
#include "platform/ui/qt/page_window.h"

#include <qdrawutil.h>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>

#include "platform/ui/dialog_units.h"
#include "platform/ui/qt/control_tags.h"
#include "platform/ui/qt/dialog_font.h"
#include "platform/ui/qt/posted_work.h"
#include "platform/ui/wizard_page.h"

namespace qx::ui {
namespace {

// A progress bar that can draw a sunken one-pixel edge around itself.
class EdgedProgressBar : public QProgressBar {
  public:
    EdgedProgressBar(bool staticEdge, QWidget* parent)
        : QProgressBar(parent), staticEdge_(staticEdge) {}

  protected:
    // The base class paints first so that the edge lies on top of the bar instead of being covered
    // by it.
    void paintEvent(QPaintEvent* event) override {
        QProgressBar::paintEvent(event);
        if (staticEdge_) {
            QPainter painter(this);
            qDrawShadePanel(&painter, rect(), palette(), true, 1);
        }
    }

  private:
    bool staticEdge_;
};

// Plain text format shows characters such as "<" literally instead of letting Qt detect markup.
// The parent owns the label, as it does the other controls made here.
QWidget* MakeStaticText(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setMargin(0);
    return label;
}

QWidget* MakeProgressBar(bool staticEdge, QWidget* parent) {
    auto* bar = new EdgedProgressBar(staticEdge, parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    return bar;
}

// When the image is absent or cannot be decoded, the label is still made, only without a pixmap:
// the control can be found by its ID, and its BitmapWidth is 0.
QWidget* MakeBitmap(uint32_t imageId, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const std::span<const uint8_t> bytes = FindBitmap(imageId);
    QPixmap pixmap;
    if (!bytes.empty() &&
        pixmap.loadFromData(bytes.data(), static_cast<uint>(bytes.size()), "BMP")) {
        label->setPixmap(pixmap);
    }
    return label;
}

}  // namespace

PageWindow::PageWindow(WizardPage* page, const DialogTemplate& layout, QWidget* parent)
    : QWidget(parent), page_(page) {
    const PixelRect size = DialogRectToPixels(0, 0, layout.width, layout.height);
    setFixedSize(size.width, size.height);
    // Controls inherit this font from the window until SetFont gives one its own.
    setFont(DialogFont(std::string(layout.fontFace), layout.pointSize));
    for (const ControlTemplate& control : layout.controls) {
        // Template order is kept because FindControl returns the first match when IDs repeat.
        controls_.push_back(MakeControl(control));
    }
}

PageWindow::~PageWindow() {
    // The flag drops first, so IsLiveWindow already answers false while the registrations are
    // being withdrawn. Both steps belong in the destructor body, where the members still exist.
    live_ = false;
    qx::os::UnregisterDeviceChangeWindow(this);
}

QWidget* PageWindow::MakeControl(const ControlTemplate& control) {
    // Each kind must assign a widget in the switch, since the lines after it use the pointer
    // unconditionally; a new ControlKind needs a case here.
    QWidget* widget = nullptr;
    switch (control.kind) {
        case ControlKind::kStaticText:
            widget = MakeStaticText(this);
            break;
        case ControlKind::kProgressBar:
            widget = MakeProgressBar(control.staticEdge, this);
            break;
        case ControlKind::kBitmap:
            widget = MakeBitmap(control.imageId, this);
            break;
    }
    const PixelRect r = DialogRectToPixels(control.x, control.y, control.width, control.height);
    widget->setGeometry(r.x, r.y, r.width, r.height);
    // FindControl recognises the control by this tag alone.
    TagControl(widget, control.id, control.kind);
    return widget;
}

QWidget* PageWindow::FindControl(int32_t id) const {
    for (QWidget* control : controls_) {
        if (ControlIdOf(control) == id) {
            return control;
        }
    }
    return nullptr;
}

bool PageWindow::IsLiveWindow() const {
    return live_;
}

void PageWindow::PostDeviceChange(qx::os::DeviceChangeEvent event, const std::string& deviceName) {
    // The name is captured by value, as the work runs after this call has returned. Passing the
    // window as context lets PostToUi drop the notice if the window is destroyed before its turn.
    PostToUi(this, [this, event, deviceName] { DeliverDeviceChange(event, deviceName); });
}

void PageWindow::DeliverDeviceChange(uint32_t event, const std::string& deviceName) {
    // Holds later notices while the page handles this one. If OnDeviceChange opens a message box
    // and a second notice arrives, that notice waits until the first handler has returned and the
    // event loop runs again.
    HandlerScope scope;
    page_->OnDeviceChange(event, deviceName);
}

}  // namespace qx::ui
