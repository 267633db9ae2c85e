// quenstral-usb-bridge: serves a Quenstral receiver attached by USB on the driver bridge, so the
// upgrade utility reaches it as it reaches the emulator. Bad options exit 2, other failures 1;
// SIGINT and SIGTERM unplug the device and exit 0.
#include <iostream>
#include <mutex>

#include "platform/os/stop_signal.h"
#include "platform/os/thread.h"
#include "tools/quenstral-usb-bridge/bridge_daemon.h"
#include "tools/quenstral-usb-bridge/bridge_options.h"
#include "tools/quenstral-usb-bridge/libusb_backend.h"

namespace {

constexpr const char* kProgram = "quenstral-usb-bridge: ";
constexpr uint32_t kSignalThreadStack = 64 * 1024;

void Say(const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cerr << kProgram << line << std::endl;
}

int Serve(const qx::usbbridge::BridgeOptions& options) {
    std::string error;
    qx::usbbridge::BridgeTrace trace;
    if (!options.traceFile.empty() && !trace.Open(options.traceFile, &error)) {
        Say(error);
        return 1;
    }
    std::unique_ptr<qx::usbbridge::LibusbBackend> backend =
        qx::usbbridge::LibusbBackend::Create(&error);
    if (!backend) {
        Say(error);
        return 1;
    }
    qx::usbbridge::BridgeDaemon daemon(backend.get(), options.daemon, &trace, Say);
    if (!daemon.Start(&error)) {
        Say(error);
        return 1;
    }
    qx::os::Thread signals = qx::os::Thread::Create(kSignalThreadStack, [&daemon] {
        qx::os::WaitForStopSignal();
        daemon.RequestStop();
        return 0;
    });
    if (!signals.IsValid()) {
        Say("cannot start the thread that waits for SIGINT and SIGTERM");
        return 1;
    }
    daemon.Run();
    signals.Wait(qx::os::kInfinite);
    return 0;
}

int Main(int argc, char** argv) {
    qx::usbbridge::BridgeOptions options;
    std::string message;
    switch (qx::usbbridge::ParseBridgeOptions(argc, argv, &options, &message)) {
        case qx::usbbridge::ParseOutcome::kHelp:
            std::cout << message;
            return 0;
        case qx::usbbridge::ParseOutcome::kError:
            Say(message);
            return 2;
        case qx::usbbridge::ParseOutcome::kRun:
            break;
    }
    return Serve(options);
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that only the waiting thread takes the stop signals.
    if (!qx::os::BlockStopSignals()) {
        Say("cannot block SIGINT and SIGTERM");
        return 1;
    }
    try {
        return Main(argc, argv);
    } catch (const std::exception& error) {
        Say(error.what());
        return 1;
    }
}
