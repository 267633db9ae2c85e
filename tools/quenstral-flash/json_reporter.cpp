// The JSON reporter: one object a line for every step and every flash event, for programs.
#include <nlohmann/json.hpp>
#include <ostream>

#include "platform/os/time.h"
#include "tools/quenstral-flash/receiver_link.h"
#include "tools/quenstral-flash/reporter.h"
#include "tools/text/terminal_text.h"

namespace qx::flashtool {

namespace {

using qx::tooltext::EscapeForTerminal;

// Keys stay in the order written, "event" first.
using json = nlohmann::ordered_json;

json VersionJson(const FirmwareVersion& version) {
    return version.Text();
}

json DeviceJson(const DeviceVersions& v) {
    return {{"receiver", VersionJson(v.receiver)},
            {"remote", IsRemoteControlDetected(v.remoteControl) ? VersionJson(v.remoteControl)
                                                                : json(nullptr)}};
}

class JsonReporter : public Reporter {
  public:
    JsonReporter(std::ostream& out, std::ostream& err)
        : out_(out), err_(err), start_(qx::os::TickCount()) {}

    void Package(const PackageInfo& p) override {
        Emit({{"event", "package"},
              {"path", p.path},
              {"receiver", VersionJson(p.receiver)},
              {"remote", VersionJson(p.remote)},
              {"images", p.images},
              {"bytes", p.bytes}});
    }
    void Signature(const SignatureInfo& s) override {
        Emit({{"event", "signature"},
              {"status", s.status},
              {"keyId", s.keyId.empty() ? json(nullptr) : json(s.keyId)},
              {"key", s.key.empty() ? json(nullptr) : json(s.key)},
              {"required", s.required},
              {"text", s.text}});
    }
    void Warning(const std::string& text) override {
        Emit({{"event", "warning"}, {"text", OneLine(text)}});
        err_ << "quenstral-flash: " << EscapeForTerminal(OneLine(text)) << std::endl;
    }
    void Versions(const DeviceVersions& v, int32_t reply) override {
        json object = {{"event", "versions"}, {"reply", reply}};
        object.update(DeviceJson(v));
        Emit(object);
    }
    void DecisionMade(const Decision& d, const std::vector<std::string>& lines,
                      bool dryRun) override {
        std::string text;
        for (const std::string& line : lines) {
            text += (text.empty() ? "" : " ") + line;
        }
        Emit({{"event", "decision"},
              {"action", ActionName(d.action)},
              {"receiverOlder", d.receiverOlder},
              {"remoteOlder", d.remoteOlder},
              {"remoteReported", d.remoteReported},
              {"forced", d.forced},
              {"dryRun", dryRun},
              {"text", text}});
    }
    void GroupStart(const std::string& group, int images) override {
        Emit({{"event", "group-start"}, {"group", group}, {"images", images}});
    }
    void GroupEnd(const std::string& group, bool flashed) override {
        Emit({{"event", "group-end"}, {"group", group}, {"flashed", flashed}});
    }
    void ImageEvent(const ImageContext& c, const EngineEvent& e) override {
        Emit({{"event", EventName(e)},
              {"group", c.group},
              {"image", c.image},
              {"code", e.code},
              {"percent", c.progress->Percent()},
              {"bytes", c.progress->ImageSent()},
              {"length", c.progress->ImageLength()},
              {"text", e.hasText ? json(e.text) : json(nullptr)}});
    }
    void Tick(const ImageContext&) override {}
    void Interrupt(const std::string& text) override {
        Emit({{"event", "interrupt"}, {"text", text}});
        err_ << "quenstral-flash: " << EscapeForTerminal(text) << std::endl;
    }
    void FlashingOver() override {}
    void Restart(int32_t result, const std::string& text) override {
        Emit({{"event", "restart"}, {"result", result}, {"text", text}});
    }
    void Confirmation(const DeviceVersions& v, bool confirmed, const std::string& text) override {
        json object = {{"event", "confirmation"}, {"confirmed", confirmed}, {"text", text}};
        object.update(DeviceJson(v));
        Emit(object);
    }
    int Result(int exitCode, const std::string& text) override {
        Emit({{"event", "result"}, {"exit", exitCode}, {"text", OneLine(text)}});
        if (exitCode != 0) {
            err_ << "quenstral-flash: " << EscapeForTerminal(OneLine(text)) << std::endl;
        }
        return exitCode;
    }

  private:
    // Every object ends with "ms", the milliseconds since the program started.
    void Emit(json object) {
        object["ms"] = qx::os::TickCount() - start_;
        // Texts from a package or a receiver may hold bytes that are not UTF-8.
        out_ << object.dump(-1, ' ', false, json::error_handler_t::replace) << std::endl;
    }

    std::ostream& out_;
    std::ostream& err_;
    uint32_t start_;
};

}  // namespace

std::unique_ptr<Reporter> MakeJsonReporter(std::ostream& out, std::ostream& err) {
    return std::make_unique<JsonReporter>(out, err);
}

}  // namespace qx::flashtool
