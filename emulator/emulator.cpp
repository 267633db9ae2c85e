// The Emulator's life: start (state, trace, socket), plugging, restarts, and what tests read.
#include "emulator/emulator.h"

#include "emulator/emulator_impl.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/time.h"

namespace qx::emu {

Emulator::Impl::Impl(EmulatorOptions opts) : options(std::move(opts)) {
    bridgeDir = options.bridgeDir.empty() ? bridge::DefaultBridgeDirectory() : options.bridgeDir;
    state.receiver = options.receiver;
    state.remote = options.remote;
    for (const Fault& fault : options.faults) {
        faults.Add(fault);
    }
}

void Emulator::Impl::SaveStateLocked() {
    std::string error;
    if (!options.stateDir.empty() && !SaveState(options.stateDir, state, &error)) {
        Say(error);
    }
}

bool Emulator::Impl::DoPlug(std::string* error) {
    // Counted before the socket appears, so a host that reaches the device sees the count.
    {
        std::lock_guard lock(mutex);
        ++counters.plugs;
    }
    std::string why;
    if (!server.Plug(&why)) {
        std::lock_guard lock(mutex);
        --counters.plugs;
        if (error != nullptr) {
            *error = why;
        }
        return false;
    }
    std::lock_guard lock(mutex);
    Say("plugged in: " + server.SocketPath());
    return true;
}

void Emulator::Impl::DoUnplug(const char* why) {
    server.Unplug();
    std::lock_guard lock(mutex);
    DropSession();
    pendingReads.clear();
    heldWrites.clear();
    ++counters.unplugs;
    Say(std::string("unplugged: ") + why);
}

// On the server's own thread the unplug takes effect once the current call returns.
void Emulator::Impl::UnplugFromServerThread(const char* why) {
    DropSession();
    ++counters.unplugs;
    Say(std::string("unplugged: ") + why);
    server.Unplug();
    ScheduleReplug();
}

void Emulator::Impl::ScheduleReplug() {
    if (options.replugAfterMs == 0) {
        return;
    }
    timers.After(options.replugAfterMs, [this] {
        std::string error;
        if (!DoPlug(&error)) {
            Say("cannot plug back in: " + error);
        }
    });
}

// The receiver restarts: gone for a while, then back with what it programmed.
void Emulator::Impl::Restart() {
    DoUnplug("restarting");
    {
        std::lock_guard lock(mutex);
        ApplyRestart(&state);
        SaveStateLocked();
    }
    timers.After(options.restartMs, [this] {
        std::string error;
        if (!DoPlug(&error)) {
            Say("cannot plug back in after the restart: " + error);
        }
    });
}

Emulator::Emulator(EmulatorOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Emulator::~Emulator() {
    Stop();
}

bool Emulator::Start(std::string* error) {
    Impl& d = *impl_;
    if (d.started) {
        *error = "the emulator is already running";
        return false;
    }
    if (!d.options.stateDir.empty()) {
        bool found = false;
        if (!LoadState(d.options.stateDir, &d.state, &found, error)) {
            return false;
        }
        // Powering on runs whatever was programmed before.
        ApplyRestart(&d.state);
        if (!SaveState(d.options.stateDir, d.state, error)) {
            return false;
        }
    }
    d.trace.KeepRecords(d.options.keepTrace);
    if (!d.trace.Open(d.options.traceFile, error)) {
        return false;
    }
    d.startTick = qx::os::TickCount();
    if (!d.timers.Start()) {
        *error = "cannot start the emulator's timer thread";
        return false;
    }
    if (!d.server.Start(d.bridgeDir, d.options.deviceName, &d, error)) {
        d.timers.Stop();
        return false;
    }
    d.started = true;
    {
        std::lock_guard lock(d.mutex);
        ++d.counters.plugs;
    }
    d.Say("plugged in: " + d.server.SocketPath());
    if (d.options.unplugAfterMs != 0) {
        d.timers.After(d.options.unplugAfterMs, [&d] {
            d.DoUnplug("--unplug-after");
            d.ScheduleReplug();
        });
    }
    return true;
}

void Emulator::Stop() {
    Impl& d = *impl_;
    if (!d.started) {
        return;
    }
    d.timers.Stop();
    bool wasPlugged = d.server.IsPlugged();
    d.server.Stop();
    std::lock_guard lock(d.mutex);
    d.pendingReads.clear();
    d.heldWrites.clear();
    d.FlushDeferredTrace();
    d.SaveStateLocked();
    d.started = false;
    if (wasPlugged) {
        d.Say("unplugged: stopped");
    }
}

std::string Emulator::SocketPath() const {
    return impl_->bridgeDir + "/" + impl_->options.deviceName;
}

bool Emulator::IsPlugged() const {
    return impl_->server.IsPlugged();
}

void Emulator::Unplug() {
    if (impl_->started && impl_->server.IsPlugged()) {
        impl_->DoUnplug("by request");
    }
}

bool Emulator::Plug(std::string* error) {
    if (!impl_->started) {
        if (error != nullptr) {
            *error = "the emulator is not running";
        }
        return false;
    }
    return impl_->server.IsPlugged() || impl_->DoPlug(error);
}

bool Emulator::WaitPlugged(bool plugged, uint32_t timeoutMs) const {
    uint32_t start = qx::os::TickCount();
    while (impl_->server.IsPlugged() != plugged) {
        if (qx::os::TickCount() - start >= timeoutMs) {
            return false;
        }
        qx::os::SleepMs(2);
    }
    return true;
}

void Emulator::AddFault(const Fault& fault) {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.Add(fault);
}

void Emulator::ClearFaults() {
    std::lock_guard lock(impl_->mutex);
    impl_->faults.Clear();
}

Version Emulator::ReceiverVersion() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state.receiver;
}

std::optional<Version> Emulator::RemoteVersion() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state.remote;
}

std::optional<Version> Emulator::BootLoaderVersion() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state.bootLoader;
}

void Emulator::SetReceiverVersion(Version version) {
    std::lock_guard lock(impl_->mutex);
    impl_->state.receiver = version;
    impl_->SaveStateLocked();
}

void Emulator::SetRemoteVersion(std::optional<Version> version) {
    std::lock_guard lock(impl_->mutex);
    impl_->state.remote = version;
    impl_->SaveStateLocked();
}

std::map<uint32_t, ProgrammedImage> Emulator::ProgrammedImages() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state.images;
}

EmulatorCounters Emulator::Counters() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->counters;
}

std::vector<TraceRecord> Emulator::Trace() const {
    return impl_->trace.Records();
}

void Emulator::ClearTrace() {
    impl_->trace.Clear();
}

}  // namespace qx::emu
