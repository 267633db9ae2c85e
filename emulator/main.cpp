// quenstral-receiver-emulator: a Quenstral receiver with its remote control (or a bench of
// them), served on the driver bridge until SIGINT or SIGTERM unplugs it.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/emulator_bench.h"
#include "platform/os/stop_signal.h"

namespace {

// Turns the command line into bench options and serves the bench until a stop signal. main has
// CLI11 fill Arguments, ToOptions checks and converts them, and Serve runs the bench built from
// the result. The checking helpers report failure through their return value and an error string,
// and main adds the hint to see --help. The exit code is 2 for a bad command line, 1 when starting
// or serving fails, and 0 after a stop signal.
constexpr const char* kProgram = "quenstral-receiver-emulator";

// The options as typed, before they are checked.
struct Arguments {
    std::string receiver = "1.21.00";
    std::string remote = "1.19.07";
    uint32_t programmingMs = 1500;
    uint32_t restartMs = 1000;
    // Kept as text, because a NAME= prefix can be checked only once --device and --count are both
    // known.
    std::vector<std::string> faults;
    std::string traceFile;
    std::string stateDir;
    uint32_t unplugAfterMs = 0;
    uint32_t replugAfterMs = 0;
    std::string device = "QXUSB-0";
    uint32_t count = 1;
    std::string bridgeDir;
};

// The step words come from AllFaultSteps, so a step added to that list shows up in the help
// without a change here.
std::string FaultHelp() {
    std::string help = "inject a fault: [NAME=]STEP[#B][@N][:once|always], STEP one of";
    for (qx::emu::FaultStep step : qx::emu::AllFaultSteps()) {
        help += std::string(" ") + qx::emu::FaultStepName(step);
    }
    return help +
           "; @N picks the Nth data write of an image (data steps) or the Nth time "
           "the step is reached; #B the digest byte (0 to 15) verify-wrong-digest changes; "
           "once is the default; NAME= on that receiver alone, else on each";
}

// Binds each option to a field of a by reference, so a must outlive the parse. The defaults shown
// in the help are read from the fields here, so they must hold their initial values by now. A
// value outside a Range makes the parse throw, which main turns into exit code 2.
void AddOptions(CLI::App& app, Arguments& a) {
    app.add_option("--receiver-version", a.receiver, "version the receiver runs")
        ->capture_default_str();
    app.add_option("--remote-version", a.remote, "version the remote control runs, or none")
        ->capture_default_str();
    app.add_option("--programming-ms", a.programmingMs, "time from flash command to flash reply")
        ->check(CLI::Range(0u, 3600000u))
        ->capture_default_str();
    app.add_option("--restart-ms", a.restartMs, "how long a restart keeps the device unplugged")
        ->check(CLI::Range(0u, 600000u))
        ->capture_default_str();
    app.add_option("--fault", a.faults, FaultHelp());
    app.add_option("--trace", a.traceFile, "write one JSON line for every transfer to FILE");
    app.add_option("--state", a.stateDir, "keep running versions and programmed images in DIR");
    app.add_option("--unplug-after", a.unplugAfterMs, "unplug MS after start (0: never)")
        ->check(CLI::Range(0u, 86400000u));
    app.add_option("--replug-after", a.replugAfterMs,
                   "after an unplug by fault or --unplug-after, plug back in after MS (0: never)")
        ->check(CLI::Range(0u, 86400000u));
    app.add_option("--device", a.device, "device name (socket name); with --count, the first one")
        ->capture_default_str();
    app.add_option("--count", a.count,
                   "serve N receivers, named on from --device (QXUSB-0, QXUSB-1, ...)")
        ->check(CLI::Range(1u, qx::emu::kMaxBenchReceivers))
        ->capture_default_str();
    app.add_option("--bridge-dir", a.bridgeDir, "bridge directory (default: the user's)");
}

// One --fault: "STEP..." for every receiver, or "NAME=STEP..." for that one alone.
bool AddFault(const std::string& text, const std::vector<std::string>& names,
              qx::emu::BenchOptions* out, std::string* error) {
    // Without an equals sign find gives npos, and npos + 1 wraps to 0 in the ParseFault call, so
    // the whole text is the fault. QXUSB-1=data-short@3 splits into the name QXUSB-1 and the fault
    // data-short@3.
    size_t equals = text.find('=');
    std::string name = equals == std::string::npos ? "" : text.substr(0, equals);
    qx::emu::Fault fault;
    if (!qx::emu::ParseFault(text.substr(equals + 1), &fault, error)) {
        *error = "--fault: " + *error;
        return false;
    }
    // The name is also empty when the text starts with an equals sign, so =prep-short goes to
    // every receiver too.
    if (name.empty()) {
        out->each.faults.push_back(fault);
    } else if (std::find(names.begin(), names.end(), name) != names.end()) {
        out->faultsOf[name].push_back(fault);
    } else {
        *error = "--fault: no receiver " + name + " is served (" + names.front() +
                 (names.size() > 1 ? " to " + names.back() : "") + ")";
        return false;
    }
    return true;
}

// Works on a local bench and copies it to *out at the end, so a failure leaves *out as it was.
bool ToOptions(const Arguments& a, qx::emu::BenchOptions* out, std::string* error) {
    qx::emu::BenchOptions bench;
    qx::emu::EmulatorOptions& options = bench.each;
    if (!qx::emu::ParseVersion(a.receiver, &options.receiver, error)) {
        *error = "--receiver-version: " + *error;
        return false;
    }
    if (a.remote == "none") {
        // An empty optional stands for a receiver without a remote control. Otherwise emplace
        // below makes the Version that ParseVersion fills in.
        options.remote.reset();
    } else if (!qx::emu::ParseVersion(a.remote, &options.remote.emplace(), error)) {
        *error = "--remote-version: " + *error + " or none";
        return false;
    }
    std::vector<std::string> names = qx::emu::BenchDeviceNames(a.device, a.count);
    for (const std::string& text : a.faults) {
        if (!AddFault(text, names, &bench, error)) {
            return false;
        }
    }
    options.programmingMs = a.programmingMs;
    options.restartMs = a.restartMs;
    options.traceFile = a.traceFile;
    // The program never reads its records back: only the trace file keeps them.
    options.keepTrace = false;
    options.stateDir = a.stateDir;
    options.unplugAfterMs = a.unplugAfterMs;
    options.replugAfterMs = a.replugAfterMs;
    options.deviceName = a.device;
    options.bridgeDir = a.bridgeDir;
    options.log = &std::cout;
    bench.count = a.count;
    *out = bench;
    return true;
}

int Fail(const std::string& line, int code) {
    std::cerr << kProgram << ": " << line << std::endl;
    return code;
}

int Serve(qx::emu::BenchOptions options) {
    // Blocked before the emulator starts its threads, so only the wait below takes them.
    if (!qx::os::BlockStopSignals()) {
        return Fail("cannot block SIGINT and SIGTERM", 1);
    }
    qx::emu::EmulatorBench bench(std::move(options));
    std::string error;
    if (!bench.Start(&error)) {
        return Fail(error, 1);
    }
    qx::os::WaitForStopSignal();
    bench.Stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app(
        "A Quenstral receiver with its remote control, in software, on the driver "
        "bridge. Runs until SIGINT or SIGTERM.",
        kProgram);
    app.set_version_flag("-V,--version", std::string(kProgram) + " " + QX_VERSION);
    Arguments arguments;
    AddOptions(app, arguments);
    qx::emu::BenchOptions options;
    std::string error;
    // CLI11 reports help and version requests as exceptions derived from ParseError, so their
    // handlers must come first or they would end as errors with code 2. app.exit prints the text
    // asked for and returns 0.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return Fail(std::string(e.what()) + " (see --help)", 2);
    }
    if (!ToOptions(arguments, &options, &error)) {
        return Fail(error + " (see --help)", 2);
    }
    // An exception that got out of main would terminate the program; here it becomes one line on
    // standard error and code 1.
    try {
        return Serve(std::move(options));
    } catch (const std::exception& e) {
        return Fail(e.what(), 1);
    }
}
