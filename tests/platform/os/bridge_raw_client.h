// A bare bridge client for tests of bridge servers: raw SOCK_SEQPACKET datagrams, no checks,
// so a test can send anything and see exactly what the server answers.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bridge/bridge_wire.h"

namespace qx::test {

namespace wire = qx::os::bridge;

struct Received {
    wire::Header header;
    std::vector<uint8_t> body;
};

class RawClient {
  public:
    RawClient() = default;
    ~RawClient() { Close(); }
    RawClient(RawClient&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connect(const std::string& path) {
        Close();
        fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        int size = 1 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }

    void Close() {
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

    bool SendRaw(const std::vector<uint8_t>& datagram) {
        return send(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(datagram.size());
    }

    bool Send(uint16_t kind, uint32_t id, uint32_t a, uint32_t b,
              const std::vector<uint8_t>& body = {}) {
        wire::Header header{kind, wire::kProtocolVersion, id, a, b};
        return SendRaw(wire::EncodeMessage(header, body.data(), body.size()));
    }

    // The next message, or nothing when the server closed the connection or sent nothing
    // within timeoutMs (generous: tests wait on events, never on tight timing).
    std::optional<Received> Receive(int timeoutMs = 10000) {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0) {
            return std::nullopt;
        }
        std::vector<uint8_t> buffer(wire::kMaxDatagram + 16);
        ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
        wire::Message message;
        if (got <= 0 || wire::ParseMessage(buffer.data(), static_cast<size_t>(got), &message) !=
                            wire::ParseResult::kOk) {
            return std::nullopt;
        }
        return Received{message.header,
                        std::vector<uint8_t>(message.body, message.body + message.bodyLength)};
    }

    // True when the server has closed this connection (after any messages still queued).
    bool WaitClosed(int timeoutMs = 10000) {
        pollfd ready{fd_, POLLIN, 0};
        while (poll(&ready, 1, timeoutMs) > 0) {
            std::vector<uint8_t> buffer(wire::kMaxDatagram + 16);
            ssize_t got = recv(fd_, buffer.data(), buffer.size(), 0);
            if (got <= 0) {
                return true;
            }
        }
        return false;
    }

    // Connects and opens pipe ("" for the control device); OPENED's status, or -1.
    int64_t Open(const std::string& path, const std::string& pipe) {
        if (!Connect(path)) {
            return -1;
        }
        uint32_t sharing = pipe.empty() ? 0 : wire::kShareRead | wire::kShareWrite;
        std::vector<uint8_t> name(pipe.begin(), pipe.end());
        if (!Send(wire::kOpen, 0, wire::kAccessRead | wire::kAccessWrite, sharing, name)) {
            return -1;
        }
        std::optional<Received> opened = Receive();
        if (!opened || opened->header.kind != wire::kOpened) {
            return -1;
        }
        return opened->header.a;
    }

    // Sends a request and waits for the next message, which a test expects to be its COMPLETE.
    std::optional<Received> Call(uint16_t kind, uint32_t id, uint32_t a, uint32_t b,
                                 const std::vector<uint8_t>& body = {}, int timeoutMs = 10000) {
        if (!Send(kind, id, a, b, body)) {
            return std::nullopt;
        }
        return Receive(timeoutMs);
    }

    int Fd() const { return fd_; }

  private:
    int fd_ = -1;
};

// A private directory (mode 0700) removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/qx-test-XXXXXX";
        path_ = mkdtemp(pattern) != nullptr ? pattern : "";
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace qx::test
