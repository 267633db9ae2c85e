// Linux implementation of the bridge client's channel: connect, the peer's uid, and whole
// datagrams sent and received through the system-call table.
#include "platform/os/posix/bridge_client.h"

#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/os/bridge_dir.h"
#include "platform/os/posix/bridge_syscalls.h"

namespace qx::os::bridge {

namespace {

// Waits shorter than this poll, whose time-out is exact (SocketChannel::ReceiveWithin).
constexpr uint32_t kShortWaitMs = 100;

// Room for a few datagrams of the largest size in flight: a smaller send buffer would refuse
// a 65,552-byte datagram outright.
constexpr int kSendBufferBytes = 4 * static_cast<int>(kMaxDatagram);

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

class SocketChannel : public Channel {
  public:
    explicit SocketChannel(int fd) : fd_(fd), scratch_(kMaxDatagram) {}
    ~SocketChannel() override { Sys().close(fd_); }

    // A send time-out bounds both connect (a full backlog) and every send (a server that
    // stopped reading); the send buffer must hold the largest datagram.
    bool Configure();
    // Trusts only a server run by this user or by root: kNone, or why not.
    DeviceFailureReason CheckPeer();

    SendResult Send(const uint8_t* header, const void* body, uint32_t bodyLength) override;
    int WaitReadable(uint32_t timeoutMs) override;
    long Receive(const uint8_t** data, bool* malformed) override;
    long ReceiveWithin(uint32_t timeoutMs, const uint8_t** data, bool* malformed) override;
    void Shutdown() override { Sys().shutdown(fd_, SHUT_RDWR); }
    HandleValue Value() const override { return static_cast<HandleValue>(fd_); }

    int Fd() const { return fd_; }

  private:
    // Receives one datagram with recvmsg flags: as Receive, 0 also when the receive time-out
    // passed.
    long ReceiveDatagram(int flags, const uint8_t** data, bool* malformed);

    int fd_;
    uint32_t receiveTimeoutMs_ = 0;  // the socket's receive time-out as last set; 0: none set
    std::vector<uint8_t> scratch_;
};

bool SocketChannel::Configure() {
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

DeviceFailureReason SocketChannel::CheckPeer() {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (Sys().getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        length != sizeof peer) {
        return SystemError();
    }
    if (peer.uid != getuid() && peer.uid != 0) {
        return {DeviceFailure::kForeignServer};
    }
    return {};
}

Channel::SendResult SocketChannel::Send(const uint8_t* header, const void* body,
                                        uint32_t bodyLength) {
    iovec parts[2] = {{const_cast<uint8_t*>(header), kHeaderSize},
                      {const_cast<void*>(body), bodyLength}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = bodyLength > 0 ? 2 : 1;
    ssize_t sent;
    do {
        sent = Sys().sendmsg(fd_, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)) {
        return SendResult::kEnded;
    }
    return sent == static_cast<ssize_t>(kHeaderSize + bodyLength) ? SendResult::kSent
                                                                  : SendResult::kFailed;
}

int SocketChannel::WaitReadable(uint32_t timeoutMs) {
    pollfd entry{fd_, POLLIN, 0};
    int ready = Sys().poll(&entry, 1, timeoutMs == kInfinite ? -1 : static_cast<int>(timeoutMs));
    if (ready < 0) {
        return errno == EINTR ? 0 : -1;
    }
    return ready > 0 ? 1 : 0;
}

long SocketChannel::Receive(const uint8_t** data, bool* malformed) {
    return ReceiveDatagram(MSG_DONTWAIT, data, malformed);
}

// One blocking receive bounded by the socket's receive time-out, rather than a poll and then a
// receive: a completion costs one system call. The time-out is set only when it changes. The
// kernel counts that time-out in scheduler ticks (up to 10 ms), so a short wait polls instead.
long SocketChannel::ReceiveWithin(uint32_t timeoutMs, const uint8_t** data, bool* malformed) {
    if (timeoutMs == 0) {
        return ReceiveDatagram(MSG_DONTWAIT, data, malformed);
    }
    if (timeoutMs < kShortWaitMs) {
        return Channel::ReceiveWithin(timeoutMs, data, malformed);
    }
    if (timeoutMs != receiveTimeoutMs_) {
        // A zero timeval means no limit to the kernel.
        bool limited = timeoutMs != kInfinite;
        timeval limit{limited ? static_cast<time_t>(timeoutMs / 1000) : 0,
                      limited ? static_cast<suseconds_t>((timeoutMs % 1000) * 1000) : 0};
        if (Sys().setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) {
            return kWaitFailed;
        }
        receiveTimeoutMs_ = timeoutMs;
    }
    return ReceiveDatagram(0, data, malformed);
}

long SocketChannel::ReceiveDatagram(int flags, const uint8_t** data, bool* malformed) {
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
        if (malformed != nullptr) {
            *malformed = n > 0;
        }
        return -1;
    }
    *data = scratch_.data();
    return static_cast<long>(n);
}

}  // namespace

std::unique_ptr<Connection> OpenSocketConnection(const char* path, uint32_t access,
                                                 uint32_t sharing, uint32_t flags) {
    DevicePath device;
    if (path == nullptr || !ParseDevicePath(path, &device)) {
        return Refuse({DeviceFailure::kNotDevicePath});
    }
    std::string dir = BridgeDirectory();
    sockaddr_un address;
    if (CheckBridgeDirectory(dir) != DirectoryCheck::kOk) {
        return Refuse({DeviceFailure::kUntrustedPlace});
    }
    if (!MakeSocketAddress(ServedPath(dir, device.name), &address)) {
        return Refuse({DeviceFailure::kSystemError, 0, ENAMETOOLONG});
    }
    int fd = Sys().socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Refuse(SystemError());
    }
    auto channel = std::make_unique<SocketChannel>(fd);
    SocketChannel* socket = channel.get();
    if (!socket->Configure()) {
        return Refuse(SystemError());
    }
    if (Sys().connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return Refuse(ConnectFailure(errno));
    }
    DeviceFailureReason peer = socket->CheckPeer();
    if (peer.failure != DeviceFailure::kNone) {
        return Refuse(peer);
    }
    auto connection = std::make_unique<Connection>(std::move(channel), flags);
    // The handshake records its own outcome.
    if (!connection->Handshake(device, access, sharing)) {
        return nullptr;
    }
    return connection;
}

}  // namespace qx::os::bridge
