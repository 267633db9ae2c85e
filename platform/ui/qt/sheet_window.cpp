// The wizard frame window: the page area on top, a separator line, then "< Back", "Next >"
// (with "Finish" in the same place) and "Cancel" at the bottom right.
#include "platform/ui/qt/sheet_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QPushButton>

#include "platform/ui/dialog_units.h"
#include "platform/ui/qt/control_tags.h"
#include "platform/ui/qt/posted_work.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/wizard_sheet.h"

namespace qx::ui {
namespace {

// Frame metrics in dialog units: margins, button size, gap before Cancel.
constexpr int kMarginDu = 7;
constexpr int kButtonWidthDu = 50;
constexpr int kButtonHeightDu = 14;
constexpr int kCancelGapDu = 7;

}  // namespace

// The window owns the page area, the line and the buttons as Qt children, so they go when it goes;
// sheet_ is just a pointer back and must outlive the window.
SheetWindow::SheetWindow(WizardSheet* sheet, int pageWidth, int pageHeight)
    : sheet_(sheet), pageArea_(new QWidget(this)), separator_(new QFrame(this)) {
    separator_->setFrameShape(QFrame::HLine);
    separator_->setFrameShadow(QFrame::Sunken);
    // Creates the four buttons, so it has to run before the connects below use their pointers.
    PlaceControls(pageWidth, pageHeight);
    connect(back_, &QPushButton::clicked, this, [this] { sheet_->PressBack(); });
    connect(next_, &QPushButton::clicked, this, [this] { sheet_->PressNext(); });
    connect(finish_, &QPushButton::clicked, this, [this] { sheet_->PressFinish(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { sheet_->PressCancel(); });
    // Finish lies exactly over Next, so one of the two must be hidden at any time;
    // ApplyWizardButtons swaps them later.
    finish_->hide();
    next_->setDefault(true);
}

// Works in pixels, downwards for the rows and leftwards from the right edge for the buttons. With
// a page 300 wide, margins and gap of 10 and buttons of 75, width is 320, Cancel starts at 235,
// Next and Finish at 150, and Back at 75, touching Next.
void SheetWindow::PlaceControls(int pageWidth, int pageHeight) {
    const int marginX = DialogUnitsToPixelsX(kMarginDu);
    const int marginY = DialogUnitsToPixelsY(kMarginDu);
    const int buttonWidth = DialogUnitsToPixelsX(kButtonWidthDu);
    const int buttonHeight = DialogUnitsToPixelsY(kButtonHeightDu);
    const int width = pageWidth + 2 * marginX;
    pageArea_->setGeometry(marginX, marginY, pageWidth, pageHeight);
    const int lineY = marginY + pageHeight + marginY;
    separator_->setGeometry(marginX, lineY, pageWidth, 2);
    const int buttonY = lineY + 2 + marginY;
    const int cancelX = width - marginX - buttonWidth;
    const int nextX = cancelX - DialogUnitsToPixelsX(kCancelGapDu) - buttonWidth;
    back_ = MakeButton("< Back", ID_WIZBACK, nextX - buttonWidth, buttonY);
    next_ = MakeButton("Next >", ID_WIZNEXT, nextX, buttonY);
    finish_ = MakeButton("Finish", ID_WIZFINISH, nextX, buttonY);
    cancel_ = MakeButton("Cancel", IDCANCEL, cancelX, buttonY);
    setFixedSize(width, buttonY + buttonHeight + marginY);
}

QPushButton* SheetWindow::MakeButton(const char* text, int32_t id, int x, int y) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setGeometry(x, y, DialogUnitsToPixelsX(kButtonWidthDu),
                        DialogUnitsToPixelsY(kButtonHeightDu));
    TagButton(button, id);
    return button;
}

void SheetWindow::closeEvent(QCloseEvent* event) {
    // Refusing the event keeps the window open; whether it closes is left to PressCancel, which
    // does nothing while Cancel is disabled.
    event->ignore();
    PostToUi(this, [this] { sheet_->PressCancel(); });
}

// Replaces QDialog's own reject, which would close the dialog on Escape even with Cancel disabled.
void SheetWindow::reject() {
    sheet_->PressCancel();
}

}  // namespace qx::ui
