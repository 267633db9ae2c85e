// What quenstral-flash tells its user, step by step: the interface, and its two forms (text
// for people, with a live progress bar on a terminal; one JSON object a line for programs).
#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/device_versions.h"
#include "tools/quenstral-flash/decision.h"
#include "tools/quenstral-flash/image_job.h"
#include "tools/quenstral-flash/progress_line.h"
#include "tools/quenstral-flash/upgrade_progress.h"

namespace qx::flashtool {

struct PackageInfo {
    std::string path;
    FirmwareVersion receiver;
    FirmwareVersion remote;
    int images = 0;
    int64_t bytes = 0;
};

// What the package's signature check found.
struct SignatureInfo {
    std::string status;     // "verified", "unsigned", "unknown-key", "bad-signature", "damaged"
    std::string keyId;      // 16 hex digits; empty when the package names no key
    std::string key;        // verified: where the trusted key came from
    bool required = false;  // by --require-signature or flash.conf
    std::string text;       // one line
};

// The image a flash event belongs to, and where the upgrade stands.
struct ImageContext {
    std::string device;
    std::string group;
    std::string image;
    int number = 0;  // 1-based
    int count = 0;
    uint32_t elapsedMs = 0;  // since the first image began
    const UpgradeProgress* progress = nullptr;
};

// One receiver on the bridge, as --list finds it.
struct ListedReceiver {
    std::string device;
    bool opened = false;  // its control device opened
    bool held = false;    // it is served, but another program holds its control device
    int32_t reply = 0;    // the version query's result (VERSION_REPLY_SIZE when whole)
    DeviceVersions versions;
};

// One receiver of a bench at the end: the summary table's row.
struct ReceiverSummary {
    std::string device;
    std::optional<DeviceVersions> before;  // what it ran when asked first
    std::optional<DeviceVersions> after;   // what it ran when it came back from its restart
    int exitCode = 0;
    std::string result;  // a few words ("upgraded and confirmed", "up to date", the failure)
    const char* error = nullptr;
};

class Reporter {
  public:
    virtual ~Reporter() = default;
    virtual void Package(const PackageInfo& package) = 0;
    // Said before anything is sent to the receiver.
    virtual void Signature(const SignatureInfo& signature) = 0;
    // Something the user should know that does not stop the run, as one line.
    virtual void Warning(const std::string& text) = 0;
    virtual void Versions(const DeviceVersions& versions, int32_t reply) = 0;
    virtual void DecisionMade(const Decision& decision, const std::vector<std::string>& lines,
                              bool dryRun) = 0;
    virtual void GroupStart(const std::string& group, int images) = 0;
    virtual void GroupEnd(const std::string& group, bool flashed) = 0;
    virtual void ImageEvent(const ImageContext& context, const EngineEvent& event) = 0;
    // An image's verify step: its digest and the receiver's, before the outcome's event.
    virtual void Digest(const ImageContext& context, const DigestCheck& check) = 0;
    // Called often while an image is flashed, so a live display can show the time going on.
    virtual void Tick(const ImageContext& context) = 0;
    virtual void Interrupt(const std::string& text) = 0;
    // The terminal hung up: what is still said must not go to it alone.
    virtual void TerminalGone() {}
    virtual void FlashingOver() = 0;
    virtual void Restart(int32_t result, const std::string& text) = 0;
    virtual void Confirmation(const DeviceVersions& versions, bool confirmed,
                              const std::string& text) = 0;
    // What the run waits for before going on (a receiver to be plugged in).
    virtual void Waiting(const std::string& device, uint32_t seconds, const std::string& text) = 0;
    // One receiver of the listing.
    virtual void Listed(const ListedReceiver& receiver) = 0;
    // A bench's end: one row per receiver.
    virtual void Summary(const std::vector<ReceiverSummary>& receivers) = 0;
    // The run's end (or one receiver's, on a bench): exitCode 0 says text on stdout, any
    // other as one error line on stderr, with error (errors::) as its machine-readable name.
    // Returns exitCode.
    virtual int Result(int exitCode, const std::string& text, const char* error = nullptr) = 0;
};

// Where a reporter writes. On a bench every receiver has a reporter of its own: its lines
// start with the device's name (JSON objects carry it), and writes take the shared lock.
struct ReportSink {
    std::ostream& out;
    std::ostream& err;
    std::string device{};                  // empty: the run as a whole
    std::recursive_mutex* lock = nullptr;  // shared by the reporters of one bench
};

// Holds a bench's shared lock, when there is one, for as long as it lives.
class OptionalLock {
  public:
    explicit OptionalLock(std::recursive_mutex* lock) : lock_(lock) {
        if (lock_ != nullptr) {
            lock_->lock();
        }
    }
    ~OptionalLock() {
        if (lock_ != nullptr) {
            lock_->unlock();
        }
    }
    OptionalLock(const OptionalLock&) = delete;
    OptionalLock& operator=(const OptionalLock&) = delete;

  private:
    std::recursive_mutex* lock_;
};

// Text for people; liveBar redraws one progress line in place (a terminal of columns width).
std::unique_ptr<Reporter> MakeTextReporter(const ReportSink& sink, bool liveBar, int columns);
// One JSON object a line on out; errors also as one line on err.
std::unique_ptr<Reporter> MakeJsonReporter(const ReportSink& sink);

// The engine's name for an event: "sending", "begin", "progress", "failed", "flashed",
// "flashing", "group-end", or "event" for a code it does not know.
const char* EventName(const EngineEvent& event);

// The phase a flash event puts its image in ("sending", "programming", "flashed", "failed"),
// or current for an event that changes none.
const char* PhaseAfter(const EngineEvent& event, const char* current);

// Where the image of context stands, as the progress line shows it.
ProgressView ProgressViewOf(const ImageContext& context, const char* phase);

// text with every run of line ends, tabs and blanks turned into one blank, trimmed.
std::string OneLine(const std::string& text);

// text with its first letter in capitals, to stand as a sentence of its own.
std::string Capitalized(std::string text);

}  // namespace qx::flashtool
