// The bench's receivers: their names, their own files and faults, started all or none.
#include "emulator/emulator_bench.h"

#include <filesystem>

#include "emulator/device_state.h"

namespace qx::emu {

namespace {

// N when text is a number written without leading zeros.
std::optional<uint32_t> CountingNumber(const std::string& text) {
    // Nine digits at most keep the value within 32 bits. A leading zero is refused because the
    // number would be written back without it: "07" would come out as "7".
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0') ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(std::stoul(text));
}

}  // namespace

// QXUSB-5 with count 3 gives QXUSB-5, QXUSB-6 and QXUSB-7. QXUSB-07 has no counting number after
// its last dash, so the whole name is the base: QXUSB-07-0, QXUSB-07-1, QXUSB-07-2.
std::vector<std::string> BenchDeviceNames(const std::string& first, uint32_t count) {
    if (count == 1) {
        return {first};
    }
    std::string base = first;
    uint32_t start = 0;
    size_t dash = first.rfind('-');
    std::optional<uint32_t> number =
        dash == std::string::npos ? std::nullopt : CountingNumber(first.substr(dash + 1));
    if (number) {
        base = first.substr(0, dash);
        start = *number;
    }
    std::vector<std::string> names;
    for (uint32_t k = 0; k < count; ++k) {
        names.push_back(base + "-" + std::to_string(start + k));
    }
    return names;
}

std::string BenchTraceFile(const std::string& traceFile, const std::string& name) {
    std::filesystem::path path(traceFile);
    // A file without an extension gets the receiver's name at its end: "t" becomes "t.QXUSB-1".
    // The directory part stays.
    std::string file = path.stem().string() + "." + name + path.extension().string();
    return path.replace_filename(file).string();
}

std::string BenchStateDir(const std::string& stateDir, const std::string& name) {
    return (std::filesystem::path(stateDir) / name).string();
}

EmulatorBench::EmulatorBench(BenchOptions options) {
    if (options.count == 0 || options.count > kMaxBenchReceivers) {
        return;  // Start says so
    }
    // names_ is complete before the loop below, because OptionsOf looks at its size to tell a
    // single receiver from several.
    names_ = BenchDeviceNames(options.each.deviceName, options.count);
    // The receivers' own state directories are inside it: it is held to the same rules.
    if (names_.size() > 1) {
        sharedStateDir_ = options.each.stateDir;
    }
    for (const std::string& name : names_) {
        receivers_.push_back(std::make_unique<Emulator>(OptionsOf(options, name)));
    }
}

EmulatorBench::~EmulatorBench() {
    Stop();
}

EmulatorOptions EmulatorBench::OptionsOf(const BenchOptions& options, const std::string& name) {
    EmulatorOptions own = options.each;
    own.deviceName = name;
    auto faults = options.faultsOf.find(name);
    if (faults != options.faultsOf.end()) {
        // The receiver's own faults come after the shared ones.
        own.faults.insert(own.faults.end(), faults->second.begin(), faults->second.end());
    }
    // A single receiver keeps the trace file, state directory and log exactly as given.
    if (names_.size() == 1) {
        return own;
    }
    if (!own.traceFile.empty()) {
        own.traceFile = BenchTraceFile(own.traceFile, name);
    }
    if (!own.stateDir.empty()) {
        own.stateDir = BenchStateDir(own.stateDir, name);
    }
    if (own.log != nullptr) {
        // own.log is a bare pointer, so outputs_ must outlive the receivers: it is declared before
        // receivers_ and therefore destroyed after it. The unique_ptr keeps the object's address
        // fixed while the vector grows.
        outputs_.push_back(std::make_unique<PrefixedLines>(own.log, &outputMutex_, name + ": "));
        own.log = outputs_.back().get();
    }
    return own;
}

bool EmulatorBench::Start(std::string* error) {
    if (names_.empty()) {
        *error = "a bench has 1 to " + std::to_string(kMaxBenchReceivers) + " receivers";
        return false;
    }
    if (!sharedStateDir_.empty() && !PrepareStateDirectory(sharedStateDir_, error)) {
        return false;
    }
    for (size_t i = 0; i < receivers_.size(); ++i) {
        std::string why;
        if (receivers_[i]->Start(&why)) {
            continue;
        }
        *error = names_.size() == 1 ? why : names_[i] + ": " + why;
        // Stops the receivers already running; for this one and those after it Emulator::Stop
        // returns at once, as they are not started.
        Stop();
        return false;
    }
    return true;
}

void EmulatorBench::Stop() {
    for (std::unique_ptr<Emulator>& receiver : receivers_) {
        receiver->Stop();
    }
}

Emulator* EmulatorBench::ReceiverNamed(const std::string& name) {
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) {
            // names_ and receivers_ were filled in the same order, so one index serves both. The
            // bench keeps ownership.
            return receivers_[i].get();
        }
    }
    return nullptr;
}

}  // namespace qx::emu
