// A bridge server connection: tracking, completing and aborting its requests.
#include "bridge/bridge_server_connection.h"

#include <algorithm>

namespace qx::os::bridge {

namespace {

// Decides under one mutex who finishes a request: the device, a reset or the connection's end.
// Track files a shared state under the request's id, and whichever path first sets its done flag
// wins, while the others find it set or the entry gone. Outgoing messages all pass through
// SendLocked into the send queue, which the server's thread empties with Flush, and a failed send
// drops the peer. Only the kinds accepted by the helper below may return bytes.
bool CarriesBytes(uint16_t kind) {
    return kind == kRead || kind == kControl;
}

}  // namespace

ServerConnection::ServerConnection(uint64_t id, std::unique_ptr<ServerChannel> channel,
                                   ServerWake* wake)
    : channel_(std::move(channel)), wake_(wake) {
    handle_.connection = id;
}

void ServerConnection::SetOpened(const std::string& pipe, bool granted) {
    sawOpen_ = true;
    granted_ = granted;
    handle_.pipe = pipe;
}

bool ServerConnection::SendOpened(uint32_t status) {
    Header header{kOpened, kProtocolVersion, 0, status, 0};
    uint8_t head[kHeaderSize];
    EncodeHeader(header, head);
    std::lock_guard lock(mutex_);
    return SendLocked(head, nullptr, 0);
}

bool ServerConnection::SendUntracked(uint32_t id, uint32_t status) {
    std::lock_guard lock(mutex_);
    return SendCompleteLocked(id, status, 0, nullptr);
}

bool ServerConnection::IsPending(uint32_t id) {
    std::lock_guard lock(mutex_);
    return pending_.count(id) != 0;
}

BridgeRequest ServerConnection::Track(uint32_t id, uint16_t kind, uint32_t asked) {
    auto state = std::make_shared<BridgeRequest::State>();
    // Weak, so a request the device keeps for long does not keep a closed connection alive.
    state->connection = weak_from_this();
    state->handle = handle_;
    state->id = id;
    state->kind = kind;
    state->asked = asked;
    std::lock_guard lock(mutex_);
    // Expects an id that is not pending, since assigning over one would push the older request out
    // of the map.
    pending_[id] = state;
    return BridgeRequest(state);
}

bool ServerConnection::Complete(BridgeRequest::State* state, uint32_t status, uint32_t count,
                                const void* data) {
    std::lock_guard lock(mutex_);
    if (state->done) {
        return false;
    }
    state->done = true;
    pending_.erase(state->id);
    // A device that reports 600 bytes for a request of 512 is cut to 512, in the header and in the
    // body.
    count = std::min(count, state->asked);
    // Without data no body follows, so a READ must not announce a count. A WRITE keeps its count,
    // which tells how much was taken.
    if (CarriesBytes(state->kind) && data == nullptr) {
        count = 0;
    }
    return SendCompleteLocked(state->id, status, count, CarriesBytes(state->kind) ? data : nullptr);
}

std::vector<AbortedRequest> ServerConnection::AbortAllThenComplete(uint32_t id) {
    std::vector<AbortedRequest> aborted;
    std::lock_guard lock(mutex_);
    for (auto& [pendingId, state] : pending_) {
        // Set under the same lock as in Complete, so a device thread racing with the reset gets
        // false. A WRITE of 4096 bytes with progress 1000 is reported as 1000.
        state->done = true;
        // A READ or CONTROL cannot hand over bytes it never delivered, so it reports none.
        uint32_t moved =
            CarriesBytes(state->kind) ? 0 : std::min(state->progress.load(), state->asked);
        aborted.push_back({pendingId, state->kind, state->asked, moved});
        SendCompleteLocked(pendingId, kAborted, moved, nullptr);
    }
    pending_.clear();
    // Sent last and still under the lock, so no other completion can slip in between the aborted
    // requests and this one.
    SendCompleteLocked(id, kSuccess, 0, nullptr);
    return aborted;
}

void ServerConnection::Shutdown() {
    std::lock_guard lock(mutex_);
    for (auto& entry : pending_) {
        // The device may still hold copies of these requests; the flag makes their later Complete
        // calls return false.
        entry.second->done = true;
    }
    pending_.clear();
    queue_.Clear();
    channel_->Close();
}

bool ServerConnection::WantsToWrite() {
    std::lock_guard lock(mutex_);
    return channel_->IsOpen() && !dropped_ && !queue_.Empty();
}

void ServerConnection::Flush() {
    std::lock_guard lock(mutex_);
    if (channel_->IsOpen() && !dropped_ && queue_.Flush(*channel_) == SendResult::kFailed) {
        DropLocked();
    }
}

bool ServerConnection::SendLocked(const uint8_t* head, const void* body, size_t bodyLength) {
    if (!channel_->IsOpen() || dropped_) {
        return false;
    }
    // Read before Send changes the queue. Only the step from empty to waiting needs a signal, as
    // the server's thread already knows of a queue that had messages.
    bool waited = !queue_.Empty();
    SendResult sent = queue_.Send(*channel_, head, kHeaderSize, body, bodyLength);
    if (sent == SendResult::kFailed) {
        DropLocked();
        return false;
    }
    if (sent == SendResult::kWouldBlock && !waited) {
        wake_->Signal();
    }
    // A message that had to wait in the queue counts as sent.
    return true;
}

void ServerConnection::DropLocked() {
    dropped_ = true;
    queue_.Clear();
    // Shut down rather than closed, because this may run on a device's thread while the server's
    // thread is receiving from the channel without the mutex.
    channel_->Shutdown();
}

bool ServerConnection::SendCompleteLocked(uint32_t id, uint32_t status, uint32_t count,
                                          const void* data) {
    Header header{kComplete, kProtocolVersion, id, status, count};
    uint8_t head[kHeaderSize];
    EncodeHeader(header, head);
    return SendLocked(head, data, data != nullptr ? count : 0);
}

// The request's handle on its connection, shared by every copy of it.
uint32_t BridgeRequest::Id() const {
    // These getters need a valid request, but work after the connection has gone because the state
    // holds its own copy of the handle.
    return state_->id;
}
uint16_t BridgeRequest::Kind() const {
    return state_->kind;
}
const BridgeHandle& BridgeRequest::Handle() const {
    return state_->handle;
}
uint32_t BridgeRequest::Asked() const {
    return state_->asked;
}

bool BridgeRequest::Complete(uint32_t status, uint32_t count, const void* data) {
    if (!state_) {
        return false;
    }
    // The locked pointer keeps the connection alive through the call even if the server removes it
    // meanwhile.
    std::shared_ptr<ServerConnection> connection = state_->connection.lock();
    return connection && connection->Complete(state_.get(), status, count, data);
}

void BridgeRequest::SetProgress(uint32_t count) {
    if (state_) {
        // Atomic, so progress can be reported without the connection's mutex while an abort reads
        // it.
        state_->progress.store(count);
    }
}

}  // namespace qx::os::bridge
