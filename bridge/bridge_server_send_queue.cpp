// A connection's send queue: direct sends while the peer keeps up, copies while it does not.
#include "bridge/bridge_server_send_queue.h"

#include <cstring>

namespace qx::os::bridge {

// Keeps messages in order for a slow peer: Send tries the channel directly only while nothing is
// queued, and Flush later sends from the front. kWouldBlock from Send means the message was copied
// and queued, so the caller must not send it again.
SendResult SendQueue::Send(ServerChannel& channel, const void* head, size_t headLength,
                           const void* body, size_t bodyLength) {
    if (messages_.empty()) {
        SendResult sent = channel.TrySend(head, headLength, body, bodyLength);
        if (sent != SendResult::kWouldBlock) {
            return sent;
        }
    }
    size_t length = headLength + bodyLength;
    // Filling the byte bound exactly is allowed: with 1048000 bytes queued, 576 more fit and 577
    // fail.
    if (bytes_ + length > kSendQueueBytes || messages_.size() >= kSendQueueMessages) {
        return SendResult::kFailed;
    }
    std::vector<uint8_t> message(length);
    std::memcpy(message.data(), head, headLength);
    if (bodyLength > 0) {
        std::memcpy(message.data() + headLength, body, bodyLength);
    }
    messages_.push_back(std::move(message));
    bytes_ += length;
    return SendResult::kWouldBlock;
}

SendResult SendQueue::Flush(ServerChannel& channel) {
    while (!messages_.empty()) {
        const std::vector<uint8_t>& message = messages_.front();
        SendResult sent = channel.TrySend(message.data(), message.size(), nullptr, 0);
        // The message stays at the front, so the next Flush starts with it again.
        if (sent != SendResult::kSent) {
            return sent;
        }
        bytes_ -= message.size();
        messages_.pop_front();
    }
    return SendResult::kSent;
}

void SendQueue::Clear() {
    messages_.clear();
    bytes_ = 0;
}

}  // namespace qx::os::bridge
