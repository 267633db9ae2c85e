// The completion page: Finish in place of Next, its guard, and the one restart at Finish.
#include <gtest/gtest.h>

#include "platform/os/time.h"
#include "platform/ui/ui_constants.h"
#include "tests/wizard/wizard_fixture.h"

namespace qx::test::wizard {
namespace {

using qx::ui::ID_WIZFINISH;
using qx::ui::ID_WIZNEXT;
using qx::ui::IDCANCEL;

class CompletePageTest : public WizardTest {
  protected:
    void WaitOutGuard() { qx::os::SleepMs(600); }
};

TEST_F(CompletePageTest, ShowsFinishInPlaceOfNextWithCancelDisabled) {
    ASSERT_TRUE(StartEmulator());
    OpenSheetAt(kComplete);
    EXPECT_TRUE(IsShownAndEnabled(ID_WIZFINISH));
    EXPECT_FALSE(Button(ID_WIZNEXT).IsWindowVisible());
    EXPECT_FALSE(Button(IDCANCEL).IsWindowEnabled());
    // Showing the page sends the receiver nothing.
    EXPECT_EQ(emulator_->Counters().opens, 0u);
    EXPECT_FALSE(Press(IDCANCEL));
    EXPECT_TRUE(sheet_->IsRunning());
}

// Finish is ignored at once and 400 ms after activation (100 ms left for a slow machine), and
// acts from 500 ms on.
TEST_F(CompletePageTest, FinishWithinHalfASecondOfActivationIsIgnoredAndWorksLater) {
    ASSERT_TRUE(StartEmulator());
    OpenSheetAt(kComplete);
    for (uint32_t sinceActivationMs : {0u, 400u}) {
        SCOPED_TRACE(sinceActivationMs);
        sheet_->m_flashCompletePage.m_dwActivateTime = qx::os::TickCount() - sinceActivationMs;
        ASSERT_TRUE(Press(ID_WIZFINISH));
        EXPECT_TRUE(sheet_->IsRunning());
        EXPECT_EQ(emulator_->Counters().opens, 0u);
    }
    sheet_->m_flashCompletePage.m_dwActivateTime = qx::os::TickCount() - 500;
    ASSERT_TRUE(Press(ID_WIZFINISH));
    EXPECT_FALSE(sheet_->IsRunning());
    EXPECT_EQ(sheet_->Result(), ID_WIZFINISH);
    EXPECT_EQ(emulator_->Counters().restarts, 1u);
    // The receiver restarts: it goes away and comes back.
    EXPECT_TRUE(emulator_->WaitPlugged(true, 10000));
    EXPECT_EQ(emulator_->Counters().restarts, 1u);
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(CompletePageTest, FinishWithTheReceiverUnpluggedClosesSilently) {
    OpenSheetAt(kComplete);
    WaitOutGuard();
    ASSERT_TRUE(Press(ID_WIZFINISH));
    EXPECT_FALSE(sheet_->IsRunning());
    EXPECT_EQ(sheet_->Result(), ID_WIZFINISH);
    EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace qx::test::wizard
