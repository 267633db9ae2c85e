// Flash jobs with a listener, as a program that flashes a bench of receivers starts them: each
// job on its own receiver, none waiting for another's, with its digests and its end told.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "bytes/hex_text.h"
#include "device/usb_device.h"
#include "flash/flash_job.h"
#include "platform/os/thread.h"
#include "tests/flash/job_fixture.h"

namespace qx::test::flash {
namespace {

using qx::emu::FaultStep;

// What one job told its listener, in order.
class RecordingListener : public FlashJobListener {
  public:
    // One digest report, with both digests held as hex text. Since eventsBefore is the log's size
    // at that moment, it is also the index of the first event heard after the digests.
    struct Digest {
        std::string expected;
        std::string received;
        size_t eventsBefore;  // events the listener had heard when the digest came
    };

    void OnFlashEvent(int32_t tag, int32_t code, int32_t percent, const char* text) override {
        events.Add(tag, code, percent, text);
    }
    // Turns both digests into strings within the call, so nothing here depends on the pointers
    // once it returns. The log's size is taken in the same step, which fixes the digests' place
    // among the events.
    void OnImageDigest(const uint8_t* expected, const uint8_t* received) override {
        std::lock_guard lock(mutex_);
        digests_.push_back({qx::HexText(expected, MD5_DIGEST_SIZE),
                            qx::HexText(received, MD5_DIGEST_SIZE), events.Events().size()});
    }
    // Records the event count and tries the receiver first, and releases the semaphore last. A
    // test that comes back from WaitEnded therefore reads final values.
    void OnFlashJobEnded() override {
        {
            std::lock_guard lock(mutex_);
            eventsAtEnd_ = events.Events().size();
            // The receiver must be free again: its control device opens exclusively.
            UsbDevice device(deviceName);
            receiverFreeAtEnd_ = device.Open() == 1;
            device.Close();
        }
        // Released outside the block, after mutex_ is given up, so a woken test can call the
        // getters without blocking on this callback.
        ended_.Release();
    }

    // A successful wait takes the semaphore's single count, so only one WaitEnded or Ended call
    // per job can succeed. Call it once and keep to the getters afterwards.
    bool WaitEnded() { return ended_.Wait(kJobWaitMs) == qx::os::WaitResult::kSignalled; }
    bool Ended() { return ended_.Wait(0) == qx::os::WaitResult::kSignalled; }
    std::vector<Digest> Digests() {
        std::lock_guard lock(mutex_);
        return digests_;
    }
    size_t EventsAtEnd() {
        std::lock_guard lock(mutex_);
        return eventsAtEnd_;
    }
    bool ReceiverFreeAtEnd() {
        std::lock_guard lock(mutex_);
        return receiverFreeAtEnd_;
    }

    // Must name the receiver the job runs on, and be set before the job starts, because
    // OnFlashJobEnded opens this device to see whether it is free.
    std::string deviceName = USB_DEFAULT_DEVICE_NAME;
    EventLog events;

  private:
    std::mutex mutex_;
    std::vector<Digest> digests_;
    size_t eventsAtEnd_ = 0;
    bool receiverFreeAtEnd_ = false;
    qx::os::Semaphore ended_{0, 1};
};

class ListenerJobTest : public EmulatorFixture {
  protected:
    // Waits for the jobs before either emulator stops, so no job loses its receiver halfway. The
    // base class then stops the first emulator.
    void TearDown() override {
        EXPECT_EQ(WaitForFlashJobs(kJobWaitMs), 1);
        if (second_) {
            second_->Stop();
        }
        EmulatorFixture::TearDown();
    }

    // A second receiver, QXUSB-1, on the same bridge directory.
    qx::emu::Emulator& StartSecondReceiver(uint32_t programmingMs) {
        qx::emu::EmulatorOptions options;
        options.bridgeDir = dir_.Path();
        options.deviceName = "QXUSB-1";
        options.programmingMs = programmingMs;
        second_ = std::make_unique<qx::emu::Emulator>(options);
        std::string error;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // function has to return a reference.
        EXPECT_TRUE(second_->Start(&error)) << error;
        return *second_;
    }

    std::unique_ptr<qx::emu::Emulator> second_;
};

TEST_F(ListenerJobTest, JobsOfTwoReceiversRunSideBySide) {
    // QXUSB-0 programs for long, QXUSB-1 at once: the second job must not wait for the first.
    qx::emu::EmulatorOptions slow;
    // Set up by hand because StartEmulator always programs in kProgrammingMs, 20 ms. The 5000 ms
    // here leave the second job time to finish while the first is still programming.
    slow.bridgeDir = dir_.Path();
    slow.programmingMs = 5000;
    emulator_ = std::make_unique<qx::emu::Emulator>(slow);
    std::string error;
    ASSERT_TRUE(emulator_->Start(&error)) << error;
    qx::emu::Emulator& quick = StartSecondReceiver(kProgrammingMs);
    std::vector<uint8_t> image = MakeImage(65536, 3);
    auto slowItem = MakeImageItem("Slow", "s", image, 4, 1);
    auto quickItem = MakeImageItem("Quick", "q", image, 4, 2);
    RecordingListener slowListener, quickListener;
    quickListener.deviceName = "QXUSB-1";

    // The slow job goes first: if all jobs shared one queue, the quick one would have to sit
    // behind it and the check on slowListener below would fail.
    StartFlashJobOn(slowItem.get(), "QXUSB-0", &slowListener);
    StartFlashJobOn(quickItem.get(), "QXUSB-1", &quickListener);
    ASSERT_TRUE(quickListener.WaitEnded());
    EXPECT_FALSE(slowListener.Ended()) << "the first receiver's job ended before the second's";
    EXPECT_EQ(quick.Counters().imagesProgrammed, 1u);
    // The emulators count separately, so 1 on the quick receiver and 0 here show both that the
    // jobs overlapped and that neither image went to the wrong receiver.
    EXPECT_EQ(emulator_->Counters().imagesProgrammed, 0u);
    ASSERT_TRUE(slowListener.WaitEnded());
    EXPECT_EQ(emulator_->Counters().imagesProgrammed, 1u);

    // Each listener heard its own job alone, to its success.
    for (RecordingListener* listener : {&slowListener, &quickListener}) {
        std::vector<Event> events = listener->events.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().code, FLASH_EVENT_FLASHED);
        for (const Event& e : events) {
            EXPECT_EQ(e.tag, listener == &slowListener ? 1 : 2) << e;
        }
    }
}

TEST_F(ListenerJobTest, EndIsTheLastCallAndComesWithTheReceiverFree) {
    StartEmulator();
    std::vector<uint8_t> image = MakeImage(3000);
    auto item = MakeImageItem("Img", "i", image, 4, 0);
    RecordingListener listener;
    StartFlashJobOn(item.get(), USB_DEFAULT_DEVICE_NAME, &listener);
    ASSERT_TRUE(listener.WaitEnded());
    // The count taken inside the end callback must still be the log's size now; an event sent
    // after the end would make the log longer.
    EXPECT_EQ(listener.EventsAtEnd(), listener.events.Events().size());
    EXPECT_TRUE(listener.ReceiverFreeAtEnd());
}

// Only QXUSB-0 is served here, so opening QXUSB-7 fails. The job must report that once and still
// call OnFlashJobEnded, or WaitEnded would run into its time-out.
TEST_F(ListenerJobTest, ReceiverNotServedFailsOnceAndEnds) {
    StartEmulator();
    std::vector<uint8_t> image = MakeImage(3000);
    auto item = MakeImageItem("Img", "i", image, 4, 0);
    RecordingListener listener;
    listener.deviceName = "QXUSB-7";
    StartFlashJobOn(item.get(), "QXUSB-7", &listener);
    ASSERT_TRUE(listener.WaitEnded());
    std::vector<Event> events = listener.events.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, FLASH_EVENT_FAILED);
    // rfind with position 0 can match only at the start, so this checks the beginning of the text
    // and leaves the hints after it open.
    EXPECT_EQ(events[0].text.rfind("Couldn't open Tidecrest USB device.", 0), 0u);
    // QXUSB-0 was never touched.
    EXPECT_EQ(emulator_->Counters().opens, 0u);
}

// A verify reply as the receiver gives it, and the event that must follow its digests.
struct DigestCase {
    const char* name;
    bool wrongDigest;
    int32_t followingCode;
};

// gtest finds this overload by the parameter's type and prints the case's name in failure messages
// instead of its raw bytes.
void PrintTo(const DigestCase& c, std::ostream* os) {
    *os << c.name;
}

class DigestTest : public ListenerJobTest, public ::testing::WithParamInterface<DigestCase> {};

TEST_P(DigestTest, ListenerHearsBothDigestsBeforeTheImagesOutcome) {
    if (GetParam().wrongDigest) {
        StartEmulator({Once(FaultStep::kVerifyWrongDigest)});
    } else {
        StartEmulator();
    }
    std::vector<uint8_t> image = MakeImage(70000, 5);
    auto item = MakeImageItem("Img", "i", image, 2, 0);
    RecordingListener listener;
    StartFlashJobOn(item.get(), USB_DEFAULT_DEVICE_NAME, &listener);
    ASSERT_TRUE(listener.WaitEnded());

    std::vector<RecordingListener::Digest> digests = listener.Digests();
    ASSERT_EQ(digests.size(), 1u);
    std::string own = Md5Hex(image.data(), image.size());
    EXPECT_EQ(digests[0].expected, own);
    std::string received = own;
    if (GetParam().wrongDigest) {
        // The fault flips the first byte's bits.
        const auto flipped = static_cast<uint8_t>(0xFF ^ std::stoi(own.substr(0, 2), nullptr, 16));
        // Puts the flipped byte back as two hex digits: a digest starting with 3a would be
        // expected to come back starting with c5, the other 30 digits unchanged.
        received.replace(0, 2, qx::HexText(&flipped, 1));
    }
    EXPECT_EQ(digests[0].received, received);
    std::vector<Event> events = listener.events.Events();
    // Guards the index below: at least one event must have followed the digests.
    ASSERT_LT(digests[0].eventsBefore, events.size());
    EXPECT_EQ(events[digests[0].eventsBefore].code, GetParam().followingCode);
}

// The last argument names the tests after the cases, Matching and Wrong. gtest accepts only
// letters, digits and underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Replies, DigestTest,
                         ::testing::Values(DigestCase{"Matching", false, FLASH_EVENT_FLASHING},
                                           DigestCase{"Wrong", true, FLASH_EVENT_FAILED}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qx::test::flash
