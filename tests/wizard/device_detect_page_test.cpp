// The device detect page: its text and Next at activation, at a device change and at Next,
// with the remote-missing flag; device changes reach it only while it is current.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "platform/os/device_change.h"
#include "platform/os/time.h"
#include "platform/ui/ui_constants.h"
#include "tests/wizard/wizard_fixture.h"
#include "wizard/resources/wizard_resources.h"
#include "wizard/wizard_globals.h"

namespace qx::test::wizard {
namespace {

using qx::emu::Version;
using qx::ui::ID_WIZFINISH;
using qx::ui::ID_WIZNEXT;
using qx::ui::IDNO;
using qx::ui::IDYES;

using qx::ui::LoadString;

// The page's texts from the string table; the detected texts put together as the page does.
std::string NotDetected() {
    return LoadString(IDS_RECEIVER_NOT_DETECTED);
}
std::string NoUpgradeNeeded() {
    return LoadString(IDS_FIRMWARE_CURRENT);
}
std::string RemoteNotDetected() {
    return LoadString(IDS_RC_NOT_DETECTED);
}
std::string DetectedOlder() {
    // One line break here, but blank lines between the parts in DetectedCurrent. The tests compare
    // the whole text, so the breaks count.
    return LoadString(IDS_RECEIVER_DETECTED) + "\n" + LoadString(IDS_CLICK_NEXT);
}
std::string DetectedCurrent() {
    return LoadString(IDS_RECEIVER_DETECTED) + "\n\n" + LoadString(IDS_FIRMWARE_CURRENT) + "\n\n" +
           LoadString(IDS_CLICK_NEXT);
}

// What matters at activation is that the remote's version is filled in: with this record the page
// leaves its flag at 0, with an empty one it sets it to 1.
const DeviceVersions kRecordWithRemote{{1, 21, 0}, {1, 19, 7}};

// A window that only waits for one kind of notice: once it has heard it, the watcher has passed
// every earlier change too, so none of them can reach a page registered afterwards. (The
// Windows bridge watcher samples the pipes, so a receiver gone and back between two samples
// would be heard as neither.)
class NoticeProbe : public qx::os::DeviceChangeWindow {
  public:
    explicit NoticeProbe(qx::os::DeviceChangeEvent awaited) : awaited_(awaited) {
        // Registered in the constructor's body, when the mutex and the condition are already
        // built, as a notice may come from another thread from here on.
        qx::os::RegisterDeviceChangeWindow(this);
    }
    // Unregisters before the members are destroyed, so the watcher is not left with a pointer to a
    // dead window.
    ~NoticeProbe() override { qx::os::UnregisterDeviceChangeWindow(this); }
    bool IsLiveWindow() const override { return true; }
    void PostDeviceChange(qx::os::DeviceChangeEvent event, const std::string&) override {
        std::lock_guard lock(mutex_);
        // Once true it stays true: a later notice of another kind does not undo it, and one that
        // arrives before Wait is called is not lost.
        heard_ = heard_ || event == awaited_;
        changed_.notify_all();
    }
    bool Wait() {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so a notice already heard returns at once.
        // False means ten seconds passed without it.
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return heard_; });
    }

  private:
    qx::os::DeviceChangeEvent awaited_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool heard_ = false;
};

class DetectPageTest : public WizardTest {
  protected:
    bool StartReceiver(Version receiver, std::optional<Version> remote) {
        qx::emu::EmulatorOptions options = QuickEmulatorOptions(bridge_.Path());
        options.receiver = receiver;
        options.remote = remote;
        // Built before the emulator starts, or the arrival could pass unheard and Wait would run
        // into its timeout. If the start fails, the wait is skipped.
        NoticeProbe arrival(qx::os::kDeviceArrival);
        return StartEmulator(options) && arrival.Wait();
    }
    // Unplugs the receiver for good and waits until the device layer has heard it go.
    bool StopReceiver() {
        // Registered before the stop for the same reason as the arrival probe in StartReceiver.
        NoticeProbe removal(qx::os::kDeviceRemoveComplete);
        emulator_->Stop();
        return removal.Wait();
    }
    CDeviceDetectPage& Page() { return sheet_->m_deviceDetectPage; }
    std::string Text() const { return TextOf(kDetect, IDC_TEXT); }
};

struct ActivationCase {
    const char* name;
    bool plugged;
    DeviceVersions record;
    // A function and not a string, so the text is looked up when the test runs.
    std::string (*text)();
    bool nextEnabled;
    int32_t flag;
};

TEST_F(DetectPageTest, ActivationShowsWhatTheDeviceAndTheEarlierRecordSay) {
    const ActivationCase cases[] = {
        {.name = "ReceiverAbsent",
         .plugged = false,
         .record = kRecordWithRemote,
         .text = NotDetected,
         .nextEnabled = false,
         .flag = 0},
        {.name = "RecordWithoutRemote",
         .plugged = true,
         .record = {},
         .text = RemoteNotDetected,
         .nextEnabled = true,
         .flag = 1},
        {.name = "RecordWithRemote",
         .plugged = true,
         .record = kRecordWithRemote,
         .text = NoUpgradeNeeded,
         .nextEnabled = true,
         .flag = 0},
    };
    for (const ActivationCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.plugged) {
            // Started, and its arrival heard, before the sheet exists. The page's text then comes
            // from activation alone and not from a device change.
            ASSERT_TRUE(StartReceiver({1, 21, 0}, Version{1, 19, 7}));
        }
        // Must be set before the sheet opens, because the page reads the record while it is being
        // activated.
        g_deviceVersions = c.record;
        OpenSheetAt(kDetect);
        EXPECT_EQ(Text(), c.text());
        EXPECT_EQ(IsShownAndEnabled(ID_WIZNEXT), c.nextEnabled);
        EXPECT_EQ(Page().m_bRemoteMissing, c.flag);
        if (c.plugged) {
            // The page only looks for the receiver; it does not ask it.
            EXPECT_EQ(emulator_->Counters().versionQueries, 0u);
            // Waits for the removal to be heard, so that it cannot reach the page of the next
            // case.
            ASSERT_TRUE(StopReceiver());
        }
        // Closes this case's sheet; the next case needs a fresh one to get a first activation with
        // its own record.
        sheet_.reset();
    }
}

struct ArrivalCase {
    const char* name;
    Version receiver;
    std::optional<Version> remote;
    // A function pointer because the case table is a static object: strings here would be loaded
    // before main has run.
    std::string (*text)();
    int32_t flag;
};

// From the receiver's trace: the time between the record before the first version query and
// the query itself (the page opened the device, then let it settle); 0 without a query.
uint32_t SettleBeforeQueryMs(const std::vector<qx::emu::TraceRecord>& trace) {
    // Starts at 1 because it needs a record to measure from. With the open stamped 5000 and the
    // query 7001 the result is 2001; a query that is the very first record would not be counted.
    for (size_t i = 1; i < trace.size(); ++i) {
        if (trace[i].op == "write" && trace[i].hex == "0800000002000300") {
            return trace[i].ms - trace[i - 1].ms;
        }
    }
    return 0;
}

class DetectArrivalTest : public DetectPageTest,
                          public ::testing::WithParamInterface<ArrivalCase> {};

void PrintTo(const ArrivalCase& c, std::ostream* os) {
    *os << c.name;
}

TEST_P(DetectArrivalTest, PluggingTheReceiverInUpdatesTheTextAndEnablesNext) {
    const ArrivalCase& c = GetParam();
    // The record names a remote control, so when the NoRemoteControl case ends with the flag at 1,
    // that can only come from asking the receiver that was plugged in.
    g_deviceVersions = kRecordWithRemote;
    OpenSheetAt(kDetect);
    ASSERT_EQ(Text(), NotDetected());
    ASSERT_FALSE(IsShownAndEnabled(ID_WIZNEXT));
    ASSERT_TRUE(StartReceiver(c.receiver, c.remote));
    // StartReceiver returns once its own probe has heard the arrival. The page still has to open
    // the device, let it settle for two seconds and ask for the versions, hence the long limit.
    EXPECT_TRUE(WaitUntil([&] { return Text() != NotDetected(); }, 20000));
    // Handles what is still queued, so the button and the flag are checked in their final state
    // and not between two updates.
    ProcessPosted();
    // Receiver 1.21.0 counts as older and gives the short text; 1.22.4 and 1.23.0 both count as
    // current. With 1.22.4 the remote's 1.19.7 does not change the text.
    EXPECT_EQ(Text(), c.text());
    EXPECT_TRUE(IsShownAndEnabled(ID_WIZNEXT));
    EXPECT_EQ(Page().m_bRemoteMissing, c.flag);
    // At least one and not exactly one, so a repeated query does not fail the test.
    EXPECT_GE(emulator_->Counters().versionQueries, 1u);
    EXPECT_TRUE(boxes_.empty());
    // Two seconds from the open to the query, no less (1 ms for the stamps' rounding).
    EXPECT_GE(SettleBeforeQueryMs(emulator_->Trace()) + 1, 2000u);
}

// Only the receiver's version is compared; the remote control's only counts as reported.
const ArrivalCase kArrivalCases[] = {
    {.name = "NoRemoteControl",
     .receiver = {1, 21, 0},
     .remote = std::nullopt,
     .text = RemoteNotDetected,
     .flag = 1},
    {.name = "ReceiverOlder",
     .receiver = {1, 21, 0},
     .remote = Version{1, 20, 5},
     .text = DetectedOlder,
     .flag = 0},
    {.name = "ReceiverCurrentRemoteOlder",
     .receiver = {1, 22, 4},
     .remote = Version{1, 19, 7},
     .text = DetectedCurrent,
     .flag = 0},
    {.name = "ReceiverNewer",
     .receiver = {1, 23, 0},
     .remote = Version{1, 20, 5},
     .text = DetectedCurrent,
     .flag = 0},
};

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Versions, DetectArrivalTest, ::testing::ValuesIn(kArrivalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetectPageTest, DeviceChangeWithoutReceiverChangesNothing) {
    g_deviceVersions = kRecordWithRemote;
    OpenSheetAt(kDetect);
    // Calls the handler directly, as no real device change happens here. It returns 1 even though
    // it finds no receiver to show.
    EXPECT_EQ(Page().OnDeviceChange(qx::os::kDeviceArrival, "QXUSB-1"), 1);
    ProcessPosted();
    EXPECT_EQ(Text(), NotDetected());
    EXPECT_FALSE(IsShownAndEnabled(ID_WIZNEXT));
    EXPECT_EQ(Page().m_bRemoteMissing, 0);
}

TEST_F(DetectPageTest, DeviceChangeOnALaterPageLeavesThatPagesButtonsAlone) {
    ASSERT_TRUE(StartReceiver({1, 21, 0}, Version{1, 19, 7}));
    g_deviceVersions = kRecordWithRemote;
    OpenSheetAt(kDetect);
    ASSERT_TRUE(sheet_->SetActivePage(kComplete));
    ProcessPosted();
    // Taken after the page switch, so opens made on the way here do not count; the handler must
    // add none.
    const uint32_t opens = emulator_->Counters().opens;
    // Sent to the detect page although the completion page is current. If the handler acted, it
    // would bring back Next in place of Finish and replace the text.
    EXPECT_EQ(Page().OnDeviceChange(qx::os::kDeviceArrival, "QXUSB-0"), 1);
    ProcessPosted();
    EXPECT_TRUE(IsShownAndEnabled(ID_WIZFINISH));
    EXPECT_FALSE(Button(ID_WIZNEXT).IsWindowVisible());
    EXPECT_EQ(emulator_->Counters().opens, opens);
    EXPECT_EQ(Text(), NoUpgradeNeeded());
}

TEST_F(DetectPageTest, UnpluggingChangesNothingUntilNextShowsBox125) {
    ASSERT_TRUE(StartReceiver({1, 21, 0}, Version{1, 19, 7}));
    g_deviceVersions = kRecordWithRemote;
    OpenSheetAt(kDetect);
    ASSERT_EQ(Text(), NoUpgradeNeeded());
    // No probe is used here because the point is that the page shows no change, so there is no
    // state to wait for.
    emulator_->Unplug();
    // Give the removal notice time to arrive and be handled.
    qx::os::SleepMs(300);
    ProcessPosted();
    EXPECT_EQ(Text(), NoUpgradeNeeded());
    // Next was enabled at activation and the unplugging did not disable it, so the press reaches
    // the page, which only now looks for the receiver.
    ASSERT_TRUE(Press(ID_WIZNEXT));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, LoadString(IDS_CONNECT_RECEIVER));
    EXPECT_EQ(boxes_[0].type, 0x10u);
    EXPECT_EQ(ActiveIndex(), kDetect);
    EXPECT_EQ(Text(), NoUpgradeNeeded());
}

struct NextCase {
    const char* name;
    bool plugged;
    int32_t flag;  // as the page's activation leaves it
    Version receiver;
    std::optional<Version> remote;
    // Doubles as the expectation: with a value exactly one box must appear, without one a plugged
    // case must show none.
    std::optional<int> answer;  // the answer to box 117, when the box is expected
    int page;                   // where Next leads
    std::string (*text)();      // the page's text afterwards (nullptr: as at activation)
    // Differs from flag in one case, where nothing is older: there the page clears it from 1 to 0.
    int32_t flagAfter;
};

void PrintTo(const NextCase& c, std::ostream* os) {
    *os << c.name;
}

class DetectNextTest : public DetectPageTest, public ::testing::WithParamInterface<NextCase> {};

TEST_P(DetectNextTest, DecidesAsTheFlagAndTheFreshVersionsSay) {
    const NextCase& c = GetParam();
    if (c.plugged) {
        ASSERT_TRUE(StartReceiver(c.receiver, c.remote));
    }
    // An empty record makes activation set the flag, one with a remote leaves it clear, so the
    // page's text at the start matches the flag under test.
    g_deviceVersions = c.flag == 1 ? DeviceVersions{} : kRecordWithRemote;
    OpenSheetAt(kDetect);
    // Set by hand as well, so the decision at Next starts from the case's flag whatever activation
    // worked out.
    Page().m_bRemoteMissing = c.flag;
    // Read after activation and before the press: a case with a null text expects exactly this to
    // remain.
    const std::string before = Text();
    if (c.answer) {
        // Queued before the press, because the box is answered while the press is being handled.
        answers_.push_back(*c.answer);
    }
    // The press comes first in the condition, so it is always made. It may fail only without a
    // receiver, when Next is disabled.
    ASSERT_TRUE(Press(ID_WIZNEXT) || !c.plugged);
    EXPECT_EQ(ActiveIndex(), c.page);
    EXPECT_EQ(Text(), c.text == nullptr ? before : c.text());
    EXPECT_EQ(Page().m_bRemoteMissing, c.flagAfter);
    if (c.answer) {
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, LoadString(IDS_FIRMWARE_CURRENT_CONTINUE));
        EXPECT_EQ(boxes_[0].caption, "Quenstral Firmware Upgrade");
        EXPECT_EQ(boxes_[0].type, 0x44u);
    } else if (c.plugged) {
        EXPECT_TRUE(boxes_.empty());
    }
}

// With the flag set, Next goes on when the receiver or the remote is older (1.21.0 against 1.22.4,
// 1.19.7 against 1.20.5), stays silently when the remote is still missing, and otherwise changes
// the text and clears the flag. With the flag clear only the receiver counts: 1.21.0 goes on
// without a box, 1.22.4 asks whatever the remote is, and the answer decides. Going on leaves the
// flag as it was.
const NextCase kNextCases[] = {
    {.name = "FlagSetRemoteStillMissingStaysSilently",
     .plugged = true,
     .flag = 1,
     .receiver = {1, 21, 0},
     .remote = std::nullopt,
     .answer = {},
     .page = kDetect,
     .text = nullptr,
     .flagAfter = 1},
    {.name = "FlagSetReceiverOlderGoesOn",
     .plugged = true,
     .flag = 1,
     .receiver = {1, 21, 0},
     .remote = Version{1, 20, 5},
     .answer = {},
     .page = kFlashRc,
     .text = nullptr,
     .flagAfter = 1},
    {.name = "FlagSetRemoteOlderGoesOn",
     .plugged = true,
     .flag = 1,
     .receiver = {1, 22, 4},
     .remote = Version{1, 19, 7},
     .answer = {},
     .page = kFlashRc,
     .text = nullptr,
     .flagAfter = 1},
    {.name = "FlagSetNothingOlderShows110AndClearsTheFlag",
     .plugged = true,
     .flag = 1,
     .receiver = {1, 22, 4},
     .remote = Version{1, 20, 5},
     .answer = {},
     .page = kDetect,
     .text = NoUpgradeNeeded,
     .flagAfter = 0},
    {.name = "FlagClearReceiverOlderGoesOn",
     .plugged = true,
     .flag = 0,
     .receiver = {1, 21, 0},
     .remote = Version{1, 20, 5},
     .answer = {},
     .page = kFlashRc,
     .text = nullptr,
     .flagAfter = 0},
    {.name = "FlagClearReceiverCurrentYesGoesOn",
     .plugged = true,
     .flag = 0,
     .receiver = {1, 22, 4},
     .remote = Version{1, 20, 5},
     .answer = IDYES,
     .page = kFlashRc,
     .text = nullptr,
     .flagAfter = 0},
    {.name = "FlagClearReceiverCurrentNoStays",
     .plugged = true,
     .flag = 0,
     .receiver = {1, 22, 4},
     .remote = Version{1, 20, 5},
     .answer = IDNO,
     .page = kDetect,
     .text = nullptr,
     .flagAfter = 0},
    {.name = "FlagClearAsksEvenWhenOnlyTheRemoteIsOlder",
     .plugged = true,
     .flag = 0,
     .receiver = {1, 22, 4},
     .remote = Version{1, 19, 7},
     .answer = IDNO,
     .page = kDetect,
     .text = nullptr,
     .flagAfter = 0},
    {.name = "FlagClearAsksEvenWithoutRemoteControl",
     .plugged = true,
     .flag = 0,
     .receiver = {1, 22, 4},
     .remote = std::nullopt,
     .answer = IDYES,
     .page = kFlashRc,
     .text = nullptr,
     .flagAfter = 0},
};

INSTANTIATE_TEST_SUITE_P(Decisions, DetectNextTest, ::testing::ValuesIn(kNextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DetectPageTest, NextWithoutReceiverShowsBox125AndStays) {
    g_deviceVersions = kRecordWithRemote;
    OpenSheetAt(kDetect);
    // Next is disabled while the receiver is missing; a press is then the frame's own Next.
    ASSERT_EQ(Page().OnWizardNext(), -1);
    // Asserted and not merely expected, because the lines below index the first box.
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, LoadString(IDS_CONNECT_RECEIVER));
    EXPECT_EQ(boxes_[0].caption, "Quenstral Firmware Upgrade");
    EXPECT_EQ(boxes_[0].type, 0x10u);
    EXPECT_EQ(Text(), NotDetected());
}

TEST_F(DetectPageTest, ClearedFlagMakesTheNextPressAskBox117) {
    ASSERT_TRUE(StartReceiver({1, 22, 4}, Version{1, 20, 5}));
    // Opened without setting a record first; the flag asserted below shows that activation took
    // the remote control as missing.
    OpenSheetAt(kDetect);
    ASSERT_EQ(Page().m_bRemoteMissing, 1);
    // Both versions are current, so this press only changes the text and clears the flag; the page
    // stays and no box appears.
    ASSERT_TRUE(Press(ID_WIZNEXT));
    ASSERT_EQ(Page().m_bRemoteMissing, 0);
    EXPECT_TRUE(boxes_.empty());
    // Queued only now, after the first press has been shown to open no box, so the answer can only
    // serve the second.
    answers_.push_back(IDYES);
    ASSERT_TRUE(Press(ID_WIZNEXT));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].type, 0x44u);
    // Same receiver and same button as the first press; the cleared flag alone turned a silent
    // stay into a question, and Yes moves on.
    EXPECT_EQ(ActiveIndex(), kFlashRc);
}

}  // namespace
}  // namespace qx::test::wizard
