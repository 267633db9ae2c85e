// The emulator's insides: the bridge device it serves, made of its receiver, its faults, its
// kept state, and four parts with their own data (the trace sink, the reply queue, the
// programmer and the plugging). Shared by the files that implement the Emulator.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridge_server.h"
#include "emulator/device_state.h"
#include "emulator/emulator.h"
#include "emulator/fault_plan.h"
#include "emulator/line_output.h"
#include "emulator/plugging.h"
#include "emulator/programmer.h"
#include "emulator/receiver.h"
#include "emulator/reply_queue.h"
#include "emulator/timer_queue.h"
#include "emulator/trace_sink.h"

namespace qx::emu {

namespace bridge = qx::os::bridge;

// Threads: the bridge server's thread makes the BridgeDevice calls; the timer thread runs
// programming steps, restarts and timed (re)plugs; Emulator's callers may be any thread.
// Locking: mutex_, the device lock, guards the receiver, the faults, the state, the counters,
// and the trace sink, reply queue and programmer; every BridgeDevice call and every
// programming step holds it. Lock order: mutex_, then any part's own lock (the trace log's,
// the line output's, the timer queue's, a bridge connection's). The server is never plugged,
// unplugged or stopped with mutex_ held (it waits for its thread, which may be waiting for mutex_).
class Emulator::Impl : public bridge::BridgeDevice {
  public:
    explicit Impl(EmulatorOptions options);

    // BridgeDevice: called on the server's thread; each takes mutex_.
    uint32_t Open(const bridge::BridgeHandle& handle, uint32_t access, uint32_t sharing) override;
    void OpenRefused(const bridge::BridgeHandle& handle, uint32_t status) override;
    void Close(const bridge::BridgeHandle& handle) override;
    // PIPE01's next write lands where the receiver keeps the image it receives.
    bridge::ReceiveArea WriteArea(const bridge::BridgeHandle& handle) override;
    void Write(bridge::BridgeRequest request, const uint8_t* data, size_t length) override;
    void Read(bridge::BridgeRequest request) override;
    void Control(bridge::BridgeRequest request, uint32_t code, const uint8_t* input,
                 size_t inputLength) override;
    void Cancelled(const bridge::BridgeHandle& handle, uint32_t code,
                   const std::vector<bridge::AbortedRequest>& aborted) override;

  private:
    friend class Emulator;

    // The request pipe, with mutex_ held.
    bool WriteFault(RequestKind kind, uint32_t dataWrite, bridge::BridgeRequest& request,
                    const uint8_t* data, size_t length);
    bool DataWriteFault(uint32_t dataWrite, bridge::BridgeRequest& request, const uint8_t* data,
                        size_t length);
    // True when a fault of step fires now (and says so).
    bool FaultFires(FaultStep step, uint32_t dataWrite = 0);
    void ApplyEffect(const WriteEffect& effect);
    void AnswerVersionQuery();
    void AnswerPrep(std::vector<uint8_t> reply);
    void AnswerVerify(std::vector<uint8_t> reply);
    void StartProgramming(const ImageToProgram& image);
    void ProgramStep(const ImageToProgram& image, uint32_t step);
    void FinishProgramming(const ImageToProgram& image);
    void ResetDevice();
    // Whatever the device was doing is dropped: the image, programming, queued replies.
    void DropSession();
    void Refuse(const std::string& what);
    // A request over one of the receiver's bounds: counted each time, said once until the
    // bound has room again (*said), so a host that never reads cannot flood the output.
    void RefuseOverBound(bool* said, const std::string& what);
    void SaveStateLocked();

    const EmulatorOptions options_;
    const std::string bridgeDir_;
    LineOutput output_;
    bridge::BridgeServer server_;
    TimerQueue timers_;

    mutable std::mutex mutex_;
    Receiver receiver_;
    FaultPlan faults_;
    DeviceState state_;
    EmulatorCounters counters_;  // but plugs and unplugs, which plugging_ counts
    bool saidRepliesFull_ = false;
    bool saidTransfersFull_ = false;
    // Set by Start, cleared by Stop; read by Plug and Unplug from any thread.
    std::atomic<bool> started_{false};
    TraceSink trace_;
    ReplyQueue replies_{&trace_};
    Programmer programmer_;
    Plugging plugging_;
};

}  // namespace qx::emu
