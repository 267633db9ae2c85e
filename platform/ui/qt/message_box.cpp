// Message boxes on Qt: the MB_* buttons and icons as a QMessageBox, modal to the running sheet.
#include <QMessageBox>
#include <QPushButton>
#include <array>

#include "platform/ui/message_box.h"
#include "platform/ui/qt/qt_widgets.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/wizard_sheet.h"

namespace qx::ui {
namespace {

// One button of a box: Qt's button and the answer it gives.
struct Answer {
    QMessageBox::StandardButton button;
    int id;
};

constexpr int kIdAbort = 3;
constexpr int kIdIgnore = 5;

// The buttons of each MB_* button code, the escape button last where the box has one.
struct ButtonSet {
    std::array<Answer, 3> answers;
    int count;
    bool lastEscapes;
};

const ButtonSet& ButtonsFor(uint32_t type) {
    using B = QMessageBox;
    static const std::array<ButtonSet, 6> sets = {{
        {{{{B::Ok, IDOK}}}, 1, true},
        {{{{B::Ok, IDOK}, {B::Cancel, IDCANCEL}}}, 2, true},
        {{{{B::Abort, kIdAbort}, {B::Retry, IDRETRY}, {B::Ignore, kIdIgnore}}}, 3, false},
        {{{{B::Yes, IDYES}, {B::No, IDNO}, {B::Cancel, IDCANCEL}}}, 3, true},
        {{{{B::Yes, IDYES}, {B::No, IDNO}}}, 2, true},
        {{{{B::Retry, IDRETRY}, {B::Cancel, IDCANCEL}}}, 2, true},
    }};
    const uint32_t code = type & 0x0F;
    return sets[code < sets.size() ? code : 0];
}

QMessageBox::Icon IconFor(uint32_t type) {
    switch (type & 0xF0) {
        case MB_ICONHAND:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        case MB_ICONASTERISK:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

int ShowSystemMessageBox(const MessageBoxRequest& request) {
    WizardSheet* sheet = WizardSheet::Running();
    QMessageBox box(IconFor(request.type), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton,
                    sheet == nullptr ? nullptr : WidgetOf(*sheet));
    box.setTextFormat(Qt::PlainText);
    const ButtonSet& set = ButtonsFor(request.type);
    for (int i = 0; i < set.count; ++i) {
        box.addButton(set.answers[i].button);
    }
    const Answer& escape = set.answers[set.count - 1];
    if (set.lastEscapes) {
        box.setEscapeButton(box.button(escape.button));
    }
    box.setDefaultButton(set.answers[0].button);
    box.exec();
    for (int i = 0; i < set.count; ++i) {
        if (box.clickedButton() == box.button(set.answers[i].button)) {
            return set.answers[i].id;
        }
    }
    return escape.id;
}

}  // namespace qx::ui
