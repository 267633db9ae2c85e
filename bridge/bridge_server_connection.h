// One connection of the bridge server: its channel, its handle and its pending requests, and
// the completions that leave it (each request exactly once).
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "bridge/bridge_server.h"
#include "bridge/bridge_server_send_queue.h"
#include "bridge/bridge_server_transport.h"
#include "bridge/bridge_wire.h"

namespace qx::os::bridge {

class ServerConnection;

struct BridgeRequest::State {
    std::weak_ptr<ServerConnection> connection;
    BridgeHandle handle;
    uint32_t id = 0;
    uint16_t kind = 0;
    uint32_t asked = 0;
    std::atomic<uint32_t> progress{0};
    bool done = false;  // guarded by the connection's mutex
};

// Sends never wait: what the peer's channel has no room for waits in the connection's send
// queue until the server's thread flushes it, and a peer that leaves more than the queue's bound
// unread is dropped (its channel is shut down, which ends the connection).
class ServerConnection : public std::enable_shared_from_this<ServerConnection> {
  public:
    // wake: the server's wake-up, signalled when messages start to wait, so that its thread
    // waits for the channel to have room.
    ServerConnection(uint64_t id, std::unique_ptr<ServerChannel> channel, ServerWake* wake);

    // Received from by the server's thread alone; stays allocated until destruction.
    ServerChannel* Channel() const { return channel_.get(); }
    uint64_t Id() const { return handle_.connection; }
    // Set once OPEN has been seen; the handle after it (IO thread only).
    bool SawOpen() const { return sawOpen_; }
    bool IsGranted() const { return granted_; }
    const BridgeHandle& Handle() const { return handle_; }
    void SetOpened(const std::string& pipe, bool granted);

    // Sends OPENED, or a COMPLETE for a message the server answers itself (not tracked).
    bool SendOpened(uint32_t status);
    bool SendUntracked(uint32_t id, uint32_t status);
    // True when id belongs to a request still pending.
    bool IsPending(uint32_t id);

    // Registers a new pending request.
    BridgeRequest Track(uint32_t id, uint16_t kind, uint32_t asked);
    // Completes state's request: false when it already completed or the channel is gone.
    bool Complete(BridgeRequest::State* state, uint32_t status, uint32_t count, const void* data);
    // Completes every pending request with 995 and the bytes moved so far, then (id) with 0.
    std::vector<AbortedRequest> AbortAllThenComplete(uint32_t id);

    // Drops every pending request and closes the channel; later completions send nothing.
    void Shutdown();

    // True while messages wait for room in the peer's channel.
    bool WantsToWrite();
    // Sends what waits, as far as the channel takes it (the server's thread, when it has room).
    void Flush();

  private:
    bool SendCompleteLocked(uint32_t id, uint32_t status, uint32_t count, const void* data);
    bool SendLocked(const uint8_t* head, const void* body, size_t bodyLength);
    // The peer is given up: the server's thread then sees its channel end.
    void DropLocked();

    std::mutex mutex_;
    std::unique_ptr<ServerChannel> channel_;
    ServerWake* wake_;
    SendQueue queue_;
    bool dropped_ = false;
    BridgeHandle handle_;
    bool sawOpen_ = false;
    bool granted_ = false;
    std::map<uint32_t, std::shared_ptr<BridgeRequest::State>> pending_;
};

}  // namespace qx::os::bridge
