// Bulk transfers for bridge requests: start, completion, cancel and the wait for cancelled ones.
#include "tools/quenstral-usb-bridge/transfer_table.h"

#include <algorithm>
#include <chrono>

#include "bridge/bridge_wire.h"
#include "tools/quenstral-usb-bridge/usb_bridge_device.h"

namespace qx::usbbridge {

namespace wire = qx::os::bridge;

namespace {

// Carries each bridge request through one USB bulk transfer and answers it with the outcome. Start
// enters the request under a new tag and submits it; the backend's completion comes back to
// Finish, which removes the entry, traces it and completes the request. Cancel only asks the USB
// device to stop transfers, which still leave through Finish. One mutex guards the entries, the
// halted endpoints and the refusing flag, and is released before calls to the USB device or to
// complete a request.
constexpr size_t kTraceHeadBytes = 64;

}  // namespace

TransferTable::TransferTable(UsbDeviceHandle* usb, BridgeTrace* trace) : usb_(usb), trace_(trace) {}

void TransferTable::Start(os::bridge::BridgeRequest request, const UsbEndpointInfo& endpoint,
                          std::vector<uint8_t> data) {
    uint64_t tag = 0;
    bool halted = false;
    {
        std::lock_guard lock(mutex_);
        // Taking the mark out under the lock lets just one of several concurrent starts clear the
        // halt.
        halted = halted_.erase(endpoint.address) != 0;
        if (!refusing_) {
            tag = nextTag_++;
            // Entered before the submit, since the completion may arrive before SubmitBulk
            // returns.
            InFlight& transfer = inFlight_[tag];
            transfer.request = request;
            transfer.endpoint = endpoint.address;
            if (trace_ != nullptr && !endpoint.IsIn()) {
                // Copied now, because data is moved into the transfer below and is not there when
                // the trace is written.
                size_t head = std::min(data.size(), kTraceHeadBytes);
                transfer.head.assign(data.begin(), data.begin() + static_cast<ptrdiff_t>(head));
            }
        }
    }
    // Tags count from 1, so 0 means that the table was refusing.
    if (tag == 0) {
        request.Complete(wire::kNotConnected, 0);
        return;
    }
    // A stalled endpoint stays halted, failing every transfer, until the halt is cleared.
    if (halted) {
        usb_->ClearHalt(endpoint.address);
    }
    // A completion that comes after the table is gone has nobody left to tell.
    std::weak_ptr<TransferTable> table = weak_from_this();
    UsbResult started =
        usb_->SubmitBulk(endpoint.address, std::move(data), tag,
                         [table, tag](UsbResult result, uint32_t actual, const uint8_t* bytes) {
                             if (std::shared_ptr<TransferTable> self = table.lock()) {
                                 self->Finish(tag, result, actual, bytes);
                             }
                         });
    // A transfer that did not start gets no callback, so its entry is ended here.
    if (started != UsbResult::kCompleted) {
        Finish(tag, started, 0, nullptr);
    }
}

void TransferTable::Finish(uint64_t tag, UsbResult result, uint32_t actual, const uint8_t* data) {
    InFlight transfer;
    {
        std::lock_guard lock(mutex_);
        auto it = inFlight_.find(tag);
        // An entry is taken out once, so a tag that has already ended completes nothing twice.
        if (it == inFlight_.end()) {
            return;
        }
        transfer = std::move(it->second);
        inFlight_.erase(it);
        if (result == UsbResult::kStall) {
            halted_.insert(transfer.endpoint);
        }
        ended_.notify_all();
    }
    uint32_t status = BridgeStatus(result);
    TraceEnd(transfer, status, actual, data);
    // False when the server already completed it (a reset, a cancel or a closed connection).
    transfer.request.Complete(status, actual, data);
}

void TransferTable::TraceEnd(const InFlight& transfer, uint32_t status, uint32_t actual,
                             const uint8_t* data) const {
    if (trace_ == nullptr) {
        return;
    }
    // An IN transfer is traced from the received bytes. For an OUT transfer data is null, so the
    // head saved by Start is used.
    bool in = transfer.request.Kind() == wire::kRead;
    TraceEntry entry;
    entry.handle = transfer.request.Handle().pipe;
    entry.op = in ? "read" : "write";
    entry.endpoint = transfer.endpoint;
    entry.length = transfer.request.Asked();
    entry.count = actual;
    entry.status = status;
    entry.data = in ? data : transfer.head.data();
    // An OUT transfer that moved 512 bytes shows the 64 saved ones, one that moved 10 shows 10. An
    // IN transfer that never started has no data and shows none.
    entry.dataLength =
        in ? (data != nullptr ? actual : 0) : std::min<size_t>(actual, transfer.head.size());
    trace_->Add(entry);
}

bool TransferTable::Cancel(uint64_t connection, bool wait) {
    std::vector<uint64_t> tags;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [tag, transfer] : inFlight_) {
            if (connection == 0 || transfer.request.Handle().connection == connection) {
                tags.push_back(tag);
            }
        }
    }
    // Outside the lock: a backend may end the transfer while it is being cancelled.
    for (uint64_t tag : tags) {
        // A transfer that ended since its tag was collected is unknown to the device by now, and
        // the call is ignored.
        usb_->Cancel(tag);
    }
    if (!wait) {
        return true;
    }
    std::unique_lock lock(mutex_);
    // Waits for the collected tags only, so transfers started in the meantime do not prolong it.
    return ended_.wait_for(lock, std::chrono::milliseconds(kCancelWaitMs), [&] {
        return std::none_of(tags.begin(), tags.end(),
                            [&](uint64_t tag) { return inFlight_.count(tag) != 0; });
    });
}

// Nothing resets the flag, so refusal is final. Transfers already entered go on until they end or
// are cancelled.
void TransferTable::Refuse() {
    std::lock_guard lock(mutex_);
    refusing_ = true;
}

}  // namespace qx::usbbridge
