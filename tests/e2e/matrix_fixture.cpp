// The fault matrix's fixture: the receiver, the row's fault, the runs and their checks.
#include "tests/e2e/matrix_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "device/usb_device.h"
#include "emulator/device_state.h"
#include "flash/flash_events.h"
#include "flash/flash_job.h"
#include "package/firmware_catalogue.h"
#include "platform/os/time.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/wait_cursor.h"
#include "tests/e2e/event_checks.h"
#include "tests/e2e/event_log.h"
#include "tests/flash/test_bytes.h"
#include "wizard/resources/wizard_resources.h"

namespace qx::test::e2e {
namespace {

using qx::emu::Fault;
using qx::ui::ID_WIZNEXT;
using qx::ui::IDCANCEL;

// Given to both kinds of emulator and counted once per image in BoundMs.
constexpr uint32_t kProgrammingMs = 50;
// The job's two 500 ms pauses around each image.
constexpr uint32_t kImagePausesMs = 1000;
// Generous: a loaded machine under a sanitizer is slow, but never this slow.
constexpr uint32_t kMarginMs = 30000;
// The receiver page ignores Next for 500 ms after its activation.
constexpr uint32_t kActivationGuardMs = 600;
constexpr uint32_t kChildStartMs = 10000;

// The versions the receiver ran before this package, by image type.
const char* OldVersionOf(uint32_t type) {
    // Type 1 is the boot loader, 2 the receiver's main firmware and any other the remote control,
    // in step with the versions SeedOldFirmware writes. CheckReceiverImages compares against these
    // same texts.
    return type == 1 ? "1.00.02" : type == 2 ? "1.21.00" : "1.19.07";
}

// A receiver state file: the old versions running, an old image of each type programmed.
void SeedOldFirmware(const std::string& dir, const std::map<uint32_t, std::string>& oldMd5) {
    // The length is nominal, as no old image bytes exist: each digest is that of a short text made
    // in SetUp.
    nlohmann::json images = nlohmann::json::object();
    for (const auto& [type, md5] : oldMd5) {
        images[std::to_string(type)] = {
            {"length", 4096}, {"md5", md5}, {"version", OldVersionOf(type)}};
    }
    nlohmann::json state = {{"receiver", "1.21.00"},
                            {"remote", "1.19.07"},
                            {"bootLoader", "1.00.02"},
                            {"images", images}};
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // receiver starts from it.
    std::ofstream(qx::emu::StateFilePath(dir)) << state.dump(2) << "\n";
}

std::string PageFailureText(Where where) {
    return qx::ui::LoadString(where == Where::kRemotePage ? IDS_RC_UPGRADE_FAILED
                                                          : IDS_RECEIVER_UPGRADE_FAILED);
}

bool IsSendingText(const RecordedEvent& e) {
    // A started event without text belongs to no single image, so counting by code alone would
    // miscount the images.
    return e.code == FLASH_EVENT_STARTED && e.text.has_value();
}

}  // namespace

void FaultMatrixTest::SetUp() {
    WizardTest::SetUp();
    // A fatal assertion leaves only the function it is in, so each caller has to ask before it
    // goes on.
    ASSERT_FALSE(HasFatalFailure());
    // mkdtemp writes the directory's name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/qx-e2e-state-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    stateDir_ = pattern;
    for (PackageItem* group :
         {g_firmwareCatalogue.remoteGroup, g_firmwareCatalogue.receiverGroup}) {
        ASSERT_NE(group, nullptr);
        for (const PackageItem* image = group->child; image != nullptr; image = image->next) {
            // The type is part of the text, so each type gets its own old digest and one image
            // cannot pass for another.
            const std::string old = "older firmware of type " + std::to_string(image->type);
            oldMd5_[image->type] =
                qx::test::flash::Md5Hex(reinterpret_cast<const uint8_t*>(old.data()), old.size());
            newMd5_[image->type] =
                qx::test::flash::Md5Hex(image->data, static_cast<size_t>(image->dataLength));
        }
    }
    const PackageItem* main = g_firmwareCatalogue.receiverGroup->child->next;
    ASSERT_NE(main, nullptr);
    // The table has a row for each data write of this image: 1,419,082 bytes and the 12-byte
    // header make 23 writes of 60,000 and one of 39,094, so 24. A main image of another size would
    // no longer fit those rows.
    ASSERT_EQ(DataWritesOf(main->dataLength), kMainImageWrites);
    SeedOldFirmware(stateDir_, oldMd5_);
}

void FaultMatrixTest::TearDown() {
    // The hook and the watch's actions capture this fixture and act on its emulators, so they go
    // before anything they use is taken down.
    SetEventHook({});
    watch_.ClearActions();
    WriteRowOutcome(row_, outcome_, !HasFailure());
    if (HasFailure()) {
        PrintReceiverStory();
    }
    // A failed assertion can leave the child stopped by SIGSTOP. It is woken before the base class
    // tears down, so that a job still talking to it can get its answer.
    emulatorProcess_.Resume();
    WizardTest::TearDown();
    holder_.Stop();
    emulatorProcess_.Stop();
    std::error_code ignored;
    // Removed after the child that keeps its state here has been stopped. The error_code form
    // reports a failure without throwing.
    std::filesystem::remove_all(stateDir_, ignored);
}

// What the receiver said and, in-process with QX_E2E_TRACE set, its last transfers: the
// failure's story.
void FaultMatrixTest::PrintReceiverStory() const {
    for (const std::string& line : watch_.Lines()) {
        std::fprintf(stderr, "receiver: %s\n", line.c_str());
    }
    if (!emulator_) {
        return;
    }
    const std::vector<qx::emu::TraceRecord> trace = emulator_->Trace();
    constexpr size_t kLastRecords = 80;
    // With 200 records this starts at 120. With 30 the subtraction would wrap round, being
    // unsigned, so the start is 0.
    for (size_t i = trace.size() > kLastRecords ? trace.size() - kLastRecords : 0; i < trace.size();
         ++i) {
        std::fprintf(stderr, "trace: %s\n", qx::emu::TraceLine(trace[i]).c_str());
    }
}

void FaultMatrixTest::RunRow() {
    // The receiver starts healthy; RunJob and RunPage arm the fault themselves and clear it at
    // their end, so each run and the retry begin with a working receiver.
    StartReceiver(false);
    ASSERT_FALSE(HasFatalFailure());
    if (row_.where == Where::kWelcomePage) {
        RunQuery();
        ASSERT_FALSE(HasFatalFailure());
        RunWelcomePage();
        return;
    }
    // runs is a set of bits: 1 is the job alone, 2 the page alone, 3 both in this order. The slow
    // rows set one bit, so that their long time-out is waited out once.
    if (row_.runs & kJobRun) {
        RunJob();
        ASSERT_FALSE(HasFatalFailure());
    }
    if (row_.runs & kPageRun) {
        RunPage();
        ASSERT_FALSE(HasFatalFailure());
    }
    Retry();
}

void FaultMatrixTest::StartReceiver(bool withFault) {
    // These rows send signals that kill or stop a whole process, so their emulator cannot live in
    // the test's own.
    if (row_.scenario == Scenario::kKilledEmulator || row_.scenario == Scenario::kStoppedEmulator) {
        StartChildEmulator(withFault);
        return;
    }
    qx::emu::EmulatorOptions options = qx::test::wizard::QuickEmulatorOptions(bridge_.Path());
    options.programmingMs = kProgrammingMs;
    options.stateDir = stateDir_;
    options.log = &watch_.Stream();
    // Tracing every transfer costs a digest of its bytes: kept only when asked for.
    options.keepTrace = std::getenv("QX_E2E_TRACE") != nullptr;
    ASSERT_TRUE(StartEmulator(options));
}

void FaultMatrixTest::StartChildEmulator(bool withFault) {
    // Any earlier child goes first, since the new one uses the same bridge and state directories.
    // What was programmed survives in the state file, so this acts as switching the receiver off
    // and on.
    emulatorProcess_.Kill();
    std::vector<std::string> arguments = {"--bridge-dir",     bridge_.Path(),
                                          "--state",          stateDir_,
                                          "--programming-ms", std::to_string(kProgrammingMs),
                                          "--restart-ms",     "100"};
    // A child takes its fault only on the command line, so arming one means a restart.
    if (withFault && row_.scenario == Scenario::kKilledEmulator) {
        arguments.push_back("--fault");
        arguments.push_back(qx::emu::FaultText(row_.fault));
    }
    // Counted before the start: an earlier child's "plugged in" is not taken for this one's, and a
    // quick answer is not missed.
    const size_t from = watch_.LineCount();
    ASSERT_TRUE(emulatorProcess_.Start(QX_EMULATOR_PROGRAM, arguments, &watch_));
    ASSERT_TRUE(watch_.WaitForLine({"plugged in"}, kChildStartMs, from));
}

// The fault is armed just before a run. fromJobEvents says how to find the main image's turn:
// RunJob sees the job's events through RecordEvent, while a page run goes by the emulator's log
// lines.
void FaultMatrixTest::ArmFault(bool fromJobEvents) {
    const Fault fault = row_.fault;
    switch (row_.scenario) {
        case Scenario::kEmulatorFault:
            // A fault for the first image can wait in the emulator from the start. One for the
            // main image cannot: it fires once, and the boot loader's exchange would use it up.
            if (row_.target != Target::kMainImage) {
                emulator_->AddFault(fault);
            } else if (fromJobEvents) {
                // The second image's sending text goes out before its exchange begins.
                auto images = std::make_shared<std::atomic<int>>(0);
                // RecordEvent copies the hook at each event, so the counter is shared by pointer;
                // a counter held by value would start again from 0 in each copy. The boot loader's
                // sending text makes it 1, the main image's makes it 2 and arms the fault.
                SetEventHook([this, fault, images](const RecordedEvent& e) {
                    if (IsSendingText(e) && ++*images == 2) {
                        emulator_->AddFault(fault);
                    }
                });
            } else {
                // A second of pauses lies between the boot loader's reply and the main image.
                watch_.OnLine("programmed image type 1",
                              [this, fault] { emulator_->AddFault(fault); });
            }
            break;
        case Scenario::kSecondUtility:
            StartHolder();
            break;
        case Scenario::kKilledEmulator:
            StartChildEmulator(true);
            // For nth 12 the text ends in "data write 12". The emulator says it as it holds that
            // write, so the kill falls in the middle of the transfer.
            watch_.OnLine("fault data-pending at data write " + std::to_string(fault.nth),
                          [this] { emulatorProcess_.Kill(); });
            break;
        case Scenario::kStoppedEmulator: {
            // Shared by the copies of the hook, for the same reason as the image counter. It lets
            // the pause happen once, though a later image could send the same event again.
            auto stopped = std::make_shared<std::atomic<bool>>(false);
            const int32_t code = row_.stopAtEvent;
            // The hook runs on the job's thread and the job goes on only when it returns, so the
            // signal is sent before the job's next transfer.
            SetEventHook([this, stopped, code](const RecordedEvent& e) {
                const bool at = e.code == code && (code != FLASH_EVENT_STARTED || e.text);
                if (at && !stopped->exchange(true)) {
                    emulatorProcess_.Pause();
                }
            });
            break;
        }
    }
}

void FaultMatrixTest::ClearFault() {
    // Disarmed first, so that a late event or log line cannot bring the fault back once it is
    // cleared.
    SetEventHook({});
    watch_.ClearActions();
    switch (row_.scenario) {
        case Scenario::kEmulatorFault:
            emulator_->ClearFaults();
            // Some faults unplug the receiver, and clearing the fault list is followed by plugging
            // it in again. This runs after every injected fault, so Plug must also succeed on a
            // receiver that never left.
            ASSERT_TRUE(emulator_->Plug());
            break;
        case Scenario::kSecondUtility:
            holder_.Stop();
            break;
        case Scenario::kKilledEmulator:
            StartChildEmulator(false);
            break;
        case Scenario::kStoppedEmulator: {
            // Counted before the child wakes, or its line could come first and be missed.
            const size_t from = watch_.LineCount();
            emulatorProcess_.Resume();
            // It takes the queued flash command, or drops the image its host left.
            ASSERT_TRUE(watch_.WaitForLine({"programmed image type", "image is dropped"},
                                           kChildStartMs, from));
            // A receiver that hung is switched off and on: a reply it made for the host that
            // gave up on it would otherwise meet the next host's first read.
            if (row_.powerCycle) {
                // The old child is killed only after its line has shown what became of the image.
                // The row with powerCycle false skips this, so that its late reply is still there
                // for the retry to drain.
                StartChildEmulator(false);
            }
            break;
        }
    }
}

void FaultMatrixTest::StartHolder() {
    const size_t from = holderWatch_.LineCount();
    ASSERT_TRUE(holder_.Start(QX_CONTROL_HOLDER_PROGRAM, {bridge_.Path()}, &holderWatch_));
    // Without this wait the job could open the control device before the holder does, and the row
    // would meet no fault.
    ASSERT_TRUE(holderWatch_.WaitForLine({"holding"}, kChildStartMs, from));
}

std::map<uint32_t, qx::emu::ProgrammedImage> FaultMatrixTest::Programmed() const {
    if (emulator_) {
        return emulator_->ProgrammedImages();
    }
    // A child's memory is out of reach, so its images are read from the state file it keeps.
    qx::emu::DeviceState state;
    bool found = false;
    std::string error;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(qx::emu::LoadState(stateDir_, &state, &found, &error)) << error;
    return state.images;
}

void FaultMatrixTest::RunJob() {
    // Cleared before the fault is armed, so the log holds this job's events alone.
    ClearEvents();
    ArmFault(true);
    ASSERT_FALSE(HasFatalFailure());
    // Read after arming, which may include starting a child. The unsigned difference also holds
    // when the count wraps: from 4,294,967,290 to 10 is 16 ms.
    const uint32_t start = qx::os::TickCount();
    StartFlashJob(Group(), RecordEvent);
    const int ended = WaitForFlashJobs(BoundMs());
    const uint32_t elapsed = qx::os::TickCount() - start;
    SetEventHook({});
    watch_.ClearActions();
    ASSERT_EQ(ended, 1) << "the job still runs after " << BoundMs() << " ms";
    CheckElapsed(elapsed, "the job");
    // 2 ms for the tick count's rounding at both ends.
    EXPECT_GE(elapsed + 2, FloorMs()) << "the job waited less than its pauses and time-outs";
    const std::vector<RecordedEvent> events = RecordedEvents();
    CheckJobEvents(events, row_, *Group());
    JobOutcome& job = outcome_.job;
    job.ran = true;
    job.events = events.size();
    job.elapsedMs = elapsed;
    // The flashing mark ends up telling whether the failing image got as far as "Flashing!". If
    // the boot loader was flashed and the main image then fails at its prep request, the main
    // image's sending text has set it back to false.
    for (const RecordedEvent& e : events) {
        // Each image's events begin with its sending text; the last image is the failing one.
        job.flashing = !IsSendingText(e) && (job.flashing || e.code == FLASH_EVENT_FLASHING);
        if (e.code == FLASH_EVENT_FAILED) {
            job.failures.push_back(e.text.value_or(""));
            job.percents.push_back(e.percent);
        }
    }
    // Checked before ClearFault, which may wake or restart the receiver and so change what it
    // holds.
    CheckReceiverImages();
    ClearFault();
}

void FaultMatrixTest::RunPage() {
    // Opened before the fault is armed, so that opening the page is neither hit by it nor counted
    // in the time.
    OpenFlashPage();
    ArmFault(false);
    ASSERT_FALSE(HasFatalFailure());
    const uint32_t start = qx::os::TickCount();
    // The result is kept and asserted only after the actions are cleared, since a failed assertion
    // would leave the function at once.
    const bool pressed = Press(ID_WIZNEXT);
    const uint32_t elapsed = qx::os::TickCount() - start;
    watch_.ClearActions();
    ASSERT_TRUE(pressed);
    PageOutcome& page = outcome_.page;
    page = {true,
            TextOf(PageIndex(), IDC_STATUS),
            ActiveIndex(),
            IsShownAndEnabled(ID_WIZNEXT),
            IsShownAndEnabled(IDCANCEL),
            elapsed};
    EXPECT_EQ(page.stayedOn, PageIndex());
    EXPECT_EQ(page.text, PageFailureText(row_.where));
    EXPECT_TRUE(page.nextEnabled);
    EXPECT_TRUE(page.cancelEnabled);
    // The page must have given back each wait cursor it set, on the failure path too.
    EXPECT_EQ(qx::ui::WaitCursorDepth(), 0);
    CheckElapsed(elapsed, "the page's wait");
    // The failed run's job may still be closing its device.
    ASSERT_EQ(WaitForFlashJobs(BoundMs()), 1);
    CheckReceiverImages();
    ClearFault();
}

void FaultMatrixTest::Retry() {
    // After a page run the sheet is still open, so Next is pressed on the very page that failed.
    // After a job run alone a new sheet opens here.
    OpenFlashPage();
    outcome_.retried = true;
    ASSERT_TRUE(Press(ID_WIZNEXT));
    outcome_.retryReached = ActiveIndex();
    EXPECT_EQ(ActiveIndex(), PageIndex() + 1) << "the retry did not move on";
    ASSERT_EQ(WaitForFlashJobs(BoundMs()), 1);
    const std::map<uint32_t, qx::emu::ProgrammedImage> images = Programmed();
    bool all = true;
    // Every image of the group is looked at, not only the one that failed: the retry has to leave
    // the whole group at the package's digests.
    for (const PackageItem* image = Group()->child; image != nullptr; image = image->next) {
        auto found = images.find(image->type);
        const bool programmed = found != images.end() && found->second.md5 == newMd5_[image->type];
        EXPECT_TRUE(programmed) << image->name << " was not programmed by the retry";
        all = all && programmed;
    }
    outcome_.retryProgrammed = all;
}

void FaultMatrixTest::RunQuery() {
    emulator_->AddFault(row_.fault);
    UsbDevice device;
    ASSERT_EQ(device.Open(), 1);
    // Versions no receiver here has, so that a field the query leaves untouched shows up. A result
    // of -3 must leave both at zero; a result of 20 must give 1.21.0, as seeded, and zero for the
    // remote control.
    DeviceVersions record{{9, 9, 9}, {8, 8, 8}};
    const uint32_t start = qx::os::TickCount();
    const int32_t result = device.QueryVersions(&record);
    const uint32_t elapsed = qx::os::TickCount() - start;
    device.Close();
    EXPECT_EQ(result, row_.queryResult);
    // Only what arrived fills the record; the remote control's half never does here.
    const FirmwareVersion receiver = result >= 20 ? FirmwareVersion{1, 21, 0} : FirmwareVersion{};
    EXPECT_EQ(record.receiver, receiver);
    EXPECT_EQ(record.remoteControl, FirmwareVersion{});
    CheckElapsed(elapsed, "the version query");
    outcome_.queryResult = result;
    outcome_.queryVersions = record.receiver.Text() + " / " + record.remoteControl.Text();
    ClearFault();
}

// A failed query sends the wizard to the detect page, whose Next asks again.
void FaultMatrixTest::RunWelcomePage() {
    OpenSheet();
    // Armed anew: the fault fires once, and RunQuery has used and cleared it. The sheet is already
    // open, so it is left for the query that Next makes.
    emulator_->AddFault(row_.fault);
    const uint32_t start = qx::os::TickCount();
    ASSERT_TRUE(Press(ID_WIZNEXT));
    const uint32_t elapsed = qx::os::TickCount() - start;
    PageOutcome& page = outcome_.page;
    page = {true,
            TextOf(qx::test::wizard::kDetect, IDC_TEXT),
            ActiveIndex(),
            IsShownAndEnabled(ID_WIZNEXT),
            IsShownAndEnabled(IDCANCEL),
            elapsed};
    // The failed query must still move the wizard, from the welcome page to the detect page, and
    // Next must stay usable there for the second try.
    EXPECT_EQ(page.stayedOn, qx::test::wizard::kDetect);
    EXPECT_EQ(page.text, qx::ui::LoadString(IDS_RC_NOT_DETECTED));
    EXPECT_TRUE(page.nextEnabled);
    CheckElapsed(elapsed, "the welcome page's query");
    ClearFault();
    outcome_.retried = true;
    ASSERT_TRUE(Press(ID_WIZNEXT));
    outcome_.retryReached = ActiveIndex();
    EXPECT_EQ(ActiveIndex(), qx::test::wizard::kFlashRc) << "the detect page's Next did not go on";
}

// No run may leave a half-written or foreign image. An image other than the failing one may be old
// or new: on a ReceiverMain row the boot loader has already been flashed when the main image
// fails.
void FaultMatrixTest::CheckReceiverImages() {
    const std::map<uint32_t, qx::emu::ProgrammedImage> images = Programmed();
    for (const auto& [type, image] : images) {
        EXPECT_TRUE(image.md5 == oldMd5_[type] || image.md5 == newMd5_[type])
            << "the receiver holds an image of type " << type << " whose digest " << image.md5
            << " is neither its old one nor the package's";
    }
    const PackageItem* failing = FailingImage();
    auto found = images.find(failing->type);
    // Kept means the old digest and the old version together; the version is optional and is
    // tested before it is read.
    const bool kept = found != images.end() && found->second.md5 == oldMd5_[failing->type] &&
                      found->second.version &&
                      qx::emu::VersionText(*found->second.version) == OldVersionOf(failing->type);
    if (!row_.mayProgram) {
        EXPECT_TRUE(kept) << failing->name << " is no longer the old image";
    }
    // Joined over the runs: once one of them has lost the old image, a later one cannot turn the
    // outcome back to true.
    outcome_.oldImageKept = outcome_.oldImageKept && kept;
}

void FaultMatrixTest::CheckElapsed(uint32_t elapsedMs, const char* what) const {
    EXPECT_LE(elapsedMs, BoundMs()) << what << " took longer than its time-outs allow";
}

PackageItem* FaultMatrixTest::Group() const {
    // Welcome rows get the receiver's group too. They flash nothing, but BoundMs needs a group to
    // count.
    return row_.where == Where::kRemotePage ? g_firmwareCatalogue.remoteGroup
                                            : g_firmwareCatalogue.receiverGroup;
}

const PackageItem* FaultMatrixTest::FailingImage() const {
    // The walk does not test for the end of the list. For the main image it relies on SetUp, which
    // has checked that the receiver's group has a second one.
    const PackageItem* image = Group()->child;
    for (int i = 0; i < FailingImageIndex(row_); ++i) {
        image = image->next;
    }
    return image;
}

int FaultMatrixTest::PageIndex() const {
    return row_.where == Where::kRemotePage ? qx::test::wizard::kFlashRc
                                            : qx::test::wizard::kFlashStb;
}

uint32_t FaultMatrixTest::BoundMs() const {
    uint32_t images = 0;
    for (const PackageItem* image = Group()->child; image != nullptr; image = image->next) {
        ++images;
    }
    // For the receiver's two images and a 5,000 ms time-out: 2 * (1,000 + 50) + 5,000 + 30,000 =
    // 37,100 ms.
    return images * (kImagePausesMs + kProgrammingMs) + row_.timeoutsMs + kMarginMs;
}

uint32_t FaultMatrixTest::FloorMs() const {
    // A device that does not open ends the job before its first image.
    const uint32_t images =
        row_.phase == Phase::kOpen ? 0 : static_cast<uint32_t>(FailingImageIndex(row_)) + 1;
    // A main image whose data write times out gives 2 * 1,000 + 5,000 = 7,000 ms. Programming time
    // is left out, which can only make the floor lower.
    return images * kImagePausesMs + row_.timeoutsMs;
}

void FaultMatrixTest::OpenFlashPage() {
    // An open sheet is used as it stands, whatever page it is on, and the activation wait is not
    // repeated.
    if (sheet_) {
        return;
    }
    OpenSheetAt(PageIndex());
    if (row_.where == Where::kReceiverPage) {
        // A Next pressed within the guard would be ignored and no job would start; 600 ms leaves
        // 100 to spare.
        qx::os::SleepMs(kActivationGuardMs);
    }
}

}  // namespace qx::test::e2e
