// The wizard frame: button requests, navigation by handler results, closing, default button.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <memory>

#include "platform/ui/busy_wait.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/qt_widgets.h"
#include "platform/ui/ui_constants.h"
#include "tests/platform/ui/ui_test_support.h"

namespace qx::ui {
namespace {

using test::Button;
using test::ProcessPosted;
using test::ScriptedPage;

// Drives a real sheet with four scripted pages through its Qt window. A test sets the handler
// functions it needs, then calls Open, because creating the sheet already activates the first
// page; after that it clicks or sends keys and runs ProcessPosted before it looks at the outcome,
// since the sheet holds part of its work until a handler has ended. The sheet is declared after
// the pages and so is destroyed before them, while the page pointers it was given still point to
// live objects.
class SheetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureApplication();
        // The order gives the pages their indexes: welcome 0, detect 1, flash 2, complete 3. The
        // expected indexes and SetActivePage(3) further down depend on it.
        for (ScriptedPage* page : {&welcome, &detect, &flash, &complete}) {
            sheet.AddPage(page);
        }
    }

    // Activates welcome, so functions for its activation must be set before. ASSERT_TRUE returns
    // from the function it stands in, which is why this helper has to be void.
    void Open() {
        ASSERT_TRUE(sheet.Create());
        ProcessPosted();
    }

    void PressEnter() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // The key goes straight to the sheet's window, not to whichever button has the focus, so
        // it is the sheet's choice of default button that is tested. sendEvent delivers at once;
        // ProcessPosted then runs what the press has queued.
        QCoreApplication::sendEvent(qx::ui::WidgetOf(sheet), &press);
        ProcessPosted();
    }

    // The numbers are template ids, which a Next handler can return to jump to that page. They do
    // not follow the page order: index 1 has id 107 and index 3 has id 110.
    ScriptedPage welcome{111};
    ScriptedPage detect{107};
    ScriptedPage flash{109};
    ScriptedPage complete{110};
    WizardSheet sheet;
};

TEST_F(SheetTest, OpensOnFirstPageWithItsCaptionAndNoHelpButton) {
    Open();
    EXPECT_EQ(sheet.GetActivePage(), &welcome);
    EXPECT_EQ(welcome.setActiveCalls, 1);
    EXPECT_EQ(qx::ui::WidgetOf(sheet)->windowTitle().toStdString(),
              "Norvane Quenstral Firmware Upgrade Utility");
    EXPECT_FALSE(qx::ui::WidgetOf(sheet)->windowIcon().isNull());
    const auto buttons = qx::ui::WidgetOf(sheet)->findChildren<QPushButton*>();
    // findChildren also returns hidden widgets, so the hidden Finish button is one of the four.
    ASSERT_EQ(buttons.size(), 4);
    for (QPushButton* button : buttons) {
        EXPECT_FALSE(button->text().contains("Help", Qt::CaseInsensitive));
    }
    EXPECT_EQ(Button(sheet, ID_WIZBACK)->text(), "< Back");
    EXPECT_EQ(Button(sheet, ID_WIZNEXT)->text(), "Next >");
    EXPECT_EQ(Button(sheet, ID_WIZFINISH)->text(), "Finish");
    EXPECT_EQ(Button(sheet, IDCANCEL)->text(), "Cancel");
    // isHidden tells whether the button itself was hidden, whatever the state of the windows
    // around it.
    EXPECT_TRUE(Button(sheet, ID_WIZFINISH)->isHidden());
}

TEST_F(SheetTest, PageSitsAboveTheButtonsAtItsTemplateSize) {
    Open();
    const QWidget* page = qx::ui::WidgetOf(welcome);
    EXPECT_EQ(page->size(), QSize(450, 241));
    // mapTo needs the sheet's window to be an ancestor of the page. It turns the page's lower left
    // corner into the sheet's coordinates, for comparison with the buttons' positions.
    const QPoint pageBottom = page->mapTo(qx::ui::WidgetOf(sheet), QPoint(0, page->height()));
    for (int32_t id : {ID_WIZBACK, ID_WIZNEXT, IDCANCEL}) {
        EXPECT_GT(Button(sheet, id)->y(), pageBottom.y()) << id;
    }
    EXPECT_LT(Button(sheet, ID_WIZBACK)->x(), Button(sheet, ID_WIZNEXT)->x());
    EXPECT_LT(Button(sheet, ID_WIZNEXT)->x(), Button(sheet, IDCANCEL)->x());
    // Finish has to be laid out even while it is hidden, because it is shown in exactly the place
    // that Next leaves.
    EXPECT_EQ(Button(sheet, ID_WIZFINISH)->geometry(), Button(sheet, ID_WIZNEXT)->geometry());
}

// The request and the direct call ask for opposite things of Next, so the final state shows which
// came last. The direct call enables Next at once; the held request, which lacks PSWIZB_NEXT, is
// applied after the handler and disables it. Were the request applied at once, EnableWindow would
// win and Next would end enabled.
TEST_F(SheetTest, ButtonRequestTakesEffectAfterHandlerAndItsDirectCalls) {
    bool nextEnabledInsideHandler = false;
    detect.onSetActive = [&] {
        sheet.SetWizardButtons(PSWIZB_BACK);
        Control next = sheet.GetDlgItem(ID_WIZNEXT);
        next.EnableWindow(1);
        // Still inside the handler, after a wait that lets Qt run: not applied yet.
        BusyWait(20);
        nextEnabledInsideHandler = next.IsWindowEnabled();
        // A nonzero result accepts the activation; 0 would send the sheet back to welcome.
        return 1;
    };
    Open();
    Button(sheet, ID_WIZNEXT)->click();
    ProcessPosted();
    EXPECT_EQ(sheet.GetActivePage(), &detect);
    EXPECT_TRUE(nextEnabledInsideHandler);
    EXPECT_FALSE(Button(sheet, ID_WIZNEXT)->isEnabled());
}

// A message box runs its own event loop inside the handler, which could let held work through too
// early. The hook stands in for the box and runs ProcessPosted as that loop would; Next must still
// be enabled there and may go disabled only once the handler has returned.
TEST_F(SheetTest, ButtonRequestIsNotAppliedWhileAMessageBoxWaits) {
    ScopedMessageBoxHook hook([&](const MessageBoxRequest&) {
        ProcessPosted();
        EXPECT_TRUE(Button(sheet, ID_WIZNEXT)->isEnabled());
        return IDOK;
    });
    welcome.onNext = [&] {
        sheet.SetWizardButtons(PSWIZB_BACK);
        MessageBoxId(125, MB_OK | MB_ICONHAND);
        // Staying on welcome keeps another page's activation from touching the buttons before the
        // last check.
        return -1;
    };
    Open();
    Button(sheet, ID_WIZNEXT)->click();
    ProcessPosted();
    EXPECT_FALSE(Button(sheet, ID_WIZNEXT)->isEnabled());
}

// One request and the buttons it must lead to. backHidden hides Back by a direct call before the
// request. nextEnabled is compared only where Next is shown, and finishEnabled only where Finish
// is.
struct ButtonCase {
    const char* name;
    bool backHidden;
    uint32_t flags;
    bool backVisible, backEnabled;
    bool nextVisible, nextEnabled;
    bool finishVisible, finishEnabled;
};

class ButtonRequestTest : public SheetTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonRequestTest, SetsTheButtons) {
    const ButtonCase& c = GetParam();
    Open();
    if (c.backHidden) {
        // A request may enable or disable Back but must not show it again: with PSWIZB_BACK the
        // button ends enabled and still hidden.
        sheet.GetDlgItem(ID_WIZBACK).ShowWindow(SW_HIDE);
    }
    // Finish first, so that each case also shows whether Next comes back in its place.
    sheet.SetWizardButtons(PSWIZB_FINISH);
    // No events run between the two requests, so the outcome has to be that of the second. For
    // BackOnly, Finish must be gone, with Next back in its place but disabled.
    sheet.SetWizardButtons(c.flags);
    ProcessPosted();
    const Control back = sheet.GetDlgItem(ID_WIZBACK);
    const Control next = sheet.GetDlgItem(ID_WIZNEXT);
    const Control finish = sheet.GetDlgItem(ID_WIZFINISH);
    EXPECT_EQ(back.IsWindowVisible(), c.backVisible);
    EXPECT_EQ(back.IsWindowEnabled(), c.backEnabled);
    EXPECT_EQ(next.IsWindowVisible(), c.nextVisible);
    EXPECT_EQ(finish.IsWindowVisible(), c.finishVisible);
    // Exactly one of the two is shown; only the shown one's state counts.
    const Control& shown = c.finishVisible ? finish : next;
    EXPECT_EQ(shown.IsWindowEnabled(), c.finishVisible ? c.finishEnabled : c.nextEnabled);
}

// Finish takes the place of Next only for the two finish flags. Without them Next is shown, even
// for flags 0, where it is merely disabled like Back. The last argument makes the test names,
// which must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Flags, ButtonRequestTest,
                         ::testing::Values(ButtonCase{.name = "BackOnly",
                                                      .backHidden = false,
                                                      .flags = PSWIZB_BACK,
                                                      .backVisible = true,
                                                      .backEnabled = true,
                                                      .nextVisible = true,
                                                      .nextEnabled = false,
                                                      .finishVisible = false,
                                                      .finishEnabled = false},
                                           ButtonCase{.name = "NextOnly",
                                                      .backHidden = false,
                                                      .flags = PSWIZB_NEXT,
                                                      .backVisible = true,
                                                      .backEnabled = false,
                                                      .nextVisible = true,
                                                      .nextEnabled = true,
                                                      .finishVisible = false,
                                                      .finishEnabled = false},
                                           ButtonCase{.name = "BackAndNext",
                                                      .backHidden = false,
                                                      .flags = PSWIZB_BACK | PSWIZB_NEXT,
                                                      .backVisible = true,
                                                      .backEnabled = true,
                                                      .nextVisible = true,
                                                      .nextEnabled = true,
                                                      .finishVisible = false,
                                                      .finishEnabled = false},
                                           ButtonCase{.name = "FinishInNextsPlace",
                                                      .backHidden = false,
                                                      .flags = PSWIZB_FINISH,
                                                      .backVisible = true,
                                                      .backEnabled = false,
                                                      .nextVisible = false,
                                                      .nextEnabled = false,
                                                      .finishVisible = true,
                                                      .finishEnabled = true},
                                           ButtonCase{.name = "DisabledFinish",
                                                      .backHidden = false,
                                                      .flags = PSWIZB_DISABLEDFINISH,
                                                      .backVisible = true,
                                                      .backEnabled = false,
                                                      .nextVisible = false,
                                                      .nextEnabled = false,
                                                      .finishVisible = true,
                                                      .finishEnabled = false},
                                           ButtonCase{.name = "HiddenBackStaysHidden",
                                                      .backHidden = true,
                                                      .flags = PSWIZB_BACK | PSWIZB_NEXT,
                                                      .backVisible = false,
                                                      .backEnabled = true,
                                                      .nextVisible = true,
                                                      .nextEnabled = true,
                                                      .finishVisible = false,
                                                      .finishEnabled = false},
                                           ButtonCase{.name = "NothingEnabled",
                                                      .backHidden = false,
                                                      .flags = 0,
                                                      .backVisible = true,
                                                      .backEnabled = false,
                                                      .nextVisible = true,
                                                      .nextEnabled = false,
                                                      .finishVisible = false,
                                                      .finishEnabled = false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A result of welcome's Next handler and the index of the page that must be active afterwards,
// counting from 0.
struct NextCase {
    const char* name;
    int result;
    int expectedIndex;
};

class NextResultTest : public SheetTest, public ::testing::WithParamInterface<NextCase> {};

TEST_P(NextResultTest, MovesAsTheHandlerSays) {
    // The handler reads the parameter when it is called, which is still inside this test, so
    // GetParam is valid there.
    welcome.onNext = [&] { return GetParam().result; };
    Open();
    Button(sheet, ID_WIZNEXT)->click();
    ProcessPosted();
    EXPECT_EQ(welcome.nextCalls, 1);
    EXPECT_EQ(sheet.GetActiveIndex(), GetParam().expectedIndex);
    EXPECT_EQ(qx::ui::WidgetOf(*sheet.GetActivePage())->isVisible(), true);
    // Welcome's window may be visible only if the sheet stayed on it; a page that has been left
    // must not remain on screen.
    EXPECT_EQ(qx::ui::WidgetOf(welcome)->isVisible(), GetParam().expectedIndex == 0);
}

// From index 0, a result of 0 moves to index 1 and -1 stays. Other values are looked up as
// template ids: 109 belongs to flash at index 2, while 4242 belongs to no page and so acts like
// -1.
INSTANTIATE_TEST_SUITE_P(
    Results, NextResultTest,
    ::testing::Values(NextCase{.name = "ZeroGoesToFollowingPage", .result = 0, .expectedIndex = 1},
                      NextCase{.name = "MinusOneStays", .result = -1, .expectedIndex = 0},
                      NextCase{.name = "TemplateIdJumps", .result = 109, .expectedIndex = 2},
                      NextCase{.name = "UnknownTemplateStays", .result = 4242, .expectedIndex = 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SheetTest, JumpedToPageTitlesTheSheetWithItsCaption) {
    welcome.onNext = [] { return 109; };
    Open();
    Button(sheet, ID_WIZNEXT)->click();
    ProcessPosted();
    EXPECT_EQ(flash.setActiveCalls, 1);
    // The jump passes over detect without activating it, so a skipped page's activation work does
    // not run.
    EXPECT_EQ(detect.setActiveCalls, 0);
    // The trailing space is part of the expected caption; a title that had been trimmed would fail
    // here.
    EXPECT_EQ(qx::ui::WidgetOf(sheet)->windowTitle().toStdString(),
              "Norvane Quenstral Firmware Upgrade ");
}

TEST_F(SheetTest, RefusingPageKeepsThePageBefore) {
    detect.onSetActive = [] { return 0; };
    Open();
    Button(sheet, ID_WIZNEXT)->click();
    ProcessPosted();
    // The page was asked once and refused with 0, so the sheet has to make welcome active again
    // instead of moving on to flash.
    EXPECT_EQ(detect.setActiveCalls, 1);
    EXPECT_EQ(sheet.GetActivePage(), &welcome);
}

// The jump goes from index 0 to index 2. Back has to follow the pages visited and return to 0;
// going down by one index would land on detect, which was never shown.
TEST_F(SheetTest, BackReturnsToThePageBeforeAJump) {
    welcome.onNext = [] { return 109; };
    Open();
    Button(sheet, ID_WIZNEXT)->click();
    ProcessPosted();
    // flash has no onBack function, so WizardPage's own answer decides here.
    Button(sheet, ID_WIZBACK)->click();
    ProcessPosted();
    EXPECT_EQ(sheet.GetActivePage(), &welcome);
}

TEST_F(SheetTest, EnterPressesNextAndThenFinish) {
    complete.onSetActive = [&] {
        // Asked for during activation, so Finish already stands in the place of Next when the last
        // Enter arrives.
        sheet.SetWizardButtons(PSWIZB_FINISH);
        return 1;
    };
    Open();
    PressEnter();
    EXPECT_EQ(welcome.nextCalls, 1);
    EXPECT_EQ(sheet.GetActivePage(), &detect);
    welcome.onNext = nullptr;
    // Returning the id of complete jumps over flash, so the second Enter reaches the last page
    // directly.
    detect.onNext = [] { return 110; };
    PressEnter();
    // The third Enter means Finish only on complete, so the test stops here if the sheet is on
    // another page.
    ASSERT_EQ(sheet.GetActivePage(), &complete);
    PressEnter();
    EXPECT_EQ(complete.finishCalls, 1);
    // complete has no onFinish function, so WizardPage's own answer lets the sheet close, and the
    // result is the id of the button that closed it.
    EXPECT_EQ(sheet.Result(), ID_WIZFINISH);
    EXPECT_FALSE(sheet.IsRunning());
}

TEST_F(SheetTest, EnterDoesNothingWhileNextIsDisabled) {
    Open();
    // A direct call, unlike a button request, takes effect without events being processed, so
    // Enter can follow at once.
    sheet.GetDlgItem(ID_WIZNEXT).EnableWindow(0);
    PressEnter();
    EXPECT_EQ(welcome.nextCalls, 0);
}

TEST_F(SheetTest, FinishRefusedByItsHandlerKeepsTheSheetOpen) {
    // For Finish a result of 0 refuses the close, whereas for Next 0 means going on to the
    // following page.
    welcome.onFinish = [] { return 0; };
    Open();
    // Finish can be asked for on any page, so the first one serves here. The request has to be
    // processed before the click, because Finish starts out hidden.
    sheet.SetWizardButtons(PSWIZB_FINISH);
    ProcessPosted();
    Button(sheet, ID_WIZFINISH)->click();
    ProcessPosted();
    EXPECT_EQ(welcome.finishCalls, 1);
    EXPECT_TRUE(sheet.IsRunning());
}

// The three ways a user can ask to leave the sheet; all must obey the state of the Cancel button.
enum class CloseWay { kCancelButton, kEscape, kCloseBox };

struct CloseCase {
    const char* name;
    CloseWay way;
    bool cancelEnabled;
    bool closes;
};

class CloseTest : public SheetTest, public ::testing::WithParamInterface<CloseCase> {
  protected:
    void Ask(CloseWay way) {
        if (way == CloseWay::kCancelButton) {
            Button(sheet, IDCANCEL)->click();
        } else if (way == CloseWay::kEscape) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            // Sent to the sheet's window itself, so the outcome does not depend on which child has
            // the focus.
            QCoreApplication::sendEvent(qx::ui::WidgetOf(sheet), &press);
        } else {
            // QWidget::close sends the window a close event, as the close box in the title bar
            // does, and the sheet may refuse it.
            qx::ui::WidgetOf(sheet)->close();
        }
        ProcessPosted();
    }
};

TEST_P(CloseTest, ClosesOnlyWhileCancelIsEnabled) {
    Open();
    sheet.GetDlgItem(IDCANCEL).EnableWindow(GetParam().cancelEnabled ? 1 : 0);
    Ask(GetParam().way);
    EXPECT_EQ(sheet.IsRunning(), !GetParam().closes);
    // The result stays 0 for as long as the sheet is open, so 0 cannot be mistaken for a way of
    // closing.
    EXPECT_EQ(sheet.Result(), GetParam().closes ? IDCANCEL : 0);
    // Leaving by Cancel must not run the page's Finish handler.
    EXPECT_EQ(welcome.finishCalls, 0);
}

// Each way of closing appears twice, with Cancel enabled and disabled, and the sheet closes
// exactly in the enabled cases.
INSTANTIATE_TEST_SUITE_P(Ways, CloseTest,
                         ::testing::Values(CloseCase{.name = "CancelButton",
                                                     .way = CloseWay::kCancelButton,
                                                     .cancelEnabled = true,
                                                     .closes = true},
                                           CloseCase{.name = "DisabledCancelButton",
                                                     .way = CloseWay::kCancelButton,
                                                     .cancelEnabled = false,
                                                     .closes = false},
                                           CloseCase{.name = "Escape",
                                                     .way = CloseWay::kEscape,
                                                     .cancelEnabled = true,
                                                     .closes = true},
                                           CloseCase{.name = "EscapeWithCancelDisabled",
                                                     .way = CloseWay::kEscape,
                                                     .cancelEnabled = false,
                                                     .closes = false},
                                           CloseCase{.name = "CloseBox",
                                                     .way = CloseWay::kCloseBox,
                                                     .cancelEnabled = true,
                                                     .closes = true},
                                           CloseCase{.name = "CloseBoxWithCancelDisabled",
                                                     .way = CloseWay::kCloseBox,
                                                     .cancelEnabled = false,
                                                     .closes = false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The close request arrives while welcome's handler is still on the stack. Closing there would
// take the window away under the running handler, so the request is held: the sheet still runs
// after a wait inside the handler and closes, with IDCANCEL as result, once the handler has
// returned.
TEST_F(SheetTest, CloseBoxDuringAHandlerWaitActsAfterTheHandlerByCancelThen) {
    bool runningInsideHandler = false;
    welcome.onNext = [&] {
        qx::ui::WidgetOf(sheet)->close();
        BusyWait(20);
        runningInsideHandler = sheet.IsRunning();
        return -1;
    };
    Open();
    Button(sheet, ID_WIZNEXT)->click();
    // click runs the handler before it returns, so the flag is set by now, while the held close
    // still waits for ProcessPosted.
    EXPECT_TRUE(runningInsideHandler);
    ProcessPosted();
    EXPECT_FALSE(sheet.IsRunning());
    EXPECT_EQ(sheet.Result(), IDCANCEL);
}

// DoModal does not return until the sheet closes, so the steps that close it have to be queued
// beforehand, from welcome's activation.
TEST_F(SheetTest, DoModalReturnsHowTheSheetClosed) {
    complete.onSetActive = [&] {
        sheet.SetWizardButtons(PSWIZB_FINISH);
        return 1;
    };
    welcome.onSetActive = [&] {
        // Runs inside the modal loop: go straight to the last page and finish there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                // Activating complete asks for the Finish button, and that request is applied only
                // after its handler. The click is therefore queued behind it instead of being made
                // here, where Finish could still be hidden.
                sheet.SetActivePage(3);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [&] { Button(sheet, ID_WIZFINISH)->click(); },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        return 1;
    };
    EXPECT_EQ(sheet.DoModal(), ID_WIZFINISH);
    // Once DoModal has returned, the windows of the sheet and its pages are gone, though the
    // objects live on and can still be asked.
    EXPECT_EQ(qx::ui::WidgetOf(sheet), nullptr);
    EXPECT_FALSE(welcome.HasWindow());
    EXPECT_FALSE(complete.HasWindow());
}

TEST_F(SheetTest, DoModalWithoutPagesFails) {
    // A sheet of its own, since the fixture's sheet already has its pages. With nothing to show,
    // DoModal returns -1, which is none of the button ids.
    WizardSheet empty;
    EXPECT_EQ(empty.DoModal(), -1);
}

// The wizard's sheet holds its pages as members, so they go before the sheet's own teardown.
struct SheetWithMemberPages : WizardSheet {
    // The body runs after the members are built, so the sheet gets pointers to finished pages. On
    // destruction the order is second, first, then the WizardSheet base, which must not use those
    // pointers any more.
    SheetWithMemberPages() {
        AddPage(&first);
        AddPage(&second);
    }
    ScriptedPage first{111};
    ScriptedPage second{107};
};

TEST_F(SheetTest, MemberPagesDestroyedBeforeTheSheetLeaveNoDanglingPage) {
    auto owner = std::make_unique<SheetWithMemberPages>();
    ASSERT_TRUE(owner->Create());
    // Moves on to the second page, so both pages have been active and the sheet is still open when
    // it is destroyed.
    Button(*owner, ID_WIZNEXT)->click();
    ProcessPosted();
    owner.reset();
    // There is nothing left to compare: the test passes if the teardown gets through without
    // touching a destroyed page.
    SUCCEED();
}

}  // namespace
}  // namespace qx::ui
