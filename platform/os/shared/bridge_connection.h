// The client side of the driver bridge that both backends share: one connection per open
// device path over a channel that carries whole messages (a socket on Linux, a named pipe on
// Windows), the open handshake, the requests pending on it and the checks every completion must
// pass. It makes no system call itself; its channel does.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "bridge/bridge_wire.h"
#include "platform/os/device_io.h"

namespace qx::os::bridge {

class Connection;

// Records why the calling thread's open or device control failed (LastDeviceFailure).
void SetLastDeviceFailure(const DeviceFailureReason& reason);

// How long the client waits for OPENED, and for a pipe reset's or a cancel's completion.
inline constexpr uint32_t kAnswerTimeoutMs = 2000;
// How long a device control waits for its completion.
inline constexpr uint32_t kControlTimeoutMs = 10000;

// What one request's completion leaves in the record of its transfer. The connection fills it
// in once.
struct RequestRecord {
    Connection* connection = nullptr;  // set while the request is pending
    uint32_t id = 0;
    bool started = false;
    bool complete = false;
    uint32_t status = 0;
    uint32_t count = 0;
};

// A request sent and not yet completed. record is null once the record was destroyed: the
// completion is then checked and consumed, and nothing is written anywhere.
struct PendingRequest {
    uint32_t id = 0;
    uint16_t kind = 0;
    uint32_t limit = 0;    // largest count the completion may carry
    void* into = nullptr;  // where a READ's or CONTROL's bytes go
    RequestRecord* record = nullptr;
};

// What carries one connection's messages, each whole, in both directions.
class Channel {
  public:
    virtual ~Channel() = default;

    enum class SendResult { kSent, kFailed, kEnded };
    // Sends one message: the 16-byte header, then the body.
    virtual SendResult Send(const uint8_t* header, const void* body, uint32_t bodyLength) = 0;
    // Waits up to timeoutMs (kInfinite: no limit) for a message: 1 one is there (or the channel
    // ended, which Receive then tells), 0 none came in time or a signal cut the wait short,
    // -1 the wait itself failed.
    virtual int WaitReadable(uint32_t timeoutMs) = 0;
    // Takes one message: its length, with *data pointing at it until the next call; 0 when none
    // is there after all; -1 when the channel ended (closed by the peer, failed, or a message
    // too long or empty). *malformed (when given) tells a message that broke the protocol
    // from the other ends.
    virtual long Receive(const uint8_t** data, bool* malformed = nullptr) = 0;
    // Waits up to timeoutMs (kInfinite: no limit) for a message and takes it, as WaitReadable
    // and then Receive do: its length, 0 when none came in time, -1 when the channel ended,
    // kWaitFailed when the wait itself failed. A channel may do both in one call.
    static constexpr long kWaitFailed = -2;
    virtual long ReceiveWithin(uint32_t timeoutMs, const uint8_t** data, bool* malformed);
    // Ends the connection at once in both directions; the peer sees it closed.
    virtual void Shutdown() = 0;
    // A value unique among the open handles of the process, for as long as the channel exists.
    virtual HandleValue Value() const = 0;
};

// One open device path. Used by one thread at a time: the waiting thread itself receives the
// completions and hands each to its request's record.
class Connection {
  public:
    Connection(std::unique_ptr<Channel> channel, uint32_t flags);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends OPEN for path with access and sharing and waits up to 2 s for OPENED: true when it
    // came well formed with status 0; otherwise the reason is recorded (SetLastDeviceFailure).
    bool Handshake(const DevicePath& path, uint32_t access, uint32_t sharing);

    HandleValue Value() const { return channel_->Value(); }
    bool Overlapped() const { return (flags_ & kOpenOverlapped) != 0; }
    // False once the connection has ended: every later request is refused.
    bool Alive() const { return alive_; }
    // True when it ended because the server sent a message that broke the protocol.
    bool EndedByBadMessage() const { return badMessage_; }

    // Sends one request and registers record for its completion, whose count may be at most
    // limit (a READ's or CONTROL's bytes go to into). False when it was refused: a record
    // already used, the connection has ended or the send failed.
    bool Start(uint16_t kind, uint32_t a, uint32_t b, const void* body, uint32_t bodyLength,
               void* into, uint32_t limit, RequestRecord& record);
    // Receives completions until record is complete or timeoutMs has passed.
    WaitResult WaitFor(const RequestRecord& record, uint32_t timeoutMs);
    // Sends CANCEL and waits for it; on no answer, ends the connection. True when confirmed.
    bool CancelAll();
    // A device control with the bridge's time-outs: true when it completed with status 0;
    // otherwise the reason is recorded (SetLastDeviceFailure).
    bool Control(uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                 uint32_t* returned);
    // The record is going away while its request is pending.
    void Detach(RequestRecord* record);
    // Shuts the connection down; every pending request completes with 1167 and count 0.
    void End();

  private:
    bool Send(const Header& header, const void* body, uint32_t bodyLength);
    DeviceFailureReason AwaitOpened();
    // Why a device control's wait ended without its completion.
    DeviceFailureReason EndedControl() const;
    // Checks the message of n bytes and delivers it to its request; a bad one ends the
    // connection.
    void HandleCompletion(const uint8_t* data, long n, bool malformed);
    bool Deliver(const Message& message);
    void Complete(RequestRecord* record, uint32_t status, uint32_t count);

    std::unique_ptr<Channel> channel_;
    uint32_t flags_;
    bool alive_ = true;
    bool badMessage_ = false;
    uint32_t nextId_ = 1;
    std::vector<PendingRequest> pending_;
};

}  // namespace qx::os::bridge
