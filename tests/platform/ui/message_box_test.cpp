// Message boxes: the hook sees text, type and caption; the real box maps buttons and answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <vector>

#include "platform/ui/message_box.h"
#include "platform/ui/qt/qt_widgets.h"
#include "platform/ui/resources.h"
#include "platform/ui/ui_constants.h"
#include "tests/platform/ui/ui_test_support.h"
#include "wizard/resources/wizard_resources.h"

namespace qx::ui {
namespace {

// Tests MessageBoxText and MessageBoxId along two roads. In the first, a ScopedMessageBoxHook
// takes the place of the window: it receives the request, and what it returns comes back as the
// answer. In the second, no hook is set and a real QMessageBox opens over a wizard sheet. That
// call blocks until the box is answered, so the code that reads and clicks the box has to be
// queued before the call is made.
struct BoxCase {
    uint32_t stringId;
    uint32_t type;
    int answer;
};

class MessageBoxHookTest : public ::testing::TestWithParam<BoxCase> {
  protected:
    void SetUp() override { test::EnsureApplication(); }
};

TEST_P(MessageBoxHookTest, HookGetsTextTypeAndCaptionAndGivesTheAnswer) {
    std::vector<MessageBoxRequest> seen;
    ScopedMessageBoxHook hook([&](const MessageBoxRequest& request) {
        seen.push_back(request);
        return GetParam().answer;
    });
    EXPECT_EQ(MessageBoxId(GetParam().stringId, GetParam().type), GetParam().answer);
    // Must stop here on a wrong count, because the lines below index seen[0].
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, LoadString(GetParam().stringId));
    EXPECT_EQ(seen[0].type, GetParam().type);
    EXPECT_EQ(seen[0].caption, "Quenstral Firmware Upgrade");
}

// The 0x44 box runs twice with different answers, so a fixed return value could not pass both.
INSTANTIATE_TEST_SUITE_P(
    WizardBoxes, MessageBoxHookTest,
    ::testing::Values(
        BoxCase{.stringId = IDS_FIRMWARE_NOT_FOUND, .type = 0x10, .answer = IDOK},
        BoxCase{.stringId = IDS_CONNECT_RECEIVER, .type = 0x10, .answer = IDOK},
        BoxCase{.stringId = IDS_FIRMWARE_CURRENT_CONTINUE, .type = 0x44, .answer = IDYES},
        BoxCase{.stringId = IDS_FIRMWARE_CURRENT_CONTINUE, .type = 0x44, .answer = IDNO}));

TEST(MessageBoxTest, ScopedHookRestoresTheHookBefore) {
    test::EnsureApplication();
    int outerCalls = 0;
    ScopedMessageBoxHook outer([&](const MessageBoxRequest&) {
        ++outerCalls;
        return IDOK;
    });
    {
        // While inner lives it takes the call alone; its end puts outer back, so outerCalls goes
        // from 0 to 1 only with the second box.
        ScopedMessageBoxHook inner([](const MessageBoxRequest&) { return IDNO; });
        EXPECT_EQ(MessageBoxText("inner", MB_YESNO), IDNO);
    }
    EXPECT_EQ(MessageBoxText("outer", MB_OK), IDOK);
    EXPECT_EQ(outerCalls, 1);
}

// What the real box showed, read while it is open.
struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    int buttons = 0;
};

QMessageBox* OpenBox() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // The open sheet is a top-level widget too; the cast skips it, and the visibility check
        // skips boxes that are not showing.
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Queues a look at the box that is about to open, then a press of button on it.
void AnswerNextBox(ShownBox* shown, QMessageBox::StandardButton button) {
    // Queued, so it runs from the event loop the open box spins. A direct call would look before
    // there is a box. The caller's shown must live until then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [shown, button] {
            QMessageBox* box = OpenBox();
            ASSERT_NE(box, nullptr);
            *shown = {box->windowTitle(), box->text(), box->icon(), box->parentWidget(),
                      static_cast<int>(box->buttons().size())};
            // Clicking ends the box, so everything in shown has to be read before this.
            box->button(button)->click();
        },
        Qt::QueuedConnection);
}

struct RealCase {
    const char* name;
    uint32_t type;
    QMessageBox::StandardButton press;
    int answer;
    QMessageBox::Icon icon;
    int buttons;
};

class RealMessageBoxTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealMessageBoxTest, ShowsCaptionIconAndButtonsModalToTheSheet) {
    test::EnsureApplication();
    // Declared before the sheet so that it is destroyed after it; the sheet is handed only a
    // pointer.
    test::ScriptedPage page(111);
    WizardSheet sheet;
    sheet.AddPage(&page);
    ASSERT_TRUE(sheet.Create());
    ShownBox shown;
    AnswerNextBox(&shown, GetParam().press);
    EXPECT_EQ(MessageBoxText("Line one\nline two", GetParam().type), GetParam().answer);
    EXPECT_EQ(shown.caption, "Quenstral Firmware Upgrade");
    EXPECT_EQ(shown.text, "Line one\nline two");
    EXPECT_EQ(shown.icon, GetParam().icon);
    EXPECT_EQ(shown.parent, qx::ui::WidgetOf(sheet));
    EXPECT_EQ(shown.buttons, GetParam().buttons);
}

// Each type fixes icon and button count: 0x10 gives Critical with 1 button, 0x44 Information with
// 2, 0x23 Question with 3.
INSTANTIATE_TEST_SUITE_P(
    Types, RealMessageBoxTest,
    ::testing::Values(
        RealCase{"StopOk", 0x10, QMessageBox::Ok, IDOK, QMessageBox::Critical, 1},
        RealCase{"InformationYes", 0x44, QMessageBox::Yes, IDYES, QMessageBox::Information, 2},
        RealCase{"InformationNo", 0x44, QMessageBox::No, IDNO, QMessageBox::Information, 2},
        RealCase{"QuestionCancel", 0x23, QMessageBox::Cancel, IDCANCEL, QMessageBox::Question, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::ui
