// quenstral-flash's parts on their own: the decision, the upgrade's progress, the progress
// line, the plan of images and one-line texts.
#include <gtest/gtest.h>

#include "tools/quenstral-flash/decision.h"
#include "tools/quenstral-flash/package_source.h"
#include "tools/quenstral-flash/progress_line.h"
#include "tools/quenstral-flash/reporter.h"
#include "tools/quenstral-flash/upgrade_plan.h"
#include "tools/quenstral-flash/upgrade_progress.h"

namespace qx::flashtool {
namespace {

// Checks the building blocks of the flash tool with fixed inputs, with no process, receiver or
// package file involved. The decision tests compare a device's versions with the two package
// versions below, and the explanation tests feed that decision into the texts and exit codes. The
// progress tests drive the byte counter through its calls in the order of a real upgrade, with
// times passed in by hand, and the line tests format one fixed view at several widths. The plan
// tests build a small item tree by hand and check which images come out of it and in what order.
constexpr FirmwareVersion kPackageReceiver{1, 22, 4};
constexpr FirmwareVersion kPackageRemote{1, 20, 5};

// The two flags default to false, so a row names them just where an override has an effect. A row
// reads as receiver version, remote-control version, overrides, then the expected decision.
struct DecideCase {
    DeviceVersions device;
    Overrides overrides;
    Action action;
    bool forced = false;
    bool downgrade = false;
};

constexpr Overrides kNone{};
constexpr Overrides kForce{.force = true};
constexpr Overrides kAllowOlder{.allowOlder = true};
constexpr Overrides kBoth{.force = true, .allowOlder = true};

// The rows fix how the overrides combine. Force sets forced only where it changes something:
// 1.21.00 with 1.19.07 would be upgraded anyway, so forced stays false. Force alone does not
// permit a downgrade, and allowing older versions does not make up for an absent remote control.
// With both parts newer, allowing older versions turns nothing to do into an upgrade marked as a
// downgrade. The minor number 300 shows that versions are not cut to a byte: 300 modulo 256 is 44,
// but a text or byte limit would show up in the label.
TEST(DecideTest, UpgradesAnOlderPartAndDowngradesOnlyWhenAllowed) {
    const DecideCase cases[] = {
        {{{1, 21, 0}, {1, 19, 7}}, kNone, Action::kUpgrade},
        {{{1, 22, 4}, {1, 20, 4}}, kNone, Action::kUpgrade},
        {{{1, 22, 3}, {1, 20, 5}}, kNone, Action::kUpgrade},
        {{{1, 22, 4}, {1, 20, 5}}, kNone, Action::kNothingToDo},
        // Newer on both parts: up to date, and a downgrade only with --allow-older.
        {{{1, 300, 0}, {1, 21, 0}}, kNone, Action::kNothingToDo},
        {{{1, 300, 0}, {1, 21, 0}}, kForce, Action::kDowngrade, true},
        {{{1, 300, 0}, {1, 21, 0}}, kAllowOlder, Action::kUpgrade, false, true},
        {{{1, 300, 0}, {1, 21, 0}}, kBoth, Action::kUpgrade, true, true},
        // One part older, the other newer: flashing would downgrade the newer one.
        {{{1, 21, 0}, {1, 21, 0}}, kNone, Action::kDowngrade},
        {{{1, 21, 0}, {1, 21, 0}}, kAllowOlder, Action::kUpgrade, false, true},
        // A remote control whose major and minor are 0 is not there, whatever its build.
        {{{1, 21, 0}, {0, 0, 9}}, kNone, Action::kNoRemoteControl},
        {{{1, 23, 0}, {0, 0, 0}}, kAllowOlder, Action::kNoRemoteControl},
        {{{1, 22, 4}, {0, 1, 0}}, kNone, Action::kUpgrade},
        {{{1, 21, 0}, {0, 0, 0}}, kForce, Action::kUpgrade, true},
        {{{1, 22, 4}, {1, 20, 5}}, kForce, Action::kUpgrade, true},
        {{{1, 21, 0}, {1, 19, 7}}, kForce, Action::kUpgrade},
    };
    for (const DecideCase& c : cases) {
        Decision d = Decide(kPackageReceiver, kPackageRemote, c.device, c.overrides);
        // The label carries the versions and overrides, as the rows have no names to tell a
        // failing one by.
        std::string where = c.device.receiver.Text() + " " + c.device.remoteControl.Text() +
                            (c.overrides.force ? " force" : "") +
                            (c.overrides.allowOlder ? " allow-older" : "");
        EXPECT_EQ(d.action, c.action) << where;
        EXPECT_EQ(d.forced, c.forced) << where;
        EXPECT_EQ(d.downgrade, c.downgrade) << where;
    }
}

// The explanation has one line for the receiver, one for the remote control and one with the
// conclusion. A refused downgrade exits with 1 and the error word downgrade, while an upgrade that
// may go ahead gives 0.
TEST(DecideTest, ExplainsWhichPartIsOlderOrNewerWithoutRepeatingItAtTheEnd) {
    DeviceVersions device{{1, 21, 0}, {1, 20, 5}};
    Decision d = Decide(kPackageReceiver, kPackageRemote, device, kNone);
    std::vector<std::string> lines = ExplainDecision(d, kPackageReceiver, kPackageRemote, device);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Receiver firmware 1.21.00 is older than the package's 1.22.04.");
    EXPECT_EQ(lines[1], "Remote control firmware 1.20.05 is the package's version.");
    EXPECT_EQ(DecisionExitCode(d), 0);

    DeviceVersions newer{{1, 23, 0}, {1, 20, 5}};
    d = Decide(kPackageReceiver, kPackageRemote, newer, kForce);
    lines = ExplainDecision(d, kPackageReceiver, kPackageRemote, newer);
    EXPECT_EQ(lines[0], "Receiver firmware 1.23.00 is newer than the package's 1.22.04.");
    EXPECT_NE(lines[2].find("--allow-older"), std::string::npos) << lines[2];
    EXPECT_EQ(DecisionExitCode(d), 1);
    EXPECT_STREQ(DecisionError(d), "downgrade");
    // The last line states the refusal; the advice was given above it, once.
    EXPECT_EQ(DecisionSummary(d, false).find("--allow-older"), std::string::npos);
    // Equal versions on both parts give the plain summary, and the explanation's third line must
    // not say the same thing again.
    d = Decide(kPackageReceiver, kPackageRemote, {{1, 22, 4}, {1, 20, 5}}, kNone);
    EXPECT_EQ(DecisionSummary(d, false), "Nothing to do.");
    EXPECT_EQ(ExplainDecision(d, kPackageReceiver, kPackageRemote, newer)[2].find("Nothing"),
              std::string::npos);
}

// The wizard beside the program is named as the program is: with .exe on Windows alone.
TEST(DefaultPackagePathsTest, LookInTheProgramThenInTheWizardBesideIt) {
    // The suffix is recognised in either case, but the neighbour's name is written with a
    // lower-case .exe. Another suffix such as .old is dropped from the neighbour's name, and an
    // empty program path gives no candidates at all.
    struct Case {
        const char* self;
        std::vector<std::string> paths;
    } cases[] = {
        {"/usr/bin/quenstral-flash", {"/usr/bin/quenstral-flash", "/usr/bin/quenstral-upgrade"}},
        {"Z:/bin/quenstral-flash.exe",
         {"Z:/bin/quenstral-flash.exe", "Z:/bin/quenstral-upgrade.exe"}},
        {"C:/Q/QUENSTRAL-FLASH.EXE", {"C:/Q/QUENSTRAL-FLASH.EXE", "C:/Q/quenstral-upgrade.exe"}},
        {"/opt/q/quenstral-flash.old", {"/opt/q/quenstral-flash.old", "/opt/q/quenstral-upgrade"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qx::flashtool::DefaultPackagePaths(c.self), c.paths) << c.self;
    }
}

TEST(UpgradeProgressTest, CountsTheBytesOfEachWriteAndReaches100OnlyAtTheEnd) {
    // Two images: 130,000 bytes (three writes: two reports) and 870,000.
    UpgradeProgress progress(1000000);
    // BeginImage sets the length that the image's percentage is measured against, and
    // BeginTransfer the time in milliseconds that the rate is measured from. Until a report comes
    // in there is no rate.
    progress.BeginImage(130000);
    progress.BeginTransfer(1000);
    EXPECT_EQ(progress.BytesPerSecond(), std::nullopt);
    progress.OnSendingReport(1100);  // the first write's 59,988 image bytes are taken
    EXPECT_EQ(progress.ImageSent(), 59988);
    // Percentages are rounded down: 59988 of 130000 bytes is 46.1, so 46, and 59988 of the whole
    // 1000000 is 5.99, so 5. The rate is 59988 bytes in 100 ms, which makes 599880 a second.
    EXPECT_EQ(progress.ImagePercent(), 46);
    EXPECT_EQ(progress.Percent(), 5);
    EXPECT_EQ(progress.BytesPerSecond(), 599880);
    EXPECT_EQ(progress.SecondsLeft(), 1);  // 70,012 bytes at 599,880 a second, rounded up
    progress.OnSendingReport(1200);
    // The second report adds 60000 bytes, 12 more than the first. The remaining 10012 bytes have
    // no report of their own and are counted by OnImageSent.
    EXPECT_EQ(progress.ImageSent(), 119988);
    progress.OnImageSent();
    EXPECT_EQ(progress.ImagePercent(), 100);
    EXPECT_EQ(progress.Percent(), 13);
    // The rate ends with the image's transfer, so the time spent programming does not drag it
    // down.
    EXPECT_EQ(progress.BytesPerSecond(), std::nullopt);
    progress.BeginImage(870000);
    EXPECT_EQ(progress.ImageSent(), 0);
    progress.OnImageSent();
    // All 1000000 bytes are counted here, yet the total is held at 99 until OnAllDone says that
    // the whole upgrade is finished.
    EXPECT_EQ(progress.Percent(), 99);
    progress.OnAllDone();
    EXPECT_EQ(progress.Percent(), 100);
}

// The image is smaller than what a first report stands for, so the count has to be capped at the
// image's 100 bytes.
TEST(UpgradeProgressTest, ReportsNeverCountPastTheImage) {
    UpgradeProgress progress(100);
    progress.BeginImage(100);
    progress.BeginTransfer(0);
    progress.OnSendingReport(0);
    EXPECT_EQ(progress.ImageSent(), 100);
    // No time has passed: no rate rather than a division by zero.
    EXPECT_EQ(progress.BytesPerSecond(), std::nullopt);
}

// With a total and an image length of zero, both percentages must come out as 0 instead of
// dividing by zero.
TEST(UpgradeProgressTest, EmptyUpgradeStaysAtZero) {
    UpgradeProgress progress(0);
    progress.BeginImage(0);
    progress.OnImageSent();
    EXPECT_EQ(progress.Percent(), 0);
    EXPECT_EQ(progress.ImagePercent(), 0);
}

// The percent here is the whole upgrade's and is not derived from sent and length, which would
// give 43. The 83000 ms elapsed show as 1:23.
ProgressView MainImageView() {
    return {.percent = 42,
            .image = "QX main firmware",
            .imageNumber = 3,
            .imageCount = 3,
            .sent = 612000,
            .length = 1419082,
            .elapsedMs = 83000,
            .phase = "sending",
            .bytesPerSecond = 1400000,
            .secondsLeft = 1};
}

// A redraw in place needs a line of constant length, or the end of a longer one would stay on the
// screen. So the view is formatted at the start, in the middle and at the end of one image, with
// the rate absent, present and the phase changed, and the three lengths must agree.
TEST(ProgressLineTest, FitsEveryWidthAndKeepsEveryFieldInPlaceWithinAnImage) {
    for (int width : {20, 40, 64, 80, 100, 132}) {
        ProgressView view = MainImageView();
        view.sent = 0;
        view.bytesPerSecond.reset();
        view.secondsLeft.reset();
        std::string first = FormatProgressLine(view, width);
        view = MainImageView();
        std::string middle = FormatProgressLine(view, width);
        view.sent = 1419082;
        view.phase = "programming";
        std::string last = FormatProgressLine(view, width);
        // The line stays shorter than the width, which leaves the last column free so that the
        // terminal does not wrap.
        EXPECT_LT(first.size(), static_cast<size_t>(width)) << first;
        EXPECT_EQ(first.size(), middle.size()) << first << "\n" << middle;
        EXPECT_EQ(first.size(), last.size()) << first << "\n" << last;
        // At narrow widths the bar and the byte counts are dropped. Both searches then return npos
        // and still compare equal.
        EXPECT_EQ(first.find(']'), last.find(']')) << width;
        EXPECT_EQ(first.rfind("/1419082"), last.rfind("/1419082")) << width;
        EXPECT_EQ(first.rfind(" 42% ", 0), 0u) << first;
    }
    // The bar has 27 cells here, and 42 percent of them is 11.34, so 11 are filled.
    EXPECT_EQ(FormatProgressLine(MainImageView(), 100),
              " 42% [###########----------------] 3/3 QX main firmware  612000/1419082  1.4 MB/s "
              "0:01 left    1:23");
}

// What a narrower terminal keeps of the line, the image's name always whole.
struct WidthCase {
    // The width is the terminal's, and the expected text is given without its trailing blanks.
    int width;
    const char* line;
};

// The fields go in a fixed order as the width shrinks. The elapsed time is gone at 80, the bar at
// 66, the rate and time left give way to the phase at 56, then the byte counts go at 40 and the
// phase at 30. At 20 the name itself is shortened with three dots, giving a line of 19 characters.
// At 80 the bar is down to 13 cells, 5 of them filled.
TEST(ProgressLineTest, GivesUpTheOtherFieldsBeforeTheImagesName) {
    const WidthCase cases[] = {
        {80, " 42% [#####--------] 3/3 QX main firmware  612000/1419082  1.4 MB/s 0:01 left"},
        {66, " 42% 3/3 QX main firmware  612000/1419082  1.4 MB/s 0:01 left"},
        {56, " 42% 3/3 QX main firmware  612000/1419082  sending"},
        {40, " 42% 3/3 QX main firmware  sending"},
        {30, " 42% 3/3 QX main firmware"},
        {20, " 42% 3/3 QX main..."},
    };
    for (const WidthCase& c : cases) {
        std::string line = FormatProgressLine(MainImageView(), c.width);
        // The line ends in blanks that pad its fields; they are left out of the comparison.
        EXPECT_EQ(line.substr(0, line.find_last_not_of(' ') + 1), c.line) << c.width;
        EXPECT_LT(line.size(), static_cast<size_t>(c.width)) << c.width;
    }
}

TEST(ProgressLineTest, ABenchsLineStartsWithTheDevice) {
    ProgressView view = MainImageView();
    view.device = "QXUSB-12";
    // Finding the text at position 0 with rfind is a test for how the line starts.
    EXPECT_EQ(FormatProgressLine(view, 132).rfind("QXUSB-12  42% [", 0), 0u);
}

// Part seconds are cut off, so 59999 ms is still 0:59. The hours appear once there are any: 3723
// seconds are 1 hour, 2 minutes and 3 seconds, with the minutes then padded to two digits.
TEST(ProgressLineTest, ElapsedTimeInMinutesThenHours) {
    EXPECT_EQ(ElapsedText(0), "0:00");
    EXPECT_EQ(ElapsedText(59999), "0:59");
    EXPECT_EQ(ElapsedText(61000), "1:01");
    EXPECT_EQ(ElapsedText(3723000), "1:02:03");
}

// Any run of blanks and line ends becomes one blank, and those at the ends vanish, so a text of
// nothing else comes out empty.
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
    // The links are raw pointers between members of this object. The nested item has both data of
    // its own and a child, which lets the test tell an image from the group inside it.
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
            // This runs before the members are destroyed, so no item still points at another by
            // then. The inner item is left out because it never gets a link.
            item->next = nullptr;
            item->child = nullptr;
        }
    }
    PackageItem inner, boot, nested, receiver, remote;
    FirmwareCatalogue catalogue;
};

// The lone image has no group around it, so its own name serves as the group's. The nested item
// counts once with its 20 bytes and its child adds no image, which gives 5 + 10 + 20 = 35 bytes.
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
        // Each planned item must stand without links, or sending one image could run on into its
        // neighbours or children. Its own data length has to survive this, as checked after the
        // loop.
        EXPECT_EQ(image.item->next, nullptr) << image.name;
        EXPECT_EQ(image.item->child, nullptr) << image.name;
    }
    EXPECT_EQ(plan.images[2].item->dataLength, 20);
}

}  // namespace
}  // namespace qx::flashtool
