// A receiver emulator started in-process on a private temporary bridge directory, which the
// utility's device layer is pointed at; both go away with the object.
#pragma once
#include <memory>
#include <string>

#include "emulator/emulator.h"

namespace qx::bench {

class EmulatedReceiver {
  public:
    // Starts the emulator with options (its bridgeDir is replaced by the temporary one).
    explicit EmulatedReceiver(qx::emu::EmulatorOptions options);
    ~EmulatedReceiver();
    EmulatedReceiver(const EmulatedReceiver&) = delete;
    EmulatedReceiver& operator=(const EmulatedReceiver&) = delete;

    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }
    qx::emu::Emulator& Emulator() { return *emulator_; }

  private:
    std::string dir_;
    std::unique_ptr<qx::emu::Emulator> emulator_;
    std::string error_;
    bool ok_ = false;
};

// Emulator options for benchmarks: no programming delay, no trace records kept, and the
// emulator's log on stderr when QX_BENCH_LOG is set.
qx::emu::EmulatorOptions BenchEmulatorOptions();

}  // namespace qx::bench
