// The JSON reporter: one object a line for every step and every flash event, for programs.
#include <nlohmann/json.hpp>
#include <ostream>

#include "bytes/hex_text.h"
#include "flash/flash_events.h"
#include "platform/os/time.h"
#include "tools/quenstral-flash/error_codes.h"
#include "tools/quenstral-flash/receiver_link.h"
#include "tools/quenstral-flash/reporter.h"
#include "tools/text/terminal_text.h"

namespace qx::flashtool {

namespace {

using qx::tooltext::EscapeForTerminal;

// Keys stay in the order written, "event" first.
using json = nlohmann::ordered_json;

// The version of the objects' layout: 2 added "schema", "device", "error", the "digest"
// object, the image's own percent, rate and time left, and the bench's objects.
constexpr int kSchema = 2;

// The start every reporter's "ms" counts from: the first reporter's making, so that the
// objects of a bench's receivers share one clock.
uint32_t ProgramStart() {
    // A function-local static is set once, on the first call, even when several threads call
    // together; each later call returns that same tick.
    static const uint32_t start = qx::os::TickCount();
    return start;
}

json VersionJson(const FirmwareVersion& version) {
    return version.Text();
}

// Both keys are present in the result. "remote" is null when IsRemoteControlDetected denies the
// version, so a reading program can tell a missing remote control from an old one without knowing
// which version values mean absence.
json DeviceJson(const DeviceVersions& v) {
    return {{"receiver", VersionJson(v.receiver)},
            {"remote", IsRemoteControlDetected(v.remoteControl) ? VersionJson(v.remoteControl)
                                                                : json(nullptr)}};
}

// Null here means there are no versions at all, which differs from an object whose "remote" alone
// is null.
json OptionalDeviceJson(const std::optional<DeviceVersions>& v) {
    return v ? DeviceJson(*v) : json(nullptr);
}

template <typename T>
json OptionalJson(const std::optional<T>& value) {
    // Both branches are spelled as json because the two sides of ?: need a common type.
    return value ? json(*value) : json(nullptr);
}

// The pointer is tested first, since making a JSON string from a null char pointer is undefined.
json ErrorJson(const char* error) {
    return error != nullptr ? json(error) : json(nullptr);
}

// Each override that reports something builds its own fields and passes them to Emit, which adds
// the shared keys and writes the line. Warning, Interrupt and a failing Result also go through
// Err, so a person watching stderr sees them while stdout stays pure JSON.
class JsonReporter : public Reporter {
  public:
    explicit JsonReporter(const ReportSink& sink)
        : out_(sink.out), err_(sink.err), device_(sink.device), lock_(sink.lock) {
        // Called for its effect alone: it fixes the zero of "ms" when the reporter is made, not at
        // its first object.
        ProgramStart();
    }

    void Package(const PackageInfo& p) override {
        Emit("package", {{"path", p.path},
                         {"receiver", VersionJson(p.receiver)},
                         {"remote", VersionJson(p.remote)},
                         {"images", p.images},
                         {"bytes", p.bytes}});
    }
    void Signature(const SignatureInfo& s) override {
        // An empty keyId or key goes out as null, never as an empty string.
        Emit("signature", {{"status", s.status},
                           {"keyId", s.keyId.empty() ? json(nullptr) : json(s.keyId)},
                           {"key", s.key.empty() ? json(nullptr) : json(s.key)},
                           {"required", s.required},
                           {"text", s.text}});
    }
    void Warning(const std::string& text) override {
        Emit("warning", {{"text", OneLine(text)}});
        Err(OneLine(text));
    }
    void Versions(const DeviceVersions& v, int32_t reply) override {
        json fields = {{"reply", reply}};
        // The version keys are merged in beside "reply", not nested under a key of their own.
        fields.update(DeviceJson(v));
        Emit("versions", fields);
    }
    void DecisionMade(const Decision& d, const std::vector<std::string>& lines,
                      bool dryRun) override {
        std::string text;
        for (const std::string& line : lines) {
            // Joins the lines with single spaces: "a" and "b" give "a b", and no lines give an
            // empty text.
            text += (text.empty() ? "" : " ") + line;
        }
        Emit("decision", {{"action", ActionName(d.action)},
                          {"receiverOlder", d.receiverOlder},
                          {"remoteOlder", d.remoteOlder},
                          {"receiverNewer", d.receiverNewer},
                          {"remoteNewer", d.remoteNewer},
                          {"remoteReported", d.remoteReported},
                          {"forced", d.forced},
                          {"downgrade", d.downgrade},
                          {"dryRun", dryRun},
                          {"text", text}});
    }
    void GroupStart(const std::string& group, int images) override {
        Emit("group-start", {{"group", group}, {"images", images}});
    }
    void GroupEnd(const std::string& group, bool flashed) override {
        Emit("group-end", {{"group", group}, {"flashed", flashed}});
    }
    void ImageEvent(const ImageContext& c, const EngineEvent& e) override;
    void Digest(const ImageContext& c, const DigestCheck& check) override {
        Emit("digest", {{"group", c.group},
                        {"image", c.image},
                        {"verified", check.Matches()},
                        {"expected", HexText(check.expected.data(), check.expected.size())},
                        {"received", HexText(check.received.data(), check.received.size())}});
    }
    // Ticks and FlashingOver write nothing: an object is written for something that happened, not
    // for time passing.
    void Tick(const ImageContext&) override {}
    void Interrupt(const std::string& text) override {
        Emit("interrupt", {{"text", text}});
        Err(text);
    }
    void FlashingOver() override {}
    void Restart(int32_t result, const std::string& text) override {
        Emit("restart", {{"result", result}, {"text", text}});
    }
    void Confirmation(const DeviceVersions& v, bool confirmed, const std::string& text) override {
        json fields = {{"confirmed", confirmed}, {"text", text}};
        fields.update(DeviceJson(v));
        Emit("confirmation", fields);
    }
    void Waiting(const std::string& device, uint32_t seconds, const std::string& text) override {
        // The key is "awaited" because a field called "device" would replace the one Emit sets for
        // a bench's receiver.
        Emit("waiting", {{"awaited", device.empty() ? json(nullptr) : json(device)},
                         {"seconds", seconds},
                         {"text", text}});
    }
    void Listed(const ListedReceiver& r) override {
        // "reply" is null for a receiver that was not opened, so it can't be mistaken for a real
        // reply value such as 0.
        json fields = {{"device", r.device},
                       {"opened", r.opened},
                       {"held", r.held},
                       {"reply", r.opened ? json(r.reply) : json(nullptr)}};
        // The versions count only after a positive reply. An opened receiver with reply 0 gives
        // "reply":0 with "receiver" and "remote" both null, so the rows have the same keys either
        // way.
        if (r.opened && r.reply > 0) {
            fields.update(DeviceJson(r.versions));
        } else {
            fields.update(json{{"receiver", nullptr}, {"remote", nullptr}});
        }
        Emit("receiver", fields);
    }
    void Summary(const std::vector<ReceiverSummary>& receivers) override {
        // Made an array explicitly so that an empty list is written as [] and not as null.
        json rows = json::array();
        for (const ReceiverSummary& r : receivers) {
            rows.push_back({{"device", r.device},
                            {"before", OptionalDeviceJson(r.before)},
                            {"after", OptionalDeviceJson(r.after)},
                            {"exit", r.exitCode},
                            {"error", ErrorJson(r.error)},
                            {"result", r.result}});
        }
        Emit("summary", {{"receivers", rows}});
    }
    // Hands exitCode back unchanged, so a caller can report and return in one statement. Exit 0
    // writes only the object; any other code also puts the text on stderr.
    int Result(int exitCode, const std::string& text, const char* error) override {
        Emit("result", {{"exit", exitCode}, {"error", ErrorJson(error)}, {"text", OneLine(text)}});
        if (exitCode != 0) {
            Err(OneLine(text));
        }
        return exitCode;
    }

  private:
    // "event" and "schema" first, then "device" on a bench, the fields, and "ms": the
    // milliseconds since the program started.
    void Emit(const char* event, const json& fields) {
        // Restart(1, "ok") for device "QXUSB-0" becomes
        // {"event":"restart","schema":2,"device":"QXUSB-0","result":1,"text":"ok","ms":...}.
        json object = {{"event", event}, {"schema", kSchema}};
        if (!device_.empty()) {
            object["device"] = device_;
        }
        // A field whose key is already in the object replaces the value but keeps its place, so
        // fields must not reuse "event" or "schema".
        object.update(fields);
        // Read before the lock is taken, so time spent waiting for it is not counted; lines of
        // different receivers can therefore stand slightly out of "ms" order.
        object["ms"] = qx::os::TickCount() - ProgramStart();
        // Held for the whole line, so receivers that share the lock can't mix their output. An
        // indent of -1 keeps the object on one line, and std::endl flushes it so that a program
        // reading a pipe gets each object at once.
        OptionalLock guard(lock_);
        // Texts from a package or a receiver may hold bytes that are not UTF-8.
        out_ << object.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
    }
    void Err(const std::string& text) {
        OptionalLock guard(lock_);
        // On a bench the line reads "quenstral-flash: QXUSB-0: text", otherwise "quenstral-flash:
        // text". Escaping is done only here; the JSON objects carry the text without it.
        err_ << "quenstral-flash: " << (device_.empty() ? "" : device_ + ": ")
             << EscapeForTerminal(text) << std::endl;
    }

    std::ostream& out_;
    std::ostream& err_;
    std::string device_;
    std::recursive_mutex* lock_;
};

// The percentages and byte counts come from c.progress, not from e.percent, and describe its state
// at the time of the call. c.progress is dereferenced unchecked, so it must not be null.
void JsonReporter::ImageEvent(const ImageContext& c, const EngineEvent& e) {
    const UpgradeProgress& p = *c.progress;
    json fields = {{"group", c.group},
                   {"image", c.image},
                   {"code", e.code},
                   {"percent", p.Percent()},
                   {"imagePercent", p.ImagePercent()},
                   {"bytes", p.ImageSent()},
                   {"length", p.ImageLength()}};
    // Only progress events have these two keys; a null value means that progress has no figure to
    // give, while other events leave the keys out.
    if (e.code == FLASH_EVENT_PROGRESS) {
        fields["bytesPerSecond"] = OptionalJson(p.BytesPerSecond());
        fields["secondsLeft"] = OptionalJson(p.SecondsLeft());
    }
    if (e.code == FLASH_EVENT_FAILED) {
        // The code is derived from the event's text, so rewording a failure text can change what
        // EngineErrorCode finds.
        fields["error"] = errors::EngineErrorCode(e.text);
    }
    // hasText tells an event without text (null) from one whose text is empty, since e.text is an
    // empty string in both cases.
    fields["text"] = e.hasText ? json(e.text) : json(nullptr);
    Emit(EventName(e), fields);
}

}  // namespace

// The reporter keeps references to the sink's streams and a pointer to its lock without owning
// them, so all of these must outlive it.
std::unique_ptr<Reporter> MakeJsonReporter(const ReportSink& sink) {
    return std::make_unique<JsonReporter>(sink);
}

}  // namespace qx::flashtool
