// The emulator as a bridge device: opens and closes, reads on the reply pipe, device
// controls, resets and cancels, each traced.
#include <algorithm>

#include "bridge/bridge_wire.h"
#include "emulator/emulator_impl.h"
#include "emulator/md5.h"
#include "platform/os/time.h"

namespace qx::emu {

namespace {

using bridge::BridgeRequest;

constexpr uint32_t kInfoSize = 256;

std::string CodeText(uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%06X", code);
    return text;
}

// The answer to 0x220004: a nine-byte record the receiver describes itself with, then its name.
std::vector<uint8_t> DeviceInfo(const DeviceState& state) {
    std::vector<uint8_t> info(kInfoSize, 0);
    info[0] = 9;  // record length
    info[1] = 1;  // record type: receiver
    info[2] = 2;  // pipes: PIPE00 (replies) and PIPE01 (requests)
    info[3] = state.remote ? 1 : 0;
    info[4] = static_cast<uint8_t>(state.receiver.major);
    info[5] = static_cast<uint8_t>(state.receiver.minor);
    info[6] = static_cast<uint8_t>(state.receiver.build);
    info[7] = bridge::kProtocolVersion;
    const char name[] = "Quenstral receiver (emulated)";
    std::copy(name, name + sizeof(name) - 1, info.begin() + 16);
    return info;
}

}  // namespace

void Emulator::Impl::Refuse(const std::string& what) {
    ++counters_.refusedRequests;
    output_.Say("refused " + what);
}

void Emulator::Impl::RefuseOverBound(bool* said, const std::string& what) {
    ++counters_.refusedRequests;
    if (!*said) {
        output_.Say("refused " + what + " (said once until there is room again)");
    }
    *said = true;
}

bool Emulator::Impl::FaultFires(FaultStep step, uint32_t dataWrite) {
    if (!faults_.Fires(step, dataWrite)) {
        return false;
    }
    ++counters_.faultsFired;
    output_.Say(std::string("fault ") + FaultStepName(step) +
                (dataWrite != 0 ? " at data write " + std::to_string(dataWrite) : ""));
    return true;
}

uint32_t Emulator::Impl::Open(const bridge::BridgeHandle& handle, uint32_t, uint32_t) {
    std::lock_guard lock(mutex_);
    uint32_t status = bridge::kSuccess;
    if (handle.pipe == "PIPE00" && FaultFires(FaultStep::kOpenPipe00)) {
        status = bridge::kDeviceError;
    } else if (handle.pipe == "PIPE01" && FaultFires(FaultStep::kOpenPipe01)) {
        status = bridge::kDeviceError;
    } else if (!handle.IsControl() && handle.pipe != "PIPE00" && handle.pipe != "PIPE01") {
        status = bridge::kNotFound;
    }
    counters_.opens += status == bridge::kSuccess ? 1 : 0;
    trace_.Event(HandleName(handle), "open", std::nullopt, status);
    return status;
}

void Emulator::Impl::OpenRefused(const bridge::BridgeHandle& handle, uint32_t status) {
    std::lock_guard lock(mutex_);
    trace_.Event(HandleName(handle), "open", std::nullopt, status);
}

void Emulator::Impl::Close(const bridge::BridgeHandle& handle) {
    std::lock_guard lock(mutex_);
    trace_.Event(HandleName(handle), "close");
    replies_.ForgetConnection(handle.connection);
    Receiver::Phase phase = receiver_.CurrentPhase();
    bool midImage = phase == Receiver::Phase::kPrepared || phase == Receiver::Phase::kReceiving ||
                    phase == Receiver::Phase::kVerified;
    if (midImage && (handle.IsControl() || handle.pipe == "PIPE01")) {
        // The host is gone: nothing will finish this image.
        receiver_.Abandon();
        output_.Say("host closed " + HandleName(handle) + ": the unfinished image is dropped");
    }
}

void Emulator::Impl::Read(BridgeRequest request) {
    std::lock_guard lock(mutex_);
    if (request.Handle().pipe != "PIPE00") {
        trace_.Complete(request, bridge::kNotSupported, 0);
        Refuse("read on " + HandleName(request.Handle()) + ": only PIPE00 gives replies");
        return;
    }
    if (!replies_.AddRead(request)) {
        RefuseOverBound(
            &saidTransfersFull_,
            "read on PIPE00: " + std::to_string(kMaxPendingTransfers) + " transfers already wait");
        return;
    }
    saidTransfersFull_ = false;
}

void Emulator::Impl::Control(BridgeRequest request, uint32_t code, const uint8_t*, size_t) {
    std::lock_guard lock(mutex_);
    bool onControl = request.Handle().IsControl();
    if (onControl && code == bridge::kControlQueryInfo) {
        if (FaultFires(FaultStep::kProbeFail)) {
            trace_.Complete(request, bridge::kDeviceError, 0, nullptr, code);
            return;
        }
        std::vector<uint8_t> info = DeviceInfo(state_);
        trace_.Complete(request, bridge::kSuccess, kInfoSize, info.data(), code);
    } else if (onControl && code == bridge::kControlResetDevice) {
        ResetDevice();
        trace_.Complete(request, bridge::kSuccess, 0, nullptr, code);
    } else {
        trace_.Complete(request, bridge::kNotSupported, 0, nullptr, code);
        Refuse("control code " + CodeText(code) + " on " + HandleName(request.Handle()));
    }
}

// The device reset: whatever was under way is dropped and every held transfer is aborted.
void Emulator::Impl::ResetDevice() {
    output_.Say("device reset");
    DropSession();
    replies_.AbortTransfers();
}

void Emulator::Impl::DropSession() {
    receiver_.Abandon();
    replies_.DropReplies();
    programmer_.Stop();
}

void Emulator::Impl::Cancelled(const bridge::BridgeHandle& handle, uint32_t code,
                               const std::vector<bridge::AbortedRequest>& aborted) {
    std::lock_guard lock(mutex_);
    for (const bridge::AbortedRequest& request : aborted) {
        trace_.Aborted(handle, request);
    }
    replies_.ForgetConnection(handle.connection);
    std::optional<uint32_t> traced = code != 0 ? std::optional<uint32_t>(code) : std::nullopt;
    trace_.Event(HandleName(handle), code != 0 ? "reset" : "cancel", traced, bridge::kSuccess);
}

}  // namespace qx::emu
