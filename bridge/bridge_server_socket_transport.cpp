// The bridge server's transport on Linux: the socket calls of bridge_server_socket.h behind
// the platform's transport classes, and poll(2) as the wait.
#include <poll.h>

#include "bridge/bridge_server_socket.h"
#include "bridge/bridge_server_transport.h"

namespace qx::os::bridge {

// Adapts descriptor-based socket calls to the transport classes: each class keeps its descriptor
// in a private Impl, and a descriptor accepted by the listener moves into a new channel that then
// owns it. A channel's sends and receives first test that descriptor, so a closed one answers with
// a result code instead of reaching the socket. WaitForActivity gathers the descriptors of all
// three classes into one poll call and reports by channel position which of them need attention.
struct ServerChannel::Impl {
    ServerFd fd;
};

struct ServerListener::Impl {
    Listener listener;
};

struct ServerWake::Impl {
    ServerFd fd;
};

ServerChannel::ServerChannel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the header, because unique_ptr can delete Impl only where Impl is a
// complete type.
ServerChannel::~ServerChannel() = default;

SendResult ServerChannel::TrySend(const void* head, size_t headLength, const void* body,
                                  size_t bodyLength) {
    if (!impl_->fd.IsValid()) {
        return SendResult::kFailed;
    }
    return TrySendMessage(impl_->fd.Get(), head, headLength, body, bodyLength);
}

ReceiveResult ServerChannel::Receive(uint8_t* buffer, size_t capacity, size_t* length,
                                     const ReceiveArea& area, bool* bodyInArea) {
    // A closed channel returns before length and bodyInArea are written, so the caller must look
    // at the result first.
    if (!impl_->fd.IsValid()) {
        return ReceiveResult::kClosed;
    }
    return ReceiveMessage(impl_->fd.Get(), buffer, capacity, length, area, bodyInArea);
}

// Keeps the descriptor, so IsOpen stays true until Close and the number cannot be reused under a
// thread still sending on it.
void ServerChannel::Shutdown() {
    if (impl_->fd.IsValid()) {
        ShutdownSocket(impl_->fd.Get());
    }
}

void ServerChannel::Close() {
    impl_->fd.Reset();
}

bool ServerChannel::IsOpen() const {
    return impl_->fd.IsValid();
}

ServerListener::ServerListener() : impl_(std::make_unique<Impl>()) {}
ServerListener::~ServerListener() {
    Close();
}

bool ServerListener::Open(const std::string& path, std::string* error) {
    return CreateListener(path, &impl_->listener, error);
}

void ServerListener::Close() {
    CloseListener(&impl_->listener);
}

bool ServerListener::IsOpen() const {
    return impl_->listener.fd.IsValid();
}

std::unique_ptr<ServerChannel> ServerListener::Accept() {
    if (!IsOpen()) {
        return nullptr;
    }
    ServerFd fd = AcceptTrustedPeer(impl_->listener.fd.Get());
    if (!fd.IsValid()) {
        return nullptr;
    }
    auto impl = std::make_unique<ServerChannel::Impl>();
    impl->fd = std::move(fd);
    return std::make_unique<ServerChannel>(std::move(impl));
}

ServerWake::ServerWake() : impl_(std::make_unique<Impl>()) {}
ServerWake::~ServerWake() = default;

bool ServerWake::Create() {
    impl_->fd = CreateWakeEvent();
    return impl_->fd.IsValid();
}

bool ServerWake::IsValid() const {
    return impl_->fd.IsValid();
}

void ServerWake::Signal() {
    SignalWakeEvent(impl_->fd.Get());
}

void ServerWake::Drain() {
    DrainWakeEvent(impl_->fd.Get());
}

Activity WaitForActivity(ServerWake& wake, ServerListener& listener,
                         const std::vector<ServerChannel*>& channels,
                         const std::vector<bool>& wantsOutput) {
    // Slot 0 is the wake-up, slot 1 the listener and slot i + 2 channel i; the reading of revents
    // below relies on this order.
    std::vector<pollfd> fds{{wake.GetImpl()->fd.Get(), POLLIN, 0}};
    // poll skips a negative descriptor and sets its revents to 0, so a closed listener or channel
    // keeps its slot without shifting the others.
    fds.push_back({listener.IsOpen() ? listener.GetImpl()->listener.fd.Get() : -1, POLLIN, 0});
    for (size_t i = 0; i < channels.size(); ++i) {
        // POLLOUT is asked for only on request, since a socket with free room would otherwise end
        // every wait at once. wantsOutput needs an entry for each channel.
        short events = POLLIN | (wantsOutput[i] ? POLLOUT : 0);
        fds.push_back({channels[i]->IsOpen() ? channels[i]->GetImpl()->fd.Get() : -1, events, 0});
    }
    Activity activity;
    activity.channels.assign(channels.size(), false);
    activity.writable.assign(channels.size(), false);
    // With no time limit, this branch means poll failed, for example interrupted by a signal; the
    // caller then sees nothing ready.
    if (poll(fds.data(), fds.size(), -1) <= 0) {
        return activity;
    }
    activity.wake = fds[0].revents != 0;
    activity.listener = fds[1].revents != 0;
    for (size_t i = 0; i < channels.size(); ++i) {
        short revents = fds[i + 2].revents;
        // POLLHUP and POLLERR arrive unasked and count as something to receive, so the next
        // Receive can find the end of the connection. POLLIN with POLLOUT sets both flags.
        activity.channels[i] = (revents & ~POLLOUT) != 0;
        activity.writable[i] = (revents & POLLOUT) != 0;
    }
    return activity;
}

}  // namespace qx::os::bridge
