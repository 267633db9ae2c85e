// Whole runs of the utility's start-up sequence with a user pressing the buttons: an upgrade
// from the welcome page to Finish, and a wizard cancelled while a failed job still runs.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "flash/flash_job.h"
#include "package/firmware_catalogue.h"
#include "platform/ui/handler_scope.h"
#include "platform/ui/qt/qt_widgets.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/wizard_page.h"
#include "platform/ui/wizard_sheet.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/flash_app.h"
#include "wizard/flash_rc_page.h"
#include "wizard/resources/wizard_resources.h"

namespace qx::test::wizard {
namespace {

using qx::emu::Fault;
using qx::emu::FaultMode;
using qx::emu::FaultStep;
using qx::emu::Version;
using qx::ui::WizardSheet;

QPushButton* SheetButton(WizardSheet& sheet, int32_t id) {
    return qobject_cast<QPushButton*>(qx::ui::WidgetOf(sheet.GetDlgItem(id)));
}

bool IsShownAndEnabled(QPushButton* button) {
    return button != nullptr && button->isVisible() && button->isEnabled();
}

// A user at the running wizard: each turn, outside any handler, act() picks a button to
// press on the current page (0: none this turn).
class User {
  public:
    explicit User(std::function<int32_t(WizardSheet&)> act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Turn(); });
        timer_.start(20);
    }

    std::vector<int> pagesSeen;

  private:
    void Turn() {
        WizardSheet* sheet = WizardSheet::Running();
        if (sheet == nullptr || qx::ui::InHandler() || !sheet->IsRunning()) {
            return;
        }
        if (pagesSeen.empty() || pagesSeen.back() != sheet->GetActiveIndex()) {
            pagesSeen.push_back(sheet->GetActiveIndex());
        }
        const int32_t id = act_(*sheet);
        if (id != 0 && IsShownAndEnabled(SheetButton(*sheet, id))) {
            SheetButton(*sheet, id)->click();
        }
    }

    std::function<int32_t(WizardSheet&)> act_;
    QTimer timer_;
};

// True when the current page shows a flash page's failure text.
bool ShowsFlashFailure(WizardSheet& sheet) {
    const int index = sheet.GetActiveIndex();
    if (index != kFlashRc && index != kFlashStb) {
        return false;
    }
    const uint32_t failed = index == kFlashRc ? IDS_RC_UPGRADE_FAILED : IDS_RECEIVER_UPGRADE_FAILED;
    return sheet.GetActivePage()->GetDlgItem(IDC_STATUS).GetWindowText() ==
           qx::ui::LoadString(failed);
}

// Presses Finish when it is shown, else Next; gives up with Cancel when flashing failed, so a
// run that cannot succeed ends rather than retrying for ever.
int32_t NextOrFinish(WizardSheet& sheet) {
    if (ShowsFlashFailure(sheet)) {
        return qx::ui::IDCANCEL;
    }
    return IsShownAndEnabled(SheetButton(sheet, qx::ui::ID_WIZFINISH)) ? qx::ui::ID_WIZFINISH
                                                                       : qx::ui::ID_WIZNEXT;
}

class WholeRunTest : public WizardTest {
  protected:
    int RunApp() {
        ResetFirmware();
        CFlashApp app;
        app.SetCommandLine("\"quenstral-upgrade\" " QX_SHIPPED_PACKAGE);
        app.InitInstance();
        return app.ExitCode();
    }
};

TEST_F(WholeRunTest, UpgradesReceiverAndRemoteControlFromWelcomeToFinish) {
    ASSERT_TRUE(StartEmulator());
    User user(NextOrFinish);
    EXPECT_EQ(RunApp(), 0);
    // The receiver reports an older version at the welcome page's Next: detection is skipped.
    EXPECT_EQ(user.pagesSeen, (std::vector<int>{kWelcome, kFlashRc, kFlashStb, kComplete}));
    EXPECT_TRUE(boxes_.empty());
    // The versions first: they change once the restart has unplugged the receiver, so a
    // receiver plugged in after that is the one that came back.
    const auto upgraded = [this] {
        return emulator_->ReceiverVersion() == Version{1, 22, 4} &&
               emulator_->RemoteVersion() == Version{1, 20, 5} && emulator_->IsPlugged();
    };
    EXPECT_TRUE(WaitUntil(upgraded, 20000));
    EXPECT_EQ(emulator_->Counters().imagesProgrammed, 3u);
    EXPECT_EQ(emulator_->Counters().restarts, 1u);
    EXPECT_EQ(emulator_->BootLoaderVersion(), (Version{1, 0, 3}));
}

TEST_F(WholeRunTest, CancelAfterAFailedRunEndsOnlyOnceTheJobHasEnded) {
    qx::emu::EmulatorOptions options = QuickEmulatorOptions(bridge_.Path());
    options.faults = {Fault{FaultStep::kVerifyWrongDigest, 0, FaultMode::kAlways}};
    ASSERT_TRUE(StartEmulator(options));
    User user([](WizardSheet& sheet) {
        return ShowsFlashFailure(sheet) ? qx::ui::IDCANCEL : qx::ui::ID_WIZNEXT;
    });
    EXPECT_EQ(RunApp(), 0);
    EXPECT_EQ(user.pagesSeen, (std::vector<int>{kWelcome, kFlashRc}));
    // The failed job ran on after its failure event; the program waited for it.
    EXPECT_EQ(WaitForFlashJobs(0), 1);
    EXPECT_EQ(emulator_->Counters().imagesProgrammed, 0u);
}

TEST_F(WholeRunTest, JobOutlivingItsPageNeverReachesIt) {
    qx::emu::EmulatorOptions options = QuickEmulatorOptions(bridge_.Path());
    options.programmingMs = 500;
    ASSERT_TRUE(StartEmulator(options));
    OpenSheetAt(kFlashRc);
    StartFlashJob(g_firmwareCatalogue.remoteGroup, OnRCFlashEvent);
    sheet_.reset();
    EXPECT_EQ(g_pActiveRCPage, nullptr);
    // The job runs to its end, sending its events to nobody.
    EXPECT_EQ(WaitForFlashJobs(qx::os::kInfinite), 1);
    EXPECT_EQ(emulator_->Counters().imagesProgrammed, 1u);
}

}  // namespace
}  // namespace qx::test::wizard
