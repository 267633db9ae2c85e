// One bulk endpoint of the emulated receiver: its URBs in order, each carried out as one
// transfer on the emulator's pipe behind it (PIPE00 for the IN endpoint, PIPE01 for the OUT
// one), with the stall, halt, short and overflowing transfers a USB device gives.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/os/device_io.h"
#include "tests/tools/usb_bridge/umockdev/urb_work.h"

namespace qx::test::usbmock {

class EndpointWorker {
  public:
    // Called once for every URB submitted, from the worker's thread or a caller's.
    using Report = std::function<void(UrbOutcome outcome)>;

    // pipePath names the emulator's pipe; in: the endpoint sends to the host.
    EndpointWorker(std::string pipePath, bool in, Report report);
    // Disconnects and waits for the thread.
    ~EndpointWorker();
    EndpointWorker(const EndpointWorker&) = delete;
    EndpointWorker& operator=(const EndpointWorker&) = delete;

    // In order with the URBs: the interface was claimed (the pipe opens) or released.
    void OpenPipe();
    void ClosePipe();
    void Submit(UrbJob job);
    // In order: the halt goes and the emulator's pipe is reset; then done runs.
    void ClearHalt(std::function<void()> done);
    // In order: the device was reset, which clears the halt.
    void DeviceReset();

    // The URB serial, queued or running, ends with -ENOENT and the bytes moved so far.
    // False when the worker does not hold it (it has ended already, or was never here).
    bool Discard(uint64_t serial);
    // The receiver left the bus: every URB held now or submitted later ends with -ENODEV.
    void Disconnect();

  private:
    enum class Step { kOpen, kClose, kUrb, kClearHalt, kDeviceReset };
    struct Command {
        Step step = Step::kUrb;
        UrbJob job;
        std::function<void()> done;
    };

    void Queue(Command command);
    void Run();
    void Execute(Command& command);
    UrbOutcome Transfer(const UrbJob& job);
    // Waits for the started transfer, and cancels it on a discard or a disconnect. False
    // when the receiver left meanwhile.
    bool AwaitOrCancel(os::Transfer& transfer);
    UrbOutcome Outcome(const UrbJob& job, const os::Transfer& transfer, std::vector<uint8_t>& in);

    const std::string pipePath_;
    const bool in_;
    const Report report_;
    os::DeviceHandle pipe_;  // the worker thread's only
    bool halted_ = false;    // the worker thread's only

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Command> queue_;
    uint64_t running_ = 0;  // the URB being carried out, 0 when none
    bool discardRunning_ = false;
    bool disconnected_ = false;
    std::thread thread_;
};

}  // namespace qx::test::usbmock
