// Linux implementation of the bridge server's sockets: AF_UNIX SOCK_SEQPACKET, SO_PEERCRED,
// eventfd for wake-ups.
#include "bridge/bridge_server_socket.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge/bridge_wire.h"

namespace qx::os::bridge {

namespace {

// Room for the largest message in each direction, plus the kernel's bookkeeping.
constexpr int kSocketBufferBytes = 4 * static_cast<int>(kMaxDatagram);

std::string ErrnoText() {
    return std::strerror(errno);
}

bool FillAddress(const std::string& path, sockaddr_un* address) {
    // The terminating NUL has to fit as well: with Linux's 108-byte sun_path, 107 characters pass
    // and 108 are refused.
    if (path.size() >= sizeof(address->sun_path)) {
        return false;
    }
    std::memset(address, 0, sizeof(*address));
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

void SetBufferSizes(int fd) {
    int size = kSocketBufferBytes;
    // Results are ignored because the socket still works with the sizes it already has.
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
}

// True when a server answers on the socket at path.
bool SomethingListens(const sockaddr_un& address) {
    ServerFd probe(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!probe.IsValid()) {
        // Without a probe nothing can be learnt, so the path counts as in use and its file is
        // kept.
        return true;
    }
    int rc = connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // Only ECONNREFUSED shows that nobody listens. Other errors, such as EACCES, leave the
    // question open and count as a listener, so the file is not removed.
    return rc == 0 || errno != ECONNREFUSED;
}

// Clears the way for a new socket at path: only a socket nobody listens on is removed.
bool ClearStaleSocket(const std::string& path, const sockaddr_un& address, std::string* error) {
    struct stat st {};
    // lstat looks at a symbolic link itself, so a link to a socket is refused below as not being
    // one. If the lookup fails for another reason than a missing file, bind is left to report it.
    if (lstat(path.c_str(), &st) != 0) {
        return true;
    }
    if (!S_ISSOCK(st.st_mode)) {
        *error = path + " exists and is not a socket; not touching it";
        return false;
    }
    if (SomethingListens(address)) {
        *error = "another server already listens on " + path;
        return false;
    }
    // ENOENT means the file went away after the lstat, which is the result wanted here.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        *error = "cannot remove the stale socket " + path + ": " + ErrnoText();
        return false;
    }
    return true;
}

}  // namespace

ServerFd& ServerFd::operator=(ServerFd&& other) noexcept {
    // Without this test a self-move would close the descriptor and leave the object empty.
    if (this != &other) {
        Reset();
        fd_ = other.Release();
    }
    return *this;
}

// The caller owns the returned descriptor and has to close it; this object's destructor no longer
// will.
int ServerFd::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void ServerFd::Reset() {
    if (fd_ >= 0) {
        close(fd_);
        // Marks it closed, so a second Reset or the destructor cannot close a number the system
        // has since given to another file.
        fd_ = -1;
    }
}

bool CreateListener(const std::string& path, Listener* out, std::string* error) {
    sockaddr_un address{};
    if (!FillAddress(path, &address)) {
        *error = "socket path " + path + " is too long for a Unix socket";
        return false;
    }
    if (!ClearStaleSocket(path, address, error)) {
        return false;
    }
    // Non-blocking, so that an accept finding no client returns at once instead of stalling the
    // server.
    ServerFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.IsValid()) {
        *error = "cannot create a socket: " + ErrnoText();
        return false;
    }
    SetBufferSizes(fd.Get());
    if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd.Get(), 16) != 0) {
        *error = "cannot listen on " + path + ": " + ErrnoText();
        return false;
    }
    // The file exists only once bind has made it. Its device and inode are what CloseListener
    // compares later.
    struct stat st {};
    lstat(path.c_str(), &st);
    out->fd = std::move(fd);
    out->path = path;
    out->device = st.st_dev;
    out->inode = st.st_ino;
    return true;
}

void CloseListener(Listener* listener) {
    // Makes a repeated close do nothing.
    if (!listener->fd.IsValid()) {
        return;
    }
    listener->fd.Reset();
    struct stat st {};
    // Another server may have put its own socket at the same path meanwhile; a differing device or
    // inode leaves that file in place.
    if (lstat(listener->path.c_str(), &st) == 0 && st.st_dev == listener->device &&
        st.st_ino == listener->inode) {
        unlink(listener->path.c_str());
    }
}

ServerFd AcceptTrustedPeer(int listenFd) {
    ServerFd fd(accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.IsValid()) {
        return fd;
    }
    ucred peer{};
    socklen_t length = sizeof(peer);
    if (getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        (peer.uid != getuid() && peer.uid != 0)) {
        // The local fd closes the refused connection as it goes out of scope.
        return ServerFd();
    }
    SetBufferSizes(fd.Get());
    return fd;
}

ServerFd CreateWakeEvent() {
    // Signals add up in the counter and one read resets it: three signals before a drain are
    // cleared by that single drain.
    return ServerFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

void SignalWakeEvent(int fd) {
    uint64_t one = 1;
    // The write can find no room only when the counter is near its maximum, and then the event is
    // readable already.
    ssize_t rc = write(fd, &one, sizeof(one));
    (void)rc;
}

void DrainWakeEvent(int fd) {
    uint64_t count = 0;
    // On a zero counter the read fails with EAGAIN and there is nothing to drain.
    ssize_t rc = read(fd, &count, sizeof(count));
    (void)rc;
}

SendResult TrySendMessage(int fd, const void* head, size_t headLength, const void* body,
                          size_t bodyLength) {
    iovec parts[2] = {{const_cast<void*>(head), headLength}, {const_cast<void*>(body), bodyLength}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = bodyLength > 0 ? 2 : 1;
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that would
        // end the process. SOCK_SEQPACKET keeps both parts together as one message, so there is no
        // remainder to send later.
        ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            return static_cast<size_t>(sent) == headLength + bodyLength ? SendResult::kSent
                                                                        : SendResult::kFailed;
        }
        if (errno != EINTR) {
            return errno == EAGAIN || errno == EWOULDBLOCK ? SendResult::kWouldBlock
                                                           : SendResult::kFailed;
        }
    }
}

void ShutdownSocket(int fd) {
    // The descriptor stays open and owned, so its number cannot be reused while others still hold
    // it.
    shutdown(fd, SHUT_RDWR);
}

namespace {

// A body of which area took the first part and buffer the rest, put together in buffer.
void JoinBody(uint8_t* buffer, size_t length, const ReceiveArea& area) {
    // With an area of 100 bytes and a body of 150, the last 50 bytes lie right after the header.
    // They move up by 100 first, since copying the area's part in would overwrite them; memmove
    // allows for overlap. The body must be longer than the area and the message must fit in
    // buffer.
    size_t body = length - kHeaderSize;
    std::memmove(buffer + kHeaderSize + area.length, buffer + kHeaderSize, body - area.length);
    std::memcpy(buffer + kHeaderSize, area.data, area.length);
}

}  // namespace

// With an area, capacity must be at least kHeaderSize, or the third part's length wraps around.
ReceiveResult ReceiveMessage(int fd, uint8_t* buffer, size_t capacity, size_t* length,
                             const ReceiveArea& area, bool* bodyInArea) {
    // The header in buffer, the body in area as far as it goes, the rest after the header.
    iovec parts[3] = {{buffer, kHeaderSize},
                      {area.data, area.length},
                      {buffer + kHeaderSize, capacity - kHeaderSize}};
    msghdr message{};
    message.msg_iov = area.length > 0 ? parts : &parts[0];
    message.msg_iovlen = area.length > 0 ? 3 : 1;
    if (area.length == 0) {
        // Without an area the first part covers the whole buffer, so header and body arrive
        // already joined.
        parts[0].iov_len = capacity;
    }
    for (;;) {
        // MSG_TRUNC makes the call return the message's full length even when the parts could not
        // hold it, which is how a caller notices a cut.
        ssize_t got = recvmsg(fd, &message, MSG_DONTWAIT | MSG_TRUNC);
        if (got > 0) {
            *length = static_cast<size_t>(got);
            bool inArea =
                area.length > 0 && *length > kHeaderSize && *length - kHeaderSize <= area.length;
            // A message too long for buffer is refused by its header alone.
            if (area.length > 0 && !inArea && *length > kHeaderSize + area.length &&
                *length <= capacity) {
                JoinBody(buffer, *length, area);
            }
            if (bodyInArea != nullptr) {
                *bodyInArea = inArea;
            }
            return ReceiveResult::kMessage;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return ReceiveResult::kNone;
        }
        // Reached when got is 0, the peer's orderly end, and on errors other than those handled
        // above.
        return ReceiveResult::kClosed;
    }
}

}  // namespace qx::os::bridge
