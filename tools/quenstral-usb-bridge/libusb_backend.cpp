// libusb's context, its event thread, the watch for the receiver and opening it.
#include "tools/quenstral-usb-bridge/libusb_backend.h"

#include <libusb.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/os/thread.h"
#include "tools/quenstral-usb-bridge/libusb_handle.h"

namespace qx::usbbridge {

namespace {

// Runs a libusb context with its own event thread and reports the receiver's arrivals and
// departures to a sink, through hotplug callbacks or, where libusb has none, a repeated scan. Both
// routes meet in Report, which keeps a map of the attached devices; Open finds its device there by
// the event's key. devicesMutex guards the map and sinkMutex the sink, and neither is taken while
// the other is held. Teardown ends the watch, then the event thread, then drops the device
// references, and only then the context.
constexpr uint32_t kThreadStackBytes = 256 * 1024;
constexpr uint32_t kScanIntervalMs = 1000;

// Bus and address name a device for as long as it stays attached.
uint64_t DeviceKey(libusb_device* device) {
    // The address fits in the low 8 bits, so the pair is unique: bus 3, device 12 gives 3 * 256 +
    // 12 = 780.
    return static_cast<uint64_t>(libusb_get_bus_number(device)) << 8 |
           libusb_get_device_address(device);
}

std::string Where(libusb_device* device) {
    return "bus " + std::to_string(libusb_get_bus_number(device)) + " device " +
           std::to_string(libusb_get_device_address(device));
}

}  // namespace

struct LibusbBackend::Impl {
    libusb_context* context = nullptr;
    // Atomic because the destructor clears it while the event thread reads it.
    std::atomic<bool> running{true};
    os::Thread events;

    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::mutex sinkMutex;
    HotplugSink sink;
    bool hotplugRegistered = false;
    libusb_hotplug_callback_handle hotplug = 0;
    os::Thread scanner;
    // Starts at 0, so waiting on it serves as the pause between scans; the release in StopWatch
    // ends that pause at once.
    os::Semaphore scanStop{0, 1};

    // The matching devices attached now, each holding a reference.
    std::mutex devicesMutex;
    std::map<uint64_t, libusb_device*> devices;

    int HandleEvents();
    void Report(libusb_device* device, bool arrived);
    void Scan();
    void ReportGone(const std::set<uint64_t>& present);
    int ScanEverySecond();
    void ForgetDevices();
};

int LibusbBackend::Impl::HandleEvents() {
    while (running) {
        // Bounds each round to a second, so the loop looks at running again even if nothing
        // happens on the bus.
        timeval interval{1, 0};
        libusb_handle_events_timeout_completed(context, &interval, nullptr);
    }
    return 0;
}

// Updates the map first and calls the sink after, so that by the time a receiver of the event
// calls Open, the key is there to be found.
void LibusbBackend::Impl::Report(libusb_device* device, bool arrived) {
    HotplugEvent event{arrived ? HotplugEvent::Kind::kArrived : HotplugEvent::Kind::kLeft,
                       DeviceKey(device), Where(device)};
    {
        std::lock_guard lock(devicesMutex);
        auto known = devices.find(event.key);
        // A reference is taken only for a new key; a second one for a repeated arrival would never
        // be given back. The event itself is still passed on.
        if (arrived && known == devices.end()) {
            devices[event.key] = libusb_ref_device(device);
        } else if (!arrived && known != devices.end()) {
            libusb_unref_device(known->second);
            devices.erase(known);
        }
    }
    // Held while the sink runs, so StopWatch cannot clear the sink in the middle of a call. The
    // sink must therefore not call StopWatch itself.
    std::lock_guard lock(sinkMutex);
    if (sink) {
        sink(event);
    }
}

static int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                                 void* impl) {
    static_cast<LibusbBackend::Impl*>(impl)->Report(device,
                                                    event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    // Zero keeps the callback registered; libusb removes one that returns 1.
    return 0;
}

// Without hotplug: what is attached now against what was attached at the last scan.
void LibusbBackend::Impl::Scan() {
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(context, &list);
    // A scan that fails says nothing about what left.
    if (count < 0) {
        return;
    }
    std::set<uint64_t> present;
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) == 0 &&
            descriptor.idVendor == vendorId && descriptor.idProduct == productId) {
            present.insert(DeviceKey(list[i]));
            std::unique_lock lock(devicesMutex);
            bool known = devices.count(DeviceKey(list[i])) != 0;
            // Released before Report, which locks the same mutex and would otherwise block on it
            // forever.
            lock.unlock();
            if (!known) {
                Report(list[i], true);
            }
        }
    }
    ReportGone(present);
    // The 1 drops the list's own references. Devices kept in the map live on through the reference
    // Report took.
    libusb_free_device_list(list, 1);
}

// Collects under the lock and reports after it, because Report locks devicesMutex itself and
// erases from the map walked here.
void LibusbBackend::Impl::ReportGone(const std::set<uint64_t>& present) {
    std::vector<libusb_device*> gone;
    {
        std::lock_guard lock(devicesMutex);
        for (const auto& [key, device] : devices) {
            if (present.count(key) == 0) {
                // The extra reference keeps the device valid between leaving the lock and the end
                // of Report, which gives up the map's reference.
                gone.push_back(libusb_ref_device(device));
            }
        }
    }
    for (libusb_device* device : gone) {
        Report(device, false);
        libusb_unref_device(device);
    }
}

int LibusbBackend::Impl::ScanEverySecond() {
    // The first scan comes before the first wait, so a receiver that is already attached is
    // reported at once.
    do {
        Scan();
    } while (scanStop.Wait(kScanIntervalMs) == os::WaitResult::kTimedOut);
    return 0;
}

// Gives back the map's references. They must be gone before libusb_exit, and nothing may report
// devices any more.
void LibusbBackend::Impl::ForgetDevices() {
    std::lock_guard lock(devicesMutex);
    for (auto& [key, device] : devices) {
        libusb_unref_device(device);
    }
    devices.clear();
}

std::unique_ptr<LibusbBackend> LibusbBackend::Create(std::string* error) {
    auto impl = std::make_unique<Impl>();
    int result = libusb_init(&impl->context);
    if (result != 0) {
        *error = std::string("cannot use USB: ") + libusb_strerror(result) +
                 " (a machine without a USB bus cannot serve a receiver)";
        return nullptr;
    }
    // The pointer stays good when impl is moved into the backend, since only the owner changes,
    // and the destructor waits for the thread before Impl is freed.
    Impl* raw = impl.get();
    impl->events = os::Thread::Create(kThreadStackBytes, [raw] { return raw->HandleEvents(); });
    if (!impl->events.IsValid()) {
        // Done by hand because Impl does not close its context and no LibusbBackend exists yet to
        // do it.
        libusb_exit(impl->context);
        *error = "cannot start the USB event thread";
        return nullptr;
    }
    return std::unique_ptr<LibusbBackend>(new LibusbBackend(std::move(impl)));
}

LibusbBackend::LibusbBackend(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LibusbBackend::~LibusbBackend() {
    StopWatch();
    impl_->running = false;
    // Wakes the event thread from its wait, so that it sees running at once instead of after up to
    // a second.
    libusb_interrupt_event_handler(impl_->context);
    impl_->events.Wait(os::kInfinite);
    impl_->ForgetDevices();
    libusb_exit(impl_->context);
}

bool LibusbBackend::StartWatch(uint16_t vendorId, uint16_t productId, HotplugSink sink,
                               std::string* error) {
    impl_->vendorId = vendorId;
    impl_->productId = productId;
    {
        // The sink must be in place before the watch starts: LIBUSB_HOTPLUG_ENUMERATE fires the
        // callback for devices already attached, and the scanner may report just as early.
        std::lock_guard lock(impl_->sinkMutex);
        impl_->sink = std::move(sink);
    }
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0) {
        Impl* raw = impl_.get();
        impl_->scanner =
            os::Thread::Create(kThreadStackBytes, [raw] { return raw->ScanEverySecond(); });
        if (!impl_->scanner.IsValid()) {
            *error = "cannot start the thread that watches USB";
        }
        return impl_->scanner.IsValid();
    }
    int result = libusb_hotplug_register_callback(
        impl_->context, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
        LIBUSB_HOTPLUG_ENUMERATE, vendorId, productId, LIBUSB_HOTPLUG_MATCH_ANY, OnHotplug,
        impl_.get(), &impl_->hotplug);
    if (result != 0) {
        *error = std::string("cannot watch USB for the receiver: ") + libusb_strerror(result);
        return false;
    }
    impl_->hotplugRegistered = true;
    return true;
}

// May be called again, or without a watch: the flag and the thread are cleared once dealt with.
// The caller must hold no lock that the sink takes, since this waits for calls in progress.
void LibusbBackend::StopWatch() {
    if (impl_->hotplugRegistered) {
        libusb_hotplug_deregister_callback(impl_->context, impl_->hotplug);
        impl_->hotplugRegistered = false;
    }
    if (impl_->scanner.IsValid()) {
        impl_->scanStop.Release();
        // The thread must have ended before the sink is cleared and before another watch could
        // reuse the semaphore.
        impl_->scanner.Wait(os::kInfinite);
        impl_->scanner = os::Thread();
    }
    // Waits for a sink call still running on the event thread; after this, no further event is
    // delivered.
    std::lock_guard lock(impl_->sinkMutex);
    impl_->sink = nullptr;
}

OpenResult LibusbBackend::Open(uint64_t key) {
    libusb_device* device = nullptr;
    {
        std::lock_guard lock(impl_->devicesMutex);
        auto known = impl_->devices.find(key);
        if (known != impl_->devices.end()) {
            // The reference is taken under the lock, so a departure reported on another thread
            // cannot free the device before libusb_open uses it.
            device = libusb_ref_device(known->second);
        }
    }
    OpenResult opened;
    if (device == nullptr) {
        opened.error = OpenError::kGone;
        opened.detail = "it is no longer attached";
        return opened;
    }
    libusb_device_handle* handle = nullptr;
    int result = libusb_open(device, &handle);
    if (result == 0) {
        // A kernel driver bound to the interface steps aside while the bridge holds it.
        libusb_set_auto_detach_kernel_driver(handle, 1);
        opened.handle = MakeLibusbHandle(device, handle, &opened.detail);
        // An opened device can still fail here: without a handle from MakeLibusbHandle the result
        // is kOther, with the reason in detail.
        opened.error = opened.handle ? OpenError::kNone : OpenError::kOther;
    } else {
        // A denied access is kept apart because the daemon answers it with advice on the udev
        // rule; a device that vanished since the lookup counts as gone.
        opened.error = result == LIBUSB_ERROR_ACCESS      ? OpenError::kAccessDenied
                       : result == LIBUSB_ERROR_NO_DEVICE ? OpenError::kGone
                                                          : OpenError::kOther;
        opened.detail = libusb_strerror(result);
    }
    // Returns only the reference taken at the lookup; an open libusb handle holds its own.
    libusb_unref_device(device);
    return opened;
}

}  // namespace qx::usbbridge
