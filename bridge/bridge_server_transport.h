// What carries the bridge server's messages, whichever the platform: the listening place of a
// device (a socket on Linux, a named pipe on Windows), its connections from trusted peers, a
// wake-up for the server's thread and the wait for any of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bridge_server.h"

namespace qx::os::bridge {

enum class ReceiveResult { kMessage, kNone, kClosed };
enum class SendResult { kSent, kWouldBlock, kFailed };

// One connection. Send may be called from any thread (one at a time: its owner locks); Receive
// only from the server's thread, also while another thread sends.
class ServerChannel {
  public:
    struct Impl;
    explicit ServerChannel(std::unique_ptr<Impl> impl);
    ~ServerChannel();
    ServerChannel(const ServerChannel&) = delete;
    ServerChannel& operator=(const ServerChannel&) = delete;

    // Sends one message from two parts, never waiting: kWouldBlock when the channel has no
    // room for it now (nothing of it went out), kFailed when the peer is gone or the channel
    // broken. A peer that takes nothing therefore cannot stall the server.
    SendResult TrySend(const void* head, size_t headLength, const void* body, size_t bodyLength);
    // Takes one message into buffer (capacity bytes), its body into area first where the
    // platform can receive in two places (Linux; elsewhere area is not used). *length is its
    // full length, which is more than capacity when it was cut short. *bodyInArea is true when
    // the whole body landed in area; otherwise the message lies whole in buffer. Never blocks.
    ReceiveResult Receive(uint8_t* buffer, size_t capacity, size_t* length,
                          const ReceiveArea& area = {}, bool* bodyInArea = nullptr);
    // Ends the connection for both ends without releasing it: the peer sees its end and the
    // server's next receive says kClosed. Any thread.
    void Shutdown();
    // Ends the connection; later sends fail and receives say kClosed.
    void Close();
    bool IsOpen() const;

    Impl* GetImpl() const { return impl_.get(); }

  private:
    std::unique_ptr<Impl> impl_;
};

// Where one device is served.
class ServerListener {
  public:
    struct Impl;
    ServerListener();
    ~ServerListener();
    ServerListener(const ServerListener&) = delete;
    ServerListener& operator=(const ServerListener&) = delete;

    // Starts listening at path. Fails with *error (one line) when another server serves it or
    // something else is there: on Linux a socket nobody answers on is removed first, anything
    // else at path is left alone; on Windows a pipe name anyone holds is refused.
    bool Open(const std::string& path, std::string* error);
    // Stops listening: the device is gone from path (the socket removed if it is still ours).
    void Close();
    bool IsOpen() const;
    // One connection that is waiting, from a peer run by this user (or root, on Linux); null
    // when none is waiting, or when the peer was someone else's (that connection is closed).
    std::unique_ptr<ServerChannel> Accept();

    Impl* GetImpl() const { return impl_.get(); }

  private:
    std::unique_ptr<Impl> impl_;
};

// Wakes the server's thread from another thread.
class ServerWake {
  public:
    struct Impl;
    ServerWake();
    ~ServerWake();
    ServerWake(const ServerWake&) = delete;
    ServerWake& operator=(const ServerWake&) = delete;

    bool Create();
    bool IsValid() const;
    void Signal();
    void Drain();

    Impl* GetImpl() const { return impl_.get(); }

  private:
    std::unique_ptr<Impl> impl_;
};

// What may be ready after a wait.
struct Activity {
    bool wake = false;
    bool listener = false;
    std::vector<bool> channels;  // one for each channel waited on: something to receive
    std::vector<bool> writable;  // one for each channel waited on: room to send, when asked
};

// Waits until the wake-up is signalled, a connection waits at the listener (if it is open), a
// channel has something to receive (or has closed) or, for the channels whose wantsOutput is
// true, has room to send again.
Activity WaitForActivity(ServerWake& wake, ServerListener& listener,
                         const std::vector<ServerChannel*>& channels,
                         const std::vector<bool>& wantsOutput);

}  // namespace qx::os::bridge
