// The bridge client's channel on Windows: one duplex message-mode pipe instance, written one
// whole message at a time, read with one overlapped ReadFile kept pending while a completion is
// awaited. Every call goes through the device-call table.
#include "platform/os/win32/pipe_client.h"

#include "platform/os/win32/device_calls.h"
// (device_calls.h brings windows.h first.)
#include <chrono>
#include <vector>

#include "platform/os/bridge_dir.h"
#include "platform/os/user_identity.h"

namespace qx::os::bridge {

namespace {

using Clock = std::chrono::steady_clock;
using win32::Win32;

DWORD LeftMs(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<DWORD>(left) : 0;
}

bool IsEnd(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ||
           error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_INVALID_HANDLE;
}

class PipeChannel : public Channel {
  public:
    // pipe: the connected instance; identity: a handle held for the channel's whole life, whose
    // value names it (the pipe itself is closed as soon as the connection ends).
    PipeChannel(HANDLE pipe, HANDLE identity, HANDLE readEvent, HANDLE writeEvent);
    ~PipeChannel() override;

    SendResult Send(const uint8_t* header, const void* body, uint32_t bodyLength) override;
    int WaitReadable(uint32_t timeoutMs) override;
    long Receive(const uint8_t** data, bool* malformed) override;
    void Shutdown() override;
    HandleValue Value() const override { return reinterpret_cast<HandleValue>(identity_); }

  private:
    // Keeps one read pending (a message may already be waiting in the pipe).
    void Arm();

    HANDLE pipe_;
    HANDLE identity_;
    HANDLE readEvent_;
    HANDLE writeEvent_;
    OVERLAPPED read_{};
    bool armed_ = false;
    bool ended_ = false;
    std::vector<uint8_t> incoming_ = std::vector<uint8_t>(kMaxDatagram);
    std::vector<uint8_t> outgoing_;
};

PipeChannel::PipeChannel(HANDLE pipe, HANDLE identity, HANDLE readEvent, HANDLE writeEvent)
    : pipe_(pipe), identity_(identity), readEvent_(readEvent), writeEvent_(writeEvent) {}

PipeChannel::~PipeChannel() {
    Shutdown();
    Win32().CloseHandle(readEvent_);
    Win32().CloseHandle(writeEvent_);
    Win32().CloseHandle(identity_);
}

// A pipe has no gathering write: the header and the body go out as one message from a copy.
Channel::SendResult PipeChannel::Send(const uint8_t* header, const void* body,
                                      uint32_t bodyLength) {
    if (ended_) {
        return SendResult::kEnded;
    }
    const auto* bytes = static_cast<const uint8_t*>(body);
    outgoing_.assign(header, header + kHeaderSize);
    outgoing_.insert(outgoing_.end(), bytes, bytes + bodyLength);
    OVERLAPPED write{};
    write.hEvent = writeEvent_;
    const win32::DeviceCalls& sys = Win32();
    DWORD length = static_cast<DWORD>(outgoing_.size());
    if (!sys.WriteFile(pipe_, outgoing_.data(), length, nullptr, &write) &&
        sys.GetLastError() != ERROR_IO_PENDING) {
        return IsEnd(sys.GetLastError()) ? SendResult::kEnded : SendResult::kFailed;
    }
    // A server that takes nothing for 2 s is given up, so it cannot stall the client.
    if (sys.WaitForSingleObject(writeEvent_, kAnswerTimeoutMs) != WAIT_OBJECT_0) {
        sys.CancelIoEx(pipe_, &write);
    }
    DWORD written = 0;
    if (!sys.GetOverlappedResult(pipe_, &write, &written, TRUE)) {
        return IsEnd(sys.GetLastError()) ? SendResult::kEnded : SendResult::kFailed;
    }
    return written == length ? SendResult::kSent : SendResult::kFailed;
}

void PipeChannel::Arm() {
    if (armed_ || ended_) {
        return;
    }
    ZeroMemory(&read_, sizeof read_);
    read_.hEvent = readEvent_;
    const win32::DeviceCalls& sys = Win32();
    BOOL done = sys.ReadFile(pipe_, incoming_.data(), static_cast<DWORD>(incoming_.size()), nullptr,
                             &read_);
    DWORD error = done ? ERROR_SUCCESS : sys.GetLastError();
    // A message longer than any bridge message completes at once with ERROR_MORE_DATA.
    armed_ = done || error == ERROR_IO_PENDING || error == ERROR_MORE_DATA;
    ended_ = !armed_;
}

int PipeChannel::WaitReadable(uint32_t timeoutMs) {
    Arm();
    if (ended_) {
        return 1;
    }
    switch (Win32().WaitForSingleObject(readEvent_, timeoutMs)) {
        case WAIT_OBJECT_0:
            return 1;
        case WAIT_TIMEOUT:
            return 0;
        default:
            return -1;
    }
}

long PipeChannel::Receive(const uint8_t** data, bool* malformed) {
    if (!armed_) {
        return ended_ ? -1 : 0;
    }
    const win32::DeviceCalls& sys = Win32();
    DWORD count = 0;
    BOOL done = sys.GetOverlappedResult(pipe_, &read_, &count, FALSE);
    DWORD error = done ? ERROR_SUCCESS : sys.GetLastError();
    if (error == ERROR_IO_INCOMPLETE) {
        return 0;
    }
    armed_ = false;
    // The thread that started the read has ended, which cancels it: nothing was taken.
    if (error == ERROR_OPERATION_ABORTED && !ended_) {
        return 0;
    }
    if (error != ERROR_SUCCESS || count == 0) {
        if (malformed != nullptr) {
            // A message longer than any the bridge sends.
            *malformed = error == ERROR_MORE_DATA;
        }
        ended_ = true;
        return -1;
    }
    *data = incoming_.data();
    return static_cast<long>(count);
}

void PipeChannel::Shutdown() {
    if (pipe_ == INVALID_HANDLE_VALUE) {
        return;
    }
    const win32::DeviceCalls& sys = Win32();
    if (armed_) {
        DWORD count = 0;
        sys.CancelIoEx(pipe_, &read_);
        sys.GetOverlappedResult(pipe_, &read_, &count, TRUE);
        armed_ = false;
    }
    sys.CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
    ended_ = true;
}

// Connects to path's pipe within the deadline, waiting for a free instance while all are busy.
HANDLE ConnectPipe(const std::string& path, Clock::time_point deadline) {
    const win32::DeviceCalls& sys = Win32();
    for (;;) {
        // Identification only: the server may learn who connects, never act as this user.
        HANDLE pipe = sys.CreateFileA(
            path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE || sys.GetLastError() != ERROR_PIPE_BUSY ||
            LeftMs(deadline) == 0) {
            return pipe;
        }
        sys.WaitNamedPipeA(path.c_str(), LeftMs(deadline));
    }
}

// The server process must run as this user. Its id can read 0 for a moment (under Wine, until
// the server has called ConnectNamedPipe); it is asked again until the deadline.
bool ServerIsTrusted(HANDLE pipe, Clock::time_point deadline) {
    ULONG pid = 0;
    while (Win32().GetNamedPipeServerProcessId(pipe, &pid) && pid == 0 && LeftMs(deadline) > 0) {
        Sleep(1);
    }
    return RunsAsCurrentUser(pid);
}

// The channel's pipe in message read mode, with its events; null (and the pipe closed) when
// any of it cannot be had.
std::unique_ptr<PipeChannel> MakeChannel(HANDLE pipe) {
    const win32::DeviceCalls& sys = Win32();
    DWORD mode = PIPE_READMODE_MESSAGE;
    HANDLE events[3] = {};
    for (HANDLE& event : events) {
        event = sys.CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    if (sys.SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr) && events[0] != nullptr &&
        events[1] != nullptr && events[2] != nullptr) {
        return std::make_unique<PipeChannel>(pipe, events[0], events[1], events[2]);
    }
    for (HANDLE event : events) {
        if (event != nullptr) {
            sys.CloseHandle(event);
        }
    }
    sys.CloseHandle(pipe);
    return nullptr;
}

}  // namespace

std::unique_ptr<Connection> OpenPipeConnection(const char* path, uint32_t access, uint32_t sharing,
                                               uint32_t flags) {
    DevicePath device;
    std::string dir = BridgeDirectory();
    if (path == nullptr || !ParseDevicePath(path, &device) || dir.rfind("\\\\.\\pipe\\", 0) != 0 ||
        CheckBridgeDirectory(dir) != DirectoryCheck::kOk) {
        return nullptr;
    }
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    HANDLE pipe = ConnectPipe(ServedPath(dir, device.name), deadline);
    if (pipe == INVALID_HANDLE_VALUE) {
        return nullptr;
    }
    if (!ServerIsTrusted(pipe, deadline)) {
        Win32().CloseHandle(pipe);
        return nullptr;
    }
    std::unique_ptr<PipeChannel> channel = MakeChannel(pipe);
    if (channel == nullptr) {
        return nullptr;
    }
    auto connection = std::make_unique<Connection>(std::move(channel), flags);
    if (!connection->Handshake(device, access, sharing)) {
        return nullptr;
    }
    return connection;
}

}  // namespace qx::os::bridge
