// qx-usb-receiver: the emulated USB receiver of scripts/usb-demo, ids 7a51:0a01. It says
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

namespace {

// Turns the command line into UsbReceiverOptions, then builds one receiver from them and holds it
// on the bus until a stop signal. main parses into Arguments, ToOptions translates those, and
// Serve owns the receiver for its whole life. The logs and the testbed line share standard output;
// failures go to standard error through Fail, whose return value becomes the exit code.
constexpr const char* kProgram = "qx-usb-receiver";

struct Arguments {
    std::vector<std::string> faults;
    std::string traceFile;
    bool outFirst = false;
};

void AddOptions(CLI::App& app, Arguments& a) {
    app.add_option("--fault", a.faults,
                   "inject an emulator fault, STEP[@N][:once|always] (see "
                   "quenstral-receiver-emulator --help)");
    app.add_option("--trace", a.traceFile, "write the emulator's trace to FILE");
    app.add_flag("--out-first", a.outFirst,
                 "list the OUT endpoint (0x01) before the IN one (0x82) in the interface");
}

// The emulator's defaults: receiver 1.21.00, remote control 1.19.07, 1.5 s of programming.
bool ToOptions(const Arguments& a, qx::test::usbmock::UsbReceiverOptions* out, std::string* error) {
    for (const std::string& text : a.faults) {
        // The fault is parsed straight into a new last element. Bad text leaves that element
        // behind, so the options must not be used after false; main exits with 2.
        if (!qx::emu::ParseFault(text, &out->emulator.faults.emplace_back(), error)) {
            *error = "--fault: " + *error;
            return false;
        }
    }
    out->emulator.traceFile = a.traceFile;
    out->emulator.keepTrace = false;
    out->emulator.log = &std::cout;
    if (a.outFirst) {
        out->identity = qx::test::usbmock::OutFirstIdentity();
    }
    out->log = &std::cout;
    return true;
}

int Fail(const std::string& line, int code) {
    std::cerr << kProgram << ": " << line << std::endl;
    return code;
}

int Serve(qx::test::usbmock::UsbReceiverOptions options) {
    // Comes before the receiver is built, because a thread inherits the signal mask of the one
    // that starts it.
    if (!qx::os::BlockStopSignals()) {
        return Fail("cannot block SIGINT and SIGTERM", 1);
    }
    qx::test::usbmock::UsbReceiver receiver(std::move(options));
    std::string error;
    if (!receiver.Start(&error)) {
        return Fail(error, 1);
    }
    // endl flushes, so a script reading through a pipe gets the directory at once.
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
        // CallForHelp derives from ParseError, so it has to be caught first; the other way round
        // --help would exit with 2.
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return Fail(e.what(), 2);
    }
    qx::test::usbmock::UsbReceiverOptions options;
    std::string error;
    if (!ToOptions(arguments, &options, &error)) {
        return Fail(error, 2);
    }
    // Comes after the parse, so --help and bad options end before this step.
    if (!qx::test::usbmock::RunUnderPreload(argv)) {
        return 1;
    }
    try {
        return Serve(std::move(options));
    } catch (const std::exception& e) {
        return Fail(e.what(), 1);
    }
}
