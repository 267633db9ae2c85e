// Waits inside handlers on Win32: the windows are painted and answer other threads meanwhile,
// posted messages and input wait for the handler; the wait cursor nests and stays up.
#include <gtest/gtest.h>

// Before the Win32 headers, whose macros of the same names and values then stand for these.
#include "platform/ui/ui_constants.h"

#include <atomic>
#include <thread>

#include "platform/os/time.h"
#include "platform/ui/busy_wait.h"
#include "platform/ui/wait_cursor.h"
#include "tests/platform/ui/win32/win32_ui_support.h"

namespace qx::ui {
namespace {

class BusyWaitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureApplication();
        sheet.AddPage(&page);
        ASSERT_TRUE(sheet.Create());
        test::ProcessPosted();
    }

    bool HasUpdateRegion() const { return GetUpdateRect(HwndOf(page), nullptr, FALSE) != 0; }

    test::ScriptedPage page{108};
    WizardSheet sheet;
};

TEST_F(BusyWaitTest, WaitsAtLeastItsTime) {
    const uint32_t start = qx::os::TickCount();
    BusyWait(60);
    EXPECT_GE(qx::os::TickCount() - start, 60u);
}

TEST_F(BusyWaitTest, PaintsWhatBecameInvalidAndLeavesPostedMessagesQueued) {
    bool invalidBefore = false;
    bool invalidAfter = true;
    bool queuedAfter = false;
    page.onNext = [&] {
        InvalidateRect(HwndOf(page), nullptr, TRUE);
        invalidBefore = HasUpdateRegion();
        PostMessageA(HwndOf(page), WM_NULL, 0, 0);
        BusyWait(50);
        invalidAfter = HasUpdateRegion();
        MSG message;
        queuedAfter = PeekMessageA(&message, HwndOf(page), WM_NULL, WM_NULL, PM_NOREMOVE) != 0;
        return -1;
    };
    test::Click(sheet, ID_WIZNEXT);
    EXPECT_TRUE(invalidBefore);
    EXPECT_FALSE(invalidAfter);
    EXPECT_TRUE(queuedAfter);
}

TEST_F(BusyWaitTest, PumpPaintOnlyPaintsAtOnce) {
    InvalidateRect(HwndOf(page), nullptr, TRUE);
    ASSERT_TRUE(HasUpdateRegion());
    PumpPaintOnly();
    EXPECT_FALSE(HasUpdateRegion());
}

// A window that answers no other thread for seconds is one the system marks as hung.
TEST_F(BusyWaitTest, MessagesSentFromAnotherThreadAreAnsweredDuringTheWait) {
    std::atomic<uint32_t> answeredAfterMs{0};
    page.onNext = [&] {
        const uint32_t start = qx::os::TickCount();
        std::thread sender([&] {
            DWORD_PTR result = 0;
            SendMessageTimeoutA(HwndOf(sheet), WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
            answeredAfterMs = qx::os::TickCount() - start;
        });
        BusyWait(400);
        sender.join();
        return -1;
    };
    test::Click(sheet, ID_WIZNEXT);
    EXPECT_LT(answeredAfterMs.load(), 300u);
}

TEST_F(BusyWaitTest, WaitCursorNestsAndTheSheetKeepsItUp) {
    HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    SetCursor(arrow);
    BeginWaitCursor();
    BeginWaitCursor();
    EXPECT_EQ(WaitCursorDepth(), 2);
    EXPECT_EQ(GetCursor(), wait);
    EndWaitCursor();
    EXPECT_EQ(GetCursor(), wait);
    // The mouse moving over the page asks the sheet for the cursor: still the wait cursor.
    SetCursor(arrow);
    EXPECT_EQ(SendMessageA(HwndOf(page), WM_SETCURSOR, reinterpret_cast<WPARAM>(HwndOf(page)),
                           MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              TRUE);
    EXPECT_EQ(GetCursor(), wait);
    EndWaitCursor();
    EXPECT_EQ(WaitCursorDepth(), 0);
    EXPECT_EQ(GetCursor(), arrow);
    EndWaitCursor();
    EXPECT_EQ(WaitCursorDepth(), 0);
}

}  // namespace
}  // namespace qx::ui
