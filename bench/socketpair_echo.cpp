// The bare socketpair echo: the near end sends requests and waits for each completion, the far
// end's thread answers WRITE with its count and READ with the bytes asked.
#include "bench/socketpair_echo.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "bridge/bridge_wire.h"
#include "bytes/little_endian.h"

namespace qx::bench {

namespace bridge = qx::os::bridge;

namespace {

// Header and body go out in one sendmsg, so SOCK_SEQPACKET delivers them as a single datagram
// without first joining them in a buffer. With bodyLength 0 only the header part is passed, so
// body may be null. MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE.
bool SendParts(int fd, const void* head, size_t headLength, const void* body, size_t bodyLength) {
    iovec parts[2] = {{const_cast<void*>(head), headLength}, {const_cast<void*>(body), bodyLength}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = bodyLength > 0 ? 2 : 1;
    return sendmsg(fd, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(headLength + bodyLength);
}

// The far end: one completion for every request, until the near end shuts down.
void Echo(int fd) {
    std::vector<uint8_t> buffer(bridge::kMaxDatagram);
    std::vector<uint8_t> zeros(bridge::kMaxBody, 0);
    for (;;) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        bridge::Message request;
        // Testing n first keeps a -1 from being cast to a huge size_t. The near end's shutdown
        // makes recv return 0, which ends the thread here.
        if (n <= 0 || bridge::ParseMessage(buffer.data(), static_cast<size_t>(n), &request) !=
                          bridge::ParseResult::kOk) {
            return;
        }
        bool read = request.header.kind == bridge::kRead;
        bridge::Header header;
        header.kind = bridge::kComplete;
        header.id = request.header.id;
        // A READ is capped at kMaxBody, the size of zeros, so the reply never sends past that
        // buffer. A WRITE of 60,000 bytes is answered with the count 60,000 and no body.
        header.b = read ? std::min(request.header.a, bridge::kMaxBody)
                        : static_cast<uint32_t>(request.bodyLength);
        uint8_t reply[bridge::kHeaderSize];
        bridge::EncodeHeader(header, reply);
        if (!SendParts(fd, reply, sizeof reply, zeros.data(), read ? header.b : 0)) {
            return;
        }
    }
}

}  // namespace

SocketpairEcho::SocketpairEcho() : reply_(bridge::kMaxDatagram) {
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_) != 0) {
        return;
    }
    // The same room as the bridge's sockets: a few of the largest datagrams.
    int size = 4 * static_cast<int>(bridge::kMaxDatagram);
    for (int fd : fds_) {
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    echo_ = std::thread(Echo, fds_[1]);
    ok_ = true;
}

SocketpairEcho::~SocketpairEcho() {
    if (fds_[0] >= 0) {
        // The order matters: shutdown wakes the echo thread from a blocking call, join waits for
        // it to leave, and only then are the descriptors closed, so the thread never uses a closed
        // one.
        shutdown(fds_[0], SHUT_RDWR);
    }
    if (echo_.joinable()) {
        echo_.join();
    }
    for (int fd : fds_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

int32_t SocketpairEcho::Write(const void* data, uint32_t length) {
    return Exchange(bridge::kWrite, 0, data, length, nullptr);
}

int32_t SocketpairEcho::Read(void* into, uint32_t length) {
    return Exchange(bridge::kRead, length, nullptr, 0, into);
}

// One request is in flight at a time, so the next datagram received is taken as its completion.
// reply_ and nextId_ have no lock, so calls must come from one thread at a time.
int32_t SocketpairEcho::Exchange(uint16_t kind, uint32_t a, const void* body, uint32_t length,
                                 void* into) {
    bridge::Header header;
    header.kind = kind;
    header.id = nextId_++;
    header.a = a;
    uint8_t head[bridge::kHeaderSize];
    bridge::EncodeHeader(header, head);
    if (!SendParts(fds_[0], head, sizeof head, body, length)) {
        return -1;
    }
    ssize_t n = recv(fds_[0], reply_.data(), reply_.size(), 0);
    if (n < static_cast<ssize_t>(bridge::kHeaderSize)) {
        return -1;
    }
    uint32_t count = qx::ReadLe32(reply_.data() + 12);
    // The body is copied only when the datagram is exactly header plus count long: a READ of 8
    // brings 16 + 8 = 24 bytes. A WRITE passes a null into and needs the count alone.
    if (into != nullptr && n == static_cast<ssize_t>(bridge::kHeaderSize + count)) {
        std::memcpy(into, reply_.data() + bridge::kHeaderSize, count);
    }
    return static_cast<int32_t>(count);
}

}  // namespace qx::bench
