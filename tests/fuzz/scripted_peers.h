// Bridge peers for fuzz targets of the client, through the client's system-call seam: each
// socket the client makes is one end of a socketpair whose other end already holds the
// datagrams of a script and is shut for writing, so every wait of the client ends as soon as
// it has read the script. Connecting always succeeds; nothing listens anywhere.
#pragma once
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "bridge/bridge_wire.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/posix/bridge_syscalls.h"

namespace qx::test::fuzz {

using Datagram = std::vector<uint8_t>;
using Script = std::vector<Datagram>;

class ScriptedPeers {
  public:
    // Installs the seam and a private bridge directory, once per process.
    static void Install() {
        static bool installed = [] {
            char pattern[] = "/tmp/qx-fuzz-bridge-XXXXXX";
            if (mkdtemp(pattern) != nullptr) {
                qx::os::bridge::SetBridgeDirectory(pattern);
            }
            static qx::os::bridge::SystemCalls calls = qx::os::bridge::DefaultSystemCalls();
            calls.socket = &Socket;
            calls.connect = &Connect;
            qx::os::bridge::SetSystemCalls(&calls);
            return true;
        }();
        (void)installed;
    }

    // The script of each next connection, in the order the client connects.
    static void Queue(Script script) { State().scripts.push_back(std::move(script)); }

    // Closes the peers and drops the scripts left over; call after the client's handles.
    static void Reset() {
        for (int fd : State().peers) {
            close(fd);
        }
        State().peers.clear();
        State().scripts.clear();
    }

  private:
    struct Peers {
        std::deque<Script> scripts;
        std::vector<int> peers;
    };
    static Peers& State() {
        static Peers peers;
        return peers;
    }

    static int Socket(int, int, int) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
            return -1;
        }
        // Room for a script of several of the largest datagrams.
        int size = 4 << 20;
        setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        Script script;
        if (!State().scripts.empty()) {
            script = std::move(State().scripts.front());
            State().scripts.pop_front();
        }
        for (const Datagram& datagram : script) {
            send(fds[1], datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        shutdown(fds[1], SHUT_WR);
        State().peers.push_back(fds[1]);
        return fds[0];
    }

    static int Connect(int, const sockaddr*, socklen_t) { return 0; }
};

// A server's message: header fields and body, encoded.
inline Datagram Message(uint16_t kind, uint32_t id, uint32_t a, uint32_t b,
                        const std::vector<uint8_t>& body = {}) {
    namespace wire = qx::os::bridge;
    return wire::EncodeMessage(wire::Header{kind, wire::kProtocolVersion, id, a, b}, body.data(),
                               body.size());
}

inline Datagram Opened(uint32_t status = 0) {
    return Message(qx::os::bridge::kOpened, 0, status, 0);
}

// Reads a fuzz input front to back; past its end every read gives zeros.
class InputReader {
  public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Le16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t Le32() { return Le16() | static_cast<uint32_t>(Le16()) << 16; }
    std::vector<uint8_t> Bytes(size_t count) {
        count = std::min(count, size_ - at_);
        std::vector<uint8_t> bytes(data_ + at_, data_ + at_ + count);
        at_ += count;
        return bytes;
    }
    std::vector<uint8_t> Rest() { return Bytes(size_ - at_); }
    bool AtEnd() const { return at_ >= size_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace qx::test::fuzz
