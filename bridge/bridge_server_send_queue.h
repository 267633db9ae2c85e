// The messages a bridge server connection holds for a peer whose channel is full, so that a
// send never waits: bounded, since a peer that stops reading must not grow it for ever.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "bridge/bridge_server_transport.h"

namespace qx::os::bridge {

// A connection whose peer leaves more than this unread beyond what its channel holds is dropped.
inline constexpr size_t kSendQueueBytes = 1024 * 1024;
inline constexpr size_t kSendQueueMessages = 1024;

// Not locked: its connection's mutex guards it.
class SendQueue {
  public:
    bool Empty() const { return messages_.empty(); }
    // Sends the message at once when nothing waits before it and the channel has room (the
    // parts are not copied then), else queues a copy. kFailed when the channel is broken or
    // the queue would pass its bound: the connection is to be dropped.
    SendResult Send(ServerChannel& channel, const void* head, size_t headLength, const void* body,
                    size_t bodyLength);
    // Sends what waits, in order, until the channel is full: kSent when nothing is left.
    SendResult Flush(ServerChannel& channel);
    void Clear();

  private:
    std::deque<std::vector<uint8_t>> messages_;
    size_t bytes_ = 0;
};

}  // namespace qx::os::bridge
