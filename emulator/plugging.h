// The receiver's cable: its socket appears when it is plugged in and goes, closing every
// connection, when it is unplugged: by request, by a fault, by a timer, or for a restart.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "emulator/line_output.h"
#include "emulator/timer_queue.h"
#include "bridge/bridge_server.h"

namespace qx::emu {

struct PluggingDelays {
    uint32_t restartMs = 0;  // how long a restart keeps the device away
    uint32_t replugMs = 0;   // after an unplug by a fault or a timer; 0: it stays out
};

// Invariants: Plugs() counts every time the socket appeared, counted just before it does, so a
// host that reaches the device sees the count; Unplugs() counts every unplug that took effect.
// The device side of an unplug (the lost hook) runs before the unplug is counted and said.
//
// Locking: the server must not be plugged or unplugged with the device lock held, so Plug,
// Unplug, UnplugLater and Restart are called without it, from any thread but the server's (the
// timer thread, Emulator's callers); they take the device lock (given at construction) only
// around the hooks. UnplugInsideDeviceCall is the one exception: it is called inside a device
// call on the server's thread, with the device lock held, and the socket goes once that call
// returns. The counts are atomic, read from any thread.
class Plugging {
  public:
    struct Hooks {
        // The device lost every connection: what it was doing is dropped. Device lock held.
        std::function<void()> lost;
        // The restart, while the device is away: what it programmed becomes what it runs.
        // Device lock held.
        std::function<void()> restarted;
    };

    Plugging(qx::os::bridge::BridgeServer* server, TimerQueue* timers, std::mutex* deviceLock,
             LineOutput* output, PluggingDelays delays, Hooks hooks);

    // The socket made by BridgeServer::Start: counted and said.
    void Started();
    // Plugs in now; false with *error (if given) when the socket cannot be made.
    bool Plug(std::string* error);
    // Pulls the cable now, saying why.
    void Unplug(const std::string& why);
    // Pulls the cable ms from now, and plugs back in after the replug delay (if any).
    void UnplugLater(uint32_t ms, const std::string& why);
    // A fault inside a device call pulls the cable, and plugs back in after the replug delay.
    void UnplugInsideDeviceCall(const std::string& why);
    // Away for the restart delay, then back, running what was programmed.
    void Restart();

    uint32_t Plugs() const { return plugs_.load(); }
    uint32_t Unplugs() const { return unplugs_.load(); }

  private:
    void Unplugged(const std::string& why);
    void ScheduleReplug();
    void PlugLater(uint32_t ms, const std::string& failure);

    qx::os::bridge::BridgeServer& server_;
    TimerQueue& timers_;
    std::mutex& deviceLock_;
    LineOutput& output_;
    const PluggingDelays delays_;
    const Hooks hooks_;
    std::atomic<uint32_t> plugs_{0};
    std::atomic<uint32_t> unplugs_{0};
};

}  // namespace qx::emu
