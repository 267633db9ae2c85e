// The welcome page's Next: the version query and whether the device detect page is skipped.
#include <gtest/gtest.h>

#include <optional>

#include "platform/ui/ui_constants.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/wizard_globals.h"

namespace qx::test::wizard {
namespace {

using qx::emu::Version;

// Presses Next on the welcome page against an emulated receiver and checks which page comes up.
// Each table row gives the versions the emulator reports, or no receiver at all. The flash page is
// expected when a remote control is reported and either part is older than the package; the other
// rows expect the detect page. The fixture loads the package and clears g_deviceVersions before
// each test, and the emulator has to be running before Next is pressed. Two further tests cover
// Next without a receiver and the frame buttons at opening.
struct WelcomeNextCase {
    const char* name;
    bool plugged;
    Version receiver;
    // Empty leaves the emulator without a remote control. The rows expect the same page for 0.0.7,
    // whereas 0.1.0 counts as reported and is older than 1.20.05.
    std::optional<Version> remote;
    int nextPage;
};

// The package brings receiver 1.22.04 and remote control 1.20.05.
const WelcomeNextCase kWelcomeNextCases[] = {
    {.name = "ReceiverAbsent", .plugged = false, .receiver = {}, .remote = {}, .nextPage = kDetect},
    {.name = "NoRemoteControlThoughReceiverIsOlder",
     .plugged = true,
     .receiver = {1, 21, 0},
     .remote = std::nullopt,
     .nextPage = kDetect},
    {.name = "RemoteControlZeroZeroWithABuildIsNotReported",
     .plugged = true,
     .receiver = {1, 21, 0},
     .remote = Version{0, 0, 7},
     .nextPage = kDetect},
    {.name = "ReceiverOlder",
     .plugged = true,
     .receiver = {1, 21, 0},
     .remote = Version{1, 20, 5},
     .nextPage = kFlashRc},
    {.name = "RemoteControlOlder",
     .plugged = true,
     .receiver = {1, 22, 4},
     .remote = Version{1, 19, 7},
     .nextPage = kFlashRc},
    {.name = "RemoteControlZeroOneIsReportedAndOlder",
     .plugged = true,
     .receiver = {1, 22, 4},
     .remote = Version{0, 1, 0},
     .nextPage = kFlashRc},
    {.name = "BothAtThePackageVersions",
     .plugged = true,
     .receiver = {1, 22, 4},
     .remote = Version{1, 20, 5},
     .nextPage = kDetect},
    {.name = "BothNewer",
     .plugged = true,
     .receiver = {1, 23, 0},
     .remote = Version{2, 0, 0},
     .nextPage = kDetect},
    {.name = "ReceiverBuildOneOlder",
     .plugged = true,
     .receiver = {1, 22, 3},
     .remote = Version{1, 20, 5},
     .nextPage = kFlashRc},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// WelcomeNextCase.
void PrintTo(const WelcomeNextCase& c, std::ostream* os) {
    *os << c.name;
}

class WelcomeNextTest : public WizardTest, public ::testing::WithParamInterface<WelcomeNextCase> {};

TEST_P(WelcomeNextTest, GoesToThePageTheVersionsCallFor) {
    const WelcomeNextCase& c = GetParam();
    if (c.plugged) {
        qx::emu::EmulatorOptions options = QuickEmulatorOptions(bridge_.Path());
        options.receiver = c.receiver;
        options.remote = c.remote;
        ASSERT_TRUE(StartEmulator(options));
    }
    OpenSheet();
    ASSERT_TRUE(Press(qx::ui::ID_WIZNEXT));
    EXPECT_EQ(ActiveIndex(), c.nextPage);
    EXPECT_TRUE(boxes_.empty());
    if (c.plugged) {
        // One press may cost one query; a page that asked again would fail here.
        EXPECT_EQ(emulator_->Counters().versionQueries, 1u);
        EXPECT_EQ(g_deviceVersions.receiver,
                  (FirmwareVersion{c.receiver.major, c.receiver.minor, c.receiver.build}));
        // The page closed the receiver again: another open gets it.
        ASSERT_EQ(g_usbDevice.Open(), 1);
        // g_usbDevice is global and would otherwise stay open into the next case.
        g_usbDevice.Close();
    }
}

// The row's name becomes the end of the test's name, so it must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Versions, WelcomeNextTest, ::testing::ValuesIn(kWelcomeNextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WizardTest, WelcomeNextWithoutReceiverKeepsTheEarlierVersionsRecord) {
    // Six different non-zero numbers, so clearing the record or swapping its two halves would
    // show.
    const DeviceVersions earlier{{1, 2, 3}, {4, 5, 6}};
    g_deviceVersions = earlier;
    OpenSheet();
    ASSERT_TRUE(Press(qx::ui::ID_WIZNEXT));
    EXPECT_EQ(ActiveIndex(), kDetect);
    EXPECT_EQ(g_deviceVersions.receiver, earlier.receiver);
    EXPECT_EQ(g_deviceVersions.remoteControl, earlier.remoteControl);
}

TEST_F(WizardTest, WelcomePageLeavesNextAndCancelEnabled) {
    OpenSheet();
    EXPECT_TRUE(IsShownAndEnabled(qx::ui::ID_WIZNEXT));
    EXPECT_TRUE(IsShownAndEnabled(qx::ui::IDCANCEL));
    EXPECT_FALSE(Button(qx::ui::ID_WIZFINISH).IsWindowVisible());
}

}  // namespace
}  // namespace qx::test::wizard
