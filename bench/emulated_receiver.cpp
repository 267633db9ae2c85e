// The emulator of the benchmarks on its own temporary bridge directory.
#include "bench/emulated_receiver.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/os/bridge_dir.h"

namespace qx::bench {

EmulatedReceiver::EmulatedReceiver(qx::emu::EmulatorOptions options) {
    std::string pattern = (std::filesystem::temp_directory_path() / "qx-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        error_ = "cannot make a temporary bridge directory";
        return;
    }
    dir_ = pattern;
    chmod(dir_.c_str(), 0700);
    options.bridgeDir = dir_;
    emulator_ = std::make_unique<qx::emu::Emulator>(options);
    ok_ = emulator_->Start(&error_);
    qx::os::bridge::SetBridgeDirectory(dir_);
}

EmulatedReceiver::~EmulatedReceiver() {
    if (emulator_) {
        emulator_->Stop();
    }
    qx::os::bridge::SetBridgeDirectory("");
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

qx::emu::EmulatorOptions BenchEmulatorOptions() {
    qx::emu::EmulatorOptions options;
    options.programmingMs = 0;
    // Nothing reads the records back; a real run's emulator keeps none either.
    options.keepTrace = false;
    if (std::getenv("QX_BENCH_LOG") != nullptr) {
        options.log = &std::cerr;
    }
    return options;
}

}  // namespace qx::bench
