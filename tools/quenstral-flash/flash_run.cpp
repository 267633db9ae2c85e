// The flash loop: one job per image, its events to the reporter, stop requests between
// images.
#include "tools/quenstral-flash/flash_run.h"

#include "flash/flash_events.h"
#include "platform/os/time.h"
#include "tools/quenstral-flash/image_job.h"
#include "tools/quenstral-flash/stop_requests.h"

namespace qx::flashtool {

namespace {

// How often the live display is refreshed while an image is flashed.
constexpr uint32_t kTickMs = 250;

// One pass over the plan: Run takes the images in order, FlashOne runs one job for each, and the
// job's handlers update progress_ and context_ before they pass either on to the reporter.
class FlashLoop {
  public:
    FlashLoop(UpgradePlan& plan, const std::string& device, Reporter& reporter)
        : plan_(plan), device_(device), reporter_(reporter), progress_(plan.totalBytes) {}

    FlashRunResult Run();

  private:
    bool FlashOne(size_t index, std::string* failure);
    void OnEvent(const EngineEvent& event);
    void OnDigest(const DigestCheck& check);
    void OnTick();
    // The unsigned difference stays right when the 32-bit tick count wraps: a start of 0xFFFFFF00
    // and a later tick of 0x100 give 0x200, so 512 ms.
    uint32_t Now() const { return qx::os::TickCount() - start_; }
    void SayNewStopRequests();
    // An index past the end gives an empty name, so Run can compare the last image's group with
    // GroupOf(i + 1) and see the group end there.
    std::string GroupOf(size_t index) const {
        return index < plan_.images.size() ? plan_.images[index].group : std::string();
    }
    int ImagesInGroup(const std::string& group) const;

    UpgradePlan& plan_;
    const std::string& device_;
    Reporter& reporter_;
    UpgradeProgress progress_;
    ImageContext context_;
    uint32_t start_ = 0;
    // The stop count already reported; SayNewStopRequests stays silent until the real count
    // differs from it.
    uint32_t stopsSaid_ = 0;
};

int FlashLoop::ImagesInGroup(const std::string& group) const {
    int count = 0;
    for (const PlannedImage& image : plan_.images) {
        count += image.group == group ? 1 : 0;
    }
    return count;
}

FlashRunResult FlashLoop::Run() {
    start_ = qx::os::TickCount();
    context_.count = static_cast<int>(plan_.images.size());
    context_.progress = &progress_;
    context_.device = device_;
    for (size_t i = 0; i < plan_.images.size(); ++i) {
        // Asked before each image, never during one or after the last. With five images and a
        // signal during the third, that job finishes, the pass with i = 3 returns here naming the
        // fourth image, and imagesFlashed is 3. A signal during the last image still ends in
        // success.
        if (StopRequestCount() > 0) {
            return {false, true,
                    "stopped as asked before " + plan_.images[i].name +
                        ": it and the images after it were not flashed, and the receiver was "
                        "not restarted",
                    static_cast<int>(i)};
        }
        std::string group = GroupOf(i);
        // The i == 0 test comes first because i - 1 would wrap round for an unsigned 0.
        if (i == 0 || group != GroupOf(i - 1)) {
            reporter_.GroupStart(group, ImagesInGroup(group));
        }
        std::string failure;
        bool flashed = FlashOne(i, &failure);
        // A failure closes the group early; otherwise it closes after its last image.
        if (!flashed || group != GroupOf(i + 1)) {
            reporter_.GroupEnd(group, flashed);
        }
        if (!flashed) {
            return {false, false, "flashing " + plan_.images[i].name + " failed: " + failure,
                    static_cast<int>(i)};
        }
    }
    return {true, false, "", static_cast<int>(plan_.images.size())};
}

bool FlashLoop::FlashOne(size_t index, std::string* failure) {
    PlannedImage& image = plan_.images[index];
    // The context is filled before the job starts, because the handlers hand it to the reporter
    // while RunImageJob is running.
    context_.group = image.group;
    context_.image = image.name;
    context_.number = static_cast<int>(index) + 1;
    progress_.BeginImage(image.length);
    ImageJobHandlers handlers{[this](const EngineEvent& e) { OnEvent(e); },
                              [this](const DigestCheck& check) { OnDigest(check); },
                              [this] { OnTick(); }, kTickMs};
    ImageOutcome outcome = RunImageJob(image.item.get(), device_, handlers);
    *failure = OneLine(outcome.failure);
    return outcome.flashed;
}

void FlashLoop::OnEvent(const EngineEvent& event) {
    // A started event that carries text does not start the transfer's clock.
    if (event.code == FLASH_EVENT_STARTED && !event.hasText) {
        progress_.BeginTransfer(Now());
    } else if (event.code == FLASH_EVENT_PROGRESS) {
        progress_.OnSendingReport(Now());
    } else if (event.code == FLASH_EVENT_FLASHING) {
        progress_.OnImageSent();
    } else if (event.code == FLASH_EVENT_FLASHED && context_.number == context_.count) {
        progress_.OnAllDone();
    }
    // The progress is updated above and the time stamped here before the reporter is called:
    // context_ points at progress_, so the reporter sees the state with this event already
    // counted.
    context_.elapsedMs = Now();
    reporter_.ImageEvent(context_, event);
    SayNewStopRequests();
}

void FlashLoop::OnDigest(const DigestCheck& check) {
    context_.elapsedMs = Now();
    reporter_.Digest(context_, check);
}

void FlashLoop::OnTick() {
    context_.elapsedMs = Now();
    // Looking here as well as in OnEvent reports a stop request even while the engine sends no
    // events.
    SayNewStopRequests();
    reporter_.Tick(context_);
}

void FlashLoop::SayNewStopRequests() {
    uint32_t count = StopRequestCount();
    if (count == stopsSaid_) {
        return;
    }
    if (HungUp()) {
        reporter_.TerminalGone();
    }
    // number counts from 1, so it equals count on the last image, where a stop request no longer
    // changes anything.
    bool last = context_.number == context_.count;
    std::string text;
    if (last) {
        // The first report says what will happen, later ones only that it is still pending: a
        // count going from 0 to 1, or from 0 to 2 between two looks, gives the first wording, and
        // a further signal gives the second.
        text = context_.image +
               " is the last image: the upgrade finishes it, then restarts "
               "the receiver (an image is never abandoned half way)";
    } else if (stopsSaid_ == 0) {
        text = "stopping after the current image, " + context_.image +
               " (an image is never abandoned half way, so a second interrupt also waits for "
               "it)";
    } else {
        text = "still flashing " + context_.image + ": the upgrade stops as soon as it is done";
    }
    stopsSaid_ = count;
    reporter_.Interrupt(text);
}

}  // namespace

FlashRunResult FlashImages(UpgradePlan& plan, const std::string& device, Reporter& reporter,
                           bool ownsStops) {
    SetStopRequestHook(WakeImageJob);
    // Enter and Leave bracket the whole run, so they are skipped together when the caller does the
    // counting for several receivers.
    if (ownsStops) {
        EnterFlashing();
    }
    FlashRunResult result = FlashLoop(plan, device, reporter).Run();
    if (ownsStops) {
        LeaveFlashing();
    }
    reporter.FlashingOver();
    return result;
}

}  // namespace qx::flashtool
