// quenstral-flash's parts on their own: the decision, the upgrade's progress, the progress
// line, the plan of images and one-line texts.
#include <gtest/gtest.h>

#include "tools/quenstral-flash/decision.h"
#include "tools/quenstral-flash/progress_line.h"
#include "tools/quenstral-flash/reporter.h"
#include "tools/quenstral-flash/upgrade_plan.h"
#include "tools/quenstral-flash/upgrade_progress.h"

namespace qx::flashtool {
namespace {

constexpr FirmwareVersion kPackageReceiver{1, 22, 4};
constexpr FirmwareVersion kPackageRemote{1, 20, 5};

struct DecideCase {
    DeviceVersions device;
    bool force;
    Action action;
    bool receiverOlder;
    bool remoteOlder;
    bool forced;
};

TEST(DecideTest, UpgradesOnlyWithARemoteControlAndAnOlderPart) {
    const DecideCase cases[] = {
        {{{1, 21, 0}, {1, 19, 7}}, false, Action::kUpgrade, true, true, false},
        {{{1, 22, 4}, {1, 20, 4}}, false, Action::kUpgrade, false, true, false},
        {{{1, 22, 3}, {1, 20, 5}}, false, Action::kUpgrade, true, false, false},
        {{{1, 22, 4}, {1, 20, 5}}, false, Action::kNothingToDo, false, false, false},
        {{{1, 300, 0}, {1, 21, 0}}, false, Action::kNothingToDo, false, false, false},
        // A remote control whose major and minor are 0 is not there, whatever its build.
        {{{1, 21, 0}, {0, 0, 9}}, false, Action::kNoRemoteControl, true, false, false},
        {{{1, 22, 4}, {0, 1, 0}}, false, Action::kUpgrade, false, true, false},
        {{{1, 21, 0}, {0, 0, 0}}, true, Action::kUpgrade, true, false, true},
        {{{1, 22, 4}, {1, 20, 5}}, true, Action::kUpgrade, false, false, true},
        {{{1, 21, 0}, {1, 19, 7}}, true, Action::kUpgrade, true, true, false},
    };
    for (const DecideCase& c : cases) {
        Decision d = Decide(kPackageReceiver, kPackageRemote, c.device, c.force);
        std::string where = c.device.receiver.Text() + " " + c.device.remoteControl.Text();
        EXPECT_EQ(d.action, c.action) << where;
        EXPECT_EQ(d.receiverOlder, c.receiverOlder) << where;
        EXPECT_EQ(d.remoteOlder, c.remoteOlder) << where;
        EXPECT_EQ(d.forced, c.forced) << where;
    }
}

TEST(DecideTest, ExplainsWhichPartIsOlder) {
    DeviceVersions device{{1, 21, 0}, {1, 20, 5}};
    Decision d = Decide(kPackageReceiver, kPackageRemote, device, false);
    std::vector<std::string> lines = ExplainDecision(d, kPackageReceiver, kPackageRemote, device);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Receiver firmware 1.21.00 is older than the package's 1.22.04.");
    EXPECT_EQ(lines[1], "Remote control firmware 1.20.05 is not older than the package's 1.20.05.");
    EXPECT_EQ(DecisionExitCode(d), 0);
}

TEST(UpgradeProgressTest, CountsBytesOfAllImagesAndReaches100OnlyAtTheEnd) {
    UpgradeProgress progress(1000);
    progress.BeginImage(300);
    progress.OnTransferPercent(35);  // half of the engine's 70
    EXPECT_EQ(progress.ImageSent(), 150);
    EXPECT_EQ(progress.Percent(), 15);
    progress.OnTransferPercent(10);  // a smaller percent never moves it back
    EXPECT_EQ(progress.ImageSent(), 150);
    progress.OnImageSent();
    EXPECT_EQ(progress.Percent(), 30);
    progress.BeginImage(700);
    EXPECT_EQ(progress.ImageSent(), 0);
    progress.OnTransferPercent(200);  // clamped to the image
    EXPECT_EQ(progress.ImageSent(), 700);
    EXPECT_EQ(progress.Percent(), 99);
    progress.OnAllDone();
    EXPECT_EQ(progress.Percent(), 100);
}

TEST(UpgradeProgressTest, EmptyUpgradeStaysAtZero) {
    UpgradeProgress progress(0);
    progress.BeginImage(0);
    progress.OnImageSent();
    EXPECT_EQ(progress.Percent(), 0);
}

TEST(ProgressLineTest, FitsEveryWidthAndKeepsTheBarSteadyWithinAnImage) {
    for (int width : {20, 40, 64, 80, 132}) {
        ProgressView view{42, "QX main firmware", 3, 3, 0, 1419082, 23000, "sending"};
        std::string first = FormatProgressLine(view, width);
        view.sent = 1419082;
        view.phase = "programming";
        std::string last = FormatProgressLine(view, width);
        EXPECT_LT(first.size(), static_cast<size_t>(width)) << first;
        EXPECT_EQ(first.size(), last.size()) << first << "\n" << last;
        EXPECT_EQ(first.find(']'), last.find(']')) << width;
        EXPECT_EQ(first.rfind(" 42% [", 0), 0u) << first;
    }
    ProgressView view{42, "QX main firmware", 3, 3, 612000, 1419082, 83000, "sending"};
    EXPECT_EQ(FormatProgressLine(view, 100),
              " 42% [############------------------] 3/3 QX main firmware  612000/1419082 bytes "
              " 1:23 sending    ");
}

TEST(ProgressLineTest, CutsALongNameOnlyWhenTheBarIsAtItsSmallest) {
    ProgressView view{5, std::string(60, 'n'), 1, 2, 10, 100, 0, "sending"};
    std::string line = FormatProgressLine(view, 80);
    EXPECT_NE(line.find("[----------]"), std::string::npos) << line;
    EXPECT_NE(line.find("nnn...  10/100 bytes"), std::string::npos) << line;
    EXPECT_EQ(line.size(), 79u);
}

TEST(ProgressLineTest, ElapsedTimeInMinutesThenHours) {
    EXPECT_EQ(ElapsedText(0), "0:00");
    EXPECT_EQ(ElapsedText(59999), "0:59");
    EXPECT_EQ(ElapsedText(61000), "1:01");
    EXPECT_EQ(ElapsedText(3723000), "1:02:03");
}

TEST(OneLineTest, JoinsTheEnginesLinesWithSingleBlanks) {
    EXPECT_EQ(OneLine("Couldn't open Tidecrest USB device.\r\n\r\na. Tidecrest driver "
                      "installed?\r\nb. USB cable plugged in?"),
              "Couldn't open Tidecrest USB device. a. Tidecrest driver installed? b. USB cable "
              "plugged in?");
    EXPECT_EQ(OneLine("  \n"), "");
    EXPECT_EQ(Capitalized("the receiver"), "The receiver");
    EXPECT_EQ(Capitalized(""), "");
}

// A catalogue over items built in place: a group of two images (the second one a nested
// group) for the receiver, and a lone image for the remote control.
class PlanTest : public ::testing::Test {
  protected:
    PlanTest() {
        boot.name = "boot";
        boot.dataLength = 10;
        boot.next = &nested;
        nested.name = "nested";
        nested.dataLength = 20;
        nested.child = &inner;
        receiver.name = "Rx";
        receiver.child = &boot;
        remote.name = "lone";
        remote.dataLength = 5;
        remote.next = &boot;  // a top-level neighbour: not part of the image
        catalogue.receiverGroup = &receiver;
        catalogue.remoteGroup = &remote;
    }
    ~PlanTest() override {
        // The items live here, not in a tree that would free them.
        for (PackageItem* item : {&boot, &nested, &receiver, &remote}) {
            item->next = nullptr;
            item->child = nullptr;
        }
    }
    PackageItem inner, boot, nested, receiver, remote;
    FirmwareCatalogue catalogue;
};

TEST_F(PlanTest, FlashesRemoteControlFirstAndEachImageAlone) {
    UpgradePlan plan = PlanUpgrade(catalogue);
    ASSERT_EQ(plan.images.size(), 3u);
    EXPECT_EQ(plan.images[0].group, "lone");
    EXPECT_EQ(plan.images[0].name, "lone");
    EXPECT_EQ(plan.images[1].group, "Rx");
    EXPECT_EQ(plan.images[1].name, "boot");
    EXPECT_EQ(plan.images[2].name, "nested");
    EXPECT_EQ(plan.totalBytes, 35);
    for (const PlannedImage& image : plan.images) {
        EXPECT_EQ(image.item->next, nullptr) << image.name;
        EXPECT_EQ(image.item->child, nullptr) << image.name;
    }
    EXPECT_EQ(plan.images[2].item->dataLength, 20);
}

}  // namespace
}  // namespace qx::flashtool
