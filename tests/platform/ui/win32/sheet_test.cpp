// The wizard frame on the common-controls property sheet: its buttons, the posted button-state
// request, navigation by the pages' handler results, closing, the modal run.
#include <gtest/gtest.h>

// Before the Win32 headers, whose macros of the same names and values then stand for these.
#include "platform/ui/ui_constants.h"

#include <memory>

#include "platform/ui/busy_wait.h"
#include "platform/ui/message_box.h"
#include "tests/platform/ui/win32/win32_ui_support.h"

namespace qx::ui {
namespace {

using test::Button;
using test::Click;
using test::ProcessPosted;
using test::ScriptedPage;
using test::WindowText;

// Drives a four-page wizard on the common-controls property sheet and checks what a user would
// see. The fixture adds the same pages in SetUp, and Open creates the frame and runs the posted
// messages. Tests script the page handlers, press buttons or type keys, then read back the active
// page, the button windows or the sheet's result. A handler must be set before the event that
// calls it, so one for the first page's activation goes in ahead of Open or DoModal.
// SetWizardButtons takes effect only once its posted request runs, so a test that calls it
// directly runs ProcessPosted before it looks at the buttons.
class SheetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureApplication();
        // The order here fixes the page indices: welcome 0, detect 1, flash 2, complete 3. Tests
        // that use an index, such as SetActivePage(3), depend on it.
        for (ScriptedPage* page : {&welcome, &detect, &flash, &complete}) {
            sheet.AddPage(page);
        }
    }

    // ASSERT_TRUE leaves only this helper when it fails; the calling test goes on with its next
    // line.
    void Open() {
        ASSERT_TRUE(sheet.Create());
        ProcessPosted();
    }

    // The number is the page's dialog template id, not its index. A handler jumps by template id,
    // so returning 109 leads to flash at index 2.
    ScriptedPage welcome{111};
    ScriptedPage detect{107};
    ScriptedPage flash{109};
    ScriptedPage complete{110};
    // Declared after the pages, so it is destroyed before them and the pages still exist during
    // its teardown.
    WizardSheet sheet;
};

TEST_F(SheetTest, OpensOnFirstPageWithItsCaptionIconAndNoHelp) {
    Open();
    EXPECT_EQ(sheet.GetActivePage(), &welcome);
    EXPECT_EQ(welcome.setActiveCalls, 1);
    EXPECT_EQ(WindowText(HwndOf(sheet)), "Norvane Quenstral Firmware Upgrade Utility");
    for (WPARAM size : {ICON_SMALL, ICON_BIG}) {
        EXPECT_NE(SendMessageA(HwndOf(sheet), WM_GETICON, size, 0), 0) << size;
    }
    // The style bit is the button's own, so the check does not depend on whether the frame around
    // it is shown.
    for (int32_t id : {ID_WIZBACK, ID_WIZNEXT, IDCANCEL}) {
        EXPECT_TRUE(test::HasVisibleStyle(Button(sheet, id))) << id;
    }
    EXPECT_FALSE(test::HasVisibleStyle(Button(sheet, ID_WIZFINISH)));
    HWND help = GetDlgItem(HwndOf(sheet), IDHELP);
    // The sheet may leave the help button out or only hide it; either passes.
    EXPECT_TRUE(help == nullptr || !test::HasVisibleStyle(help));
    EXPECT_EQ(WindowText(Button(sheet, IDCANCEL)), "Cancel");
}

TEST_F(SheetTest, PageSitsAboveTheButtonsAndFinishTakesNextsPlace) {
    Open();
    // RectIn maps each rectangle to the client area of the frame, which makes the page and the
    // buttons comparable.
    const RECT page = test::RectIn(HwndOf(welcome), HwndOf(sheet));
    for (int32_t id : {ID_WIZBACK, ID_WIZNEXT, IDCANCEL}) {
        EXPECT_GT(test::RectIn(Button(sheet, id), HwndOf(sheet)).top, page.bottom) << id;
    }
    const RECT back = test::RectIn(Button(sheet, ID_WIZBACK), HwndOf(sheet));
    const RECT next = test::RectIn(Button(sheet, ID_WIZNEXT), HwndOf(sheet));
    const RECT finish = test::RectIn(Button(sheet, ID_WIZFINISH), HwndOf(sheet));
    const RECT cancel = test::RectIn(Button(sheet, IDCANCEL), HwndOf(sheet));
    EXPECT_LT(back.left, next.left);
    EXPECT_LT(next.left, cancel.left);
    // Equal rectangles mean that swapping Next for Finish moves nothing on the button row.
    EXPECT_TRUE(EqualRect(&next, &finish));
}

TEST_F(SheetTest, ButtonRequestTakesEffectAfterHandlerAndItsDirectCalls) {
    bool nextEnabledInsideHandler = false;
    detect.onSetActive = [&] {
        // The request asks for Next disabled, the direct call below enables it. The direct call
        // acts at once and the request only after the handler returns, so Next is enabled inside
        // the handler and disabled in the end.
        sheet.SetWizardButtons(PSWIZB_BACK);
        Control next = sheet.GetDlgItem(ID_WIZNEXT);
        next.EnableWindow(1);
        // Still inside the handler, after a wait that serves the window: not applied yet.
        BusyWait(20);
        nextEnabledInsideHandler = next.IsWindowEnabled();
        // A nonzero result accepts the activation; 0 would make the sheet pass the page by.
        return 1;
    };
    Open();
    Click(sheet, ID_WIZNEXT);
    EXPECT_EQ(sheet.GetActivePage(), &detect);
    EXPECT_TRUE(nextEnabledInsideHandler);
    EXPECT_FALSE(IsWindowEnabled(Button(sheet, ID_WIZNEXT)));
}

TEST_F(SheetTest, ButtonRequestWaitsForAMessageBoxThatRunsMessages) {
    bool enabledDuringBox = false;
    // The hook stands in for the box and runs inside welcome's handler, so the request made just
    // before it must still be held while these messages run.
    ScopedMessageBoxHook hook([&](const MessageBoxRequest&) {
        // A box runs the messages the way a real one's loop would.
        ProcessPosted();
        enabledDuringBox = IsWindowEnabled(Button(sheet, ID_WIZNEXT)) != 0;
        return IDOK;
    });
    welcome.onNext = [&] {
        sheet.SetWizardButtons(PSWIZB_BACK);
        MessageBoxId(125, MB_OK | MB_ICONHAND);
        // Staying on the page means no other page's activation can change Next before the last
        // check.
        return -1;
    };
    Open();
    Click(sheet, ID_WIZNEXT);
    EXPECT_TRUE(enabledDuringBox);
    EXPECT_FALSE(IsWindowEnabled(Button(sheet, ID_WIZNEXT)));
}

// One button request and the state it must leave. Visibility and enabling of Back are separate
// expectations, because a hidden Back can still be enabled.
struct ButtonCase {
    const char* name;
    bool backHidden;
    uint32_t flags;
    bool backVisible, backEnabled;
    bool nextVisible, nextEnabled;
    bool finishVisible, finishEnabled;
};

class ButtonRequestTest : public SheetTest, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ButtonRequestTest, SetsTheButtonsAsTheSheetDoes) {
    const ButtonCase& c = GetParam();
    Open();
    if (c.backHidden) {
        // Hidden directly on the window, outside the request. The flags enable or disable Back but
        // do not show it again, so this case expects it enabled and still invisible.
        sheet.GetDlgItem(ID_WIZBACK).ShowWindow(SW_HIDE);
    }
    // Finish first, so that each case also shows whether Next comes back in its place.
    sheet.SetWizardButtons(PSWIZB_FINISH);
    // Both requests are made before any message runs, and the later one must decide. With
    // PSWIZB_BACK, Finish is gone again and Next is shown disabled.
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

// Without a finish flag Next is shown, enabled only if PSWIZB_NEXT is given; flags 0 therefore
// shows Back and Next, both disabled. PSWIZB_FINISH and PSWIZB_DISABLEDFINISH both put Finish in
// its place and differ only in whether it is enabled.
INSTANTIATE_TEST_SUITE_P(
    Flags, ButtonRequestTest,
    ::testing::Values(
        ButtonCase{"BackOnly", false, PSWIZB_BACK, true, true, true, false, false, false},
        ButtonCase{"NextOnly", false, PSWIZB_NEXT, true, false, true, true, false, false},
        ButtonCase{"BackAndNext", false, PSWIZB_BACK | PSWIZB_NEXT, true, true, true, true, false,
                   false},
        ButtonCase{"FinishInNextsPlace", false, PSWIZB_FINISH, true, false, false, false, true,
                   true},
        ButtonCase{"DisabledFinish", false, PSWIZB_DISABLEDFINISH, true, false, false, false, true,
                   false},
        ButtonCase{"HiddenBackStaysHidden", true, PSWIZB_BACK | PSWIZB_NEXT, false, true, true,
                   true, false, false},
        ButtonCase{"NothingEnabled", false, 0, true, false, true, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// What the Next handler returns and the zero-based index of the page that must be active
// afterwards.
struct NextCase {
    const char* name;
    int result;
    int expectedIndex;
};

class NextResultTest : public SheetTest, public ::testing::WithParamInterface<NextCase> {};

TEST_P(NextResultTest, MovesAsTheHandlerSays) {
    welcome.onNext = [&] { return GetParam().result; };
    Open();
    Click(sheet, ID_WIZNEXT);
    EXPECT_EQ(welcome.nextCalls, 1);
    EXPECT_EQ(sheet.GetActiveIndex(), GetParam().expectedIndex);
    // Asks the property sheet itself for its current page, so that the wrapper's idea of the
    // active page and the real one cannot drift apart.
    EXPECT_EQ(PropSheet_GetCurrentPageHwnd(HwndOf(sheet)), HwndOf(*sheet.GetActivePage()));
}

// From index 0, a result of 0 moves to index 1 and -1 stays. Template id 109 belongs to the third
// page added, hence index 2. No page has 4242, so the sheet stays where it is.
INSTANTIATE_TEST_SUITE_P(Results, NextResultTest,
                         ::testing::Values(NextCase{"ZeroGoesToFollowingPage", 0, 1},
                                           NextCase{"MinusOneStays", -1, 0},
                                           NextCase{"TemplateIdJumps", 109, 2},
                                           NextCase{"UnknownTemplateStays", 4242, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SheetTest, JumpedToPageTitlesTheSheetWithItsCaption) {
    welcome.onNext = [] { return 109; };
    Open();
    Click(sheet, ID_WIZNEXT);
    EXPECT_EQ(flash.setActiveCalls, 1);
    // The jump goes straight to its target; the page in between is not activated on the way.
    EXPECT_EQ(detect.setActiveCalls, 0);
    // The comparison is exact, trailing space included. The text differs from the title at
    // opening, which shows that the jump changed it.
    EXPECT_EQ(WindowText(HwndOf(sheet)), "Norvane Quenstral Firmware Upgrade ");
}

// The common-controls sheet passes a page that refuses by, in the direction it was going.
TEST_F(SheetTest, RefusingPageIsPassedBy) {
    detect.onSetActive = [] { return 0; };
    Open();
    Click(sheet, ID_WIZNEXT);
    // Asked once, detect refuses at index 1 and the sheet goes on to index 2.
    EXPECT_EQ(detect.setActiveCalls, 1);
    EXPECT_EQ(sheet.GetActivePage(), &flash);
}

TEST_F(SheetTest, BackReturnsToThePageBeforeAJump) {
    welcome.onNext = [] { return 110; };
    Open();
    Click(sheet, ID_WIZNEXT);
    ASSERT_EQ(sheet.GetActivePage(), &complete);
    // Asks for Back outright, so the click below does not depend on the state the jump left it in.
    sheet.SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    ProcessPosted();
    Click(sheet, ID_WIZBACK);
    // Back follows the path taken, not the page order: from index 3 it returns to 0 rather than to
    // 2.
    EXPECT_EQ(sheet.GetActivePage(), &welcome);
    EXPECT_EQ(flash.setActiveCalls, 0);
}

TEST_F(SheetTest, EnterPressesNextAndThenFinish) {
    // Activation swaps Next for Finish, so the third Enter has to reach Finish instead of Next.
    complete.onSetActive = [&] {
        sheet.SetWizardButtons(PSWIZB_FINISH);
        return 1;
    };
    Open();
    test::TypeKey(sheet, VK_RETURN);
    EXPECT_EQ(welcome.nextCalls, 1);
    EXPECT_EQ(sheet.GetActivePage(), &detect);
    // Set only now, while detect is already active, so that the second Enter jumps over flash to
    // complete.
    detect.onNext = [] { return 110; };
    test::TypeKey(sheet, VK_RETURN);
    ASSERT_EQ(sheet.GetActivePage(), &complete);
    test::TypeKey(sheet, VK_RETURN);
    EXPECT_EQ(complete.finishCalls, 1);
    EXPECT_EQ(sheet.Result(), ID_WIZFINISH);
    EXPECT_FALSE(sheet.IsRunning());
}

// A flash page disables Next for its run and the next page (or a failure) brings it back.
TEST_F(SheetTest, EnterStillPressesNextAfterAHandlerDisabledIt) {
    // Disabling the focused button can cost it the keyboard focus, and BusyWait serves the window
    // meanwhile. Enabling it again must be enough for the next Enter to work, because TypeKey
    // sends a key that finds no enabled focus as a system key.
    welcome.onNext = [&] {
        sheet.GetDlgItem(ID_WIZNEXT).EnableWindow(0);
        BusyWait(10);
        sheet.GetDlgItem(ID_WIZNEXT).EnableWindow(1);
        return -1;
    };
    detect.onSetActive = [&] {
        sheet.SetWizardButtons(PSWIZB_BACK);
        return 1;
    };
    Open();
    test::TypeKey(sheet, VK_RETURN);
    ASSERT_EQ(welcome.nextCalls, 1);
    // This time Next is left disabled as the sheet moves on, and detect's own request keeps it so
    // until the test asks for it back.
    welcome.onNext = [&] {
        sheet.GetDlgItem(ID_WIZNEXT).EnableWindow(0);
        return 0;
    };
    test::TypeKey(sheet, VK_RETURN);
    // The counter runs on over both handlers: one press for the first, one for this.
    EXPECT_EQ(welcome.nextCalls, 2);
    ASSERT_EQ(sheet.GetActivePage(), &detect);
    // Next came back through the button request (as after a device arrives).
    sheet.SetWizardButtons(PSWIZB_NEXT);
    test::ProcessPosted();
    test::TypeKey(sheet, VK_RETURN);
    EXPECT_EQ(detect.nextCalls, 1);
}

// The device detect page with no receiver: Back hidden from the first page on, Next disabled by
// the button request while it had the focus; Enter presses nothing and Escape still cancels.
TEST_F(SheetTest, EscapeStillCancelsOnceTheRequestDisabledTheFocusedNext) {
    welcome.onSetActive = [&] {
        sheet.GetDlgItem(ID_WIZBACK).ShowWindow(SW_HIDE);
        return 1;
    };
    detect.onSetActive = [&] {
        sheet.SetWizardButtons(PSWIZB_BACK);
        return 1;
    };
    Open();
    test::TypeKey(sheet, VK_RETURN);
    ASSERT_EQ(sheet.GetActivePage(), &detect);
    test::TypeKey(sheet, VK_RETURN);
    EXPECT_EQ(detect.nextCalls, 0);
    // TypeKey delivers Escape as a plain key only to an enabled focused window. The sheet must
    // therefore have moved the focus off the disabled Next, and the hidden Back is no place for
    // it.
    test::TypeKey(sheet, VK_ESCAPE);
    EXPECT_EQ(sheet.Result(), IDCANCEL);
}

TEST_F(SheetTest, EnterDoesNothingWhileNextIsDisabled) {
    Open();
    // EnableWindow acts at once, unlike SetWizardButtons, so no messages need to run before the
    // key.
    sheet.GetDlgItem(ID_WIZNEXT).EnableWindow(0);
    test::TypeKey(sheet, VK_RETURN);
    EXPECT_EQ(welcome.nextCalls, 0);
}

TEST_F(SheetTest, FinishRefusedByItsHandlerKeepsTheSheetOpen) {
    // For Finish, 0 means refused, while the same 0 from a Next handler means go on.
    welcome.onFinish = [] { return 0; };
    Open();
    sheet.SetWizardButtons(PSWIZB_FINISH);
    ProcessPosted();
    Click(sheet, ID_WIZFINISH);
    EXPECT_EQ(welcome.finishCalls, 1);
    EXPECT_TRUE(sheet.IsRunning());
    // A property sheet that has ended answers null here, so this checks the sheet itself and not
    // only the wrapper's running flag.
    EXPECT_NE(PropSheet_GetCurrentPageHwnd(HwndOf(sheet)), nullptr);
}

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
            Click(sheet, IDCANCEL);
        } else if (way == CloseWay::kEscape) {
            test::TypeKey(sheet, VK_ESCAPE);
        } else {
            // The close box reaches a window as this system command. Click and TypeKey run the
            // messages themselves; a bare post does not, hence the call after it.
            PostMessageA(HwndOf(sheet), WM_SYSCOMMAND, SC_CLOSE, 0);
            ProcessPosted();
        }
    }
};

TEST_P(CloseTest, ClosesOnlyWhileCancelIsEnabled) {
    Open();
    // The state of the Cancel button governs all three ways, including the two that do not press
    // it.
    sheet.GetDlgItem(IDCANCEL).EnableWindow(GetParam().cancelEnabled ? 1 : 0);
    Ask(GetParam().way);
    EXPECT_EQ(sheet.IsRunning(), !GetParam().closes);
    // The result stays 0 for as long as the sheet runs.
    EXPECT_EQ(sheet.Result(), GetParam().closes ? IDCANCEL : 0);
    EXPECT_EQ(welcome.finishCalls, 0);
    // Holds whether closing has hidden the frame or already destroyed it.
    EXPECT_EQ(IsWindowVisible(HwndOf(sheet)) != 0, !GetParam().closes);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CloseTest,
    ::testing::Values(CloseCase{"CancelButton", CloseWay::kCancelButton, true, true},
                      CloseCase{"DisabledCancelButton", CloseWay::kCancelButton, false, false},
                      CloseCase{"Escape", CloseWay::kEscape, true, true},
                      CloseCase{"EscapeWithCancelDisabled", CloseWay::kEscape, false, false},
                      CloseCase{"CloseBox", CloseWay::kCloseBox, true, true},
                      CloseCase{"CloseBoxWithCancelDisabled", CloseWay::kCloseBox, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SheetTest, CloseBoxDuringAHandlerWaitActsAfterTheHandler) {
    bool runningInsideHandler = false;
    welcome.onNext = [&] {
        // BusyWait takes this message up while the handler is still running. Closing at that point
        // would end the sheet under its own handler, so the close is held until the handler
        // returns.
        PostMessageA(HwndOf(sheet), WM_SYSCOMMAND, SC_CLOSE, 0);
        BusyWait(20);
        runningInsideHandler = sheet.IsRunning();
        return -1;
    };
    Open();
    // Click would run the messages afterwards and so apply the held close too early. Sending the
    // click alone leaves a moment in which the handler is done and the sheet still runs.
    SendMessageA(Button(sheet, ID_WIZNEXT), BM_CLICK, 0, 0);
    EXPECT_TRUE(runningInsideHandler);
    EXPECT_TRUE(sheet.IsRunning());
    ProcessPosted();
    EXPECT_FALSE(sheet.IsRunning());
    EXPECT_EQ(sheet.Result(), IDCANCEL);
}

// Work for a running modal sheet comes in through a thread timer, which its loop dispatches.
std::function<void()>* g_inLoop = nullptr;

// A thread timer repeats until killed, and its id is chosen by the system, so the one passed in is
// used. It is killed before the work starts, because messages run by that work could fire it
// again.
void CALLBACK RunInLoop(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    (*g_inLoop)();
}

// The PSBTN_ code of the button to press and the value DoModal must return for it.
struct ModalCase {
    const char* name;
    int pressed;
    int expected;
};

class ModalTest : public SheetTest, public ::testing::WithParamInterface<ModalCase> {};

TEST_P(ModalTest, DoModalRunsUntilTheSheetClosesAndSaysHow) {
    complete.onSetActive = [&] {
        sheet.SetWizardButtons(PSWIZB_FINISH);
        return 1;
    };
    // Runs inside the modal loop. PropSheet_PressButton posts its message, so the press comes
    // after SetActivePage has returned and complete is the active page.
    std::function<void()> inLoop = [&] {
        sheet.SetActivePage(3);
        PropSheet_PressButton(HwndOf(sheet), GetParam().pressed);
    };
    // A timer callback takes no argument of the caller's, so the work is reached through this
    // global. The pointed-to local outlives the DoModal call below.
    g_inLoop = &inLoop;
    // DoModal does not return until the sheet closes, so the timer has to be started from within
    // it; the first page's activation is the earliest handler to do so.
    welcome.onSetActive = [] {
        SetTimer(nullptr, 0, 10, &RunInLoop);
        return 1;
    };
    EXPECT_EQ(sheet.DoModal(), GetParam().expected);
    // By the time DoModal returns, the frame, the page windows and the running-sheet pointer must
    // all be gone.
    EXPECT_EQ(HwndOf(sheet), nullptr);
    EXPECT_EQ(WizardSheet::Running(), nullptr);
    EXPECT_FALSE(welcome.HasWindow());
    EXPECT_FALSE(complete.HasWindow());
    EXPECT_EQ(complete.finishCalls, GetParam().expected == ID_WIZFINISH ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Closings, ModalTest,
                         ::testing::Values(ModalCase{"Finish", PSBTN_FINISH, ID_WIZFINISH},
                                           ModalCase{"Cancel", PSBTN_CANCEL, IDCANCEL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SheetTest, DoModalWithoutPagesOrWithAMissingTemplateFails) {
    WizardSheet empty;
    EXPECT_EQ(empty.DoModal(), -1);
    // No dialog template has this id, so the page cannot be built.
    ScriptedPage missing{4242};
    WizardSheet withMissing;
    withMissing.AddPage(&missing);
    EXPECT_EQ(withMissing.DoModal(), -1);
    // The modeless way must fail as well, on the same object and after a failed DoModal.
    EXPECT_FALSE(withMissing.Create());
}

// The wizard's sheet holds its pages as members, so they go before the sheet's own teardown.
struct SheetWithMemberPages : WizardSheet {
    // The body runs after the members are constructed, so AddPage is given pages that already
    // exist.
    SheetWithMemberPages() {
        AddPage(&first);
        AddPage(&second);
    }
    ScriptedPage first{111};
    ScriptedPage second{107};
};

TEST_F(SheetTest, MemberPagesDestroyedBeforeTheSheetTakeTheFrameWithThem) {
    auto owner = std::make_unique<SheetWithMemberPages>();
    ASSERT_TRUE(owner->Create());
    // Visiting the second page gives both pages a window before they are destroyed.
    Click(*owner, ID_WIZNEXT);
    // Taken while the owner lives; afterwards only the bare handle is left to ask about.
    HWND frame = HwndOf(*owner);
    owner.reset();
    EXPECT_FALSE(IsWindow(frame));
    // Messages still queued for the destroyed frame or pages must do no harm when they are run.
    ProcessPosted();
}

}  // namespace
}  // namespace qx::ui
