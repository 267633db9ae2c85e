// qx-usb-receiver: the emulated USB receiver for the usb tests and scripts/usb-demo. It says
// "testbed: DIR" once the receiver is on the bus; programs run with UMOCKDEV_DIR=DIR under
// umockdev-wrapper then see it. Runs until SIGINT or SIGTERM; bad options exit 2, a failed
// start 1.
#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "platform/os/stop_signal.h"
#include "tests/tools/usb_bridge/umockdev/preload.h"
#include "tests/tools/usb_bridge/umockdev/usb_receiver.h"
#include "tools/quenstral-usb-bridge/pipe_map.h"

namespace {

constexpr const char* kProgram = "qx-usb-receiver";

struct Arguments {
    std::string receiver = "1.21.00";
    std::string remote = "1.19.07";
    uint32_t programmingMs = 1500;
    uint32_t restartMs = 1000;
    std::vector<std::string> faults;
    std::string traceFile;
    std::string vid = "7a51";
    std::string pid = "0a01";
    bool outFirst = false;
};

void AddOptions(CLI::App& app, Arguments& a) {
    app.add_option("--receiver-version", a.receiver, "version the receiver runs")
        ->capture_default_str();
    app.add_option("--remote-version", a.remote, "version the remote control runs, or none")
        ->capture_default_str();
    app.add_option("--programming-ms", a.programmingMs, "time from flash command to flash reply")
        ->check(CLI::Range(0u, 3600000u))
        ->capture_default_str();
    app.add_option("--restart-ms", a.restartMs, "how long a restart keeps the receiver away")
        ->check(CLI::Range(0u, 600000u))
        ->capture_default_str();
    app.add_option("--fault", a.faults, "inject an emulator fault, STEP[@N][:once|always]");
    app.add_option("--trace", a.traceFile, "write the emulator's trace to FILE");
    app.add_option("--vid", a.vid, "USB vendor id, hex")->capture_default_str();
    app.add_option("--pid", a.pid, "USB product id, hex")->capture_default_str();
    app.add_flag("--out-first", a.outFirst,
                 "list the OUT endpoint (0x01) before the IN one (0x82) in the interface");
}

bool ParseId(const char* name, const std::string& text, uint16_t* out, std::string* error) {
    uint32_t value = 0;
    if (!qx::usbbridge::ParseHexNumber(text, 0xFFFF, &value)) {
        *error = std::string(name) + " " + text + ": expected a 16-bit id in hex";
        return false;
    }
    *out = static_cast<uint16_t>(value);
    return true;
}

bool ToOptions(const Arguments& a, qx::usbmock::UsbReceiverOptions* out, std::string* error) {
    qx::emu::EmulatorOptions& emulator = out->emulator;
    if (!qx::emu::ParseVersion(a.receiver, &emulator.receiver, error)) {
        *error = "--receiver-version: " + *error;
        return false;
    }
    if (a.remote == "none") {
        emulator.remote.reset();
    } else if (!qx::emu::ParseVersion(a.remote, &emulator.remote.emplace(), error)) {
        *error = "--remote-version: " + *error + " or none";
        return false;
    }
    for (const std::string& text : a.faults) {
        if (!qx::emu::ParseFault(text, &emulator.faults.emplace_back(), error)) {
            *error = "--fault: " + *error;
            return false;
        }
    }
    emulator.programmingMs = a.programmingMs;
    emulator.restartMs = a.restartMs;
    emulator.traceFile = a.traceFile;
    emulator.keepTrace = false;
    emulator.log = &std::cout;
    qx::usbmock::UsbIdentity& identity = out->identity;
    identity.outFirst = a.outFirst;
    if (a.outFirst) {
        identity.inEndpoint = 0x82;
        identity.outEndpoint = 0x01;
    }
    out->log = &std::cout;
    return ParseId("--vid", a.vid, &identity.vendorId, error) &&
           ParseId("--pid", a.pid, &identity.productId, error);
}

int Fail(const std::string& line, int code) {
    std::cerr << kProgram << ": " << line << std::endl;
    return code;
}

int Serve(qx::usbmock::UsbReceiverOptions options) {
    if (!qx::os::BlockStopSignals()) {
        return Fail("cannot block SIGINT and SIGTERM", 1);
    }
    qx::usbmock::UsbReceiver receiver(std::move(options));
    std::string error;
    if (!receiver.Start(&error)) {
        return Fail(error, 1);
    }
    std::cout << "testbed: " << receiver.TestbedDir() << std::endl;
    qx::os::WaitForStopSignal();
    receiver.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("The Quenstral receiver on an emulated USB bus (umockdev), for tests and demos",
                 kProgram);
    Arguments arguments;
    AddOptions(app, arguments);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return Fail(e.what(), 2);
    }
    qx::usbmock::UsbReceiverOptions options;
    std::string error;
    if (!ToOptions(arguments, &options, &error)) {
        return Fail(error, 2);
    }
    if (!qx::usbmock::RunUnderPreload(argv)) {
        return 1;
    }
    try {
        return Serve(std::move(options));
    } catch (const std::exception& e) {
        return Fail(e.what(), 1);
    }
}
