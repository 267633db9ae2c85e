// Replies handed to reads in order, and the transfers the reply pipe holds.
#include "emulator/reply_queue.h"

#include "bridge/bridge_wire.h"

namespace qx::emu {

namespace {

namespace bridge = qx::os::bridge;

bool OnConnection(const bridge::BridgeRequest& request, uint64_t connection) {
    return request.Handle().connection == connection;
}

}  // namespace

void ReplyQueue::Push(std::vector<uint8_t> reply) {
    if (reply.empty()) {
        return;
    }
    replies_.push_back(std::move(reply));
    Deliver();
}

bool ReplyQueue::AddRead(bridge::BridgeRequest read) {
    // A read that a waiting reply answers at once is never held, so it always has room.
    if (replies_.empty() && !HasRoomForTransfers()) {
        sink_.Complete(read, bridge::kDeviceError, 0);
        return false;
    }
    reads_.push_back(std::move(read));
    Deliver();
    return true;
}

bool ReplyQueue::HoldWrite(bridge::BridgeRequest write) {
    if (!HasRoomForTransfers()) {
        sink_.Complete(write, bridge::kDeviceError, 0);
        return false;
    }
    heldWrites_.push_back(std::move(write));
    return true;
}

void ReplyQueue::DropReplies() {
    replies_.clear();
}

void ReplyQueue::AbortTransfers() {
    while (!reads_.empty()) {
        bridge::BridgeRequest read = reads_.front();
        reads_.pop_front();
        sink_.Complete(read, bridge::kAborted, 0);
    }
    for (bridge::BridgeRequest& write : heldWrites_) {
        sink_.Complete(write, bridge::kAborted, 0);
    }
    heldWrites_.clear();
}

void ReplyQueue::ForgetConnection(uint64_t connection) {
    auto of = [connection](const bridge::BridgeRequest& r) { return OnConnection(r, connection); };
    std::erase_if(reads_, of);
    std::erase_if(heldWrites_, of);
}

void ReplyQueue::ForgetTransfers() {
    reads_.clear();
    heldWrites_.clear();
}

bool ReplyQueue::HasRoomForTransfers() const {
    return reads_.size() + heldWrites_.size() < kMaxPendingTransfers;
}

// A read the server already completed (aborted, its connection gone) leaves the reply queued.
void ReplyQueue::Deliver() {
    while (!replies_.empty() && !reads_.empty()) {
        bridge::BridgeRequest read = reads_.front();
        reads_.pop_front();
        const std::vector<uint8_t>& reply = replies_.front();
        if (sink_.Complete(read, bridge::kSuccess, static_cast<uint32_t>(reply.size()),
                           reply.data())) {
            replies_.pop_front();
        }
    }
}

}  // namespace qx::emu
