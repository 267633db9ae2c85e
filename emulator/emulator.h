// The receiver emulator: a receiver with its remote control served on the driver bridge.
// Tests start one in-process on a temporary bridge directory; the executable wraps it.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "emulator/fault.h"
#include "emulator/trace.h"
#include "emulator/version.h"

namespace qx::emu {

struct EmulatorOptions {
    // Bridge directory; empty means the default one (qx::os::bridge::DefaultBridgeDirectory).
    std::string bridgeDir;
    std::string deviceName = "QXUSB-0";
    Version receiver{1, 21, 0};
    // No value: the receiver reports no remote control (zeros in the version reply).
    std::optional<Version> remote = Version{1, 19, 7};
    // Time between the flash command and the flash reply.
    uint32_t programmingMs = 1500;
    // How long a restart keeps the device unplugged before it comes back.
    uint32_t restartMs = 1000;
    std::vector<Fault> faults;
    // One JSON object a line for every transfer; empty: no trace file (records are kept anyway).
    std::string traceFile;
    // Whether Trace() keeps every record. Off, nothing is kept, and without a trace file no
    // record is made at all (nor a digest of each transfer's bytes): for long runs.
    bool keepTrace = true;
    // Running versions and programmed images kept across runs; empty: nothing kept.
    std::string stateDir;
    // Unplugs this long after Start; 0: never.
    uint32_t unplugAfterMs = 0;
    // After an unplug by fault or by unplugAfterMs, plugs back in this long after; 0: stays out.
    uint32_t replugAfterMs = 0;
    // Where the emulator says what it does (plugged in, requests refused, LCD progress).
    std::ostream* log = nullptr;
};

// What the receiver holds for one programmed image type.
struct ProgrammedImage {
    uint32_t length = 0;
    std::string md5;                 // 32 lowercase hex digits
    std::optional<Version> version;  // from the image's "QXFW" header, when it has one
    bool operator==(const ProgrammedImage&) const = default;
};

struct EmulatorCounters {
    uint32_t opens = 0;
    uint32_t versionQueries = 0;
    uint32_t prepRequests = 0;
    uint32_t dataWrites = 0;
    uint64_t dataBytes = 0;
    uint32_t imagesVerified = 0;
    uint32_t imagesProgrammed = 0;
    uint32_t restarts = 0;
    uint32_t refusedRequests = 0;  // malformed, out of sequence, or over the receiver's bounds
    uint32_t faultsFired = 0;
    uint32_t unplugs = 0;
    uint32_t plugs = 0;
};

class Emulator {
  public:
    explicit Emulator(EmulatorOptions options);
    ~Emulator();
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    // Loads the state dir (if any), opens the trace file (if any) and plugs the device in.
    // False with *error set (one line) when any of that fails.
    bool Start(std::string* error);
    // Unplugs, stops every timer and thread, saves the state. Safe to call twice.
    void Stop();

    // The socket the device listens on while plugged in.
    std::string SocketPath() const;
    bool IsPlugged() const;
    // Pulls the cable: every connection closes, the socket goes away. Returns once done.
    void Unplug();
    bool Plug(std::string* error = nullptr);
    // Waits up to timeoutMs until the device is (or is not) plugged in.
    bool WaitPlugged(bool plugged, uint32_t timeoutMs) const;

    void AddFault(const Fault& fault);
    void ClearFaults();

    // The versions the version query reports now.
    Version ReceiverVersion() const;
    std::optional<Version> RemoteVersion() const;
    std::optional<Version> BootLoaderVersion() const;
    void SetReceiverVersion(Version version);
    void SetRemoteVersion(std::optional<Version> version);

    // Images programmed so far (kept in the state dir), by image type.
    std::map<uint32_t, ProgrammedImage> ProgrammedImages() const;
    EmulatorCounters Counters() const;

    std::vector<TraceRecord> Trace() const;
    void ClearTrace();

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qx::emu
