// Parsing the daemon's command line with CLI11; every mistake is reported in one line.
#include "tools/quenstral-usb-bridge/bridge_options.h"

#include <CLI/CLI.hpp>

#include "bridge/bridge_wire.h"

namespace qx::usbbridge {

namespace {

// Turns the command line into BridgeOptions in two passes. CLI11 first writes the ids and pipe
// mappings as text into RawOptions and the plain strings straight into the output; Convert then
// checks and converts the raw values. Help, version and syntax errors leave the first pass as
// exceptions and become an outcome with a message. The output may be partly filled when the
// outcome is not kRun.
struct RawOptions {
    std::string vid, pid;
    int interfaceNumber = 0;
    std::vector<std::string> pipes;
};

// CLI11 keeps references to raw and out and writes them during the parse, so both must live until
// it ends. An option that is not given leaves its default in place.
void Describe(CLI::App& app, RawOptions& raw, BridgeOptions& out) {
    app.add_option("--vid", raw.vid, "The receiver's USB vendor id, in hex (lsusb shows VID:PID)");
    app.add_option("--pid", raw.pid, "The receiver's USB product id, in hex");
    // The range check lets Convert narrow this int to uint8_t without loss; 256 is refused during
    // the parse.
    app.add_option("--interface", raw.interfaceNumber, "The USB interface to claim (default 0)")
        ->check(CLI::Range(0, 255));
    app.add_option("--pipe", raw.pipes,
                   "Serve pipe NN on endpoint EP, e.g. --pipe 00=0x81 --pipe 01=0x02 (default: "
                   "the interface's bulk endpoints in descriptor order)");
    app.add_option("--device", out.daemon.deviceName,
                   "Device name on the bridge (default QXUSB-0)");
    app.add_option("--bridge-dir", out.daemon.bridgeDir,
                   "Bridge directory (default $XDG_RUNTIME_DIR/qxusb, else /tmp/qxusb-UID)");
    app.add_option("--trace", out.traceFile,
                   "Write every transfer to FILE, one JSON object a line");
}

bool ParseId(const std::string& name, const std::string& text, uint16_t* out,
             std::string* message) {
    uint32_t value = 0;
    // The limit of 0xFFFF is what makes the cast to 16 bits below lossless.
    if (!ParseHexNumber(text, 0xFFFF, &value)) {
        *message = name + " " + text + ": expected a 16-bit id in hex, e.g. " + name + " 1a2b";
        return false;
    }
    *out = static_cast<uint16_t>(value);
    return true;
}

bool Convert(const RawOptions& raw, BridgeOptions* out, std::string* message) {
    // Neither option is marked as required in CLI11, so a missing one arrives here as an empty
    // string.
    if (raw.vid.empty() || raw.pid.empty()) {
        *message =
            "--vid and --pid are required: give the receiver's vendor and product ids in "
            "hex, as lsusb shows them (ID VID:PID)";
        return false;
    }
    if (!ParseId("--vid", raw.vid, &out->daemon.vendorId, message) ||
        !ParseId("--pid", raw.pid, &out->daemon.productId, message)) {
        return false;
    }
    out->daemon.interfaceNumber = static_cast<uint8_t>(raw.interfaceNumber);
    for (const std::string& text : raw.pipes) {
        PipeOverride entry;
        if (!ParsePipeOverride(text, &entry, message)) {
            return false;
        }
        // Compares pipe numbers only: --pipe 00=0x81 --pipe 00=0x82 fails at the second entry.
        // Entries gather in out, so out must come in with no pipes, or older ones count as
        // duplicates.
        for (const PipeOverride& earlier : out->daemon.pipes) {
            if (earlier.pipe == entry.pipe) {
                *message = "--pipe " + text + ": " + PipeName(entry.pipe) + " is mapped twice";
                return false;
            }
        }
        out->daemon.pipes.push_back(entry);
    }
    // The same test as in BridgeDaemon::Start, made here so that a bad name fails as a usage error
    // before USB is touched.
    if (!os::bridge::IsValidDeviceName(out->daemon.deviceName)) {
        *message = "--device " + out->daemon.deviceName +
                   ": a device name is 1 to 32 letters, digits, - and _";
        return false;
    }
    return true;
}

}  // namespace

ParseOutcome ParseBridgeOptions(int argc, const char* const* argv, BridgeOptions* out,
                                std::string* message) {
    CLI::App app("Serves a Quenstral receiver attached by USB on the driver bridge",
                 "quenstral-usb-bridge");
    RawOptions raw;
    Describe(app, raw, *out);
    app.set_version_flag("-V,--version", std::string("quenstral-usb-bridge ") + QX_VERSION);
    try {
        // CallForHelp and CallForVersion derive from ParseError, so their handlers must stand
        // before its own; after it, asking for help would be reported as a mistake.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        *message = app.help();
        return ParseOutcome::kHelp;
    } catch (const CLI::CallForVersion& version) {
        *message = std::string(version.what()) + "\n";
        // The version shares kHelp because the caller does the same with both: print the message
        // and not run.
        return ParseOutcome::kHelp;
    } catch (const CLI::ParseError& error) {
        *message = std::string(error.what()) + " (see --help)";
        return ParseOutcome::kError;
    }
    if (!Convert(raw, out, message)) {
        *message += " (see --help)";
        return ParseOutcome::kError;
    }
    return ParseOutcome::kRun;
}

}  // namespace qx::usbbridge
