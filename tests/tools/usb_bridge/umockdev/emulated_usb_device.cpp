// The receiver's device node: URBs submitted, carried out by the endpoint workers and reaped;
// discards, halts cleared, resets, and the interface claimed and released.
#include "tests/tools/usb_bridge/umockdev/emulated_usb_device.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/os/bridge_wire.h"
#include "tests/tools/usb_bridge/umockdev/usbfs_answers.h"

namespace qx::usbmock {

namespace {

namespace wire = qx::os::bridge;

// A REAPURBNDELAY with nothing to reap is held this long, or until an URB ends: libusb polls
// the node, which under umockdev is always ready, and would otherwise spin.
constexpr guint kReapHoldMs = 5;
constexpr int kMaxUrbLength = 65536;

using Weak = std::weak_ptr<EmulatedUsbDevice>;

void DropWeak(gpointer data) {
    delete static_cast<Weak*>(data);
}

template <typename T>
T* Ref(T* object) {
    return static_cast<T*>(g_object_ref(object));
}

template <typename Call>
gboolean CallIfAlive(gpointer data, Call call) {
    if (std::shared_ptr<EmulatedUsbDevice> self = static_cast<Weak*>(data)->lock()) {
        call(*self);
    }
    return G_SOURCE_REMOVE;
}

int CheckUrb(const usbdevfs_urb& urb, const UsbIdentity& identity) {
    if (urb.type != USBDEVFS_URB_TYPE_BULK) {
        return EINVAL;
    }
    if (urb.endpoint != identity.inEndpoint && urb.endpoint != identity.outEndpoint) {
        return ENOENT;
    }
    return urb.buffer_length < 0 || urb.buffer_length > kMaxUrbLength ? EINVAL : 0;
}

}  // namespace

EmulatedUsbDevice::EmulatedUsbDevice(const UsbIdentity& identity, uint8_t address,
                                     const std::string& deviceName, LogLine log)
    : identity_(identity),
      address_(address),
      controlPath_("\\\\.\\" + deviceName),
      log_(std::move(log)),
      handler_(umockdev_ioctl_base_new()) {
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedUsbDevice::OnIoctl), this);
    g_signal_connect(handler_, "client-vanished", G_CALLBACK(&EmulatedUsbDevice::OnVanished), this);
    auto report = [this](UrbOutcome outcome) { Completed(std::move(outcome)); };
    inWorker_ = std::make_unique<EndpointWorker>(controlPath_ + "\\PIPE00", true, report);
    outWorker_ = std::make_unique<EndpointWorker>(controlPath_ + "\\PIPE01", false, report);
}

EmulatedUsbDevice::~EmulatedUsbDevice() {
    inWorker_.reset();
    outWorker_.reset();
    g_signal_handlers_disconnect_by_data(handler_, this);
    EndHeldReap();
    for (auto& [serial, urb] : urbs_) {
        g_object_unref(urb.data);
        g_object_unref(urb.client);
    }
    g_object_unref(handler_);
    if (context_ != nullptr) {
        g_main_context_unref(context_);
    }
}

void EmulatedUsbDevice::Disconnect() {
    {
        std::lock_guard lock(mutex_);
        connected_ = false;
    }
    inWorker_->Disconnect();
    outWorker_->Disconnect();
    Completed({});
}

gboolean EmulatedUsbDevice::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client,
                                    gpointer self) {
    static_cast<EmulatedUsbDevice*>(self)->Handle(client);
    return TRUE;
}

void EmulatedUsbDevice::OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    static_cast<EmulatedUsbDevice*>(self)->Vanished(client);
}

void EmulatedUsbDevice::Handle(UMockdevIoctlClient* client) {
    {
        std::lock_guard lock(mutex_);
        if (context_ == nullptr) {
            context_ = g_main_context_ref_thread_default();
        }
    }
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    switch (request) {
        case USBDEVFS_SUBMITURB:
            return Submit(client);
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY:
            return Reap(client, request == USBDEVFS_REAPURB);
        case USBDEVFS_DISCARDURB:
            return Discard(client);
        case USBDEVFS_CLEAR_HALT:
            return ClearHalt(client);
        case USBDEVFS_RESET:
            return Reset(client);
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE:
        case USBDEVFS_DISCONNECT_CLAIM: {
            // Each of them starts with the interface number.
            PointedArg arg(client, sizeof(uint32_t));
            const uint32_t* interface = arg.Get<uint32_t>();
            if (interface == nullptr) {
                return Finish(client, EFAULT);
            }
            return request == USBDEVFS_RELEASEINTERFACE ? Release(client, *interface)
                                                        : Claim(client, *interface);
        }
        default:
            if (!AnswerFromDescription(client, request)) {
                log_("usbfs request " + std::to_string(request) + " is not one a receiver takes");
                Finish(client, ENOTTY);
            }
    }
}

EndpointWorker* EmulatedUsbDevice::WorkerFor(uint8_t endpoint) {
    return endpoint == identity_.inEndpoint    ? inWorker_.get()
           : endpoint == identity_.outEndpoint ? outWorker_.get()
                                               : nullptr;
}

bool EmulatedUsbDevice::IsConnected() {
    std::lock_guard lock(mutex_);
    return connected_;
}

void EmulatedUsbDevice::Submit(UMockdevIoctlClient* client) {
    PointedArg arg(client, sizeof(usbdevfs_urb));
    auto* urb = arg.Get<usbdevfs_urb>();
    int error = urb == nullptr ? EFAULT : CheckUrb(*urb, identity_);
    if (error == 0 && urb->buffer_length > 0) {
        // From here on urb->buffer points to the local copy of the client's buffer.
        UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(
            arg.Data(), offsetof(usbdevfs_urb, buffer), urb->buffer_length, nullptr);
        error = buffer == nullptr ? EFAULT : 0;
        if (buffer != nullptr) {
            g_object_unref(buffer);
        }
    }
    if (error == 0 && !IsConnected()) {
        error = ENODEV;
    }
    if (error == 0 && claimedBy_ != client) {
        error = EBUSY;
    }
    if (error != 0) {
        return Finish(client, error);
    }
    const bool in = (urb->endpoint & 0x80) != 0;
    const auto length = static_cast<uint32_t>(urb->buffer_length);
    UrbJob job{nextSerial_++, {}, in ? length : 0};
    if (!in) {
        const auto* bytes = static_cast<const uint8_t*>(urb->buffer);
        job.out.assign(bytes, bytes + length);
    }
    urbs_[job.serial] = {Ref(arg.Data()), Ref(client), arg.Data()->client_addr, in, urb->endpoint};
    Finish(client, 0);
    WorkerFor(urb->endpoint)->Submit(std::move(job));
}

void EmulatedUsbDevice::Reap(UMockdevIoctlClient* client, bool wait) {
    EndHeldReap();
    heldReap_ = Ref(client);
    if (ServeHeldReap()) {
        return;
    }
    if (wait) {
        // A blocking reap waits for the next URB to end, unless none ever will.
        if (!IsConnected()) {
            EndHeldReap();
        }
        return;
    }
    holdTimer_ = g_timeout_source_new(kReapHoldMs);
    g_source_set_callback(
        holdTimer_,
        [](gpointer data) {
            return CallIfAlive(data, [](EmulatedUsbDevice& self) { self.EndHeldReap(); });
        },
        new Weak(weak_from_this()), DropWeak);
    g_source_attach(holdTimer_, g_main_context_get_thread_default());
}

// Hands the held reap the first ended URB of its client; false when there is none.
bool EmulatedUsbDevice::ServeHeldReap() {
    if (heldReap_ == nullptr) {
        return false;
    }
    UrbOutcome outcome;
    {
        std::lock_guard lock(mutex_);
        // Outcomes of URBs dropped with their client have nobody to go to.
        std::erase_if(done_, [this](const UrbOutcome& o) { return urbs_.count(o.serial) == 0; });
        auto next = std::find_if(done_.begin(), done_.end(), [this](const UrbOutcome& o) {
            return urbs_.at(o.serial).client == heldReap_;
        });
        if (next == done_.end()) {
            return false;
        }
        outcome = std::move(*next);
        done_.erase(next);
    }
    Urb urb = urbs_.at(outcome.serial);
    urbs_.erase(outcome.serial);
    auto* record = reinterpret_cast<usbdevfs_urb*>(urb.data->data);
    record->status = outcome.status;
    record->actual_length = static_cast<int>(outcome.actual);
    if (urb.in && outcome.actual > 0) {
        std::memcpy(record->buffer, outcome.in.data(), outcome.actual);
    }
    PointedArg slot(heldReap_, sizeof(void*));
    if (slot.Data() == nullptr) {
        Finish(heldReap_, EFAULT);
    } else {
        umockdev_ioctl_data_set_ptr(slot.Data(), 0, urb.data);
        Finish(heldReap_, 0);
    }
    g_object_unref(urb.data);
    g_object_unref(urb.client);
    ForgetHeldReap();
    return true;
}

// Answers a held reap that found nothing: EAGAIN, or ENODEV once the receiver has left.
void EmulatedUsbDevice::EndHeldReap() {
    if (heldReap_ != nullptr) {
        Finish(heldReap_, IsConnected() ? EAGAIN : ENODEV);
    }
    ForgetHeldReap();
}

// The held reap has been answered, or its client has gone.
void EmulatedUsbDevice::ForgetHeldReap() {
    if (holdTimer_ != nullptr) {
        g_source_destroy(holdTimer_);
        g_source_unref(holdTimer_);
        holdTimer_ = nullptr;
    }
    if (heldReap_ != nullptr) {
        g_object_unref(heldReap_);
        heldReap_ = nullptr;
    }
}

void EmulatedUsbDevice::Completed(UrbOutcome outcome) {
    GMainContext* context = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (outcome.serial != 0) {
            done_.push_back(std::move(outcome));
        }
        context = context_;
    }
    // No context yet: no ioctl has come, so no reap waits either.
    if (context == nullptr) {
        return;
    }
    g_main_context_invoke_full(
        context, G_PRIORITY_DEFAULT,
        [](gpointer data) {
            return CallIfAlive(data, [](EmulatedUsbDevice& self) { self.Deliver(); });
        },
        new Weak(weak_from_this()), DropWeak);
}

void EmulatedUsbDevice::Deliver() {
    if (!ServeHeldReap() && !IsConnected()) {
        EndHeldReap();
    }
}

void EmulatedUsbDevice::Discard(UMockdevIoctlClient* client) {
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    uint64_t address = 0;
    std::memcpy(&address, arg->data, std::min<size_t>(sizeof address, arg->data_len));
    auto urb = std::find_if(urbs_.begin(), urbs_.end(), [&](const auto& entry) {
        return entry.second.address == address && entry.second.client == client;
    });
    bool held = urb != urbs_.end() && WorkerFor(urb->second.endpoint)->Discard(urb->first);
    // A URB that has ended already is the kernel's EINVAL too.
    Finish(client, held ? 0 : EINVAL);
}

void EmulatedUsbDevice::ClearHalt(UMockdevIoctlClient* client) {
    PointedArg arg(client, sizeof(uint32_t));
    const uint32_t* endpoint = arg.Get<uint32_t>();
    EndpointWorker* worker =
        endpoint != nullptr ? WorkerFor(static_cast<uint8_t>(*endpoint)) : nullptr;
    if (worker == nullptr) {
        return Finish(client, endpoint == nullptr ? EFAULT : EINVAL);
    }
    if (!IsConnected()) {
        return Finish(client, ENODEV);
    }
    g_object_ref(client);
    worker->ClearHalt([client] {
        Finish(client, 0);
        g_object_unref(client);
    });
}

// The emulator's device reset; libusb releases the interface before and claims it after.
void EmulatedUsbDevice::Reset(UMockdevIoctlClient* client) {
    if (!IsConnected()) {
        return Finish(client, ENODEV);
    }
    os::DeviceHandle control = os::OpenDevice(
        controlPath_.c_str(), os::kAccessRead | os::kAccessWrite, os::kShareNone, os::kOpenNoFlags);
    os::DeviceHandle& used = control_.IsValid() ? control_ : control;
    bool reset = used.IsValid() && os::DeviceControl(used, wire::kControlResetDevice, nullptr, 0,
                                                     nullptr, 0, nullptr);
    inWorker_->DeviceReset();
    outWorker_->DeviceReset();
    Finish(client, reset ? 0 : EIO);
}

void EmulatedUsbDevice::Claim(UMockdevIoctlClient* client, uint32_t interface) {
    if (interface != 0) {
        return Finish(client, EINVAL);
    }
    if (!IsConnected()) {
        return Finish(client, ENODEV);
    }
    if (claimedBy_ != nullptr) {
        return Finish(client, claimedBy_ == client ? 0 : EBUSY);
    }
    control_ = os::OpenDevice(controlPath_.c_str(), os::kAccessRead | os::kAccessWrite,
                              os::kShareNone, os::kOpenNoFlags);
    if (!control_.IsValid()) {
        return Finish(client, EBUSY);
    }
    claimedBy_ = client;
    inWorker_->OpenPipe();
    outWorker_->OpenPipe();
    Finish(client, 0);
}

void EmulatedUsbDevice::Release(UMockdevIoctlClient* client, uint32_t interface) {
    if (interface != 0 || claimedBy_ != client) {
        return Finish(client, EINVAL);
    }
    ReleaseClaim();
    Finish(client, 0);
}

// Closing the emulator's control device tells the receiver that its host went away.
void EmulatedUsbDevice::ReleaseClaim() {
    inWorker_->ClosePipe();
    outWorker_->ClosePipe();
    control_.Close();
    claimedBy_ = nullptr;
}

// The client closed the node: the kernel kills its URBs and releases what it claimed.
void EmulatedUsbDevice::Vanished(UMockdevIoctlClient* client) {
    std::vector<uint64_t> owned;
    for (const auto& [serial, urb] : urbs_) {
        if (urb.client == client) {
            owned.push_back(serial);
        }
    }
    for (uint64_t serial : owned) {
        WorkerFor(urbs_.at(serial).endpoint)->Discard(serial);
        DropUrb(serial);
    }
    if (claimedBy_ == client) {
        ReleaseClaim();
    }
    if (heldReap_ == client) {
        ForgetHeldReap();
    }
}

void EmulatedUsbDevice::DropUrb(uint64_t serial) {
    auto urb = urbs_.find(serial);
    if (urb != urbs_.end()) {
        g_object_unref(urb->second.data);
        g_object_unref(urb->second.client);
        urbs_.erase(urb);
    }
}

}  // namespace qx::usbmock
