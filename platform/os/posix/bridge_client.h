// The client side of the driver bridge: one connection per open device path, the requests
// pending on it and the checks every completion must pass.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "bridge/bridge_wire.h"
#include "platform/os/device_io.h"

namespace qx::os {

namespace bridge {
class Connection;
}  // namespace bridge

// What a transfer's completion event records. The connection fills it in once.
struct Transfer::Event {
    bridge::Connection* connection = nullptr;  // set while the request is pending
    uint32_t id = 0;
    bool started = false;
    bool complete = false;
    uint32_t status = 0;
    uint32_t count = 0;
};

namespace bridge {

// Records why the calling thread's open or device control failed (LastDeviceFailure).
void SetLastDeviceFailure(const DeviceFailureReason& reason);

// How long the client waits for OPENED, and for a pipe reset's or a cancel's completion.
inline constexpr uint32_t kAnswerTimeoutMs = 2000;
// How long a device control waits for its completion.
inline constexpr uint32_t kControlTimeoutMs = 10000;

// A request sent and not yet completed. event is null once its record was destroyed: the
// completion is then checked and consumed, and nothing is written anywhere.
struct PendingRequest {
    uint32_t id = 0;
    uint16_t kind = 0;
    uint32_t limit = 0;    // largest count the completion may carry
    void* into = nullptr;  // where a READ's or CONTROL's bytes go
    Transfer::Event* event = nullptr;
};

// One open device path. Used by one thread at a time: the waiting thread itself receives the
// completions and hands each to its request's event.
class Connection {
  public:
    // Connects to the bridge socket of path's device and opens path on it. Null when path is not
    // a bridge path, the directory or the peer is not trusted, or the open is not granted in 2 s.
    static std::unique_ptr<Connection> Open(const char* path, uint32_t access, uint32_t sharing,
                                            uint32_t flags);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int Fd() const { return fd_; }
    bool Overlapped() const { return (flags_ & kOpenOverlapped) != 0; }
    // False once the connection has ended: every later request is refused.
    bool Alive() const { return alive_; }
    // True when it ended because the server sent a datagram that broke the protocol.
    bool EndedByBadMessage() const { return badMessage_; }

    // Sends one request and registers transfer's event for its completion, whose count may be
    // at most limit (a READ's or CONTROL's bytes go to into). False when it was refused: no
    // event, a record already used, the connection has ended or the send failed.
    bool Start(uint16_t kind, uint32_t a, uint32_t b, const void* body, uint32_t bodyLength,
               void* into, uint32_t limit, Transfer& transfer);
    // Receives completions until event is complete or timeoutMs has passed.
    WaitResult WaitFor(const Transfer::Event& event, uint32_t timeoutMs);
    // Sends CANCEL and waits for it; on no answer, ends the connection. True when confirmed.
    bool CancelAll();
    // The record of event is going away while its request is pending.
    void Detach(Transfer::Event* event);
    // Shuts the connection down; every pending request completes with 1167 and count 0.
    void End();

  private:
    Connection(int fd, uint32_t flags);
    bool Configure();
    // kNone when the server granted the open; otherwise why not.
    DeviceFailureReason Handshake(const DevicePath& path, uint32_t access, uint32_t sharing);
    DeviceFailureReason AwaitOpened();
    bool Send(const Header& header, const void* body, uint32_t bodyLength);
    // Waits up to timeoutMs for a datagram: 1 ready, 0 time-out, -1 the wait failed.
    int PollReadable(int timeoutMs);
    // Receives one datagram into scratch_ (recvmsg flags): its length, 0 when none came (in
    // the receive time-out, or at once with MSG_DONTWAIT), or -1 (and the connection ends).
    long ReceiveDatagram(int flags);
    // Waits up to timeoutMs (-1: no limit) for a datagram and hands it on as a completion: 1
    // taken, 0 none in time, -1 the connection or the wait failed.
    int ReceiveWithin(int timeoutMs);
    // Checks the datagram of n bytes in scratch_ and delivers it to its request.
    void HandleCompletion(long n);
    bool Deliver(const Message& message);
    void Complete(Transfer::Event* event, uint32_t status, uint32_t count);

    int fd_;
    uint32_t flags_;
    bool alive_ = true;
    bool badMessage_ = false;
    int receiveTimeoutMs_ = -2;  // the socket's receive time-out as last set; -2: never set
    uint32_t nextId_ = 1;
    std::vector<PendingRequest> pending_;
    std::vector<uint8_t> scratch_;
};

}  // namespace bridge
}  // namespace qx::os
