// The emulator's trace sink: completes the host's transfers and records each one, with every
// open, close, reset and cancel, in the order the device did them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/trace.h"
#include "bridge/bridge_server.h"

namespace qx::emu {

// Invariants: a record reaches the log only once all records made before it have, so the log
// holds them in the order they were made; a data write's record waits for its digest (taken
// off the path of the next write) but never past the next record of another kind, nor past
// Flush.
//
// Locking: not locked itself. Every call except Log() is made with the emulator's device lock
// held (Emulator::Impl::mutex_), which is what orders the records; the TraceLog has its own
// lock, so Log().Records() may be read from any thread. Threads: the bridge server's (device
// calls), the timer thread (replies that programming makes) and Emulator::Stop's caller.
class TraceSink {
  public:
    // Opens the trace file (if any); times in records count from here.
    bool Open(const std::string& traceFile, bool keepRecords, std::string* error);

    // Completes request and records it. data: the bytes moved (a write's body, a read's or a
    // control's output). deferDigest: the record's digest is taken later (data writes).
    // False when the request had already completed (the server aborted it, or its connection
    // went away); nothing is recorded then.
    bool Complete(qx::os::bridge::BridgeRequest& request, uint32_t status, uint32_t count,
                  const uint8_t* data = nullptr, std::optional<uint32_t> code = std::nullopt,
                  bool deferDigest = false);
    // An open, a close, a reset or a cancel.
    void Event(const std::string& handle, const std::string& op,
               std::optional<uint32_t> code = std::nullopt,
               std::optional<uint32_t> status = std::nullopt);
    // A transfer that the server aborted (995) for a pipe reset or a cancel on handle.
    void Aborted(const qx::os::bridge::BridgeHandle& handle,
                 const qx::os::bridge::AbortedRequest& request);
    // Writes the records still waiting for their digest.
    void Flush();

    TraceLog& Log() { return log_; }
    const TraceLog& Log() const { return log_; }

  private:
    TraceRecord NewRecord(const std::string& handle, const std::string& op) const;
    void Add(const TraceRecord& record);

    TraceLog log_;
    uint32_t startTick_ = 0;
    // Data write records waiting for their digest, with the bytes moved.
    std::vector<std::pair<TraceRecord, std::vector<uint8_t>>> deferred_;
};

// Handle names as the trace writes them: "control", or the pipe's name.
std::string HandleName(const qx::os::bridge::BridgeHandle& handle);

}  // namespace qx::emu
