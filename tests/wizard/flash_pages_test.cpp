// The two flash pages running real jobs against the emulator: texts and buttons during the
// wait, the failure texts and a retry, the receiver page's guard, and late events of an
// earlier run.
#include <gtest/gtest.h>

#include <QTimer>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "flash/flash_job.h"
#include "package/firmware_catalogue.h"
#include "platform/os/time.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/wait_cursor.h"
#include "tests/package/package_fixture.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/resources/wizard_resources.h"

namespace qx::test::wizard {
namespace {

using qx::emu::Fault;
using qx::emu::FaultMode;
using qx::emu::FaultStep;
using qx::ui::ID_WIZNEXT;
using qx::ui::IDCANCEL;

using qx::ui::LoadString;

// What the page and the frame show at one moment of a flash run.
struct Sample {
    int32_t position;
    std::string status;
    bool nextEnabled;
    bool cancelEnabled;
    uint32_t tick;
};

class FlashPageTest : public WizardTest {
  protected:
    bool StartReceiver(uint32_t programmingMs, std::vector<Fault> faults = {}) {
        qx::emu::EmulatorOptions options = QuickEmulatorOptions(bridge_.Path());
        options.programmingMs = programmingMs;
        options.faults = std::move(faults);
        return StartEmulator(options);
    }

    // Presses Next on page, sampling the page every few milliseconds while it is current.
    std::vector<Sample> PressNextSampling(int page) {
        std::vector<Sample> samples;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // Only while the run is on: the next page's buttons are its own.
            if (ActiveIndex() != page) {
                return;
            }
            qx::ui::ProgressBar bar(sheet_->GetPage(page)->GetDlgItem(IDC_PROGRESS));
            samples.push_back({bar.GetPos(), TextOf(page, IDC_STATUS),
                               Button(ID_WIZNEXT).IsWindowEnabled(),
                               Button(IDCANCEL).IsWindowEnabled(), qx::os::TickCount()});
        });
        timer.start(5);
        EXPECT_TRUE(Press(ID_WIZNEXT));
        timer.stop();
        return samples;
    }

    // Lets the receiver page's activation guard pass.
    void WaitOutGuard() { qx::os::SleepMs(600); }

    int32_t BarPosition(int page) const {
        return qx::ui::ProgressBar(sheet_->GetPage(page)->GetDlgItem(IDC_PROGRESS)).GetPos();
    }
    bool BarVisible(int page) const {
        return sheet_->GetPage(page)->GetDlgItem(IDC_PROGRESS).IsWindowVisible();
    }
};

TEST_F(FlashPageTest, RemotePageShowsTheLcdHintWheneverProgressStandsAt75) {
    ASSERT_TRUE(StartReceiver(800));
    OpenSheetAt(kFlashRc);
    ASSERT_TRUE(IsShownAndEnabled(IDCANCEL));
    const std::vector<Sample> samples = PressNextSampling(kFlashRc);
    ASSERT_EQ(ActiveIndex(), kFlashStb);
    bool sawHint = false;
    for (const Sample& s : samples) {
        EXPECT_FALSE(s.nextEnabled);
        EXPECT_FALSE(s.cancelEnabled);
        if (s.position == 75) {
            EXPECT_EQ(s.status, LoadString(IDS_RC_UPGRADING));
            sawHint = true;
        } else if (s.position < 70) {
            EXPECT_EQ(s.status, LoadString(IDS_FIRMWARE_UPGRADING));
        }
    }
    EXPECT_TRUE(sawHint);
    EXPECT_EQ(BarPosition(kFlashRc), 100);
    EXPECT_EQ(qx::ui::WaitCursorDepth(), 0);
    // The bar stood at 100 for the 200 ms pause before the next page (a late first sample at 100
    // shortens what is seen, so half of it must be).
    auto full = std::find_if(samples.begin(), samples.end(),
                             [](const Sample& s) { return s.position == 100; });
    ASSERT_NE(full, samples.end());
    EXPECT_GE(samples.back().tick - full->tick, 100u);
}

TEST_F(FlashPageTest, WindowAnswersEventsWhileTheJobRuns) {
    ASSERT_TRUE(StartReceiver(800));
    OpenSheetAt(kFlashRc);
    int turnsWhileRunning = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout,
                     [&] { turnsWhileRunning += sheet_->m_flashRCPage.m_nState == 1 ? 1 : 0; });
    timer.start(5);
    ASSERT_TRUE(Press(ID_WIZNEXT));
    ASSERT_EQ(ActiveIndex(), kFlashStb);
    // The event loop kept turning during the wait, not only once it was over.
    EXPECT_GE(turnsWhileRunning, 5);
}

TEST_F(FlashPageTest, ReceiverPageKeepsItsStatusTextAndButtonsDownDuringTheRun) {
    ASSERT_TRUE(StartReceiver(300));
    OpenSheetAt(kFlashStb);
    EXPECT_FALSE(Button(IDCANCEL).IsWindowEnabled());
    EXPECT_TRUE(IsShownAndEnabled(ID_WIZNEXT));
    WaitOutGuard();
    const std::vector<Sample> samples = PressNextSampling(kFlashStb);
    ASSERT_EQ(ActiveIndex(), kComplete);
    ASSERT_FALSE(samples.empty());
    for (const Sample& s : samples) {
        EXPECT_EQ(s.status, LoadString(IDS_FIRMWARE_UPGRADING));
        EXPECT_FALSE(s.nextEnabled);
        EXPECT_FALSE(s.cancelEnabled);
        EXPECT_NE(s.position, 75);
    }
    EXPECT_EQ(BarPosition(kFlashStb), 100);
    EXPECT_EQ(emulator_->Counters().imagesProgrammed, 2u);
}

struct FailureCase {
    const char* name;
    int page;
    std::optional<FaultStep> fault;  // none: no receiver plugged in at the first press
    uint32_t textId;                 // the failure text the page shows
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class FlashPageFailureTest : public FlashPageTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FlashPageFailureTest, ShowsTheFailureTextEnablesTheButtonsAndRetries) {
    const FailureCase& c = GetParam();
    if (c.fault) {
        // A wrong digest is wrong in its last byte.
        ASSERT_TRUE(StartReceiver(50, {Fault{*c.fault, 0, FaultMode::kOnce, 15}}));
    }
    OpenSheetAt(c.page);
    if (c.page == kFlashStb) {
        WaitOutGuard();
    }
    ASSERT_TRUE(Press(ID_WIZNEXT));
    EXPECT_EQ(ActiveIndex(), c.page);
    EXPECT_EQ(TextOf(c.page, IDC_STATUS), LoadString(c.textId));
    EXPECT_TRUE(IsShownAndEnabled(ID_WIZNEXT));
    EXPECT_TRUE(IsShownAndEnabled(IDCANCEL));
    EXPECT_TRUE(BarVisible(c.page));
    EXPECT_EQ(qx::ui::WaitCursorDepth(), 0);
    if (!c.fault) {
        ASSERT_TRUE(StartReceiver(50));
    }
    // Next flashes the whole group again; the fault fired once.
    ASSERT_TRUE(Press(ID_WIZNEXT));
    EXPECT_EQ(ActiveIndex(), c.page + 1);
    EXPECT_TRUE(boxes_.empty());
}

const FailureCase kFailureCases[] = {
    {.name = "RemoteDigestMismatch",
     .page = kFlashRc,
     .fault = FaultStep::kVerifyWrongDigest,
     .textId = IDS_RC_UPGRADE_FAILED},
    {.name = "RemotePrepRefused",
     .page = kFlashRc,
     .fault = FaultStep::kPrepStatus,
     .textId = IDS_RC_UPGRADE_FAILED},
    {.name = "RemoteProgrammingFails",
     .page = kFlashRc,
     .fault = FaultStep::kFlashStatus,
     .textId = IDS_RC_UPGRADE_FAILED},
    {.name = "RemoteReceiverAbsent",
     .page = kFlashRc,
     .fault = std::nullopt,
     .textId = IDS_RC_UPGRADE_FAILED},
    {.name = "ReceiverDigestMismatch",
     .page = kFlashStb,
     .fault = FaultStep::kVerifyWrongDigest,
     .textId = IDS_RECEIVER_UPGRADE_FAILED},
    {.name = "ReceiverDataRefused",
     .page = kFlashStb,
     .fault = FaultStep::kDataRefused,
     .textId = IDS_RECEIVER_UPGRADE_FAILED},
    {.name = "ReceiverReceiverAbsent",
     .page = kFlashStb,
     .fault = std::nullopt,
     .textId = IDS_RECEIVER_UPGRADE_FAILED},
};

INSTANTIATE_TEST_SUITE_P(Faults, FlashPageFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

class FlashPageRetryTest : public FlashPageTest, public ::testing::WithParamInterface<int> {};

// A retry after a failure runs with the buttons the frame gives a run under way: Next and
// Cancel disabled on both pages, although the failure had enabled them.
TEST_P(FlashPageRetryTest, RetryKeepsNextAndCancelDisabledWhileTheGroupIsFlashed) {
    const int page = GetParam();
    ASSERT_TRUE(StartReceiver(300, {Fault{FaultStep::kPrepStatus, 0, FaultMode::kOnce}}));
    OpenSheetAt(page);
    if (page == kFlashStb) {
        WaitOutGuard();
    }
    ASSERT_TRUE(Press(ID_WIZNEXT));
    ASSERT_EQ(ActiveIndex(), page);
    ASSERT_TRUE(IsShownAndEnabled(IDCANCEL));
    const std::vector<Sample> samples = PressNextSampling(page);
    EXPECT_EQ(ActiveIndex(), page + 1);
    ASSERT_FALSE(samples.empty());
    for (const Sample& s : samples) {
        EXPECT_FALSE(s.nextEnabled);
        EXPECT_FALSE(s.cancelEnabled);
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, FlashPageRetryTest, ::testing::Values(kFlashRc, kFlashStb),
                         [](const auto& info) {
                             return std::string(info.param == kFlashRc ? "RemotePage"
                                                                       : "ReceiverPage");
                         });

// The guard lasts the whole half second: Next is ignored at once and 400 ms after activation
// (100 ms left for a slow machine), and acts from 500 ms on.
TEST_F(FlashPageTest, ReceiverPageIgnoresNextWithinHalfASecondOfActivation) {
    ASSERT_TRUE(StartReceiver(50));
    OpenSheetAt(kFlashStb);
    for (uint32_t sinceActivationMs : {0u, 400u}) {
        SCOPED_TRACE(sinceActivationMs);
        sheet_->m_flashSTBPage.m_dwActivateTime = qx::os::TickCount() - sinceActivationMs;
        ASSERT_TRUE(Press(ID_WIZNEXT));
        EXPECT_EQ(ActiveIndex(), kFlashStb);
        EXPECT_EQ(TextOf(kFlashStb, IDC_STATUS), "");
        EXPECT_FALSE(BarVisible(kFlashStb));
        EXPECT_EQ(qx::ui::WaitCursorDepth(), 0);
        EXPECT_EQ(WaitForFlashJobs(0), 1);
        EXPECT_EQ(emulator_->Counters().opens, 0u);
    }
    sheet_->m_flashSTBPage.m_dwActivateTime = qx::os::TickCount() - 500;
    ASSERT_TRUE(Press(ID_WIZNEXT));
    EXPECT_EQ(ActiveIndex(), kComplete);
}

TEST_F(FlashPageTest, RetryIsNotEndedByALateFailureOfTheEarlierRun) {
    // The earlier run's job fails only once the receiver has programmed for a while.
    ASSERT_TRUE(StartReceiver(1500, {Fault{FaultStep::kFlashStatus, 0, FaultMode::kOnce}}));
    OpenSheetAt(kFlashRc);
    StartFlashJob(g_firmwareCatalogue.remoteGroup, OnRCFlashEvent);
    ASSERT_TRUE(Press(ID_WIZNEXT));
    EXPECT_EQ(ActiveIndex(), kFlashStb);
    EXPECT_EQ(emulator_->Counters().imagesProgrammed, 1u);
}

TEST_F(FlashPageTest, JobThatCannotSendItsImageEndsTheWaitWithTheFailureText) {
    // A remote-control group whose image is empty: the exchange cannot begin at all.
    using namespace qx::test;
    const Bytes list = Concat(
        {Group("QX Remote control", 0x01140500, Record(4, 0x01140500, "Remote firmware", "", {})),
         Group("QX Receiver", 0x01160400, Record(1, 0x01000300, "QX booter", "", Bytes(64, 1))),
         EndMarker()});
    TempDir dir;
    const std::string path = dir.Write("empty-image.pkg", Frame(0x30474B50, list));
    ResetFirmware();
    ASSERT_EQ(LoadFirmware(("\"quenstral-upgrade\" " + path).c_str()), 0);
    ASSERT_TRUE(StartReceiver(50));
    OpenSheetAt(kFlashRc);
    ASSERT_TRUE(Press(ID_WIZNEXT));
    EXPECT_EQ(ActiveIndex(), kFlashRc);
    EXPECT_EQ(TextOf(kFlashRc, IDC_STATUS), LoadString(IDS_RC_UPGRADE_FAILED));
    EXPECT_TRUE(IsShownAndEnabled(ID_WIZNEXT));
    EXPECT_EQ(emulator_->Counters().prepRequests, 0u);
}

TEST_F(FlashPageTest, BothPagesFlashTheirGroupWhateverTheVersions) {
    qx::emu::EmulatorOptions options = QuickEmulatorOptions(bridge_.Path());
    options.receiver = {1, 22, 4};
    options.remote = qx::emu::Version{1, 20, 5};
    ASSERT_TRUE(StartEmulator(options));
    OpenSheetAt(kFlashRc);
    ASSERT_TRUE(Press(ID_WIZNEXT));
    ASSERT_EQ(ActiveIndex(), kFlashStb);
    WaitOutGuard();
    ASSERT_TRUE(Press(ID_WIZNEXT));
    ASSERT_EQ(ActiveIndex(), kComplete);
    EXPECT_EQ(emulator_->Counters().imagesProgrammed, 3u);
}

}  // namespace
}  // namespace qx::test::wizard
