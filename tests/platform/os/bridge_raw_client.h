// A bare bridge client for tests of bridge servers: raw SOCK_SEQPACKET datagrams (on Windows,
// raw messages of a message-mode pipe), no checks, so a test can send anything and see exactly
// what the server answers.
#pragma once
#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bridge/bridge_wire.h"

namespace qx::test {

namespace wire = qx::os::bridge;

struct Received {
    wire::Header header;
    std::vector<uint8_t> body;
};

#ifdef _WIN32
class RawClient {
  public:
    RawClient() = default;
    ~RawClient() { Close(); }
    RawClient(RawClient&& other) noexcept : pipe_(other.pipe_) {
        other.pipe_ = INVALID_HANDLE_VALUE;
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Connects to the pipe at path, waiting while every instance is busy.
    bool Connect(const std::string& path) {
        Close();
        for (int attempt = 0; attempt < 100; ++attempt) {
            pipe_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
            if (pipe_ != INVALID_HANDLE_VALUE || GetLastError() != ERROR_PIPE_BUSY) {
                break;
            }
            WaitNamedPipeA(path.c_str(), 100);
        }
        DWORD mode = PIPE_READMODE_MESSAGE;
        return pipe_ != INVALID_HANDLE_VALUE &&
               SetNamedPipeHandleState(pipe_, &mode, nullptr, nullptr);
    }

    void Close() {
        if (pipe_ != INVALID_HANDLE_VALUE) {
            CloseHandle(pipe_);
            pipe_ = INVALID_HANDLE_VALUE;
        }
    }

    bool SendRaw(const std::vector<uint8_t>& datagram) {
        DWORD done = 0;
        return Overlapped(
                   [&](OVERLAPPED* o) {
                       return WriteFile(pipe_, datagram.data(), static_cast<DWORD>(datagram.size()),
                                        nullptr, o);
                   },
                   10000, &done) == 1 &&
               done == datagram.size();
    }

    bool Send(uint16_t kind, uint32_t id, uint32_t a, uint32_t b,
              const std::vector<uint8_t>& body = {}) {
        wire::Header header{kind, wire::kProtocolVersion, id, a, b};
        return SendRaw(wire::EncodeMessage(header, body.data(), body.size()));
    }

    // The next message, or nothing when the server closed the connection or sent nothing
    // within timeoutMs (generous: tests wait on events, never on tight timing).
    std::optional<Received> Receive(int timeoutMs = 10000) {
        std::vector<uint8_t> buffer(wire::kMaxDatagram + 16);
        DWORD got = 0;
        if (ReadOne(&buffer, timeoutMs, &got) != 1) {
            return std::nullopt;
        }
        wire::Message message;
        if (wire::ParseMessage(buffer.data(), got, &message) != wire::ParseResult::kOk) {
            return std::nullopt;
        }
        return Received{message.header,
                        std::vector<uint8_t>(message.body, message.body + message.bodyLength)};
    }

    // True when the server has closed this connection (after any messages still queued).
    bool WaitClosed(int timeoutMs = 10000) {
        std::vector<uint8_t> buffer(wire::kMaxDatagram + 16);
        for (;;) {
            DWORD got = 0;
            int read = ReadOne(&buffer, timeoutMs, &got);
            if (read != 1) {
                return read == -1;
            }
        }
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
                                 const std::vector<uint8_t>& body = {}) {
        if (!Send(kind, id, a, b, body)) {
            return std::nullopt;
        }
        return Receive();
    }

  private:
    // Runs one overlapped call and waits for it: 1 done, 0 time-out (cancelled), -1 failed.
    template <typename Call>
    int Overlapped(Call call, int timeoutMs, DWORD* count) {
        OVERLAPPED o{};
        o.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        int result = -1;
        if (call(&o) || GetLastError() == ERROR_IO_PENDING || GetLastError() == ERROR_MORE_DATA) {
            bool inTime =
                WaitForSingleObject(o.hEvent, static_cast<DWORD>(timeoutMs)) == WAIT_OBJECT_0;
            if (!inTime) {
                CancelIoEx(pipe_, &o);
            }
            BOOL done = GetOverlappedResult(pipe_, &o, count, TRUE);
            result = !inTime ? 0 : (done || GetLastError() == ERROR_MORE_DATA) ? 1 : -1;
        }
        CloseHandle(o.hEvent);
        return result;
    }

    int ReadOne(std::vector<uint8_t>* buffer, int timeoutMs, DWORD* got) {
        return Overlapped(
            [&](OVERLAPPED* o) {
                return ReadFile(pipe_, buffer->data(), static_cast<DWORD>(buffer->size()), nullptr,
                                o);
            },
            timeoutMs, got);
    }

    HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

#else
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

#endif

// A private directory (mode 0700 on Linux) removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::random_device random;
        std::error_code error;
        do {
            path_ =
                (std::filesystem::temp_directory_path() / ("qx-test-" + std::to_string(random())))
                    .string();
        } while (!std::filesystem::create_directory(path_, error) && !error);
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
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
