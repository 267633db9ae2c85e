// Linux implementation of the bridge client: connect, open handshake, requests and the
// checked delivery of completions.
#include "platform/os/posix/bridge_client.h"

#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/os/bridge_dir.h"
#include "platform/os/posix/bridge_syscalls.h"

namespace qx::os::bridge {

namespace {

using Clock = std::chrono::steady_clock;

// Room for a few datagrams of the largest size in flight: a smaller send buffer would refuse
// a 65,552-byte datagram outright.
constexpr int kSendBufferBytes = 4 * static_cast<int>(kMaxDatagram);

Clock::time_point DeadlineAfter(uint32_t timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// Milliseconds left until deadline, rounded up so that a poll never wakes just before it.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

DeviceFailureReason SystemError() {
    return {DeviceFailure::kSystemError, 0, errno};
}

// What a failed connect to a device's socket means.
DeviceFailureReason ConnectFailure(int error) {
    switch (error) {
        case ENOENT:
            return {DeviceFailure::kNothingServes};
        case ECONNREFUSED:
            return {DeviceFailure::kStaleSocket};
        case EACCES:
        case EPERM:
            return {DeviceFailure::kConnectDenied};
        case EAGAIN:
        case EINPROGRESS:
            // The send time-out bounds a connect to a server whose backlog is full.
            return {DeviceFailure::kNoAnswer};
        default:
            return {DeviceFailure::kSystemError, 0, error};
    }
}

// Records why the open failed (the connection made for it is already gone) and gives none.
std::unique_ptr<Connection> Refuse(const DeviceFailureReason& reason) {
    SetLastDeviceFailure(reason);
    return nullptr;
}

bool MakeSocketAddress(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() >= sizeof address->sun_path) {
        return false;
    }
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

Connection::Connection(int fd, uint32_t flags) : fd_(fd), flags_(flags), scratch_(kMaxDatagram) {}

Connection::~Connection() {
    End();
    Sys().close(fd_);
}

std::unique_ptr<Connection> Connection::Open(const char* path, uint32_t access, uint32_t sharing,
                                             uint32_t flags) {
    DevicePath device;
    if (path == nullptr || !ParseDevicePath(path, &device)) {
        return Refuse({DeviceFailure::kNotDevicePath});
    }
    std::string dir = BridgeDirectory();
    sockaddr_un address;
    if (CheckBridgeDirectory(dir) != DirectoryCheck::kOk) {
        return Refuse({DeviceFailure::kUntrustedPlace});
    }
    if (!MakeSocketAddress(dir + "/" + device.name, &address)) {
        return Refuse({DeviceFailure::kSystemError, 0, ENAMETOOLONG});
    }
    int fd = Sys().socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Refuse(SystemError());
    }
    std::unique_ptr<Connection> connection(new Connection(fd, flags));
    if (!connection->Configure()) {
        return Refuse(SystemError());
    }
    if (Sys().connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return Refuse(ConnectFailure(errno));
    }
    DeviceFailureReason refused = connection->Handshake(device, access, sharing);
    if (refused.failure != DeviceFailure::kNone) {
        return Refuse(refused);
    }
    SetLastDeviceFailure({});
    return connection;
}

// A send time-out bounds both connect (a full backlog) and every send (a server that stopped
// reading); the send buffer must hold the largest datagram.
bool Connection::Configure() {
    timeval sendTimeout{kAnswerTimeoutMs / 1000, 0};
    if (Sys().setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout) != 0) {
        return false;
    }
    int size = 0;
    socklen_t length = sizeof size;
    if (Sys().getsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, &length) == 0 &&
        size >= kSendBufferBytes) {
        return true;
    }
    Sys().setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
    return true;
}

// Trusts only a server run by this user or by root, then sends OPEN and waits for OPENED.
DeviceFailureReason Connection::Handshake(const DevicePath& path, uint32_t access,
                                          uint32_t sharing) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (Sys().getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        length != sizeof peer) {
        return SystemError();
    }
    if (peer.uid != getuid() && peer.uid != 0) {
        return {DeviceFailure::kForeignServer};
    }
    Header open{kOpen, kProtocolVersion, 0, access, sharing};
    if (!Send(open, path.pipe.data(), static_cast<uint32_t>(path.pipe.size()))) {
        return alive_ ? SystemError() : DeviceFailureReason{DeviceFailure::kClosed};
    }
    return AwaitOpened();
}

DeviceFailureReason Connection::AwaitOpened() {
    // A signal may end a poll early: the answer is still awaited until the deadline.
    Clock::time_point deadline = DeadlineAfter(kAnswerTimeoutMs);
    int ready = 0;
    while (ready == 0 && Clock::now() < deadline) {
        ready = PollReadable(RemainingMs(deadline));
    }
    if (ready != 1) {
        return ready < 0 ? SystemError() : DeviceFailureReason{DeviceFailure::kNoAnswer};
    }
    long n = ReceiveDatagram(MSG_DONTWAIT);
    if (n < 0) {
        return {badMessage_ ? DeviceFailure::kMalformedAnswer : DeviceFailure::kClosed};
    }
    Message reply;
    if (ParseMessage(scratch_.data(), static_cast<size_t>(n), &reply) != ParseResult::kOk ||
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
    iovec parts[2] = {{encoded, kHeaderSize}, {const_cast<void*>(body), bodyLength}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = bodyLength > 0 ? 2 : 1;
    ssize_t sent;
    do {
        sent = Sys().sendmsg(fd_, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)) {
        End();
    }
    return sent == static_cast<ssize_t>(kHeaderSize + bodyLength);
}

bool Connection::Start(uint16_t kind, uint32_t a, uint32_t b, const void* body, uint32_t bodyLength,
                       void* into, uint32_t limit, Transfer& transfer) {
    Transfer::Event* event = transfer.GetEvent();
    if (!alive_ || event == nullptr || event->started) {
        return false;
    }
    uint32_t id = nextId_++;
    if (nextId_ == 0) {
        nextId_ = 1;
    }
    if (!Send(Header{kind, kProtocolVersion, id, a, b}, body, bodyLength)) {
        return false;
    }
    pending_.push_back(PendingRequest{id, kind, limit, into, event});
    event->connection = this;
    event->id = id;
    event->started = true;
    return true;
}

int Connection::PollReadable(int timeoutMs) {
    pollfd entry{fd_, POLLIN, 0};
    int ready = Sys().poll(&entry, 1, timeoutMs);
    if (ready < 0) {
        return errno == EINTR ? 0 : -1;
    }
    return ready > 0 ? 1 : 0;
}

WaitResult Connection::WaitFor(const Transfer::Event& event, uint32_t timeoutMs) {
    Clock::time_point deadline = DeadlineAfter(timeoutMs == kInfinite ? 0 : timeoutMs);
    while (!event.complete) {
        if (!alive_) {
            return WaitResult::kFailed;
        }
        int wait = timeoutMs == kInfinite ? -1 : RemainingMs(deadline);
        int taken = ReceiveWithin(wait);
        // A connection that ended has completed every pending request, this one too.
        if (taken < 0) {
            return event.complete ? WaitResult::kSignalled : WaitResult::kFailed;
        }
        if (taken == 0 && wait == 0) {
            return WaitResult::kTimedOut;
        }
    }
    return WaitResult::kSignalled;
}

// One blocking receive bounded by the socket's receive time-out, rather than a poll and then a
// receive: a completion costs one system call. The time-out is set only when it changes.
int Connection::ReceiveWithin(int timeoutMs) {
    if (timeoutMs != 0 && timeoutMs != receiveTimeoutMs_) {
        // A zero timeval means no limit to the kernel.
        timeval limit{timeoutMs < 0 ? 0 : timeoutMs / 1000,
                      timeoutMs < 0 ? 0 : (timeoutMs % 1000) * 1000};
        if (Sys().setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
            return -1;
        }
        receiveTimeoutMs_ = timeoutMs;
    }
    long n = ReceiveDatagram(timeoutMs == 0 ? MSG_DONTWAIT : 0);
    if (n <= 0) {
        return n < 0 ? -1 : 0;
    }
    HandleCompletion(n);
    return 1;
}

long Connection::ReceiveDatagram(int flags) {
    iovec part{scratch_.data(), scratch_.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t n = Sys().recvmsg(fd_, &message, flags);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return 0;
    }
    // An end of connection, a receive error or a datagram longer than any message.
    if (n <= 0 || (message.msg_flags & MSG_TRUNC) != 0) {
        badMessage_ = n > 0;
        End();
        return -1;
    }
    return static_cast<long>(n);
}

// A completion that fails a check ends the connection (its pending requests fail with 1167).
void Connection::HandleCompletion(long n) {
    Message message;
    if (ParseMessage(scratch_.data(), static_cast<size_t>(n), &message) != ParseResult::kOk ||
        !Deliver(message)) {
        badMessage_ = true;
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
    PendingRequest request = *found;
    bool carriesBytes = request.kind == kRead || request.kind == kControl;
    size_t expectedBody = carriesBytes ? header.b : 0;
    bool countOk = request.kind == kCancel || header.b <= request.limit;
    if (message.bodyLength != expectedBody || !countOk) {
        return false;
    }
    pending_.erase(found);
    if (request.event != nullptr) {
        if (request.into != nullptr && message.bodyLength > 0) {
            std::memcpy(request.into, message.body, message.bodyLength);
        }
        Complete(request.event, header.a, header.b);
    }
    return true;
}

void Connection::Complete(Transfer::Event* event, uint32_t status, uint32_t count) {
    event->connection = nullptr;
    event->complete = true;
    event->status = status;
    event->count = count;
}

bool Connection::CancelAll() {
    Transfer cancel;
    if (!cancel.CreateEvent() || !Start(kCancel, 0, 0, nullptr, 0, nullptr, 0, cancel)) {
        End();
        return false;
    }
    if (WaitFor(*cancel.GetEvent(), kAnswerTimeoutMs) != WaitResult::kSignalled) {
        End();
        return false;
    }
    return cancel.Status() == kSuccess;
}

void Connection::Detach(Transfer::Event* event) {
    for (PendingRequest& request : pending_) {
        if (request.event == event) {
            request.event = nullptr;
            request.into = nullptr;
        }
    }
    event->connection = nullptr;
}

// The socket stays allocated until destruction, so that the handle's value stays unique.
void Connection::End() {
    if (alive_) {
        Sys().shutdown(fd_, SHUT_RDWR);
    }
    alive_ = false;
    for (PendingRequest& request : pending_) {
        if (request.event != nullptr) {
            Complete(request.event, kNotConnected, 0);
        }
    }
    pending_.clear();
}

}  // namespace qx::os::bridge
