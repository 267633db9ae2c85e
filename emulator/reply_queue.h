// The receiver's reply pipe: the replies it made, the host's reads waiting for them (PIPE00),
// and the data writes a fault holds unanswered (PIPE01).
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "emulator/trace_sink.h"
#include "bridge/bridge_server.h"

namespace qx::emu {

// What a receiver holds, as a real one does, so that a host that never reads cannot grow it:
// replies waiting unread, and transfers held pending (reads waiting for a reply, and data
// writes a fault holds), over all its connections.
inline constexpr size_t kMaxQueuedReplies = 8;
inline constexpr size_t kMaxPendingTransfers = 16;

// Invariants: replies wait only while no read does (after every call one of the two queues is
// empty); replies go to reads in the order both came; a read that asks fewer bytes than its
// reply gets the reply's first bytes, and the reply is then used up. Every read and held write
// is completed once, through the trace sink, or forgotten when the server completed it itself.
// At most kMaxPendingTransfers reads and held writes wait; at most kMaxQueuedReplies + 1
// replies do (the emulator takes no request while HasRoomForReplies is false, and programming
// under way adds one at most).
//
// Locking: not locked itself; every call is made with the emulator's device lock held
// (Emulator::Impl::mutex_). Threads: the bridge server's (reads, writes, closes, resets,
// cancels), the timer thread (a flash reply made by programming, an unplug) and the callers of
// Emulator::Unplug and Stop.
class ReplyQueue {
  public:
    explicit ReplyQueue(TraceSink* sink) : sink_(*sink) {}

    // Queues a reply (an empty one is none) and hands it to a waiting read, if any.
    void Push(std::vector<uint8_t> reply);
    // False while kMaxQueuedReplies replies wait unread: the receiver takes no request then.
    bool HasRoomForReplies() const { return replies_.size() < kMaxQueuedReplies; }
    // A read on PIPE00: answered now if a reply waits, else held until one comes. False when
    // kMaxPendingTransfers already wait: the read is then completed with status 31 at once.
    bool AddRead(qx::os::bridge::BridgeRequest read);
    // A data write a fault leaves unanswered until a reset or a cancel; false, and completed
    // with status 31, when kMaxPendingTransfers already wait.
    bool HoldWrite(qx::os::bridge::BridgeRequest write);

    // The device lost what it was doing: replies not yet read are gone.
    void DropReplies();
    // A device reset: every held read and write completes with 995.
    void AbortTransfers();
    // A connection closed, or the server aborted its transfers (a pipe reset, a cancel): what
    // it held is let go, since the server has completed it.
    void ForgetConnection(uint64_t connection);
    // Every connection went (an unplug, a stop): every held transfer is let go.
    void ForgetTransfers();

  private:
    void Deliver();
    bool HasRoomForTransfers() const;

    TraceSink& sink_;
    std::deque<std::vector<uint8_t>> replies_;
    std::deque<qx::os::bridge::BridgeRequest> reads_;
    std::vector<qx::os::bridge::BridgeRequest> heldWrites_;
};

}  // namespace qx::emu
