// The emulator's insides: the bridge device it serves, its receiver, faults, replies, timers,
// trace and kept state. Shared by the files that implement the Emulator.
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridge_server.h"
#include "emulator/device_state.h"
#include "emulator/emulator.h"
#include "emulator/fault_plan.h"
#include "emulator/receiver.h"
#include "emulator/timer_queue.h"
#include "emulator/trace.h"

namespace qx::emu {

namespace bridge = qx::os::bridge;

struct Emulator::Impl : public bridge::BridgeDevice {
    explicit Impl(EmulatorOptions options);

    // BridgeDevice: called on the server's thread.
    uint32_t Open(const bridge::BridgeHandle& handle, uint32_t access, uint32_t sharing) override;
    void OpenRefused(const bridge::BridgeHandle& handle, uint32_t status) override;
    void Close(const bridge::BridgeHandle& handle) override;
    void Write(bridge::BridgeRequest request, const uint8_t* data, size_t length) override;
    void Read(bridge::BridgeRequest request) override;
    void Control(bridge::BridgeRequest request, uint32_t code, const uint8_t* input,
                 size_t inputLength) override;
    void Cancelled(const bridge::BridgeHandle& handle, uint32_t code,
                   const std::vector<bridge::AbortedRequest>& aborted) override;

    // The request pipe, with the lock held.
    void WriteRequest(bridge::BridgeRequest& request, const uint8_t* data, size_t length);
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
    void ProgramStep(uint64_t session, const ImageToProgram& image, uint32_t step);
    void FinishProgramming(const ImageToProgram& image);
    void QueueReply(std::vector<uint8_t> reply);
    void DeliverReplies();
    void ResetDevice();
    void DropSession();

    // Completing requests and tracing them, with the lock held. A data write's digest is
    // taken later (deferDigest), off the path of the next write.
    bool Finish(bridge::BridgeRequest& request, uint32_t status, uint32_t count,
                const uint8_t* data = nullptr, std::optional<uint32_t> code = std::nullopt,
                bool deferDigest = false);
    void AddTrace(const TraceRecord& record);
    void FlushDeferredTrace();
    void TraceEvent(const std::string& handle, const std::string& op,
                    std::optional<uint32_t> code = std::nullopt,
                    std::optional<uint32_t> status = std::nullopt);
    void Say(const std::string& line);
    void Refuse(const std::string& what);
    void SaveStateLocked();

    // Plugging, from any thread but the server's, without the lock held.
    bool DoPlug(std::string* error);
    void DoUnplug(const char* why);
    void UnplugFromServerThread(const char* why);
    void ScheduleReplug();
    void Restart();

    EmulatorOptions options;
    std::string bridgeDir;
    bridge::BridgeServer server;
    TimerQueue timers;
    TraceLog trace;
    uint32_t startTick = 0;

    mutable std::mutex mutex;  // everything below
    std::mutex logMutex;
    Receiver receiver;
    FaultPlan faults;
    DeviceState state;
    EmulatorCounters counters;
    std::deque<std::vector<uint8_t>> replies;
    std::deque<bridge::BridgeRequest> pendingReads;
    std::vector<bridge::BridgeRequest> heldWrites;
    // Data write records waiting for their digest, with the bytes moved; they go into the
    // trace, in order, before any later record.
    std::vector<std::pair<TraceRecord, std::vector<uint8_t>>> deferredTrace;
    // Bumped whenever the device loses what it was doing, so late timer steps know to stop.
    uint64_t session = 1;
    bool started = false;
};

// Handle names as the trace writes them.
std::string HandleName(const bridge::BridgeHandle& handle);

}  // namespace qx::emu
