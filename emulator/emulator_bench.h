// A bench of receivers served from one process: each an Emulator of its own, with its own
// state, faults, trace and output lines, so many receivers can be tried without a process each.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/prefixed_lines.h"

namespace qx::emu {

inline constexpr uint32_t kMaxBenchReceivers = 64;

struct BenchOptions {
    // What every receiver takes; deviceName names the first one. With more than one receiver,
    // traceFile and stateDir are the bases of each one's own (below), and log gets every
    // receiver's lines, each starting "NAME: ".
    EmulatorOptions each;
    uint32_t count = 1;  // 1 to kMaxBenchReceivers
    // Faults for one receiver alone, by its name, beside each.faults.
    std::map<std::string, std::vector<Fault>> faultsOf;
};

// The names of count receivers from first: BASE-K for K counting up from N when first is
// BASE-N (N a number written without leading zeros), else first-0, first-1, ... One receiver
// keeps first as it is.
std::vector<std::string> BenchDeviceNames(const std::string& first, uint32_t count);
// A receiver's own trace file: name put before the file's extension ("t.jsonl": "t.NAME.jsonl").
std::string BenchTraceFile(const std::string& traceFile, const std::string& name);
// A receiver's own state directory: DIR/NAME.
std::string BenchStateDir(const std::string& stateDir, const std::string& name);

// Threads: Start and Stop from one thread at a time; the receivers' own calls as Emulator's.
class EmulatorBench {
  public:
    explicit EmulatorBench(BenchOptions options);
    ~EmulatorBench();
    EmulatorBench(const EmulatorBench&) = delete;
    EmulatorBench& operator=(const EmulatorBench&) = delete;

    // Starts every receiver, or none: when one cannot start, those started are stopped again
    // and *error (one line) names the receiver.
    bool Start(std::string* error);
    void Stop();

    const std::vector<std::string>& Names() const { return names_; }
    // The receiver of that name; null when the bench has none.
    Emulator* ReceiverNamed(const std::string& name);

  private:
    EmulatorOptions OptionsOf(const BenchOptions& options, const std::string& name);

    std::vector<std::string> names_;  // empty when the count is out of range
    std::string sharedStateDir_;      // the directory of the receivers' own, if any
    std::mutex outputMutex_;          // one line at a time on the shared log
    std::vector<std::unique_ptr<PrefixedLines>> outputs_;
    std::vector<std::unique_ptr<Emulator>> receivers_;
};

}  // namespace qx::emu
