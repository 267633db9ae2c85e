// The bridge client's protocol side: the open handshake, requests, the checked delivery of
// completions, cancels and device controls, over whichever channel the backend gives it.
#include "platform/os/shared/bridge_connection.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace qx::os::bridge {

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point DeadlineAfter(uint32_t timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// Milliseconds left until deadline, rounded up so that a wait never wakes just before it.
uint32_t RemainingMs(Clock::time_point deadline) {
    // Rounding up turns 0.3 ms into 1, while a passed deadline gives 0. The upper clamp keeps a
    // finite wait from ever equalling kInfinite.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<uint32_t>(std::clamp<long long>(left, 0, 1 << 30));
}

thread_local DeviceFailureReason tLastFailure;

// Records why a device control failed, and gives false.
bool ControlFailed(const DeviceFailureReason& reason) {
    SetLastDeviceFailure(reason);
    return false;
}

}  // namespace

void SetLastDeviceFailure(const DeviceFailureReason& reason) {
    tLastFailure = reason;
}

// The default joins the two calls and keeps their failures apart: a failed wait gives kWaitFailed
// (-2), whereas Receive's -1 means the channel ended.
long Channel::ReceiveWithin(uint32_t timeoutMs, const uint8_t** data, bool* malformed) {
    int ready = WaitReadable(timeoutMs);
    if (ready <= 0) {
        return ready < 0 ? kWaitFailed : 0;
    }
    return Receive(data, malformed);
}

Connection::Connection(std::unique_ptr<Channel> channel, uint32_t flags)
    : channel_(std::move(channel)), flags_(flags) {}

Connection::~Connection() {
    End();
}

// Records the outcome on success too, as kNone, so a reason left by an earlier open on this thread
// does not linger.
bool Connection::Handshake(const DevicePath& path, uint32_t access, uint32_t sharing) {
    Header open{kOpen, kProtocolVersion, 0, access, sharing};
    DeviceFailureReason refused;
    if (!Send(open, path.pipe.data(), static_cast<uint32_t>(path.pipe.size()))) {
        // Send clears alive_ when the channel has ended; only a failure that leaves the connection
        // alive is explained by errno.
        refused = alive_ ? DeviceFailureReason{DeviceFailure::kSystemError, 0, errno}
                         : DeviceFailureReason{DeviceFailure::kClosed};
    } else {
        refused = AwaitOpened();
    }
    SetLastDeviceFailure(refused);
    return refused.failure == DeviceFailure::kNone;
}

DeviceFailureReason Connection::AwaitOpened() {
    // A signal may end a wait early: the answer is still awaited until the deadline.
    Clock::time_point deadline = DeadlineAfter(kAnswerTimeoutMs);
    int ready = 0;
    while (ready == 0 && Clock::now() < deadline) {
        ready = channel_->WaitReadable(RemainingMs(deadline));
    }
    if (ready != 1) {
        return ready < 0 ? DeviceFailureReason{DeviceFailure::kSystemError, 0, errno}
                         : DeviceFailureReason{DeviceFailure::kNoAnswer};
    }
    const uint8_t* data = nullptr;
    bool malformed = false;
    long n = channel_->Receive(&data, &malformed);
    if (n <= 0) {
        return {malformed ? DeviceFailure::kMalformedAnswer : DeviceFailure::kClosed};
    }
    Message reply;
    // OPENED must echo id 0, the id OPEN was sent with; requests number from 1, so the two never
    // mix. The status is looked at only after these checks, so a malformed answer is not reported
    // as a refusal.
    if (ParseMessage(data, static_cast<size_t>(n), &reply) != ParseResult::kOk ||
        reply.header.kind != kOpened || reply.header.version != kProtocolVersion ||
        reply.header.id != 0 || reply.bodyLength != 0) {
        return {DeviceFailure::kMalformedAnswer};
    }
    if (reply.header.a != kSuccess) {
        return {DeviceFailure::kRefused, reply.header.a};
    }
    return {};
}

bool Connection::Send(const Header& header, const void* body, uint32_t bodyLength) {
    uint8_t encoded[kHeaderSize];
    EncodeHeader(header, encoded);
    Channel::SendResult sent = channel_->Send(encoded, body, bodyLength);
    if (sent == Channel::SendResult::kEnded) {
        End();
    }
    return sent == Channel::SendResult::kSent;
}

bool Connection::Start(uint16_t kind, uint32_t a, uint32_t b, const void* body, uint32_t bodyLength,
                       void* into, uint32_t limit, RequestRecord& record) {
    if (!alive_ || record.started) {
        return false;
    }
    // Ids run from 1 and skip 0 when the 32-bit counter wraps, because Deliver rejects a
    // completion with id 0.
    uint32_t id = nextId_++;
    if (nextId_ == 0) {
        nextId_ = 1;
    }
    if (!Send(Header{kind, kProtocolVersion, id, a, b}, body, bodyLength)) {
        return false;
    }
    // Registered only after the send succeeded, so a refused request leaves the record untouched
    // and nothing pending. The same thread receives later, so the completion cannot be taken
    // before this entry exists. The record's address is kept: it must stay in place until
    // completed or detached.
    pending_.push_back(PendingRequest{id, kind, limit, into, &record});
    record.connection = this;
    record.id = id;
    record.started = true;
    return true;
}

// Completions of other requests may arrive first and are delivered to their own records while this
// one waits. If the connection ends meanwhile, End completes a pending record, so the result is
// kSignalled with status kNotConnected; kFailed on a dead connection is for a record that was not
// pending.
WaitResult Connection::WaitFor(const RequestRecord& record, uint32_t timeoutMs) {
    Clock::time_point deadline = DeadlineAfter(timeoutMs == kInfinite ? 0 : timeoutMs);
    while (!record.complete) {
        if (!alive_) {
            return WaitResult::kFailed;
        }
        uint32_t wait = timeoutMs == kInfinite ? kInfinite : RemainingMs(deadline);
        // One call waits for the completion and takes it.
        const uint8_t* data = nullptr;
        bool malformed = false;
        long n = channel_->ReceiveWithin(wait, &data, &malformed);
        if (n == Channel::kWaitFailed) {
            return WaitResult::kFailed;
        }
        if (n != 0) {
            // Nothing came, but a signal may have cut the wait short, so only a wait of 0 counts
            // as timed out. A timeoutMs of 0 thus still polls the channel once.
            HandleCompletion(data, n, malformed);
        } else if (wait == 0) {
            return WaitResult::kTimedOut;
        }
    }
    return WaitResult::kSignalled;
}

// A completion that fails a check ends the connection (its pending requests fail with 1167).
void Connection::HandleCompletion(const uint8_t* data, long n, bool malformed) {
    Message message;
    if (n < 0 || ParseMessage(data, static_cast<size_t>(n), &message) != ParseResult::kOk ||
        !Deliver(message)) {
        // A plain close (n below 0, not malformed) leaves this false, which lets EndedControl tell
        // kClosed from kMalformedAnswer.
        badMessage_ = n > 0 || malformed;
        End();
    }
}

bool Connection::Deliver(const Message& message) {
    const Header& header = message.header;
    auto found = std::find_if(pending_.begin(), pending_.end(),
                              [&](const PendingRequest& p) { return p.id == header.id; });
    if (header.kind != kComplete || header.version != kProtocolVersion || header.id == 0 ||
        found == pending_.end()) {
        return false;
    }
    // Copied because the erase below invalidates found.
    PendingRequest request = *found;
    bool carriesBytes = request.kind == kRead || request.kind == kControl;
    size_t expectedBody = carriesBytes ? header.b : 0;
    // A control with limit 64 may answer b = 16 with a 16-byte body; b = 65 is refused before
    // anything is copied, so into cannot be overrun. A cancel is registered with limit 0, so its
    // count is exempt.
    bool countOk = request.kind == kCancel || header.b <= request.limit;
    if (message.bodyLength != expectedBody || !countOk) {
        return false;
    }
    // Once erased, the id is unknown, and a second completion for it ends the connection.
    pending_.erase(found);
    if (request.record != nullptr) {
        if (request.into != nullptr && message.bodyLength > 0) {
            std::memcpy(request.into, message.body, message.bodyLength);
        }
        Complete(request.record, header.a, header.b);
    }
    return true;
}

void Connection::Complete(RequestRecord* record, uint32_t status, uint32_t count) {
    record->connection = nullptr;
    record->complete = true;
    record->status = status;
    record->count = count;
}

// The record is local, so it must not stay pending on return: either its completion was delivered,
// or End clears the list. False can also mean the cancel was answered with another status, with
// the connection still alive.
bool Connection::CancelAll() {
    RequestRecord cancel;
    if (!Start(kCancel, 0, 0, nullptr, 0, nullptr, 0, cancel) ||
        WaitFor(cancel, kAnswerTimeoutMs) != WaitResult::kSignalled) {
        End();
        return false;
    }
    return cancel.status == kSuccess;
}

bool Connection::Control(uint32_t code, const void* in, uint32_t inLength, void* out,
                         uint32_t outLength, uint32_t* returned) {
    RequestRecord control;
    if (!Start(kControl, code, outLength, in, inLength, out, outLength, control)) {
        return ControlFailed(alive_ ? DeviceFailureReason{DeviceFailure::kSystemError, 0, errno}
                                    : EndedControl());
    }
    bool pipeReset = code == kControlResetPipe;
    if (WaitFor(control, pipeReset ? kAnswerTimeoutMs : kControlTimeoutMs) !=
        WaitResult::kSignalled) {
        // Taken before the cancel, which may end the connection and would turn kNoAnswer into
        // kClosed.
        DeviceFailureReason why = EndedControl();
        // Nothing may reach out after the return: cancel, or end the connection.
        if (pipeReset || !CancelAll()) {
            End();
        }
        // control is about to go out of scope; if its request is still pending after a confirmed
        // cancel, the entry must stop pointing at it and at out.
        Detach(&control);
        return ControlFailed(why);
    }
    if (returned != nullptr) {
        *returned = control.count;
    }
    // A connection that ended completed the control with 1167 itself.
    if (control.status == kNotConnected && !alive_) {
        return ControlFailed(EndedControl());
    }
    // kNotConnected on a live connection is the server's own status and is reported here as a
    // refusal.
    if (control.status != kSuccess) {
        return ControlFailed({DeviceFailure::kRefused, control.status});
    }
    SetLastDeviceFailure({});
    return true;
}

DeviceFailureReason Connection::EndedControl() const {
    if (alive_) {
        return {DeviceFailure::kNoAnswer};
    }
    return {badMessage_ ? DeviceFailure::kMalformedAnswer : DeviceFailure::kClosed};
}

// The entry stays in pending_ with null pointers. Erasing it would make the late completion's id
// unknown to Deliver, which would end the connection.
void Connection::Detach(RequestRecord* record) {
    for (PendingRequest& request : pending_) {
        if (request.record == record) {
            request.record = nullptr;
            request.into = nullptr;
        }
    }
    record->connection = nullptr;
}

// The channel stays allocated until destruction, so that the handle's value stays unique.
void Connection::End() {
    if (alive_) {
        channel_->Shutdown();
    }
    alive_ = false;
    for (PendingRequest& request : pending_) {
        if (request.record != nullptr) {
            Complete(request.record, kNotConnected, 0);
        }
    }
    pending_.clear();
}

}  // namespace qx::os::bridge

namespace qx::os {

// Returns the calling thread's own reason; a later Handshake or Control on the same thread
// overwrites it, even when it succeeds.
DeviceFailureReason LastDeviceFailure() {
    return bridge::tLastFailure;
}

}  // namespace qx::os
