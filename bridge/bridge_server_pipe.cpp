// The bridge server's transport on Windows: CreateNamedPipeA with a DACL for the serving user
// alone, the first instance with FILE_FLAG_FIRST_PIPE_INSTANCE, an overlapped ConnectNamedPipe
// on the instance that waits, each client's process owner checked before it is served, and
// whole messages sent and received with overlapped WriteFile and ReadFile.
#include "bridge/bridge_server_pipe.h"

#include <sddl.h>

#include <algorithm>

#include "bridge/bridge_wire.h"
#include "platform/os/user_identity.h"

namespace qx::os::bridge {

namespace {

// Room for a few of the largest messages in each direction.
constexpr DWORD kPipeBufferBytes = 4 * static_cast<DWORD>(kMaxDatagram);
// How long closing a channel lets a pending write finish before it is cancelled.
constexpr DWORD kLastWriteMs = 100;

HANDLE ManualResetEvent() {
    return CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

std::string ErrorText(DWORD error) {
    char text[256] = {};
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == '.' || text[length - 1] == ' ')) {
        --length;
    }
    return length > 0 ? std::string(text, length) : "error " + std::to_string(error);
}

// True when a pipe of that name exists, whoever made it: asked without connecting to it.
bool PipeNameTaken(const std::string& path) {
    return WaitNamedPipeA(path.c_str(), 1) || GetLastError() == ERROR_SEM_TIMEOUT;
}

// The channel of a connected instance; null (and the instance closed) when its events cannot
// be made.
std::unique_ptr<ServerChannel> MakeChannel(HANDLE pipe) {
    auto impl = std::make_unique<ServerChannel::Impl>();
    impl->pipe = pipe;
    impl->readEvent = ManualResetEvent();
    impl->writeEvent = ManualResetEvent();
    impl->incoming.resize(kMaxDatagram + 1);
    bool usable = impl->readEvent != nullptr && impl->writeEvent != nullptr;
    auto channel = std::make_unique<ServerChannel>(std::move(impl));
    return usable ? std::move(channel) : nullptr;
}

}  // namespace

bool ServerChannel::Impl::Arm() {
    if (armed) {
        return true;
    }
    if (pipe == INVALID_HANDLE_VALUE) {
        return false;
    }
    ZeroMemory(&read, sizeof read);
    read.hEvent = readEvent;
    BOOL done =
        ReadFile(pipe, incoming.data(), static_cast<DWORD>(incoming.size()), nullptr, &read);
    DWORD error = done ? ERROR_SUCCESS : GetLastError();
    armed = done || error == ERROR_IO_PENDING || error == ERROR_MORE_DATA;
    if (!armed) {
        // The wait must wake for the server to see the end.
        SetEvent(readEvent);
    }
    return armed;
}

ServerChannel::ServerChannel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ServerChannel::~ServerChannel() {
    Close();
    for (HANDLE event : {impl_->readEvent, impl_->writeEvent}) {
        if (event != nullptr) {
            CloseHandle(event);
        }
    }
}

SendResult ServerChannel::Impl::FinishWrite() {
    if (!writing) {
        return SendResult::kSent;
    }
    DWORD written = 0;
    if (GetOverlappedResult(pipe, &write, &written, FALSE)) {
        writing = false;
        return written == outgoing.size() ? SendResult::kSent : SendResult::kFailed;
    }
    if (GetLastError() == ERROR_IO_INCOMPLETE) {
        return SendResult::kWouldBlock;
    }
    writing = false;
    return SendResult::kFailed;
}

// A pipe has no gathering write: the two parts go out as one message from a copy. While the
// pipe's buffer is full the write stays pending and the next message has no room.
SendResult ServerChannel::TrySend(const void* head, size_t headLength, const void* body,
                                  size_t bodyLength) {
    Impl& c = *impl_;
    if (c.pipe == INVALID_HANDLE_VALUE) {
        return SendResult::kFailed;
    }
    SendResult before = c.FinishWrite();
    if (before != SendResult::kSent) {
        return before;
    }
    const auto* first = static_cast<const uint8_t*>(head);
    const auto* second = static_cast<const uint8_t*>(body);
    c.outgoing.assign(first, first + headLength);
    c.outgoing.insert(c.outgoing.end(), second, second + bodyLength);
    ZeroMemory(&c.write, sizeof c.write);
    c.write.hEvent = c.writeEvent;
    DWORD length = static_cast<DWORD>(c.outgoing.size());
    if (WriteFile(c.pipe, c.outgoing.data(), length, nullptr, &c.write) ||
        GetLastError() == ERROR_IO_PENDING) {
        // Taken whole, now or once the peer reads: the message is the pipe's.
        c.writing = true;
        return c.FinishWrite() == SendResult::kFailed ? SendResult::kFailed : SendResult::kSent;
    }
    return SendResult::kFailed;
}

ReceiveResult ServerChannel::Receive(uint8_t* buffer, size_t capacity, size_t* length,
                                     const ReceiveArea&, bool* bodyInArea) {
    Impl& c = *impl_;
    if (bodyInArea != nullptr) {
        *bodyInArea = false;
    }
    if (!c.Arm()) {
        return ReceiveResult::kClosed;
    }
    DWORD count = 0;
    BOOL done = GetOverlappedResult(c.pipe, &c.read, &count, FALSE);
    DWORD error = done ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_IO_INCOMPLETE) {
        return ReceiveResult::kNone;
    }
    c.armed = false;
    if (error == ERROR_MORE_DATA) {
        count = static_cast<DWORD>(c.incoming.size());
        *length = count + 1;  // longer than any message: the server closes the connection
    } else if (error != ERROR_SUCCESS || count == 0) {
        return ReceiveResult::kClosed;
    } else {
        *length = count;
    }
    std::copy_n(c.incoming.begin(), std::min<size_t>(count, capacity), buffer);
    return ReceiveResult::kMessage;
}

void ServerChannel::Shutdown() {
    if (impl_->pipe != INVALID_HANDLE_VALUE) {
        // The pending read and write fail, so the server's thread sees the end.
        DisconnectNamedPipe(impl_->pipe);
    }
}

void ServerChannel::Close() {
    Impl& c = *impl_;
    if (c.pipe == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD count = 0;
    if (c.armed) {
        CancelIoEx(c.pipe, &c.read);
        GetOverlappedResult(c.pipe, &c.read, &count, TRUE);
        c.armed = false;
    }
    if (c.writing) {
        // The last message (a refusal's OPENED, say) still reaches a peer that reads it soon;
        // one that does not read loses it.
        if (WaitForSingleObject(c.writeEvent, kLastWriteMs) != WAIT_OBJECT_0) {
            CancelIoEx(c.pipe, &c.write);
        }
        GetOverlappedResult(c.pipe, &c.write, &count, TRUE);
        c.writing = false;
    }
    // Closed, not disconnected: a disconnect throws away what the peer has not read yet (a
    // refusal's OPENED, say), while after a close the peer reads it and then finds the end.
    CloseHandle(c.pipe);
    c.pipe = INVALID_HANDLE_VALUE;
}

bool ServerChannel::IsOpen() const {
    return impl_->pipe != INVALID_HANDLE_VALUE;
}

bool ServerListener::Impl::NewInstance(bool first, std::string* error) {
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    DWORD openMode =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    DWORD pipeMode =
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;
    instance = CreateNamedPipeA(path.c_str(), openMode, pipeMode, PIPE_UNLIMITED_INSTANCES,
                                kPipeBufferBytes, kPipeBufferBytes, 0, &security);
    if (instance == INVALID_HANDLE_VALUE) {
        DWORD cause = GetLastError();
        *error = first && cause == ERROR_ACCESS_DENIED
                     ? "another server already serves " + path
                     : "cannot make the pipe " + path + ": " + ErrorText(cause);
        return false;
    }
    ResetEvent(connectEvent);
    ZeroMemory(&connect, sizeof connect);
    connect.hEvent = connectEvent;
    connected = false;
    if (!ConnectNamedPipe(instance, &connect)) {
        DWORD cause = GetLastError();
        // A client that came between the two calls is connected already.
        connected = cause == ERROR_PIPE_CONNECTED;
        if (connected) {
            SetEvent(connectEvent);
        } else if (cause != ERROR_IO_PENDING) {
            *error = "cannot wait for clients on " + path + ": " + ErrorText(cause);
            CloseInstance();
            return false;
        }
    }
    return true;
}

void ServerListener::Impl::CloseInstance() {
    if (instance == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD count = 0;
    if (!connected && CancelIoEx(instance, &connect)) {
        GetOverlappedResult(instance, &connect, &count, TRUE);
    }
    CloseHandle(instance);
    instance = INVALID_HANDLE_VALUE;
}

ServerListener::ServerListener() : impl_(std::make_unique<Impl>()) {}

ServerListener::~ServerListener() {
    Close();
}

bool ServerListener::Open(const std::string& path, std::string* error) {
    Impl& l = *impl_;
    l.path = path;
    // FILE_FLAG_FIRST_PIPE_INSTANCE refuses a name anyone holds; it is asked first too, since
    // not every system enforces that flag (Wine does not).
    if (PipeNameTaken(path)) {
        *error = "another server already serves " + path;
        return false;
    }
    std::string sddl = "D:P(A;;GA;;;" + CurrentUserId() + ")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                              &l.descriptor, nullptr)) {
        *error = "cannot make the pipe's security descriptor: " + ErrorText(GetLastError());
        return false;
    }
    l.connectEvent = ManualResetEvent();
    if (l.connectEvent == nullptr || !l.NewInstance(true, error)) {
        if (l.connectEvent == nullptr) {
            *error = "cannot make the pipe's event: " + ErrorText(GetLastError());
        }
        Close();
        return false;
    }
    l.open = true;
    return true;
}

void ServerListener::Close() {
    Impl& l = *impl_;
    l.CloseInstance();
    if (l.connectEvent != nullptr) {
        CloseHandle(l.connectEvent);
        l.connectEvent = nullptr;
    }
    if (l.descriptor != nullptr) {
        LocalFree(l.descriptor);
        l.descriptor = nullptr;
    }
    l.open = false;
}

bool ServerListener::IsOpen() const {
    return impl_->open;
}

std::unique_ptr<ServerChannel> ServerListener::Accept() {
    Impl& l = *impl_;
    std::string ignored;
    if (!l.open) {
        return nullptr;
    }
    if (l.instance == INVALID_HANDLE_VALUE) {
        l.NewInstance(false, &ignored);
        return nullptr;
    }
    if (WaitForSingleObject(l.connectEvent, 0) != WAIT_OBJECT_0) {
        return nullptr;
    }
    DWORD count = 0;
    bool ok = l.connected || GetOverlappedResult(l.instance, &l.connect, &count, FALSE) ||
              GetLastError() == ERROR_PIPE_CONNECTED;
    HANDLE client = l.instance;
    l.instance = INVALID_HANDLE_VALUE;
    l.NewInstance(false, &ignored);
    ULONG pid = 0;
    if (!ok || !GetNamedPipeClientProcessId(client, &pid) || !RunsAsCurrentUser(pid)) {
        DisconnectNamedPipe(client);
        CloseHandle(client);
        return nullptr;
    }
    return MakeChannel(client);
}

ServerWake::ServerWake() : impl_(std::make_unique<Impl>()) {}

ServerWake::~ServerWake() {
    if (impl_->event != nullptr) {
        CloseHandle(impl_->event);
    }
}

bool ServerWake::Create() {
    impl_->event = ManualResetEvent();
    return impl_->event != nullptr;
}

bool ServerWake::IsValid() const {
    return impl_->event != nullptr;
}

void ServerWake::Signal() {
    SetEvent(impl_->event);
}

void ServerWake::Drain() {
    ResetEvent(impl_->event);
}

}  // namespace qx::os::bridge
