// The bridge server's system calls on Linux: its owned descriptors, the listening socket (with
// stale socket removal), accepting trusted peers, sending a message whole without waiting and
// receiving one.
// The transport (bridge_server_transport.h) is made of them.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/bridge_server_transport.h"

namespace qx::os::bridge {

// An owned file descriptor, closed on destruction. Move-only.
class ServerFd {
  public:
    ServerFd() = default;
    explicit ServerFd(int fd) : fd_(fd) {}
    ~ServerFd() { Reset(); }
    ServerFd(ServerFd&& other) noexcept : fd_(other.Release()) {}
    ServerFd& operator=(ServerFd&& other) noexcept;
    ServerFd(const ServerFd&) = delete;
    ServerFd& operator=(const ServerFd&) = delete;

    int Get() const { return fd_; }
    bool IsValid() const { return fd_ >= 0; }
    int Release();
    void Reset();

  private:
    int fd_ = -1;
};

// The listening socket at path, and which file it is, so only our own socket gets removed.
struct Listener {
    ServerFd fd;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};

// Binds and listens on path. A socket already there is removed only when nothing answers on
// it; anything else at path is left alone and the call fails with *error (one line).
bool CreateListener(const std::string& path, Listener* out, std::string* error);
// Closes the socket and removes its file if it is still the one we made.
void CloseListener(Listener* listener);

// Accepts one connection; an invalid fd when none is waiting or the peer is neither this
// user nor root (that connection is closed at once).
ServerFd AcceptTrustedPeer(int listenFd);

// A counter that wakes the server's poll from other threads.
ServerFd CreateWakeEvent();
void SignalWakeEvent(int fd);
void DrainWakeEvent(int fd);

// Sends one message from two parts without copying them, never waiting: kWouldBlock when the
// socket has no room for it now, kFailed when the peer is gone or the socket broken.
SendResult TrySendMessage(int fd, const void* head, size_t headLength, const void* body,
                          size_t bodyLength);

// Ends both directions of a connection's socket; its peer and the server's poll see the end.
void ShutdownSocket(int fd);

// Receives one message into buffer (capacity bytes), its body into area first when one is
// given. *length is the message's full length, more than capacity when it was cut short.
// *bodyInArea is true when the whole body landed in area; otherwise the message lies whole in
// buffer (a body longer than area is moved there).
ReceiveResult ReceiveMessage(int fd, uint8_t* buffer, size_t capacity, size_t* length,
                             const ReceiveArea& area = {}, bool* bodyInArea = nullptr);

}  // namespace qx::os::bridge
