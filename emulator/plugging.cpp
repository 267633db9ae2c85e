// Plugging and unplugging the socket, timed replugs and the restart's absence.
#include "emulator/plugging.h"

namespace qx::emu {

// Makes the receiver's socket come and go, keeping the counts, the device hooks and the spoken
// lines in step with it. Both ways of unplugging share Unplugged, and timed returns go through
// PlugLater to Plug. The pointers are kept as references, so they must not be null and must
// outlive this object.
Plugging::Plugging(qx::os::bridge::BridgeServer* server, TimerQueue* timers, std::mutex* deviceLock,
                   LineOutput* output, PluggingDelays delays, Hooks hooks)
    : server_(*server),
      timers_(*timers),
      deviceLock_(*deviceLock),
      output_(*output),
      delays_(delays),
      hooks_(std::move(hooks)) {}

void Plugging::Started() {
    ++plugs_;
    output_.Say("plugged in: " + server_.SocketPath());
}

bool Plugging::Plug(std::string* error) {
    ++plugs_;
    std::string why;
    if (!server_.Plug(&why)) {
        // A failed plug takes its count back, so Plugs() reads one too high while the attempt
        // lasts.
        --plugs_;
        if (error != nullptr) {
            *error = why;
        }
        return false;
    }
    output_.Say("plugged in: " + server_.SocketPath());
    return true;
}

void Plugging::Unplug(const std::string& why) {
    server_.Unplug();
    std::lock_guard lock(deviceLock_);
    Unplugged(why);
}

void Plugging::UnplugLater(uint32_t ms, const std::string& why) {
    timers_.After(ms, [this, why] {
        Unplug(why);
        ScheduleReplug();
    });
}

// deviceLock_ is already held, so calling Unplug here would lock the mutex twice on one thread.
void Plugging::UnplugInsideDeviceCall(const std::string& why) {
    Unplugged(why);
    server_.Unplug();
    ScheduleReplug();
}

void Plugging::Restart() {
    Unplug("restarting");
    {
        std::lock_guard lock(deviceLock_);
        hooks_.restarted();
    }
    // Unlike a replug delay, a restart delay of 0 still plugs back in.
    PlugLater(delays_.restartMs, "cannot plug back in after the restart: ");
}

// With the device lock held.
void Plugging::Unplugged(const std::string& why) {
    hooks_.lost();
    ++unplugs_;
    output_.Say("unplugged: " + why);
}

void Plugging::ScheduleReplug() {
    if (delays_.replugMs != 0) {
        PlugLater(delays_.replugMs, "cannot plug back in: ");
    }
}

void Plugging::PlugLater(uint32_t ms, const std::string& failure) {
    timers_.After(ms, [this, failure] {
        std::string error;
        if (!Plug(&error)) {
            output_.Say(failure + error);
        }
    });
}

}  // namespace qx::emu
