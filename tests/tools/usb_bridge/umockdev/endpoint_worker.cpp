// The endpoint's URBs carried out on the emulator's pipe, one at a time as a USB endpoint
// takes them, and the errors a device gives for the emulator's outcomes.
#include "tests/tools/usb_bridge/umockdev/endpoint_worker.h"

#include <algorithm>
#include <cerrno>

#include "bridge/bridge_wire.h"
#include "tests/tools/usb_bridge/umockdev/receiver_descriptors.h"

namespace qx::test::usbmock {

namespace {

namespace wire = qx::os::bridge;

// How often a transfer that is waited for looks for a discard.
constexpr uint32_t kWaitSliceMs = 5;
constexpr uint32_t kMaxTransfer = 65536;

UrbOutcome Ended(const UrbJob& job, int status) {
    return UrbOutcome{job.serial, status, 0, {}};
}

// An IN transfer takes whole packets: a reply longer than the buffer shows as an overflow.
uint32_t PacketRoom(uint32_t length) {
    uint32_t packets = (length + kBulkPacketSize - 1) / kBulkPacketSize;
    return std::min(packets * kBulkPacketSize, kMaxTransfer);
}

}  // namespace

EndpointWorker::EndpointWorker(std::string pipePath, bool in, Report report)
    : pipePath_(std::move(pipePath)), in_(in), report_(std::move(report)) {
    thread_ = std::thread([this] { Run(); });
}

EndpointWorker::~EndpointWorker() {
    Disconnect();
    thread_.join();
}

void EndpointWorker::OpenPipe() {
    Queue({Step::kOpen, {}, {}});
}

void EndpointWorker::ClosePipe() {
    Queue({Step::kClose, {}, {}});
}

void EndpointWorker::Submit(UrbJob job) {
    Queue({Step::kUrb, std::move(job), {}});
}

void EndpointWorker::ClearHalt(std::function<void()> done) {
    Queue({Step::kClearHalt, {}, std::move(done)});
}

void EndpointWorker::DeviceReset() {
    Queue({Step::kDeviceReset, {}, {}});
}

void EndpointWorker::Queue(Command command) {
    std::unique_lock lock(mutex_);
    if (!disconnected_) {
        queue_.push_back(std::move(command));
        changed_.notify_all();
        return;
    }
    lock.unlock();
    if (command.step == Step::kUrb) {
        report_(Ended(command.job, -ENODEV));
    } else if (command.done) {
        command.done();
    }
}

bool EndpointWorker::Discard(uint64_t serial) {
    std::unique_lock lock(mutex_);
    if (running_ == serial) {
        discardRunning_ = true;
        return true;
    }
    auto queued = std::find_if(queue_.begin(), queue_.end(), [&](const Command& c) {
        return c.step == Step::kUrb && c.job.serial == serial;
    });
    if (queued == queue_.end()) {
        return false;
    }
    UrbJob job = std::move(queued->job);
    queue_.erase(queued);
    lock.unlock();
    report_(Ended(job, -ENOENT));
    return true;
}

void EndpointWorker::Disconnect() {
    std::deque<Command> left;
    {
        std::lock_guard lock(mutex_);
        disconnected_ = true;
        left.swap(queue_);
        changed_.notify_all();
    }
    for (Command& command : left) {
        if (command.step == Step::kUrb) {
            report_(Ended(command.job, -ENODEV));
        } else if (command.done) {
            command.done();
        }
    }
}

void EndpointWorker::Run() {
    for (;;) {
        Command command;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return disconnected_ || !queue_.empty(); });
            if (queue_.empty()) {
                break;
            }
            command = std::move(queue_.front());
            queue_.pop_front();
            running_ = command.step == Step::kUrb ? command.job.serial : 0;
            discardRunning_ = false;
        }
        Execute(command);
        std::lock_guard lock(mutex_);
        running_ = 0;
    }
    pipe_.Close();
}

void EndpointWorker::Execute(Command& command) {
    switch (command.step) {
        case Step::kOpen:
            pipe_ = os::OpenDevice(pipePath_.c_str(), os::kAccessRead | os::kAccessWrite,
                                   os::kShareRead | os::kShareWrite, os::kOpenOverlapped);
            break;
        case Step::kClose:
            pipe_.Close();
            break;
        case Step::kUrb:
            report_(Transfer(command.job));
            break;
        case Step::kClearHalt:
            halted_ = false;
            if (pipe_.IsValid()) {
                os::DeviceControl(pipe_, wire::kControlResetPipe, nullptr, 0, nullptr, 0, nullptr);
            }
            command.done();
            break;
        case Step::kDeviceReset:
            halted_ = false;
            break;
    }
}

UrbOutcome EndpointWorker::Transfer(const UrbJob& job) {
    // A halted endpoint answers every transfer with a stall until the host clears it.
    if (halted_) {
        return Ended(job, -EPIPE);
    }
    if (!pipe_.IsValid()) {
        return Ended(job, -EPROTO);
    }
    os::Transfer transfer;
    std::vector<uint8_t> in(in_ ? PacketRoom(job.inLength) : 0);
    bool started =
        transfer.CreateEvent() &&
        (in_ ? os::StartRead(pipe_, in.data(), static_cast<uint32_t>(in.size()), &transfer)
             : os::StartWrite(pipe_, job.out.data(), static_cast<uint32_t>(job.out.size()),
                              &transfer));
    if (!started) {
        // Refused at once: the emulator has gone away with its socket.
        return Ended(job, -ENODEV);
    }
    if (!AwaitOrCancel(transfer)) {
        return Ended(job, -ENODEV);
    }
    return Outcome(job, transfer, in);
}

bool EndpointWorker::AwaitOrCancel(os::Transfer& transfer) {
    for (;;) {
        if (os::WaitForTransfer(transfer, kWaitSliceMs) != os::WaitResult::kTimedOut) {
            return true;
        }
        bool discarded = false;
        bool gone = false;
        {
            std::lock_guard lock(mutex_);
            discarded = discardRunning_;
            gone = disconnected_;
        }
        if (discarded || gone) {
            // Completes the transfer (995, or 1167 when the emulator is gone) before it returns.
            os::CancelTransfers(pipe_);
            return !gone;
        }
    }
}

UrbOutcome EndpointWorker::Outcome(const UrbJob& job, const os::Transfer& transfer,
                                   std::vector<uint8_t>& in) {
    if (!transfer.IsComplete()) {
        return Ended(job, -EPROTO);
    }
    UrbOutcome outcome{job.serial, 0, transfer.Count(), {}};
    switch (transfer.Status()) {
        case wire::kSuccess:
            break;
        case wire::kAborted:
            outcome.status = -ENOENT;
            break;
        case wire::kNotConnected:
            return Ended(job, -ENODEV);
        case wire::kDeviceError:
            // The receiver refused the packet: the endpoint stalls and stays halted.
            halted_ = true;
            return Ended(job, -EPIPE);
        default:
            return Ended(job, -EPROTO);
    }
    if (in_) {
        if (outcome.actual > job.inLength) {
            outcome.status = -EOVERFLOW;
            outcome.actual = job.inLength;
        }
        in.resize(outcome.actual);
        outcome.in = std::move(in);
    }
    return outcome;
}

}  // namespace qx::test::usbmock
