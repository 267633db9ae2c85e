// Flash jobs against the emulator: the events of whole groups and single images, the failures
// that end a job, and how jobs keep apart from each other and from closed pages.
#include "flash/flash_job.h"

#include <gtest/gtest.h>

#include <atomic>

#include "flash/flash_events.h"
#include "flash/flash_progress.h"
#include "platform/os/time.h"
#include "tests/flash/job_fixture.h"

namespace qx::test::flash {
namespace {

using qx::emu::Fault;
using qx::emu::FaultStep;

// The whole text, line breaks included, because the tests below compare it for equality.
const char kOpenFailed[] =
    "Couldn't open Tidecrest USB device.\r\n\r\na. Tidecrest driver installed?\r\nb. USB cable "
    "plugged in?";

// The text announcing an image, uncut: name Small, description s1 and length 1000 give "Sending
// Small, s1 (1000 bytes)...".
std::string SendingText(const char* name, const char* description, size_t length) {
    return std::string("Sending ") + name + ", " + description + " (" + std::to_string(length) +
           " bytes)...";
}

// Equal in every field to ExchangeStart with the same tag. Where a group and its images share tag
// 0, only the position in the list tells the two apart.
Event GroupStart(int32_t tag) {
    return {tag, FLASH_EVENT_STARTED, 0, "<null>"};
}
Event GroupEnd(int32_t tag) {
    return {tag, FLASH_EVENT_GROUP_END, 0, "<null>"};
}
Event SendingImage(int32_t tag, const char* name, const char* description, size_t length) {
    return {tag, FLASH_EVENT_STARTED, 0, SendingText(name, description, length)};
}
Event ExchangeStart(int32_t tag) {
    return {tag, FLASH_EVENT_STARTED, 0, "<null>"};
}
// Expected after a data write that leaves more of the image to send. An image that fits into one
// write, up to 59,988 bytes, gets no such event.
Event Progress(int32_t tag, int32_t percent) {
    return {tag, FLASH_EVENT_PROGRESS, percent, "Sending " + std::to_string(percent) + "%"};
}
// Carries the percent of the last Progress event, or 0 if there was none, so the final data write
// never shows in it.
Event Flashing(int32_t tag, int32_t percent) {
    return {tag, FLASH_EVENT_FLASHING, percent, "Flashing!"};
}
Event Flashed(int32_t tag, int32_t percent) {
    return {tag, FLASH_EVENT_FLASHED, percent, kFlashedOkAnyTime};
}
Event Failure(int32_t tag, int32_t percent, const char* text) {
    return {tag, FLASH_EVENT_FAILED, percent, text};
}

// Flashed is expected once, after the last image; the first image ends with Flashing and the next
// announcement follows. The small image fits into one write and so has no Progress event.
TEST_F(JobTest, GroupOfTwoImagesReportsEachImageAndEndsWithFlashedOk) {
    StartEmulator();
    std::vector<uint8_t> small = MakeImage(1000, 1);
    std::vector<uint8_t> large = MakeImage(70000, 2);
    auto group = MakeGroup("Group", 10, MakeImageItem("Small", "s1", small, 1, 11),
                           MakeImageItem("Large", "l2", large, 2, 12));

    // The second image's percent counts the first: (1000 + 59988) * 70 / 71000 = 60.
    EXPECT_TRUE(
        SameEvents({GroupStart(10), SendingImage(11, "Small", "s1", 1000), ExchangeStart(11),
                    Flashing(11, 0), SendingImage(12, "Large", "l2", 70000), ExchangeStart(12),
                    Progress(12, 60), Flashing(12, 60), Flashed(12, 60), GroupEnd(10)},
                   RunJob(group.get())));
    // The index is the image type given to MakeImageItem, here 1 and 2, not the position in the
    // group.
    EXPECT_EQ(emulator_->ProgrammedImages()[1].md5, Md5Hex(small.data(), small.size()));
    EXPECT_EQ(emulator_->ProgrammedImages()[2].md5, Md5Hex(large.data(), large.size()));
}

// Two images before the third are needed to tell a running sum from the length of the previous
// image alone. Both are 1000 bytes, so the two readings give 60 and 59.
TEST_F(JobTest, ThirdImageCountsBothImagesBeforeIt) {
    StartEmulator();
    std::vector<uint8_t> first = MakeImage(1000, 1);
    std::vector<uint8_t> second = MakeImage(1000, 2);
    std::vector<uint8_t> third = MakeImage(70000, 3);
    auto group =
        MakeGroup("Group", 0, MakeImageItem("A", "a", first, 1, 0),
                  MakeImageItem("B", "b", second, 2, 0), MakeImageItem("C", "c", third, 3, 0));

    // Called with bytesBefore 2,000: (2000 + 59988) * 70 / 72000 = 60 (59 counting 1,000).
    EXPECT_TRUE(SameEvents({GroupStart(0), SendingImage(0, "A", "a", 1000), ExchangeStart(0),
                            Flashing(0, 0), SendingImage(0, "B", "b", 1000), ExchangeStart(0),
                            Flashing(0, 0), SendingImage(0, "C", "c", 70000), ExchangeStart(0),
                            Progress(0, 60), Flashing(0, 60), Flashed(0, 60), GroupEnd(0)},
                           RunJob(group.get())));
}

// Checks the bytes on the request pipe as well as the events, so a change to the layout of a
// request shows up here.
TEST_F(JobTest, RemoteControlGroupOfOneImage) {
    StartEmulator();
    std::vector<uint8_t> image = MakeImage(65536);
    auto group = MakeGroup("QX Remote control", 0,
                           MakeImageItem("Remote firmware", "userQXv01_20_05", image, 4, 0));

    // The percent after the first data write is 59988 * 70 / 65536 = 64, rounded down. The second
    // write finishes the image and adds no event.
    EXPECT_TRUE(SameEvents(
        {GroupStart(0), SendingImage(0, "Remote firmware", "userQXv01_20_05", 65536),
         ExchangeStart(0), Progress(0, 64), Flashing(0, 64), Flashed(0, 64), GroupEnd(0)},
        RunJob(group.get())));
    std::vector<qx::emu::TraceRecord> writes = Writes();
    // One prep request, two data writes and the flash command.
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].hex,
              "0c00000005000000"
              "00000100");
    // A full write of 60,000 bytes: 12 bytes of header and 59,988 of the image.
    EXPECT_EQ(writes[1].length, 60000u);
    // Numbers are sent low byte first: 0c000100 is 65,548, the image's 65,536 bytes plus the 12 of
    // the header, and the closing 00000100 is 65,536 itself.
    EXPECT_EQ(writes[1].hex.substr(0, 24), "0c0001000501000000000100");
    // The rest of the image, 65536 - 59988 = 5548 bytes, without a header of its own; the digest
    // below matches image bytes alone.
    EXPECT_EQ(writes[2].length, 5548u);
    EXPECT_EQ(writes[2].md5, Md5Hex(image.data() + 59988, 5548));
    // The last two bytes hold the image type, 4, low byte first.
    EXPECT_EQ(writes[3].hex, "0800000005020400");
    EXPECT_EQ(emulator_->ProgrammedImages()[4].md5, Md5Hex(image.data(), image.size()));
}

// The boot loader's 25,856 bytes fit into one write, so it has no Progress event, yet they count
// in the percents of the second image.
TEST_F(JobTest, ReceiverGroupCountsTheBootLoaderInTheMainFirmwarePercents) {
    StartEmulator();
    std::vector<uint8_t> booter = MakeImage(25856, 1);
    std::vector<uint8_t> main = MakeImage(1419082, 2);
    auto group = MakeGroup("QX Receiver", 0, MakeImageItem("QX booter", "v1.00.03", booter, 1, 0),
                           MakeImageItem("QX main firmware", "v1.22.04", main, 2, 0));

    // The events up to the main firmware's first data write; the Progress events and the ending
    // are appended below.
    std::vector<Event> expected = {
        GroupStart(0),  SendingImage(0, "QX booter", "v1.00.03", 25856),          ExchangeStart(0),
        Flashing(0, 0), SendingImage(0, "QX main firmware", "v1.22.04", 1419082), ExchangeStart(0)};
    // Called with bytesBefore 25,856 and jobTotal 1,444,938.
    for (int32_t percent : {4,  7,  9,  12, 15, 18, 21, 24, 27, 30, 33, 36,
                            39, 41, 44, 47, 50, 53, 56, 59, 62, 65, 68}) {
        // There are 23 of these for 24 data writes, as the last write reports none. The first is
        // (25856 + 59988) * 70 / 1444938 = 4 and the last (25856 + 23 * 59988) * 70 / 1444938 =
        // 68. Each write adds about 2.9, so rounding down gives steps of 3 and now and then 2.
        expected.push_back(Progress(0, percent));
    }
    expected.insert(expected.end(), {Flashing(0, 68), Flashed(0, 68), GroupEnd(0)});
    EXPECT_TRUE(SameEvents(expected, RunJob(group.get())));
    // Stopping the emulator completes its trace before the writes are counted.
    emulator_->Stop();
    // 1 + 1 + 1 writes for the boot loader, 1 + 24 + 1 for the main firmware.
    EXPECT_EQ(Writes().size(), 29u);
}

// The fault strikes once only, so the second image would meet a healthy receiver. Its absence from
// the events and counters is therefore the job's own decision to stop.
TEST_F(JobTest, FailedImageStopsTheGroupAndItStillEnds) {
    // The digest's last byte is the wrong one.
    StartEmulator({Fault{FaultStep::kVerifyWrongDigest, 0, qx::emu::FaultMode::kOnce, 15}});
    std::vector<uint8_t> first = MakeImage(65536, 1);
    std::vector<uint8_t> second = MakeImage(1000, 2);
    auto group = MakeGroup("Group", 20, MakeImageItem("First", "f", first, 4, 21),
                           MakeImageItem("Second", "s", second, 5, 22));

    std::vector<Event> events = RunJob(group.get());
    // (59,988 * 70) / 66,536 = 63. A second FLASH_EVENT_FAILED may follow if the zero flash command
    // fails.
    ASSERT_GE(events.size(), 6u);
    // The first five events are fixed. What follows may vary in number, so it is checked
    // separately.
    std::vector<Event> head(events.begin(), events.begin() + 5);
    EXPECT_TRUE(
        SameEvents({GroupStart(20), SendingImage(21, "First", "f", 65536), ExchangeStart(21),
                    Progress(21, 63), Failure(21, 63, "MD5 signature mismatch")},
                   head));
    EXPECT_EQ(events.back(), GroupEnd(20));
    // Looks only at what lies between the head and the closing GroupEnd. With six events there is
    // nothing between them and the loop does not run; with seven it checks index 5.
    for (size_t i = 5; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].code, FLASH_EVENT_FAILED) << events[i];
    }
    // Each image attempted begins with one prep request, so a count of 1 means that only the first
    // got that far.
    EXPECT_EQ(emulator_->Counters().prepRequests, 1u) << "the second image was attempted";
}

// The trace records' times of the job's waits: from what came before each prep request, and
// from the last flash reply to the device's close.
struct JobWaits {
    // One entry per prep request, in the order of the images, in milliseconds since the record
    // just before it.
    std::vector<uint32_t> beforePrep;
    uint32_t beforeClose = 0;
};

// Walks the trace once, remembering the previous record and the latest read on PIPE00. The
// pointers refer into the caller's trace, and only the differences are returned.
JobWaits WaitsOf(const std::vector<qx::emu::TraceRecord>& trace) {
    JobWaits waits;
    const qx::emu::TraceRecord* previous = nullptr;
    const qx::emu::TraceRecord* lastReply = nullptr;
    for (const qx::emu::TraceRecord& record : trace) {
        const bool prep = record.handle == "PIPE01" && record.op == "write" &&
                          record.hex.starts_with("0c00000005000000");
        // A prep request that is the very first record has nothing to be measured from and is left
        // out.
        if (prep && previous != nullptr) {
            waits.beforePrep.push_back(record.ms - previous->ms);
        }
        // A close before any reply is passed over. The first one after a reply gives the final
        // wait, and the walk ends there, so later closes cannot overwrite it.
        if (record.op == "close" && lastReply != nullptr) {
            waits.beforeClose = record.ms - lastReply->ms;
            break;
        }
        if (record.handle == "PIPE00" && record.op == "read") {
            lastReply = &record;
        }
        // Set last, so that during the next round it still names the record before the current
        // one.
        previous = &record;
    }
    return waits;
}

// 500 ms before each image's prep request and 500 ms after its flash reply, so 1000 ms between
// two images: never shorter (the trace's millisecond stamps may round one away), and not much
// longer.
TEST_F(JobTest, PausesHalfASecondBeforeAndAfterEachImage) {
    StartEmulator();
    std::vector<uint8_t> first = MakeImage(1000, 1);
    std::vector<uint8_t> second = MakeImage(2000, 2);
    auto group = MakeGroup("Group", 0, MakeImageItem("First", "f", first, 1, 0),
                           MakeImageItem("Second", "s", second, 2, 0));
    // Only makes sure that the job reported something; the waits are read from the trace, not from
    // the events.
    ASSERT_FALSE(RunJob(group.get()).empty());
    emulator_->Stop();
    const JobWaits waits = WaitsOf(emulator_->Trace());
    // Two images must give two prep requests; otherwise the at() calls below would throw.
    ASSERT_EQ(waits.beforePrep.size(), 2u);
    const struct {
        const char* what;
        uint32_t waitedMs;
        uint32_t pauseMs;
    } kWaits[] = {
        {"before the first image", waits.beforePrep.at(0), 500},
        {"between the images", waits.beforePrep.at(1), 1000},
        {"after the last image", waits.beforeClose, 500},
    };
    // With a pause of 500 ms, waits from 499 to 2500 ms pass; between the images it is 999 to 3000
    // ms.
    for (const auto& wait : kWaits) {
        EXPECT_GE(wait.waitedMs + 1, wait.pauseMs) << wait.what;
        EXPECT_LE(wait.waitedMs, wait.pauseMs + 2000) << wait.what;
    }
}

// An item run without a group gives the same image events with its own tag, 7, but no GroupStart
// or GroupEnd around them.
TEST_F(JobTest, SingleImageSendsNoGroupEvents) {
    StartEmulator();
    std::vector<uint8_t> image = MakeImage(2000);
    auto item = MakeImageItem("Lone", "l", image, 3, 7);
    EXPECT_TRUE(SameEvents(
        {SendingImage(7, "Lone", "l", 2000), ExchangeStart(7), Flashing(7, 0), Flashed(7, 0)},
        RunJob(item.get())));
}

// The failure carries tag 0 and not the item's 7, and no announcement of the image comes before
// it.
TEST_F(JobTest, DeviceThatDoesNotOpenSendsExactlyOneFailure) {
    std::vector<uint8_t> image = MakeImage(2000);
    auto item = MakeImageItem("Lone", "l", image, 3, 7);
    // No receiver at all, and a receiver whose driver probe fails.
    EXPECT_EQ(RunJob(item.get()), std::vector<Event>({Failure(0, 0, kOpenFailed)}));
    // Empties the log between the two runs, so the second comparison sees its own failure only.
    gEvents.Clear();
    StartEmulator({Once(FaultStep::kProbeFail)});
    EXPECT_EQ(RunJob(item.get()), std::vector<Event>({Failure(0, 0, kOpenFailed)}));
}

// The missing item is reported with tag 0, as there is no item to take a tag from.
TEST_F(JobTest, NullItemFailsAndReleasesTheDevice) {
    StartEmulator();
    EXPECT_EQ(RunJob(nullptr), std::vector<Event>({Failure(0, 0, "NULL download item")}));
    // The device was closed: a following job opens it.
    gEvents.Clear();
    std::vector<uint8_t> image = MakeImage(100);
    auto item = MakeImageItem("Lone", "l", image, 3, 0);
    std::vector<Event> events = RunJob(item.get());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, FLASH_EVENT_FLASHED);
}

// Both failures come after the image is announced but before ExchangeStart. They carry the image's
// tag, 5, and the group still gets its end event.
TEST_F(JobTest, ExchangeThatCannotBeginStillEndsWithAFailure) {
    const struct {
        const char* name;
        std::vector<Fault> faults;
        size_t length;
        const char* text;
    } kCases[] = {
        {"empty image", {}, 0, "The firmware image is empty"},
        {"request pipe not open",
         {Once(FaultStep::kOpenPipe01)},
         100,
         "The receiver's transfer pipes are not open"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        gEvents.Clear();
        // Each case gets a fresh emulator with its own faults. The previous one was stopped at the
        // end of its round, as both use the same bridge directory.
        StartEmulator(c.faults);
        std::vector<uint8_t> image = MakeImage(c.length);
        auto group = MakeGroup("Group", 4, MakeImageItem("Img", "i", image, 3, 5));
        EXPECT_TRUE(SameEvents({GroupStart(4), SendingImage(5, "Img", "i", c.length),
                                Failure(5, 0, c.text), GroupEnd(4)},
                               RunJob(group.get())));
        emulator_->Stop();
    }
}

// The announcement is cut but the job goes on: a name that is too long must not keep the image
// from being flashed.
TEST_F(JobTest, LongNamesAreCutToTheTextBuffer) {
    StartEmulator();
    std::string name(120, 'n');
    std::string description(50, 'd');
    std::vector<uint8_t> image = MakeImage(100);
    auto item = MakeImageItem(name.c_str(), description.c_str(), image, 3, 0);
    std::vector<Event> events = RunJob(item.get());
    ASSERT_FALSE(events.empty());
    std::string full = SendingText(name.c_str(), description.c_str(), 100);
    // 79 characters remain, which with the terminating zero make 80. "Sending " takes 8 of them,
    // so 71 of the 120 letters of the name are left and the description and length drop out
    // entirely.
    EXPECT_EQ(events[0].text, full.substr(0, 79));
    EXPECT_EQ(events.back().code, FLASH_EVENT_FLASHED);
}

// Both jobs use the same receiver and the second is started without waiting for the first.
// Separate callbacks fill separate logs, so an event sent to the wrong page would break one of the
// two comparisons.
TEST_F(JobTest, NextJobWaitsForTheEarlierAndEachReportsToItsOwnPage) {
    StartEmulator();
    std::vector<uint8_t> first = MakeImage(65536, 1);
    std::vector<uint8_t> second = MakeImage(3000, 2);
    auto firstItem = MakeImageItem("First", "f", first, 4, 1);
    auto secondItem = MakeImageItem("Second", "s", second, 2, 2);
    StartFlashJob(firstItem.get(), RecordEvent);
    StartFlashJob(secondItem.get(), RecordOtherEvent);
    ASSERT_EQ(WaitForFlashJobs(kJobWaitMs), 1);

    EXPECT_TRUE(SameEvents({SendingImage(1, "First", "f", 65536), ExchangeStart(1), Progress(1, 64),
                            Flashing(1, 64), Flashed(1, 64)},
                           gEvents.Events()));
    EXPECT_TRUE(SameEvents(
        {SendingImage(2, "Second", "s", 3000), ExchangeStart(2), Flashing(2, 0), Flashed(2, 0)},
        gOtherEvents.Events()));
}

// Waits, bounded, until the log holds at least count events.
bool WaitForEvents(const EventLog& log, size_t count) {
    // At most 2000 rounds of 5 ms, so a job that stays silent fails the test after about ten
    // seconds instead of hanging it.
    for (int i = 0; i < 2000 && log.Events().size() < count; ++i) {
        qx::os::SleepMs(5);
    }
    // Reads the log once more, since the event may have arrived during the last sleep.
    return log.Events().size() >= count;
}

// Calls the progress adapter from the test's thread while a job runs on another. The stray report
// must not turn up among that job's events.
TEST_F(JobTest, AdapterOnAnotherThreadDoesNotReachTheRunningJob) {
    StartEmulator();
    std::vector<uint8_t> image = MakeImage(65536);
    auto item = MakeImageItem("Img", "i", image, 4, 3);
    StartFlashJob(item.get(), RecordEvent);
    // The first event proves that the job is under way; without this wait the stray call could
    // come before there is a job to disturb.
    ASSERT_TRUE(WaitForEvents(gEvents, 1));
    OnFlashProgress(2, 0, "stray report");
    ASSERT_EQ(WaitForFlashJobs(kJobWaitMs), 1);
    for (const Event& e : gEvents.Events()) {
        EXPECT_NE(e.text, "stray report");
    }
    EXPECT_EQ(gEvents.Events().back().code, FLASH_EVENT_FLASHED);
}

// Atomic because the test's thread sets and reads them while the callback may be running on the
// job's thread.
std::atomic<bool> gCutOff{false};
std::atomic<int> gEventsAfterCutOff{0};
// Still logs every event, so WaitForEvents can see the job begin, and counts those that arrive
// once gCutOff is set.
void CountAfterCutOff(int32_t tag, int32_t code, int32_t percent, const char* text) {
    if (gCutOff.load()) {
        gEventsAfterCutOff.fetch_add(1);
    }
    gEvents.Add(tag, code, percent, text);
}

TEST_F(JobTest, CutOffCallbackHearsNothingMoreWhileTheJobRunsOn) {
    StartEmulator();
    std::vector<uint8_t> image = MakeImage(65536);
    auto item = MakeImageItem("Img", "i", image, 4, 3);
    // Reset here because globals keep their values when the test is repeated in the same process.
    gCutOff = false;
    gEventsAfterCutOff = 0;
    StartFlashJob(item.get(), CountAfterCutOff);
    ASSERT_TRUE(WaitForEvents(gEvents, 1));
    CutOffFlashJobCallbacks();
    // Set only after the cut-off call has returned, so an event delivered during that call is not
    // counted. What is tested is that none follows its return.
    gCutOff = true;
    // A wait of 0 ms only asks, and 0 means that a job is still running. Without this check,
    // silence could simply mean that the job had already ended.
    EXPECT_EQ(WaitForFlashJobs(0), 0) << "the job ended before the cut-off was tested";
    ASSERT_EQ(WaitForFlashJobs(kJobWaitMs), 1);
    EXPECT_EQ(gEventsAfterCutOff.load(), 0);
    // The job ran on to the end: the image was programmed.
    EXPECT_EQ(emulator_->Counters().imagesProgrammed, 1u);

    // A job started after the cut-off reports as usual.
    gEvents.Clear();
    std::vector<Event> events = RunJob(item.get());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, FLASH_EVENT_FLASHED);
}

}  // namespace
}  // namespace qx::test::flash
