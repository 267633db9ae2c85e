// The Emulator's life: its parts put together, start (state, trace, socket) and stop, and what
// tests read.
#include "emulator/emulator.h"

#include "emulator/emulator_impl.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/time.h"

namespace qx::emu {

Emulator::Impl::Impl(EmulatorOptions opts)
    : options_(std::move(opts)),
      bridgeDir_(options_.bridgeDir.empty() ? bridge::DefaultBridgeDirectory()
                                            : options_.bridgeDir),
      output_(options_.log),
      programmer_(&timers_, &mutex_, options_.programmingMs,
                  [this](const ImageToProgram& image, uint32_t step) { ProgramStep(image, step); }),
      plugging_(&server_, &timers_, &mutex_, &output_,
                {.restartMs = options_.restartMs, .replugMs = options_.replugAfterMs},
                {.lost =
                     [this] {
                         // Losing the plug ends the session: the image under way and the queued
                         // replies go, and held transfers are forgotten.
                         DropSession();
                         replies_.ForgetTransfers();
                     },
                 .restarted =
                     [this] {
                         // Saved at once, so the state file names the versions now running and no
                         // longer lists them as next.
                         ApplyRestart(&state_);
                         SaveStateLocked();
                     }}) {
    // These are the versions for a receiver without saved state: when Start finds a state file,
    // LoadState replaces the whole of state_, these included.
    state_.receiver = options_.receiver;
    state_.remote = options_.remote;
    for (const Fault& fault : options_.faults) {
        faults_.Add(fault);
    }
}

// Takes no lock itself; the setters and Stop call it with mutex_ held. A failed save is logged and
// the emulator carries on with the state in memory.
void Emulator::Impl::SaveStateLocked() {
    std::string error;
    if (!options_.stateDir.empty() && !SaveState(options_.stateDir, state_, &error)) {
        output_.Say(error);
    }
}

Emulator::Emulator(EmulatorOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Emulator::~Emulator() {
    Stop();
}

// Brings the parts up in the order they are needed: state, trace, timers, then the server, whose
// start lets hosts connect. A failure leaves started_ false, so a later Stop does nothing and
// Start itself must undo what is running.
bool Emulator::Start(std::string* error) {
    Impl& d = *impl_;
    if (d.started_) {
        *error = "the emulator is already running";
        return false;
    }
    if (!d.options_.stateDir.empty()) {
        std::lock_guard lock(d.mutex_);
        bool found = false;
        if (!PrepareStateDirectory(d.options_.stateDir, error)) {
            return false;
        }
        // With no state file yet, state_ keeps the options' versions and the save below writes
        // them as the first state.
        if (!LoadState(d.options_.stateDir, &d.state_, &found, error)) {
            return false;
        }
        // Powering on runs whatever was programmed before.
        ApplyRestart(&d.state_);
        if (!SaveState(d.options_.stateDir, d.state_, error)) {
            return false;
        }
    }
    if (!d.trace_.Open(d.options_.traceFile, d.options_.keepTrace, error)) {
        return false;
    }
    if (!d.timers_.Start()) {
        *error = "cannot start the emulator's timer thread";
        return false;
    }
    if (!d.server_.Start(d.bridgeDir_, d.options_.deviceName, &d, error)) {
        // The timer thread is already running here and Stop would return early, so it is stopped
        // on this path.
        d.timers_.Stop();
        return false;
    }
    d.started_ = true;
    d.plugging_.Started();
    if (d.options_.unplugAfterMs != 0) {
        d.plugging_.UnplugLater(d.options_.unplugAfterMs, "--unplug-after");
    }
    return true;
}

void Emulator::Stop() {
    Impl& d = *impl_;
    if (!d.started_) {
        return;
    }
    // Timers stop first, so no pending replug or programming step runs while the server goes down.
    // The server stops before mutex_ is taken, because its handlers lock that mutex and could
    // otherwise wait on this thread.
    d.timers_.Stop();
    bool wasPlugged = d.server_.IsPlugged();
    d.server_.Stop();
    std::lock_guard lock(d.mutex_);
    d.replies_.ForgetTransfers();
    d.trace_.Flush();
    d.SaveStateLocked();
    d.started_ = false;
    if (wasPlugged) {
        d.output_.Say("unplugged: stopped");
    }
}

std::string Emulator::SocketPath() const {
    return impl_->bridgeDir_ + "/" + impl_->options_.deviceName;
}

bool Emulator::IsPlugged() const {
    return impl_->server_.IsPlugged();
}

void Emulator::Unplug() {
    if (impl_->started_ && impl_->server_.IsPlugged()) {
        impl_->plugging_.Unplug("by request");
    }
}

bool Emulator::Plug(std::string* error) {
    if (!impl_->started_) {
        if (error != nullptr) {
            *error = "the emulator is not running";
        }
        return false;
    }
    // A device already plugged in counts as success and leaves *error alone.
    return impl_->server_.IsPlugged() || impl_->plugging_.Plug(error);
}

bool Emulator::WaitPlugged(bool plugged, uint32_t timeoutMs) const {
    uint32_t start = qx::os::TickCount();
    while (impl_->server_.IsPlugged() != plugged) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms. With timeoutMs 0 the state is checked once, without sleeping.
        if (qx::os::TickCount() - start >= timeoutMs) {
            return false;
        }
        qx::os::SleepMs(2);
    }
    return true;
}

void Emulator::AddFault(const Fault& fault) {
    std::lock_guard lock(impl_->mutex_);
    impl_->faults_.Add(fault);
}

void Emulator::ClearFaults() {
    std::lock_guard lock(impl_->mutex_);
    impl_->faults_.Clear();
}

Version Emulator::ReceiverVersion() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->state_.receiver;
}

std::optional<Version> Emulator::RemoteVersion() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->state_.remote;
}

std::optional<Version> Emulator::BootLoaderVersion() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->state_.bootLoader;
}

void Emulator::SetReceiverVersion(Version version) {
    std::lock_guard lock(impl_->mutex_);
    // Changes the running version; a version already programmed for the next start still replaces
    // it at ApplyRestart.
    impl_->state_.receiver = version;
    impl_->SaveStateLocked();
}

void Emulator::SetRemoteVersion(std::optional<Version> version) {
    std::lock_guard lock(impl_->mutex_);
    impl_->state_.remote = version;
    impl_->SaveStateLocked();
}

std::map<uint32_t, ProgrammedImage> Emulator::ProgrammedImages() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->state_.images;
}

EmulatorCounters Emulator::Counters() const {
    std::lock_guard lock(impl_->mutex_);
    // A copy is filled in, because plugging_ keeps the plug and unplug counts itself.
    EmulatorCounters counters = impl_->counters_;
    counters.plugs = impl_->plugging_.Plugs();
    counters.unplugs = impl_->plugging_.Unplugs();
    return counters;
}

std::vector<TraceRecord> Emulator::Trace() const {
    return impl_->trace_.Log().Records();
}

void Emulator::ClearTrace() {
    impl_->trace_.Log().Clear();
}

}  // namespace qx::emu
