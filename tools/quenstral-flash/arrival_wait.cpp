// The wait for a receiver's arrival, on a device-change window of the program's own.
#include "tools/quenstral-flash/arrival_wait.h"

#include <algorithm>
#include <atomic>

#include "device/usb_arrival.h"
#include "device/usb_device.h"
#include "platform/os/bridge_dir.h"
#include "platform/os/device_list.h"
#include "platform/os/thread.h"
#include "platform/os/time.h"

namespace qx::flashtool {

namespace {

// After its arrival a receiver's server may take a moment before it answers an open.
constexpr uint32_t kSettleMs = 1000;
constexpr uint32_t kSettleStepMs = 50;

// Hears the arrivals of one device (or of any) on the watcher's thread.
class ArrivalWindow : public qx::os::DeviceChangeWindow {
  public:
    explicit ArrivalWindow(std::string device) : device_(std::move(device)) {}

    bool IsLiveWindow() const override { return true; }
    void PostDeviceChange(qx::os::DeviceChangeEvent event, const std::string& name) override {
        if (event == qx::os::kDeviceArrival && (device_.empty() || name == device_)) {
            arrived_.Release();
        }
    }
    bool WaitArrival(uint32_t ms) { return arrived_.Wait(ms) == qx::os::WaitResult::kSignalled; }

  private:
    std::string device_;
    qx::os::Semaphore arrived_{0, 1};
};

bool OnBridge(const std::string& device) {
    std::vector<std::string> names = qx::os::ListDevices();
    return device.empty() ? !names.empty()
                          : std::find(names.begin(), names.end(), device) != names.end();
}

// Gives a device that just arrived the time to answer an open, within deadlineMs of start.
void Settle(const std::string& device, uint32_t start, uint32_t deadlineMs) {
    uint32_t until = std::min(qx::os::TickCount() - start + kSettleMs, deadlineMs);
    std::string name =
        device.empty() && !qx::os::ListDevices().empty() ? qx::os::ListDevices().front() : device;
    while (qx::os::TickCount() - start < until) {
        UsbDevice probe(name);
        bool opened = probe.Open() == 1;
        probe.Close();
        if (opened) {
            return;
        }
        qx::os::SleepMs(kSettleStepMs);
    }
}

std::string Awaited(const std::string& device) {
    return device.empty() ? "a receiver" : "receiver " + device;
}

}  // namespace

std::optional<std::string> WaitForReceiver(const std::string& device, uint32_t seconds,
                                           Reporter& reporter) {
    ArrivalWindow window(device);
    if (RegisterUsbArrivalNotification(&window) != 1) {
        return "cannot hear receivers arrive: the bridge directory " +
               qx::os::bridge::BridgeDirectory() + " cannot be watched";
    }
    // Registered first, so that an arrival between the look and the wait is heard.
    bool there = OnBridge(device);
    uint32_t start = qx::os::TickCount();
    uint32_t deadline = seconds * 1000;
    if (!there) {
        reporter.Waiting(device, seconds,
                         "Waiting up to " + std::to_string(seconds) + " s for " + Awaited(device) +
                             " to be plugged in (" + qx::os::bridge::BridgeDirectory() + ")...");
    }
    while (!there) {
        uint32_t waited = qx::os::TickCount() - start;
        if (waited >= deadline || !window.WaitArrival(deadline - waited)) {
            break;
        }
        there = OnBridge(device);
        if (there) {
            Settle(device, start, deadline);
        }
    }
    qx::os::UnregisterDeviceChangeWindow(&window);
    if (!there) {
        return "no receiver: " + Awaited(device) + " was not plugged in within " +
               std::to_string(seconds) + " s (" + qx::os::bridge::BridgeDirectory() + ")";
    }
    return std::nullopt;
}

}  // namespace qx::flashtool
